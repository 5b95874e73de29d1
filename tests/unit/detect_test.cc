/*
 * Runs the whole detection against a simulated machine and checks which of three methods answers:
 * the system's processor table, the APIC identifiers, or the plain processor count. Control falls
 * from one method to the next when the earlier one is barred or fails. The machine logs its calls,
 * so the tests compare the path taken as well as the result. The table service's entry point is
 * kept in the machine between detections, and later tests check when it is looked up again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/relationship_record.h"
#include "simulated/simulated_machine.h"
#include "tests/testing.h"
#include "topology/cpu_topology.h"

namespace qcpu {
namespace {

// Two processors, one package; the table says two cores with SMT off (quotient 2), the APIC
// identifiers say one SMT core (identifiers 0 and 1, 2/1), so each answer shows its method.
SimulatedMachine twoMethodMachine() {
  SimulatedMachine machine;
  machine.addRecord(package(0x3));
  machine.addRecord(core(0x1));
  machine.addRecord(core(0x2));
  machine.setAffinity(0x3, 0x3);
  // Four differs from the two processors in the records and the affinity mask, so a result of 4
  // can only come from the plain count.
  machine.setProcessorCount(4);
  addAmdProcessor(machine, 0, 2, 1, 0);
  addAmdProcessor(machine, 1, 2, 1, 1);
  return machine;
}

// The first three values are processors, cores and packages. The last resort puts the plain count
// in all three.
constexpr CpuTopology kFromTable = {2, 2, 1, MultiCoreSmtDisabled};
constexpr CpuTopology kFromApicIds = {2, 1, 1, SingleCoreSmtEnabled};
constexpr CpuTopology kLastResort = {4, 4, 4, Undetermined};

TEST(Detect, ChoosesTheMethod) {
  // The table is asked twice: first with no buffer, to learn the size, then with one of 72 bytes,
  // which is 24 for each of the three records.
  const std::vector<std::string> kTableCalls = {"version", "kernel32", "lookup", "table null 0",
                                                "table buffer 72"};
  const struct {
    const char* name;
    void (*setUp)(SimulatedMachine&);
    CpuTopology expected;
    std::vector<std::string> gateCalls;  // version, kernel32, lookup, table
  } cases[] = {
      {"Windows 7: the table", [](SimulatedMachine&) {}, kFromTable, kTableCalls},
      {"major 6.0 passes", [](SimulatedMachine& m) { m.setVersion(6, 0); }, kFromTable,
       kTableCalls},
      {"major 10 passes", [](SimulatedMachine& m) { m.setVersion(10, 0); }, kFromTable,
       kTableCalls},
      {"major 5 skips the table even with the service",
       [](SimulatedMachine& m) { m.setVersion(5, 2); },
       kFromApicIds,
       {"version"}},
      {"failed version query",
       [](SimulatedMachine& m) { m.failVersion(); },
       kFromApicIds,
       {"version"}},
      {"null module: the lookup finds nothing",
       [](SimulatedMachine& m) { m.setKernel32Present(false); },
       kFromApicIds,
       {"version", "kernel32", "lookup"}},
      {"service not found",
       [](SimulatedMachine& m) { m.setTableServicePresent(false); },
       kFromApicIds,
       {"version", "kernel32", "lookup"}},
      {"table fails: APIC identifiers alone",
       [](SimulatedMachine& m) { m.failTable(1); },
       kFromApicIds,
       {"version", "kernel32", "lookup", "table null 0"}},
      {"both methods fail: the plain count",
       [](SimulatedMachine& m) {
         // The failure comes on the first table call, so the log ends at "table null 0" with no
         // buffer call. The affinity failure then rules out the APIC method as well.
         m.failTable(1);
         m.failAffinityQuery();
       },
       kLastResort,
       {"version", "kernel32", "lookup", "table null 0"}},
      {"XP and no affinity: the plain count",
       [](SimulatedMachine& m) {
         // Version 5 bars the table before kernel32 is even asked for, so the affinity failure
         // alone leads to the plain count.
         m.setVersion(5, 1);
         m.failAffinityQuery();
       },
       kLastResort,
       {"version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedMachine machine = twoMethodMachine();
    c.setUp(machine);
    CpuTopology t = untouchedTopology();
    t.detect(machine);
    EXPECT_EQ(t, c.expected);
    EXPECT_EQ(machine.callsStartingWith({"version", "kernel32", "lookup", "table"}), c.gateCalls);
    // The plain count is asked for once in the last resort and not at all when either method has
    // answered.
    EXPECT_EQ(machine.callsStartingWith({"processorCount"}).size(),
              c.expected.configuration == Undetermined ? 1U : 0U);
  }
}

// The second detection still asks for the kernel32 module but skips the lookup, because the
// machine already holds the entry point.
TEST(Detect, KeepsTheEntryPointOnceFound) {
  SimulatedMachine machine = twoMethodMachine();
  CpuTopology t = untouchedTopology();
  t.detect(machine);
  t.detect(machine);
  EXPECT_EQ(machine.callsStartingWith({"kernel32", "lookup"}),
            (std::vector<std::string>{"kernel32", "lookup", "kernel32"}));
  EXPECT_NE(machine.keptTableService, nullptr);
}

// A failed lookup must leave nothing behind that counts as an answer; otherwise the service would
// stay unused after it appears.
TEST(Detect, LooksUpAgainAfterFindingNothing) {
  SimulatedMachine machine = twoMethodMachine();
  machine.setTableServicePresent(false);
  CpuTopology t = untouchedTopology();
  t.detect(machine);
  EXPECT_EQ(machine.keptTableService, nullptr);
  machine.setTableServicePresent(true);
  t.detect(machine);
  EXPECT_EQ(machine.callsStartingWith({"kernel32", "lookup"}),
            (std::vector<std::string>{"kernel32", "lookup", "kernel32", "lookup"}));
  EXPECT_EQ(t, kFromTable);
}

// Two machines never share the kept entry point.
TEST(Detect, EntryPointBelongsToItsMachine) {
  SimulatedMachine first = twoMethodMachine();
  SimulatedMachine second = twoMethodMachine();
  // Without the service, the second machine must fall back to APIC identifiers. An entry point
  // carried over in the shared topology object or in a global would give kFromTable instead.
  second.setTableServicePresent(false);
  CpuTopology t = untouchedTopology();
  t.detect(first);
  t.detect(second);
  EXPECT_EQ(t, kFromApicIds);
}

// The plain count of a machine larger than a 32-bit mask, as the Linux platform and the 64-bit
// twin give it to the last resort: the processors that the other methods could have seen.
TEST(Detect, VisibleProcessorCountStopsAt32) {
  const struct {
    uint64_t count;
    uint32_t visible;
  } cases[] = {{0, 0}, {1, 1}, {31, 31}, {32, 32}, {33, 32}, {36, 32}, {0x100000001, 32}};
  // The limit has to apply before the count is narrowed to 32 bits: 0x100000001 cut first would
  // become 1, not 32.
  for (const auto& c : cases) {
    EXPECT_EQ(visibleProcessorCount(c.count), c.visible) << c.count;
  }
}

}  // namespace
}  // namespace qcpu
