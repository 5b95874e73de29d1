#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/relationship_record.h"
#include "simulated/simulated_machine.h"
#include "tests/testing.h"
#include "topology/cpu_topology.h"

namespace qcpu {
namespace {

// A machine with the relationship service found and an AMD processor whose probes give the
// threads-per-core quotient logical / cores.
SimulatedMachine tableMachine(const std::vector<TableRecord>& records, uint32_t logical = 1,
                              uint32_t cores = 1) {
  SimulatedMachine machine;
  for (const TableRecord& record : records) {
    machine.addRecord(record);
  }
  addAmdProcessor(machine, kEveryProcessor, logical, cores);
  machine.keptTableService = machine.lookupTableService(machine.kernel32Handle());
  return machine;
}

// The service's first calls give these answers, the first to call 1.
void answerTableCalls(SimulatedMachine& machine, const std::vector<TableAnswer>& answers) {
  for (size_t i = 0; i < answers.size(); ++i) {
    machine.answerTableCall(static_cast<int>(i + 1), answers[i]);
  }
}

void expectClean(const SimulatedMachine& machine) {
  EXPECT_EQ(machine.liveBlocks(), 0U) << "a buffer was not released";
  EXPECT_TRUE(machine.misuses().empty()) << machine.misuses().front();
}

const std::vector<TableRecord> kTwoCores = {package(0x3), core(0x1), core(0x2)};

// The probes are asked once each, maxCoresPerPackage first, after the buffer is released. On
// this AMD processor maxCoresPerPackage reads leaves 0, 0x80000000 and 0x80000008, and
// maxLogicalPerPackage leaves 1 and 0.
TEST(TableMethod, UsualCourseAsksTwiceAndReleasesBeforeTheProbes) {
  SimulatedMachine machine = tableMachine(kTwoCores, 2, 2);
  CpuTopology t = untouchedTopology();
  ASSERT_TRUE(t.detectFromOs(machine));
  // clang-format off
  const std::vector<std::string> expected = {
      "table null 0", "lastError", "reallocate 72", "table buffer 72", "release",
      "cpuid 0x0 on 0", "cpuid 0x80000000 on 0", "cpuid 0x80000008 on 0",  // maxCoresPerPackage
      "cpuid 0x1 on 0", "cpuid 0x0 on 0"};                                 // maxLogicalPerPackage
  // clang-format on
  EXPECT_EQ(machine.callsStartingWith({"table", "lastError", "reallocate", "release", "cpuid"}),
            expected);
  EXPECT_EQ(t, (CpuTopology{2, 2, 1, MultiCoreNotSmtCapable}));
  expectClean(machine);
}

// Every way of not getting a table returns false having written nothing and released all.
TEST(TableMethod, FailuresToObtainTheTable) {
  const struct {
    const char* name;
    std::vector<TableAnswer> answers;  // of the service's calls 1, 2, ...
    uint32_t error;                    // every other call fails with this, when not 0
    int failingReallocation;           // this reallocation fails, when not 0
    std::vector<std::string> allocations;
  } cases[] = {
      // clang-format off
      {"another error code",                      {},                               5, 0, {}},
      {"insufficient buffer with length 0",       {{false, 122, 0}},                0, 0, {}},
      {"success without a buffer, error not 122", {{true, 0, 72}},                  0, 0, {}},
      {"success without a buffer, length 0",      {{true, 122, 0}},                 0, 0, {}},
      {"first allocation fails",                  {},                               0, 1, {"reallocate 72"}},
      {"growing allocation fails, old released",  {{false, 122, 48}},               0, 2, {"reallocate 48", "reallocate 72"}},
      {"second call fails with another code",     {{false, 122, 72}, {false, 87, 72}}, 0, 0, {"reallocate 72"}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedMachine machine = tableMachine(kTwoCores);
    answerTableCalls(machine, c.answers);
    if (c.error != 0) {
      machine.failTable(c.error);
    }
    if (c.failingReallocation != 0) {
      machine.failCall(Operation::Reallocate, c.failingReallocation);
    }
    CpuTopology t = untouchedTopology();
    EXPECT_FALSE(t.detectFromOs(machine));
    EXPECT_TRUE(isUntouched(t));
    EXPECT_EQ(machine.callsStartingWith({"reallocate"}), c.allocations);
    EXPECT_TRUE(machine.callsStartingWith({"cpuid"}).empty());
    expectClean(machine);
  }
}

// The table may change size between calls, or report success before any buffer existed: the
// buffer grows to exactly each reported size until a call succeeds with it.
TEST(TableMethod, GrowsToEachReportedSize) {
  const struct {
    const char* name;
    std::vector<TableAnswer> answers;  // of the service's calls 1, 2, ...
    std::vector<std::string> allocations;
  } cases[] = {
      {"size grows between calls", {{false, 122, 24}}, {"reallocate 24", "reallocate 72"}},
      {"success without a buffer", {{true, 122, 72}}, {"reallocate 72"}},
      {"several growths",
       {{false, 122, 24}, {false, 122, 48}},
       {"reallocate 24", "reallocate 48", "reallocate 72"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedMachine machine = tableMachine(kTwoCores);
    answerTableCalls(machine, c.answers);
    CpuTopology t = untouchedTopology();
    ASSERT_TRUE(t.detectFromOs(machine));
    EXPECT_EQ(t.cores, 2);
    EXPECT_EQ(machine.callsStartingWith({"reallocate"}), c.allocations);
    expectClean(machine);
  }
}

struct TableCase {
  const char* name;
  uint32_t logical;   // maxLogicalPerPackage
  uint32_t cores;     // maxCoresPerPackage
  uint32_t trailing;  // zero bytes after the records
  CpuTopology expected;
  std::vector<TableRecord> records;
};

// A table that describes no machine: the method writes nothing and the next one is asked.
constexpr CpuTopology kUnusable = {0, 0, 0, Undetermined};

// clang-format off
const TableCase kTableCases[] = {
    // name                              logical, cores, trailing  expected                     records
    {"one SMT core",                           2, 1, 0,  {2, 1, 1, SingleCoreSmtEnabled},    {package(0x3), core(0x3, 1)}},
    {"two packages of one core",               1, 1, 0,  {2, 2, 2, SingleCoreNotSmtCapable}, {package(0x1), package(0x2), core(0x1), core(0x2)}},
    {"Flags 2 is not SMT",                     4, 2, 0,  {2, 2, 1, MultiCoreSmtDisabled},    {package(0x3), core(0x1, 2), core(0x2, 2)}},
    {"a core with an empty mask counts",       1, 1, 0,  {1, 2, 1, MultiCoreNotSmtCapable},  {package(0x1), core(0x1), core(0x0)}},
    {"length 100: the last 4 bytes ignored",   1, 1, 4,  {3, 3, 1, MultiCoreNotSmtCapable},  {package(0x7), core(0x1), core(0x2), core(0x4)}},
    {"23 trailing zero bytes are no core",     1, 1, 23, {1, 1, 1, SingleCoreNotSmtCapable}, {package(0x1), core(0x1)}},
    {"a full 32-bit mask",                     1, 1, 0,  {32, 1, 1, SingleCoreSmtEnabled},   {package(0xFFFFFFFF), core(0xFFFFFFFF, 1)}},
    {"logical IDs 0: quotient 0 is capable",   0, 1, 0,  {1, 1, 1, SingleCoreSmtDisabled},   {package(0x1), core(0x1)}},
    {"quotient rounds down: 3 / 2 is 1",       3, 2, 0,  {2, 2, 1, MultiCoreNotSmtCapable},  {package(0x3), core(0x1), core(0x2)}},
    {"four SMT cores, whatever the quotient",  1, 1, 0,  {8, 4, 1, MultiCoreSmtEnabled},
     {package(0xFF), core(0x03, 1), core(0x0C, 1), core(0x30, 1), core(0xC0, 1)}},
    {"four plain cores, quotient 2: disabled", 16, 8, 0, {4, 4, 1, MultiCoreSmtDisabled},
     {package(0xF), core(0x1), core(0x2), core(0x4), core(0x8)}},
    {"four plain cores, quotient 1",           4, 4, 0,  {4, 4, 1, MultiCoreNotSmtCapable},
     {package(0xF), core(0x1), core(0x2), core(0x4), core(0x8)}},
    {"cache, NUMA, unknown: skipped",          2, 1, 0,  {2, 1, 1, SingleCoreSmtDisabled},
     {{0x3, kRelationNumaNode, 1}, package(0x3), {0x3, kRelationCache, 1}, core(0x3), {0x3, 0x100, 1},
      {0x3, 0xFFFFFFFF, 1}}},
    // Tables that describe no machine.
    {"empty table",                            1, 1, 0,  kUnusable, {}},
    {"shorter than one record",                1, 1, 20, kUnusable, {}},
    {"no core record",                         1, 1, 0,  kUnusable, {package(0x3)}},
    {"no package record",                      1, 1, 0,  kUnusable, {core(0x1), core(0x2)}},
    {"cores cover no processor",               1, 1, 0,  kUnusable, {package(0x3), core(0x0, 1)}},
    {"only cache records",                     1, 1, 0,  kUnusable, {{0x3, kRelationCache, 0}}},
};
// clang-format on

TEST(TableMethod, WalkAndClassify) {
  for (const TableCase& c : kTableCases) {
    SCOPED_TRACE(c.name);
    SimulatedMachine machine = tableMachine(c.records, c.logical, c.cores);
    machine.setTrailingBytes(c.trailing);
    CpuTopology t = untouchedTopology();
    EXPECT_EQ(t.detectFromOs(machine), c.expected != kUnusable);
    EXPECT_EQ(t, c.expected != kUnusable ? c.expected : untouchedTopology());
    expectClean(machine);
  }
}

// The walk covers the length that the successful call returned, not the buffer's size: here the
// service first asks for 96 bytes and then writes a table of 72, and the buffer's last 24 bytes
// (zero, a core record to a walk that read them) are not walked.
TEST(TableMethod, WalksTheLengthTheSuccessfulCallReturned) {
  SimulatedMachine machine = tableMachine(kTwoCores, 2, 2);
  machine.answerTableCall(1, {false, kErrorInsufficientBuffer, 96});
  CpuTopology t = untouchedTopology();
  ASSERT_TRUE(t.detectFromOs(machine));
  EXPECT_EQ(machine.callsStartingWith({"reallocate", "table"}),
            (std::vector<std::string>{"table null 0", "reallocate 96", "table buffer 96"}));
  EXPECT_EQ(t.cores, 2);
  EXPECT_EQ(t.configuration, MultiCoreNotSmtCapable);
  expectClean(machine);
}

// Counts that do not fit the summary's signed 32-bit fields make a table unusable, as one
// without cores is. The walk counts in 64 bits: 67,108,865 cores with full masks come to
// 2,147,483,680 logical processors, 32 more than the largest signed 32-bit count.
TEST(TableMethod, CountsPastTheSignedRangeAreUnusable) {
  const struct {
    const char* name;
    TableCounts counts;
    bool usable;
  } cases[] = {
      // clang-format off
      {"every count at the largest",    {0x7FFFFFFF,  0x7FFFFFFF, 0x7FFFFFFF, true},  true},
      {"logical processors past it",    {0x80000020,  67108865,   1,          true},  false},
      {"cores past it",                 {0x7FFFFFFF,  0x80000000, 1,          false}, false},
      {"packages past it",              {1,           1,          0x80000000, false}, false},
      {"2^32 logical processors",       {0x100000000, 1,          1,          false}, false},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isUsableTable(c.counts), c.usable);
  }
}

// The walk reads 24-byte records by offset from any address, with no alignment assumed.
TEST(TableMethod, WalkReadsRecordsByOffset) {
  uint8_t bytes[1 + 2 * 24] = {};
  uint8_t* table = bytes + 1;  // deliberately misaligned
  table[0] = 0x0F;             // ProcessorMask of record 0
  table[4] = 3;                // Relationship: package
  table[24 + 0] = 0x05;        // ProcessorMask of record 1
  table[24 + 8] = 1;           // Flags: SMT
  const TableCounts counts = walkRelationshipTable(table, 2 * 24);
  EXPECT_EQ(counts.physicalPackages, 1);
  EXPECT_EQ(counts.cores, 1);
  EXPECT_EQ(counts.logicalCpus, 2);
  EXPECT_TRUE(counts.smtSeen);
  EXPECT_EQ(walkRelationshipTable(table, 47).cores, 0) << "a partial record is not walked";
}

// A 64-bit process's 32-byte record narrows to the 24-byte one the walk reads: mask bits 0..31
// (processors 32 and up are not seen), the relationship, and the union with the core's flags.
TEST(TableMethod, WideRecordNarrowsToTheWalkedForm) {
  uint8_t wide[kWideRecordSize];
  for (uint32_t i = 0; i < kWideRecordSize; ++i) {
    wide[i] = static_cast<uint8_t>(0xA0 + i);  // every byte tells where it came from
  }
  // Processors 0, 2, 31 and 32 to 63.
  const uint8_t mask[8] = {0x05, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(wide, mask, sizeof mask);
  wide[8] = kRelationProcessorCore;
  wide[9] = wide[10] = wide[11] = 0;
  wide[16] = 1;  // ProcessorCore.Flags: SMT

  uint8_t record[kRecordSize];
  ASSERT_TRUE(narrowRecord(wide, record));
  EXPECT_EQ(readU32(record + kMaskOffset), 0x80000005U);
  EXPECT_EQ(readU32(record + kRelationshipOffset), kRelationProcessorCore);
  EXPECT_EQ(record[kFlagsOffset], 1);
  for (uint32_t i = 1; i < kUnionSize; ++i) {
    EXPECT_EQ(record[kUnionOffset + i], 0xA0 + kWideUnionOffset + i) << "union byte " << i;
  }

  const TableCounts counts = walkRelationshipTable(record, kRecordSize);
  EXPECT_EQ(counts.cores, 1);
  EXPECT_EQ(counts.logicalCpus, 3);
  EXPECT_TRUE(counts.smtSeen);

  // A core of processors 32 and 33 only is not one of the 32-bit program's: left out, not
  // counted as a core without processors. An empty mask stays what the service said.
  const uint8_t beyond[8] = {0, 0, 0, 0, 0x03, 0, 0, 0};
  std::memcpy(wide, beyond, sizeof beyond);
  std::memset(record, 0xEE, sizeof record);
  EXPECT_FALSE(narrowRecord(wide, record));
  EXPECT_EQ(record[0], 0xEE) << "nothing written";
  std::memset(wide, 0, 8);
  EXPECT_TRUE(narrowRecord(wide, record));
  EXPECT_EQ(readU32(record + kMaskOffset), 0U);
}

}  // namespace
}  // namespace qcpu
