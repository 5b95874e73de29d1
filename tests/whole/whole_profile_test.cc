// The profile's statements of the whole machine: cpuid of processors up to 8191 and by
// sub-leaf, and the system's views (glpiex, sysfs), read into the configuration, refused with
// their line and reason when malformed, and written back as they were read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_topology.h"
#include "profile/profile_reader.h"
#include "profile/profile_writer.h"
#include "simulated/simulated_machine.h"
#include "tests/whole/whole_testing.h"

namespace qcpu {
namespace {

MachineConfig read(const std::string& text) {
  MachineConfig machine;
  ProfileError error;
  EXPECT_TRUE(readProfile(text, machine, error)) << error.line << ": " << error.message;
  return machine;
}

// Records in file order, wherever the group record and its groups stand; masks of 64 bits, a
// core in two groups, sysfs with and without a die.
const std::string kWindowsView =
    "glpiex core 1 0 0:0x0000000000000003\n"
    "glpiex groups 2 4        # the group record, second in the table\n"
    "glpiex group 1 2 64 0x3\n"
    "glpiex core 1 1 0:0x8000000000000000 1:0x1\n"
    "glpiex package 0:0xFFFFFFFFFFFFFFFF 1:0x3\n"
    "glpiex die 0:0xFFFFFFFFFFFFFFFF\n"
    "glpiex group 0 64 64 0xFFFFFFFFFFFFFFFF\n";

TEST(WholeProfile, ReadsTheExtendedTableInFileOrder) {
  const ExtendedTable table = read(kWindowsView).extendedTable;
  EXPECT_EQ(table.state, ExtendedTableState::Read);
  EXPECT_FALSE(table.masks32);
  ExtendedRecord groups = groupRecord({64, 2}, 4);
  groups.groups[1].maximum = 64;  // "group 1 2 64": ACTIVE 2, MAXIMUM 64
  const std::vector<ExtendedRecord> expected = {
      extendedRecord(kRelationProcessorCore, {{0, 0x3}}, 1),
      groups,
      extendedRecord(kRelationProcessorCore, {{0, 0x8000000000000000}, {1, 0x1}}, 1, 1),
      extendedRecord(kRelationProcessorPackage, {{0, ~uint64_t{0}}, {1, 0x3}}),
      extendedRecord(kRelationProcessorDie, {{0, ~uint64_t{0}}}),
  };
  EXPECT_EQ(table.records.size(), expected.size());
  for (size_t i = 0; i < expected.size() && i < table.records.size(); ++i) {
    EXPECT_EQ(table.records[i], expected[i]) << "record " << i;
  }
}

TEST(WholeProfile, ReadsTheOtherStatesOfTheExtendedTable) {
  EXPECT_EQ(read("windows 6.1\n").extendedTable.state, ExtendedTableState::NotRecorded);
  EXPECT_EQ(read("glpiex absent\n").extendedTable.state, ExtendedTableState::Absent);
  const ExtendedTable fails = read("glpiex error 0x7A\n").extendedTable;
  EXPECT_EQ(fails.state, ExtendedTableState::Fails);
  EXPECT_EQ(fails.error, 122U);  // the call's own answer: no buffer contract is replayed
  const ExtendedTable folded = read("glpiex masks 32\n").extendedTable;
  EXPECT_EQ(folded.state, ExtendedTableState::Read);
  EXPECT_TRUE(folded.masks32);
  EXPECT_TRUE(folded.records.empty());
}

TEST(WholeProfile, ReadsEachProcessorsSysfsTopology) {
  const MachineConfig config = read(
      "sysfs 0 0 0 0 0,192\n"
      "sysfs 8191 4294967295 - 0x10 4-5,8190-8191\n");
  ASSERT_EQ(config.sysfsCpus.size(), 2U);
  EXPECT_EQ(config.sysfsCpus.at(0), (SysfsCpu{0, true, 0, 0, {{0, 0}, {192, 192}}}));
  EXPECT_EQ(config.sysfsCpus.at(8191),
            (SysfsCpu{0xFFFFFFFF, false, 0, 16, {{4, 5}, {8190, 8191}}}));
  // The kernel's -1: a processor whose package and core it cannot tell, kept all the same.
  EXPECT_EQ(read("sysfs 3 - - - 3\n").sysfsCpus.at(3),
            (SysfsCpu{0, false, 0, 0, {{3, 3}}, false, false}));
}

// Numbered processors above 31 are the whole machine's: the masks, the count and the first
// processor of the 32-bit view are those of processors 0 to 31 only. The five leaves with
// sub-leaves keep them; any other leaf's answer is its sub-leaf 0's.
TEST(WholeProfile, ProcessorsAbove31ChangeNothingOfThe32BitView) {
  const std::string text =
      "cpuid 8191 0x1 0 0 0x01000000 0 0\n"
      "cpuid 33 0x1 0 0 0 0 0\n"
      "cpuid 1 0x1 0 0 0 0 0\n"
      "cpuid 40 0xB 1 0 0 0x201 0\n"
      "cpuid 40 0x1F 5 0 0 0x501 0\n"
      "cpuid 40 0x8000001D 3 0x163 0 0 0\n"
      "cpuid 40 0x80000026 2 0 0 0x302 0\n";
  SimulatedMachine machine(read(text));
  uint32_t process = 0;
  uint32_t system = 0;
  ASSERT_TRUE(machine.processAffinity(&process, &system));
  EXPECT_EQ(process, 0x2U);
  EXPECT_EQ(system, 0x2U);
  EXPECT_EQ(machine.processorCount(), 1U);
  EXPECT_EQ(machine.currentProcessor(), 1U);
  const MachineConfig& config = machine.config();
  EXPECT_EQ(config.cpuid.count(CpuidKey{40, 0xB, 1}), 1U);
  EXPECT_EQ(config.cpuid.count(CpuidKey{40, 0x1F, 5}), 1U);
  EXPECT_EQ(config.cpuid.count(CpuidKey{40, 0x8000001D, 3}), 1U);
  EXPECT_EQ(config.cpuid.count(CpuidKey{40, 0x80000026, 2}), 1U);
  EXPECT_EQ(config.cpuid.at(CpuidKey{8191, 0x1, 0}).ebx, 0x01000000U);
}

struct BadCase {
  std::string text;
  uint64_t line;
  std::string message;
};

class BadWholeProfile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadWholeProfile, IsRefusedWithItsLineAndReason) {
  MachineConfig machine;
  ProfileError error;
  ASSERT_FALSE(readProfile(GetParam().text, machine, error)) << GetParam().text;
  EXPECT_EQ(error.line, GetParam().line) << GetParam().text;
  EXPECT_EQ(error.message, GetParam().message) << GetParam().text;
}

std::string manyAffinities(int count) {
  std::string text = "glpiex die";
  for (int g = 0; g < count; ++g) {
    text += " " + std::to_string(g % 128) + ":1";
  }
  return text + "\n";
}

// clang-format off
const BadCase kBadCases[] = {
    // cpuid: processors and sub-leaves.
    {"cpuid 8192 1 0 0 0 0 0\n", 1, "cpuid: CPU 8192 is out of range 0..8191"},
    {"cpuid 0 0x8000001E 1 0 0 0 0\n", 1, "cpuid: SUBLEAF 1 given for leaf 0x8000001E, which has no sub-leaves (write 0)"},
    {"cpuid 300 0xB 1 0 0 0 0\ncpuid 300 0xb 0x1 1 1 1 1\n", 2, "cpuid: CPU 300 leaf 0xB sub-leaf 1 given twice (first on line 1)"},
    // glpiex: its forms.
    {"glpiex\n", 1, "glpiex: expected absent, error, masks, groups, group, core, package or die"},
    {"glpiex cores 1 0 0:1\n", 1, "glpiex: expected absent, error, masks, groups, group, core, package or die, found 'cores'"},
    {"glpiex absent 1\n", 1, "glpiex: expected 'glpiex absent'"},
    {"glpiex error\n", 1, "glpiex: expected 'glpiex error CODE'"},
    {"glpiex error 4294967296\n", 1, "glpiex: CODE 4294967296 does not fit in 32 bits"},
    {"glpiex masks 64\n", 1, "glpiex masks: expected 'glpiex masks 32'"},
    {"glpiex groups 1\n", 1, "glpiex groups: expected ACTIVE MAXIMUM, found 1 field"},
    {"glpiex groups 129 129\n", 1, "glpiex groups: ACTIVE 129 is out of range 0..128"},
    {"glpiex groups 1 65536\n", 1, "glpiex groups: MAXIMUM 65536 does not fit in 16 bits"},
    {"glpiex group 0 1 1\n", 1, "glpiex group: expected G ACTIVE MAXIMUM MASK, found 3 fields"},
    {"glpiex group 128 1 1 1\n", 1, "glpiex group: G 128 is out of range 0..127"},
    {"glpiex group 0 256 1 1\n", 1, "glpiex group: ACTIVE 256 does not fit in 8 bits"},
    {"glpiex group 0 1 1 0x1FFFFFFFFFFFFFFFF\n", 1, "glpiex group: MASK 0x1FFFFFFFFFFFFFFFF does not fit in 64 bits"},
    {"glpiex core 1 0\n", 1, "glpiex core: expected FLAGS EFFICIENCY G:MASK..., found 2 fields"},
    {"glpiex core 256 0 0:1\n", 1, "glpiex core: FLAGS 256 does not fit in 8 bits"},
    {"glpiex core 1 0 0x3\n", 1, "glpiex core: G:MASK '0x3' has no ':'"},
    {"glpiex core 1 0 128:0x3\n", 1, "glpiex core: G 128 is out of range 0..127"},
    {"glpiex core 1 0 0:x3\n", 1, "glpiex core: MASK 'x3' is not a number"},
    {"glpiex package\n", 1, "glpiex package: expected G:MASK..., found 0 fields"},
    {manyAffinities(129), 1, "glpiex die: at most 128 G:MASK, one a group; found 129"},
    // glpiex: the statements against each other.
    {"glpiex absent\nglpiex error 5\n", 2, "glpiex: given twice (first on line 1)"},
    {"glpiex masks 32\nglpiex masks 32\n", 2, "glpiex masks: given twice (first on line 1)"},
    {"glpiex groups 1 1\nglpiex groups 1 1\n", 2, "glpiex groups: given twice (first on line 1)"},
    {"glpiex absent\nglpiex core 0 0 0:1\n", 2, "glpiex core: line 1 says the call gives no table"},
    {"glpiex groups 1 1\nglpiex group 0 1 1 1\nglpiex error 87\n", 3, "glpiex: the table is given on line 1, so the call cannot fail"},
    {"glpiex masks 32\nglpiex core 0 0 0:0x100000000\n", 2, "glpiex core: MASK 0x100000000 does not fit in 32 bits (line 1: 'glpiex masks 32')"},
    {"glpiex package 0:0x100000000\nglpiex masks 32\n", 2, "glpiex masks: the mask on line 1 does not fit in 32 bits"},
    {"glpiex groups 2 2\nglpiex group 0 1 1 1\nglpiex group 0 1 1 1\n", 3, "glpiex group: group 0 given twice (first on line 2)"},
    {"glpiex groups 2 2\nglpiex group 2 1 1 1\n", 2, "glpiex group: group 2 is not one of the 2 active groups of line 1"},
    {"glpiex group 3 1 1 1\nglpiex groups 2 2\n", 2, "glpiex groups: 2 active groups, but group 3 is given on line 1"},
    // Found only at the end, reported at the line in question.
    {"glpiex group 0 1 1 1\nwindows 6.1\n", 1, "glpiex group: no 'glpiex groups ACTIVE MAXIMUM' gives the active groups"},
    {"glpiex groups 2 2\nglpiex group 0 1 1 1\n", 1, "glpiex groups: 2 active groups, but no 'glpiex group 1'"},
    // The whole machine smaller than the 32-bit view, as a profile cut in its system view leaves
    // it: its system mask, given or of the numbered cpuid statements, against the sysfs lines or
    // the groups' active processors.
    {"affinity 0x3 0x3\nsysfs 0 0 - 0 0\n", 2, "sysfs: inconsistent: the sysfs lines from here name 1 processor, fewer than the 2 of the 32-bit view's system mask (line 1): was the profile cut short?"},
    {"cpuid 0 1 0 0 0 0 0\ncpuid 1 1 0 0 0 0 0\nsysfs 1 0 - 0 1\n", 3, "sysfs: inconsistent: the sysfs lines from here name 1 processor, fewer than the 2 of the 32-bit view's system mask (the numbered cpuid statements): was the profile cut short?"},
    {"affinity 0x1 0x3\nglpiex core 0 0 0:0x1\nglpiex package 0:0x1\nglpiex groups 1 1\nglpiex group 0 1 1 0x1\n", 4, "glpiex groups: inconsistent: the active groups hold 1 processor, fewer than the 2 of the 32-bit view's system mask (line 1): was the profile cut short?"},
    // sysfs.
    {"sysfs 0 0 0 0\n", 1, "sysfs: expected CPU PACKAGE DIE CORE SIBLINGS, found 4 fields"},
    {"sysfs 8192 0 0 0 0\n", 1, "sysfs: CPU 8192 is out of range 0..8191"},
    {"sysfs 0 -1 0 0 0\n", 1, "sysfs: PACKAGE '-1' is not a number"},
    {"sysfs 0 0 x 0 0\n", 1, "sysfs: DIE 'x' is not a number"},
    {"sysfs 0 0 - 0 0-\n", 1, "sysfs: SIBLINGS '0-' is not a CPU list"},
    {"sysfs 0 0 - 0 4,0\n", 1, "sysfs: SIBLINGS '4,0' is not a CPU list"},
    {"sysfs 0 0 - 0 0,8192\n", 1, "sysfs: SIBLINGS 0,8192 names a processor above 8191"},
    {"sysfs 0 0 - 0 0,2,4,6,8,10,12,14,16\n", 1, "sysfs: SIBLINGS 0,2,4,6,8,10,12,14,16 has more than 8 ranges"},
    {"sysfs 3 0 - 0 3\nsysfs 0x3 0 - 0 3\n", 2, "sysfs: CPU 3 given twice (first on line 1)"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Reader, BadWholeProfile, ::testing::ValuesIn(kBadCases));

// The whole machine is held to the 32-bit view's system mask, not to its processors statement,
// which on Linux counts the configured processors, offline ones too; without the masks, to
// nothing.
TEST(WholeProfile, NamesAtLeastTheProcessorsOfTheSystemMask) {
  for (const char* text : {"affinity 0x1 0x3\nprocessors 4\nsysfs 0 0 - 0 0\nsysfs 1 0 - 1 1\n",
                           "affinity fail\nprocessors 2\nsysfs 0 0 - 0 0\n"}) {
    MachineConfig machine;
    ProfileError error;
    EXPECT_TRUE(readProfile(text, machine, error)) << text << error.message;
  }
}

// The writer writes the views as the reader reads them, masks of 16 digits, or 8 as a 32-bit
// process receives them; what it writes reads back as the same views.
TEST(WholeProfile, WritesTheViewsAsTheyRead) {
  std::string text;
  ProfileWriter out(text);
  ExtendedTable folded;
  folded.state = ExtendedTableState::Read;
  folded.masks32 = true;
  folded.records = {extendedRecord(kRelationProcessorPackage, {{0, 0xF}, {1, 0x1}}),
                    groupRecord({32, 1}, 2)};
  out.extendedTable(folded);
  out.sysfs(7, SysfsCpu{1, false, 0, 3, {{3, 3}, {7, 7}}});
  EXPECT_EQ(text,
            "glpiex masks 32\n"
            "glpiex package 0:0x0000000F 1:0x00000001\n"
            "glpiex groups 2 2\n"
            "glpiex group 0 32 32 0xFFFFFFFF\n"
            "glpiex group 1 1 1 0x00000001\n"
            "sysfs 7 1 - 3 3,7\n");

  const MachineConfig original =
      read(kWindowsView + "sysfs 0 0 0 0 0,192\nsysfs 192 0 - 0 0,192\n");
  std::string written;
  ProfileWriter again(written);
  again.extendedTable(original.extendedTable);
  for (const auto& cpu : original.sysfsCpus) {
    again.sysfs(cpu.first, cpu.second);
  }
  const MachineConfig reread = read(written);
  EXPECT_EQ(reread.extendedTable, original.extendedTable) << written;
  EXPECT_EQ(reread.sysfsCpus, original.sysfsCpus) << written;
  for (const ExtendedTableState state : {ExtendedTableState::Absent, ExtendedTableState::Fails}) {
    std::string line;
    ProfileWriter writer(line);
    ExtendedTable table;
    table.state = state;
    table.error = state == ExtendedTableState::Fails ? 87 : 0;
    writer.extendedTable(table);
    EXPECT_EQ(read(line).extendedTable, table) << line;
  }
}

}  // namespace
}  // namespace qcpu
