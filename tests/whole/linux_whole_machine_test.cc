// The Linux whole machine: the online processors and their sysfs files from a tree of the
// test's own, and the thread pinned to each processor of this machine and set back.
#include "platform/whole_machine_linux.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sysfs_files.h"
#include "tests/sysfs_tree.h"

namespace qcpu {
namespace {

TEST(LinuxWholeMachine, ReadsTheOnlineProcessorsAndTheirSysfsFiles) {
  SysfsTree tree;
  tree.write("online", "0-1,40\n");
  tree.write("cpu0/topology/physical_package_id", "0\n");
  tree.write("cpu0/topology/die_id", "0\n");
  tree.write("cpu0/topology/core_id", "0\n");
  tree.write("cpu0/topology/thread_siblings_list", "0,40\n");
  tree.write("cpu1/topology/physical_package_id", "1\n");  // a kernel before die_id and 5.7
  tree.write("cpu1/topology/core_id", "4\n");
  tree.write("cpu1/topology/core_cpus_list", "1\n");
  tree.write("cpu2/topology/physical_package_id", "9\n");  // offline: not read
  tree.write("cpu40/topology/core_id", "0\n");             // its other files are missing
  LinuxWholeMachine machine(tree.root(), tree.root() + "/dmi");

  std::vector<uint32_t> numbers;
  ASSERT_TRUE(machine.processors(&numbers));
  EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 1, 40}));
  std::vector<SysfsText> texts;
  ASSERT_TRUE(machine.sysfsTopology(&texts));
  ASSERT_EQ(texts.size(), 3U);
  const struct {
    uint32_t cpu;
    const char* package;
    const char* die;
    const char* core;
    const char* siblings;
  } expected[] = {{0, "0", "0", "0", "0,40"}, {1, "1", "", "4", "1"}, {40, "", "", "0", ""}};
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(texts[i].cpu, expected[i].cpu);
    EXPECT_EQ(texts[i].package, expected[i].package);
    EXPECT_EQ(texts[i].die, expected[i].die);
    EXPECT_EQ(texts[i].core, expected[i].core);
    EXPECT_EQ(texts[i].siblings, expected[i].siblings);
  }
  EXPECT_EQ(machine.extendedTable().outcome, ExtendedAnswer::Outcome::Unavailable);

  LinuxWholeMachine none(tree.root() + "/missing", tree.root() + "/missing");
  EXPECT_FALSE(none.processors(&numbers));
  EXPECT_FALSE(none.sysfsTopology(&texts));
}

// The firmware's files whole, or why not; the kernel's lists as written, empty where missing.
TEST(LinuxWholeMachine, ReadsTheFirmwareTablesAndTheKernelsLists) {
  SysfsTree tree;
  tree.write("present", "0-7\n");
  tree.write("online", "0-3\n");
  tree.write("dmi/smbios_entry_point", "_SM3_");
  tree.write("dmi/DMI", std::string(5000, 'x'));
  LinuxWholeMachine machine(tree.root(), tree.root() + "/dmi");
  const FirmwareAnswer read = machine.firmwareTables();
  EXPECT_EQ(read.outcome, FirmwareAnswer::Outcome::Linux);
  EXPECT_EQ(read.entryPoint, (std::vector<uint8_t>{'_', 'S', 'M', '3', '_'}));
  EXPECT_EQ(read.table.size(), 5000U);
  KernelCpuText text;
  ASSERT_TRUE(machine.kernelCpus(&text));
  EXPECT_EQ(text.present, "0-7");
  EXPECT_EQ(text.online, "0-3");
  EXPECT_EQ(text.smtControl, "");

  tree.write("nodmi/smbios_entry_point", "_SM3_");  // the table itself missing
  LinuxWholeMachine none(tree.root(), tree.root() + "/nodmi");
  const FirmwareAnswer missing = none.firmwareTables();
  EXPECT_EQ(missing.outcome, FirmwareAnswer::Outcome::Unreadable);
  EXPECT_EQ(missing.why, "no firmware table");
  EXPECT_TRUE(missing.entryPoint.empty());
}

// Each processor that this thread may run on is pinned in turn, the thread runs there, and the
// affinity it had is set back.
TEST(LinuxWholeMachine, PinsEachProcessorAndSetsTheAffinityBack) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  LinuxWholeMachine machine(kSysfsCpuRoot, kFirmwareTablesRoot);
  ASSERT_TRUE(machine.keepAffinity());
  int pinned = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &before)) {
      continue;
    }
    ASSERT_TRUE(machine.pinTo(static_cast<uint32_t>(cpu))) << cpu;
    EXPECT_EQ(sched_getcpu(), cpu);
    ++pinned;
  }
  EXPECT_GE(pinned, 1);
  EXPECT_FALSE(machine.pinTo(1U << 20));
  ASSERT_TRUE(machine.restoreAffinity());
  cpu_set_t after;
  CPU_ZERO(&after);
  ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

}  // namespace
}  // namespace qcpu
