#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "simulated/simulated_machine.h"
#include "tests/testing.h"
#include "topology/cpu_topology.h"

namespace qcpu {
namespace {

// A legacy processor: family 6, model 8.
void addLegacyProcessor(SimulatedMachine& machine) {
  machine.setCpuid(kEveryProcessor, 0, 0, kIntelLeaf0);
  machine.setCpuid(kEveryProcessor, 1, 0, {0x00000683, 0, 0, 0});
}

struct Visit {
  int bit;
  uint32_t apicId;
};

struct WorkedCase {
  const char* name;
  uint32_t systemMask;
  uint32_t logical;  // maxLogicalPerPackage on every processor
  uint32_t cores;    // maxCoresPerPackage on every processor
  std::vector<Visit> visits;
  std::vector<uint32_t> refused;  // pins refused inside the mask
  CpuTopology expected;
};

// clang-format off
// Two named where a test asks for the machine again. Columns: name; system mask; logical and
// cores per package; the processors visited as {bit, identifier}; the pins refused; the result.
const WorkedCase kTwoSmtCores =
    {"0xF, 4/2", 0xF, 4, 2, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {}, {4, 2, 1, MultiCoreSmtEnabled}};
const WorkedCase kTheTwoEnds =
    {"0x80000001: the two ends", 0x80000001, 1, 1, {{0, 0}, {31, 31}}, {}, {2, 2, 2, SingleCoreNotSmtCapable}};

const WorkedCase kWorkedCases[] = {
    kTwoSmtCores,
    {"0x3, 2/1, identifiers 0 and 2",  0x3, 2, 1, {{0, 0}, {1, 2}},         {},  {2, 2, 2, SingleCoreSmtDisabled}},
    {"0x5, bit 1 clear",               0x5, 4, 2, {{0, 0}, {2, 2}},         {},  {2, 2, 1, MultiCoreSmtDisabled}},
    {"0x3, 2/2",                       0x3, 2, 2, {{0, 0}, {1, 1}},         {},  {2, 2, 1, MultiCoreNotSmtCapable}},
    {"0x3, 1/1, one identifier twice", 0x3, 1, 1, {{0, 0}, {1, 0}},         {},  {2, 1, 1, SingleCoreNotSmtCapable}},
    {"0x3, 2/1, one identifier twice", 0x3, 2, 1, {{0, 0}, {1, 0}},         {},  {2, 1, 1, SingleCoreSmtEnabled}},
    {"0x1, 4/2, identifier 5",         0x1, 4, 2, {{0, 5}},                 {},  {1, 1, 1, SingleCoreSmtDisabled}},
    {"0x3, 200/4: core bits 6 and 7",  0x3, 200, 4, {{0, 0x00}, {1, 0x80}}, {},  {2, 2, 1, MultiCoreSmtDisabled}},
    {"0xF, pin to bit 1 refused",      0xF, 4, 2, {{0, 0}, {2, 2}, {3, 3}}, {1}, {3, 2, 1, MultiCoreSmtEnabled}},
    {"logical IDs 0: each a package",  0x7, 0, 2, {{0, 0}, {1, 1}, {2, 2}}, {},  {3, 3, 3, SingleCoreSmtDisabled}},
    {"logical IDs 0, one id twice",    0x7, 0, 2, {{0, 0}, {1, 0}, {2, 1}}, {},  {3, 2, 2, SingleCoreSmtEnabled}},
    {"0xFF, 4/2",                      0xFF, 4, 2,
     {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}},         {},  {8, 4, 2, MultiCoreSmtEnabled}},
    {"0xFFF, 6/3: package from bit 3", 0xFFF, 6, 3,
     {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5},
      {6, 8}, {7, 9}, {8, 10}, {9, 11}, {10, 12}, {11, 13}},                   {},  {12, 6, 2, MultiCoreSmtEnabled}},
    kTheTwoEnds,
};
// clang-format on

SimulatedMachine workedMachine(const WorkedCase& c) {
  SimulatedMachine machine;
  machine.setAffinity(c.systemMask, c.systemMask);
  for (const Visit& v : c.visits) {
    addAmdProcessor(machine, v.bit, c.logical, c.cores, v.apicId);
  }
  for (uint32_t bit : c.refused) {
    machine.refusePin(bit);
    addAmdProcessor(machine, static_cast<int>(bit), c.logical, c.cores, 0xEE);
  }
  return machine;
}

TEST(ApicMethod, WorkedResults) {
  for (const WorkedCase& c : kWorkedCases) {
    SCOPED_TRACE(c.name);
    SimulatedMachine machine = workedMachine(c);
    CpuTopology t = untouchedTopology();
    ASSERT_TRUE(t.detectFromApicIds(machine));
    EXPECT_EQ(t, c.expected);
    EXPECT_EQ(machine.threadMask(), c.systemMask) << "the thread ends on the system mask";
  }
}

// Every bit position up to the highest set bit is tried, those outside the mask included.
TEST(ApicMethod, TriesEveryPositionUpToTheHighestBit) {
  SimulatedMachine machine;
  machine.setAffinity(0xFFFFFFFF, 0xFFFFFFFF);
  for (int bit = 0; bit < 32; ++bit) {
    addAmdProcessor(machine, bit, 32, 16, static_cast<uint32_t>(bit));
  }
  CpuTopology t = untouchedTopology();
  ASSERT_TRUE(t.detectFromApicIds(machine));
  EXPECT_EQ(machine.callsStartingWith({"setThreadAffinity"}).size(), 33U);
  EXPECT_EQ(machine.callsStartingWith({"setThreadAffinity"})[31], "setThreadAffinity 0x80000000");
  EXPECT_EQ(t.logicalCpus, 32);
  EXPECT_EQ(t.cores, 16);
  EXPECT_EQ(t.physicalPackages, 1);

  SimulatedMachine ends = workedMachine(kTheTwoEnds);
  ASSERT_TRUE(t.detectFromApicIds(ends));
  EXPECT_EQ(ends.callsStartingWith({"setThreadAffinity"}).size(), 33U);
  EXPECT_EQ(ends.callsStartingWith({"cpuid 0x1 on 31"}).size(), 2U)
      << "the identifier and the logical-processor probe, on processor 31";
}

// The identifier and the probes are read on the processor just pinned: after the yield.
TEST(ApicMethod, ReadsEachProcessorAfterTheYield) {
  SimulatedMachine machine = workedMachine(kTwoSmtCores);
  CpuTopology t = untouchedTopology();
  ASSERT_TRUE(t.detectFromApicIds(machine));
  const std::vector<std::string>& calls = machine.calls();
  const auto pin = std::find(calls.begin(), calls.end(), "setThreadAffinity 0x4");
  ASSERT_NE(pin, calls.end()) << "processor 2 was never pinned";
  ASSERT_GE(calls.end() - pin, 3);
  EXPECT_EQ(pin[1], "yield");
  EXPECT_EQ(pin[2], "cpuid 0x1 on 2");
}

// The affinity sequence as the method runs it (topology/apic_method.cc describes it), and what
// comes of it. With no processor visited there is nothing to report: the method writes nothing
// and returns false, after leaving the thread on the system mask and the process as it was.
TEST(ApicMethod, AffinitySequence) {
  const struct {
    const char* name;
    uint32_t process;
    uint32_t system;
    std::vector<uint32_t> refused;  // pins refused
    bool widenRefused;
    bool legacy;  // a processor from before multi-core: no visit
    bool result;
    std::vector<std::string> affinityCalls;
  } cases[] = {
      // clang-format off
      {"narrow process is widened and set back", 0x3, 0xF, {}, false, false, true,
       {"processAffinity", "setProcessAffinity 0xF", "setThreadAffinity 0x1", "yield",
        "setThreadAffinity 0x2", "yield", "setThreadAffinity 0x4", "yield",
        "setThreadAffinity 0x8", "yield", "setThreadAffinity 0xF", "yield",
        "setProcessAffinity 0x3"}},
      {"equal masks: the process mask is never set", 0x3, 0x3, {}, false, false, true,
       {"processAffinity", "setThreadAffinity 0x1", "yield", "setThreadAffinity 0x2", "yield",
        "setThreadAffinity 0x3", "yield"}},
      {"refused widening: no pin tried", 0x1, 0x3, {}, true, false, false,
       {"processAffinity", "setProcessAffinity 0x3"}},
      {"system mask 0: no processor visited", 0, 0, {}, false, false, false,
       {"processAffinity", "setThreadAffinity 0x0", "yield"}},
      {"every pin refused: no processor visited", 0x1, 0x3, {0, 1}, false, false, false,
       {"processAffinity", "setProcessAffinity 0x3", "setThreadAffinity 0x1",
        "setThreadAffinity 0x2", "setThreadAffinity 0x3", "yield", "setProcessAffinity 0x1"}},
      {"legacy processor, system mask 0", 0, 0, {}, false, true, false, {"processAffinity"}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedMachine machine;
    machine.setAffinity(c.process, c.system);
    if (c.widenRefused) {
      machine.refuseProcessAffinity();
    }
    for (uint32_t bit : c.refused) {
      machine.refusePin(bit);
    }
    if (c.legacy) {
      addLegacyProcessor(machine);
    } else {
      for (int bit = 0; bit < 4; ++bit) {
        addAmdProcessor(machine, bit, 2, 2, static_cast<uint32_t>(bit));
      }
    }
    CpuTopology t = untouchedTopology();
    EXPECT_EQ(t.detectFromApicIds(machine), c.result);
    EXPECT_EQ(machine.callsStartingWith(
                  {"processAffinity", "setProcessAffinity", "setThreadAffinity", "yield"}),
              c.affinityCalls);
    EXPECT_EQ(machine.processMask(), c.process) << "the process mask is as it was";
    if (!c.result) {
      EXPECT_TRUE(isUntouched(t));
    }
  }
}

// isLegacyProcessor (leaf 1) is asked right after the masks are read, before the process is
// widened or the thread pinned: on the processor the thread starts on, with nothing changed.
TEST(ApicMethod, AsksForALegacyProcessorBeforeChangingAffinity) {
  SimulatedMachine machine;
  machine.setAffinity(0x1, 0x3);
  addAmdProcessor(machine, 0, 2, 2, 0);
  addAmdProcessor(machine, 1, 2, 2, 1);
  CpuTopology t = untouchedTopology();
  ASSERT_TRUE(t.detectFromApicIds(machine));
  std::vector<std::string> calls = machine.callsStartingWith(
      {"processAffinity", "setProcessAffinity", "setThreadAffinity", "cpuid 0x1"});
  calls.resize(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"processAffinity", "cpuid 0x1 on 0",
                                             "setProcessAffinity 0x3"}));
}

TEST(ApicMethod, FailedMaskQueryCallsNothingElse) {
  SimulatedMachine machine;
  machine.failAffinityQuery();
  addLegacyProcessor(machine);
  CpuTopology t = untouchedTopology();
  EXPECT_FALSE(t.detectFromApicIds(machine));
  EXPECT_EQ(machine.calls(), std::vector<std::string>{"processAffinity"});
  EXPECT_TRUE(isUntouched(t));
}

TEST(ApicMethod, LegacyProcessorCountsTheSystemMask) {
  SimulatedMachine machine;
  machine.setAffinity(0x1, 0x5);
  addLegacyProcessor(machine);
  CpuTopology t = untouchedTopology();
  ASSERT_TRUE(t.detectFromApicIds(machine));
  EXPECT_EQ(t, (CpuTopology{2, 2, 2, SingleCoreNotSmtCapable}));
  EXPECT_EQ(machine.callsStartingWith(
                {"processAffinity", "setProcessAffinity", "setThreadAffinity", "yield"}),
            std::vector<std::string>{"processAffinity"});
}

// The quotient is formed once, on the processor the thread starts on; each sample's core
// width and package shift come from its own processor's answers. The two processors differ in
// both, so the result tells which processor each came from:
//   done right: SMT width 1 (2 / 1 on processor 0); identifier 2 on processor 1 has core
//     width 1 and package shift 3, so core field bit 1 = 2 and package field 0: 2 cores, 1
//     package, MultiCoreSmtDisabled;
//   quotient from processor 1 (8 / 2 = 4, SMT width 2): core field bit 2 = 0, one core,
//     SingleCoreSmtEnabled;
//   processor 0's counts for every sample (package shift 1): identifier 2 is a second
//     package, SingleCoreSmtDisabled.
TEST(ApicMethod, QuotientFromTheStartProcessorWidthsPerSample) {
  SimulatedMachine machine;
  machine.setAffinity(0x3, 0x3);
  addAmdProcessor(machine, 0, 2, 1, 0);  // the thread starts here
  addAmdProcessor(machine, 1, 8, 2, 2);
  CpuTopology t = untouchedTopology();
  ASSERT_TRUE(t.detectFromApicIds(machine));
  EXPECT_EQ(t, (CpuTopology{2, 2, 1, MultiCoreSmtDisabled}));
}

// More samples than a visit gives, and more than the 256 values an 8-bit field has, are summed
// up like any others: here every identifier is a package and a core of its own.
TEST(ApicMethod, SummarizesAnyNumberOfSamples) {
  std::vector<ApicSample> samples;
  for (uint32_t i = 0; i < 300; ++i) {
    samples.push_back({static_cast<uint8_t>(i), 1, 1});
  }
  CpuTopology t = untouchedTopology();
  t.summarizeApicSamples(1, samples.data(), samples.size());
  EXPECT_EQ(t, (CpuTopology{300, 256, 256, SingleCoreNotSmtCapable}));
}

// The split that the summary counts with and that qcpu-replay --explain shows.
TEST(ApicMethod, SplitsAnIdentifierIntoItsFields) {
  const struct {
    const char* name;
    ApicSample sample;
    uint32_t smtWidth;
    // s, c, p; the SMT, core and package masks; the three fields; the core key.
    std::vector<uint32_t> expected;
  } cases[] = {
      // clang-format off
      {"adjacent",         {0x0D, 3, 6},   1, {1, 2, 3, 0x01, 0x06, 0xF8, 0x01, 0x04, 0x08, 0x0C}},
      {"gap above core",   {0x0F, 2, 8},   0, {0, 1, 3, 0x00, 0x01, 0xF8, 0x00, 0x01, 0x08, 0x09}},
      {"overlapping",      {0x07, 4, 2},   1, {1, 2, 1, 0x01, 0x06, 0xFE, 0x01, 0x06, 0x06, 0x06}},
      {"256 cores: c 0",   {0x03, 256, 2}, 1, {1, 0, 1, 0x01, 0x00, 0xFE, 0x01, 0x00, 0x02, 0x02}},
      {"no package field", {0x81, 4, 200}, 6, {6, 2, 8, 0x3F, 0xC0, 0x00, 0x01, 0x80, 0x00, 0x80}},
      {"s 8: all SMT",     {0xFF, 1, 1},   8, {8, 0, 0, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ApicIdFields f = splitApicId(c.sample, c.smtWidth);
    EXPECT_EQ(
        (std::vector<uint32_t>{f.smtWidth, f.coreWidth, f.packageShift, f.smtMask, f.coreMask,
                               f.packageMask, f.smtField, f.coreField, f.packageField, f.coreKey}),
        c.expected);
  }
}

TEST(ApicMethod, SummarizeSamples) {
  const struct {
    const char* name;
    uint32_t quotient;
    std::vector<ApicSample> samples;  // identifier, cores, logical per package
    CpuTopology expected;
  } cases[] = {
      // clang-format off
      {"no sample, quotient 1",            1,   {},                                {0, 1, 1, SingleCoreNotSmtCapable}},
      {"no sample, quotient 2",            2,   {},                                {0, 1, 1, SingleCoreSmtDisabled}},
      {"256 cores: core width 0",          0,   {{0, 256, 2}, {1, 256, 2}},        {2, 1, 1, SingleCoreSmtEnabled}},
      {"129 or more logical: one package", 200, {{0x00, 1, 200}, {0x80, 1, 200}},  {2, 1, 1, SingleCoreSmtEnabled}},
      {"package field overlapping core",   2,   {{6, 4, 2}, {4, 4, 2}, {2, 4, 2}}, {3, 3, 3, SingleCoreSmtDisabled}},
      // The package field lies above the core field; the gap between belongs to neither.
      {"gap above the core field",         1,
       {{0, 2, 8}, {1, 2, 8}, {2, 2, 8}, {3, 2, 8}, {8, 2, 8}},                    {5, 3, 2, MultiCoreNotSmtCapable}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CpuTopology t = untouchedTopology();
    t.summarizeApicSamples(c.quotient, c.samples.data(), c.samples.size());
    EXPECT_EQ(t, c.expected);
  }
}

}  // namespace
}  // namespace qcpu
