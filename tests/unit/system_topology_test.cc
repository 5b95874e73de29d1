/*
 * Checks two text readers by tables of input and expected result: one for processor lists, one for
 * the fields that describe a single processor. A list that reads well is written back and compared
 * as text, so one row tests both directions. For the fields the refusal message is compared too,
 * and a last part looks at the decoded values and at the flags that say which of them are known.
 */
#include "platform/system_topology.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qcpu {
namespace {

TEST(SystemTopology, ReadsAndWritesKernelCpuLists) {
  const struct {
    const char* text;
    bool ok;
    const char* written;  // as cpuRangesText writes what was read
  } cases[] = {
      {"0", true, "0"},          {"0,192", true, "0,192"}, {"4-5,8190-8191", true, "4-5,8190-8191"},
      {"0-0,1", true, "0,1"},    {"", true, ""},           {"4294967295", true, "4294967295"},
      {"4294967296", false, ""}, {"3-1", false, ""},       {"4,0", false, ""},  // not ascending
      {"0-3,3", false, ""},      {"0-", false, ""},        {"0,", false, ""},
      {",0", false, ""},         {"0 1", false, ""},       {"-1", false, ""},
      {"0-3\n", true, "0-3"},  // as the kernel's file ends
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts with a stale range, so a read that only appended would show a 7 in the output; the
    // empty text must leave no range at all.
    std::vector<CpuRange> ranges{{7, 7}};
    EXPECT_EQ(parseCpuRanges(c.text, &ranges), c.ok);
    if (c.ok) {
      EXPECT_EQ(cpuRangesText(ranges), c.written);
    }
  }
  // Neighbouring numbers join into one range: 7 and 8 become 7-8, while 5 stands alone because 6
  // is absent.
  EXPECT_EQ(cpuRangesText(rangesOf({0, 1, 2, 5, 7, 8, 8191})), "0-2,5,7-8,8191");
  EXPECT_EQ(cpuRangesText(rangesOf({})), "");
}

TEST(SystemTopology, ParsesAProcessorsSysfsFiles) {
  const struct {
    SysfsText text;
    bool ok;
    const char* why;
  } cases[] = {
      {{3, "1", "0", "7", "3,195"}, true, ""},
      {{3, "1", "", "7", "2-3"}, true, ""},  // no die_id file
      {{3, "", "0", "7", "3"}, false, "physical_package_id '' is not a number"},
      {{3, "-1", "-1", "-1", "3"}, true, ""},  // the kernel's unknown ids
      {{3, "-2", "0", "7", "3"}, false, "physical_package_id '-2' is not a number"},
      {{3, "1", "-01", "7", "3"}, false, "die_id '-01' is not a number"},
      {{3, "1", "0", "x", "3"}, false, "core_id 'x' is not a number"},
      {{3, "1", "0", "7", ""}, false, "thread_siblings_list '' is not a CPU list"},
      {{3, "1", "0", "7", "3,8192"},
       false,
       "thread_siblings_list '3,8192' names more than 8 ranges or a processor above 8191"},
      {{3, "1", "0", "7", "1,3,5,7,9,11,13,15,17"},
       false,
       "thread_siblings_list '1,3,5,7,9,11,13,15,17' names more than 8 ranges or a processor "
       "above 8191"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.package + " " + c.text.die + " " + c.text.core + " " + c.text.siblings);
    SysfsCpu cpu;
    std::string why;
    EXPECT_EQ(parseSysfsText(c.text, &cpu, &why), c.ok);
    // Compared on success as well, where the message has to stay empty.
    EXPECT_EQ(why, c.why);
  }
  SysfsCpu cpu;
  std::string why;
  ASSERT_TRUE(parseSysfsText({3, "1", "2", "7", "3,195"}, &cpu, &why));
  EXPECT_EQ(cpu.package, 1U);
  EXPECT_TRUE(cpu.hasDie);
  EXPECT_EQ(cpu.die, 2U);
  EXPECT_EQ(cpu.core, 7U);
  EXPECT_EQ(cpuRangesText(cpu.siblings), "3,195");
  EXPECT_TRUE(cpu.hasPackage && cpu.hasCore);
  // Reads into the same cpu, whose three flags are true from the read before, so unknown ids must
  // clear them.
  ASSERT_TRUE(parseSysfsText({3, "-1", "-1", "-1", "3"}, &cpu, &why));
  EXPECT_FALSE(cpu.hasPackage || cpu.hasDie || cpu.hasCore);
}

}  // namespace
}  // namespace qcpu
