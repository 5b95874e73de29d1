/*
 * Checks how sysfs text on Linux becomes a table of relationship records. The list parser is tried
 * alone on strings, then the table builder runs over a directory tree that each test writes for
 * itself. Its bytes are read back record by record and walked for their counts, so the builder's
 * output is held to what the walk expects.
 */
#include "platform/linux_topology.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/relationship_record.h"
#include "tests/sysfs_tree.h"
#include "tests/testing.h"
#include "topology/cpu_topology.h"

namespace qcpu {
namespace {

TEST(LinuxTopology, ParsesCpuLists) {
  // The last rows are what the kernel never writes: a sign, a space, a list out of order, a
  // comma or a second line feed at the end.
  const struct {
    const char* text;
    bool ok;
    uint32_t mask;
  } cases[] = {
      {"0\n", true, 0x1},      {"0-3\n", true, 0xF},
      {"0,2,4-5", true, 0x35}, {"30-40\n", true, 0xC0000000},
      {"32-63\n", true, 0x0},  {"", true, 0x0},
      {"\n", true, 0x0},       {"a\n", false, 0},
      {"3-1\n", false, 0},     {"0-\n", false, 0},
      {"1;2\n", false, 0},     {"0-31,33\n", true, 0xFFFFFFFF},
      {"-1\n", false, 0},      {"+2\n", false, 0},
      {" 3\n", false, 0},      {"4,0\n", false, 0},
      {"0,\n", false, 0},      {"0\n\n", false, 0},
  };
  // Processors from 32 up are accepted but have no bit in the 32-bit mask: "30-40" keeps only bits
  // 30 and 31, 0xC0000000, and "32-63" succeeds with 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects 0xDEAD, so a success that leaves the mask unwritten shows, above all in the
    // rows that expect 0.
    uint32_t mask = 0xDEAD;
    EXPECT_EQ(parseCpuList(c.text, &mask), c.ok);
    if (c.ok) {
      EXPECT_EQ(mask, c.mask);
    }
  }
}

TEST(LinuxTopology, BuildsOneRecordPerPackageAndCore) {
  SysfsTree sysfs;
  // Two packages of two cores with two threads; processor 5 offline, 33 beyond the mask.
  sysfs.write("online", "0-4,6-7,33\n");
  sysfs.cpu(0, 0, "0,4");
  sysfs.cpu(1, 0, "1,5");
  sysfs.cpu(2, 1, "2,6");
  sysfs.cpu(3, 1, "3,7");
  sysfs.cpu(4, 0, "0,4");
  sysfs.cpu(6, 1, "2,6");
  sysfs.cpu(7, 1, "3,7");
  uint8_t table[kMaxSysfsTableBytes];
  uint32_t size = 0;
  ASSERT_TRUE(buildSysfsTable(sysfs.root().c_str(), table, &size));
  ASSERT_EQ(size, 6U * kRecordSize);
  const TableRecord expected[] = {package(0x13), package(0xCC), core(0x11, 1),
                                  core(0x02),    core(0x44, 1), core(0x88, 1)};
  // Packages come before cores, each group by its lowest processor. Offline processors are masked
  // out: processor 1 lists "1,5", but 5 is offline, so its core is 0x02 without the flag 1 that
  // cores of two threads carry.
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(readRecord(table + kRecordSize * i), expected[i]) << "record " << i;
  }
  const TableCounts counts = walkRelationshipTable(table, size);
  EXPECT_EQ(counts.logicalCpus, 7);
  EXPECT_EQ(counts.cores, 4);
  EXPECT_EQ(counts.physicalPackages, 2);
  EXPECT_TRUE(counts.smtSeen);
}

TEST(LinuxTopology, UnreadableSysfsIsAFailure) {
  SysfsTree sysfs;
  uint8_t table[kMaxSysfsTableBytes];
  uint32_t size = 0;
  EXPECT_FALSE(buildSysfsTable(sysfs.root().c_str(), table, &size)) << "no online file";
  sysfs.write("online", "0-1\n");
  sysfs.cpu(0, 0, "0");
  EXPECT_FALSE(buildSysfsTable(sysfs.root().c_str(), table, &size))
      << "processor 1 has no topology";
  sysfs.write("cpu1/topology/physical_package_id", "0\n");
  sysfs.write("cpu1/topology/thread_siblings_list", "1\n");
  EXPECT_TRUE(buildSysfsTable(sysfs.root().c_str(), table, &size)) << "the older file name serves";
  // One package and two cores of one thread each, 24 bytes a record.
  EXPECT_EQ(size, 3U * 24U);
}

}  // namespace
}  // namespace qcpu
