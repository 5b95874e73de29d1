// The fault sweep: on every machine, each platform call is made to fail in turn, at each of its
// calls, and whatever fails, detection must keep its promises:
//   - detect() writes all four fields, with a code of 0 to 6, and the plain processor count
//     behind Undetermined;
//   - a counting method that returns false writes nothing, one that returns true all four;
//   - every heap block handed out is released, and the machine saw no misuse;
//   - a process affinity that was widened is set back;
//   - the explanation of a detection (qcpu-replay --explain) follows the machine's log of calls
//     to its end and counts what detect() counted.
// A first clean run of each scenario counts the calls of every operation; the sweep then fails
// the k-th call of each operation for every k up to that count, and gives the relationship
// service each odd answer below at each of its calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cpuid/bits.h"
#include "platform/relationship_record.h"
#include "render/words.h"
#include "replay/model.h"
#include "simulated/simulated_machine.h"
#include "tests/machines.h"
#include "tests/testing.h"
#include "topology/cpu_topology.h"

namespace qcpu {
namespace {

// --- Scenarios.

enum class Entry { Detect, FromOs, FromApicIds };

const char* entryName(Entry entry) {
  switch (entry) {
    case Entry::Detect:
      return "detect";
    case Entry::FromOs:
      return "detectFromOs";
    case Entry::FromApicIds:
      return "detectFromApicIds";
  }
  return "?";
}

// How a machine is steered before the run, so that each method is reached with and without a
// process affinity to widen.
struct SweepRun {
  const char* name;
  Entry entry;
  bool beforeVista;  // the version query answers 5.1: no relationship table
  bool narrowed;     // the process runs on the lowest bit of the system mask only
  bool tableGrows;   // the service first asks for a buffer too small for the table
};

// clang-format off
const SweepRun kRuns[] = {
    // name                                               entry               5.1    narrowed grows
    {"detect",                                            Entry::Detect,      false, false,   false},
    {"detect on version 5.1",                             Entry::Detect,      true,  false,   false},
    {"detect on version 5.1, process on its lowest bit",  Entry::Detect,      true,  true,    false},
    {"detect, the service asking for 1 byte first",       Entry::Detect,      false, false,   true},
    {"detectFromOs",                                      Entry::FromOs,      false, false,   false},
    {"detectFromOs, the service asking for 1 byte first", Entry::FromOs,      false, false,   true},
    {"detectFromApicIds",                                 Entry::FromApicIds, false, false,   false},
    {"detectFromApicIds, process on its lowest bit",      Entry::FromApicIds, false, true,    false},
};
// clang-format on

// The lengths an odd answer of the relationship service reports, named by what they are to the
// machine it is given on.
enum class Length { Zero, OneByte, Table, TablePlusRecord };

// An odd but lawful answer of the relationship service.
struct OddAnswer {
  bool succeeds;
  uint32_t lastError;
  Length length;
  const char* name;
};

constexpr uint32_t kErrorAccessDenied = 5;

const OddAnswer kOddAnswers[] = {
    {false, 0, Length::Table, "fails and leaves no error code"},
    {false, kErrorAccessDenied, Length::Table, "fails with another error"},
    {false, kErrorInsufficientBuffer, Length::Zero, "too small, yet no size required"},
    {false, kErrorInsufficientBuffer, Length::OneByte, "too small, and too small again"},
    {false, kErrorInsufficientBuffer, Length::TablePlusRecord, "the table grew between calls"},
    {true, 0, Length::Zero, "succeeds with nothing written"},
    {true, kErrorInsufficientBuffer, Length::Table, "succeeds while no buffer is given"},
};

// A call past this many is taken for a loop that never ends.
constexpr size_t kRunawayCalls = 10000;

// What goes wrong in a run: nothing, a call failing, or the relationship service giving an odd
// answer at one of its calls.
enum class FaultKind { None, Failure, OddAnswer };

struct Fault {
  FaultKind kind = FaultKind::None;
  Operation operation = Operation::Version;  // Failure: the operation whose call fails
  int occurrence = 0;                        // which of its calls, from 1
  size_t answer = 0;                         // OddAnswer: kOddAnswers[answer]
};

std::string describe(const Fault& fault) {
  switch (fault.kind) {
    case FaultKind::None:
      return "no fault";
    case FaultKind::Failure:
      return std::string(operationName(fault.operation)) + " #" + std::to_string(fault.occurrence);
    case FaultKind::OddAnswer:
      return "tableAnswer #" + std::to_string(fault.occurrence) + " (" +
             kOddAnswers[fault.answer].name + ")";
  }
  return "?";
}

// Whether the fault strikes the run's first call of the relationship service.
bool atFirstTableCall(const Fault& fault) {
  return fault.occurrence == 1 &&
         (fault.kind == FaultKind::OddAnswer ||
          (fault.kind == FaultKind::Failure && fault.operation == Operation::Table));
}

struct Outcome {
  CpuTopology topology;
  DetectionMethod method = DetectionMethod::ProcessorCount;  // of detect
  bool result = false;                                       // of a counting method
  std::map<Operation, int> counts;                           // calls of each operation
  std::vector<std::string> violations;
};

// What the machine answers before anything is changed, asked of a copy of it.
struct Facts {
  bool affinityKnown = false;
  uint32_t process = 0;
  uint32_t system = 0;
  uint32_t processors = 0;
  uint32_t tableSize = 0;
  bool serviceFound = false;
};

Facts factsOf(const Machine& machine) {
  SimulatedMachine m;
  machine.build(m);
  Facts facts;
  facts.affinityKnown = m.processAffinity(&facts.process, &facts.system);
  facts.processors = m.processorCount();
  facts.tableSize = static_cast<uint32_t>(m.tableBytes().size());
  facts.serviceFound = m.lookupTableService(m.kernel32Handle()) != nullptr;
  return facts;
}

uint32_t lengthOf(Length length, const Facts& facts) {
  switch (length) {
    case Length::Zero:
      return 0;
    case Length::OneByte:
      return 1;
    case Length::Table:
      return facts.tableSize;
    case Length::TablePlusRecord:
      return facts.tableSize + kRecordSize;
  }
  return 0;
}

// The process mask the run starts with.
uint32_t startMask(const Facts& facts, const SweepRun& run) {
  return run.narrowed ? lowestBitMask(facts.system) : facts.process;
}

// Steers the machine as the run says and injects the fault.
void prepare(SimulatedMachine& m, const Facts& facts, const SweepRun& run, const Fault& fault) {
  if (run.beforeVista) {
    m.setVersion(5, 1);
  }
  if (run.narrowed) {
    m.setAffinity(startMask(facts, run), facts.system);
  }
  if (run.tableGrows && !atFirstTableCall(fault)) {
    // Two rounds of growing the buffer, so that a later reallocation can fail too. A fault
    // injected at the first call takes its place.
    m.answerTableCall(1, {false, kErrorInsufficientBuffer, lengthOf(Length::OneByte, facts)});
  }
  // The method alone is called with the entry point already kept, as the chain would.
  if (run.entry == Entry::FromOs) {
    m.keptTableService = m.lookupTableService(m.kernel32Handle());
  }
  if (fault.kind == FaultKind::OddAnswer) {
    const OddAnswer& odd = kOddAnswers[fault.answer];
    m.answerTableCall(fault.occurrence, {odd.succeeds, odd.lastError, lengthOf(odd.length, facts)});
  } else if (fault.kind == FaultKind::Failure) {
    m.failCall(fault.operation, fault.occurrence);
  }
}

// detect() writes all four fields, the plain count behind Undetermined, and the reading of its log
// follows it to the end, to the method that detect reports, counting the same.
void checkDetect(const SimulatedMachine& m, const Facts& facts, Outcome& out) {
  const CpuTopology& t = out.topology;
  const bool valid = t.logicalCpus >= 0 && t.cores >= 0 && t.physicalPackages >= 0 &&
                     t.configuration >= Undetermined && t.configuration <= MultiCoreSmtDisabled;
  if (!valid || t.logicalCpus == kSentinel || t.cores == kSentinel ||
      t.physicalPackages == kSentinel) {
    out.violations.emplace_back("detect left a field unwritten or out of range");
  }
  const auto count = static_cast<int32_t>(facts.processors);
  if (t.configuration == Undetermined &&
      (t.logicalCpus != count || t.cores != count || t.physicalPackages != count)) {
    out.violations.emplace_back("Undetermined without the plain processor count in all three");
  }
  const ReplayModel told = readReplay(m.callLog(), m.config(), {t, out.method});
  if (!told.complete) {
    out.violations.push_back("the explanation lost the log of calls:\n" + explanationText(told));
  } else if (told.topology != t || (told.method == DetectionMethod::ProcessorCount) !=
                                       (t.configuration == Undetermined)) {
    out.violations.push_back("the explanation counts otherwise:\n" + explanationText(told));
  }
}

// A counting method that returns true writes all four fields, one that returns false none.
void checkMethod(Entry entry, Outcome& out) {
  const CpuTopology& t = out.topology;
  const bool valid = t.logicalCpus >= 0 && t.cores >= 0 && t.physicalPackages >= 0 &&
                     t.configuration > Undetermined && t.configuration <= MultiCoreSmtDisabled;
  if (out.result && !valid) {
    out.violations.push_back(std::string(entryName(entry)) +
                             " returned true with a field not written");
  } else if (!out.result && !isUntouched(t)) {
    out.violations.push_back(std::string(entryName(entry)) + " returned false and wrote a field");
  }
}

// Every block released, no misuse, the process mask back where it started (unless the call that
// sets it back was the one refused; that call must still have been made), and no runaway.
void checkMachine(const SimulatedMachine& m, const Facts& facts, const SweepRun& run,
                  const Fault& fault, Outcome& out) {
  if (m.liveBlocks() != 0) {
    out.violations.push_back(std::to_string(m.liveBlocks()) + " heap block(s) not released");
  }
  for (const std::string& misuse : m.misuses()) {
    out.violations.push_back("misuse: " + misuse);
  }
  const uint32_t start = startMask(facts, run);
  if (facts.affinityKnown && m.processMask() != start) {
    const std::vector<std::string> sets = m.callsStartingWith({"setProcessAffinity"});
    char expected[64];
    std::snprintf(expected, sizeof expected, "setProcessAffinity 0x%X", start);
    const bool setBackRefused =
        fault.kind == FaultKind::Failure && fault.operation == Operation::SetProcessAffinity &&
        static_cast<size_t>(fault.occurrence) == sets.size() && sets.back() == expected;
    if (!setBackRefused) {
      out.violations.emplace_back("process affinity left widened");
    }
  }
  if (m.callLog().size() > kRunawayCalls) {
    out.violations.push_back("runaway: " + std::to_string(m.callLog().size()) + " calls");
  }
}

Outcome runScenario(const Machine& machine, const Facts& facts, const SweepRun& run,
                    const Fault& fault) {
  SimulatedMachine m;
  machine.build(m);
  prepare(m, facts, run, fault);
  const size_t before = m.callLog().size();

  Outcome out;
  out.topology = untouchedTopology();
  switch (run.entry) {
    case Entry::Detect:
      out.method = out.topology.detect(m);
      break;
    case Entry::FromOs:
      out.result = out.topology.detectFromOs(m);
      break;
    case Entry::FromApicIds:
      out.result = out.topology.detectFromApicIds(m);
      break;
  }
  // Calls of each operation made by the run itself.
  const std::vector<LoggedCall>& calls = m.callLog();
  for (size_t i = before; i < calls.size(); ++i) {
    ++out.counts[calls[i].operation];
  }

  if (run.entry == Entry::Detect) {
    checkDetect(m, facts, out);
  } else {
    checkMethod(run.entry, out);
  }
  checkMachine(m, facts, run, fault, out);
  return out;
}

// Whether the run can be made on the machine at all.
bool applies(const SweepRun& run, const Facts& facts) {
  if (run.narrowed && (!facts.affinityKnown || lowestBitMask(facts.system) == facts.system)) {
    return false;  // nothing to widen
  }
  if (run.entry == Entry::FromOs && !facts.serviceFound) {
    return false;  // the method is called only with the service found
  }
  if (run.tableGrows && (!facts.serviceFound || facts.tableSize <= 1)) {
    return false;  // no table to grow into
  }
  return true;
}

// No fault, then each call of each operation that the clean run made failing in turn, and the
// relationship service giving each odd answer at each of its calls.
std::vector<Fault> faultsFor(const Outcome& clean) {
  std::vector<Fault> faults = {Fault{}};
  for (const Operation operation : SimulatedMachine::failableOperations()) {
    const auto found = clean.counts.find(operation);
    const int count = found == clean.counts.end() ? 0 : found->second;
    for (int k = 1; k <= count; ++k) {
      faults.push_back({FaultKind::Failure, operation, k, 0});
      if (operation != Operation::Table) {
        continue;
      }
      for (size_t a = 0; a < sizeof kOddAnswers / sizeof kOddAnswers[0]; ++a) {
        const bool noBuffer = kOddAnswers[a].succeeds && kOddAnswers[a].length != Length::Zero;
        if (noBuffer && k != 1) {
          continue;  // later, with a buffer, that is the service's own answer
        }
        faults.push_back({FaultKind::OddAnswer, Operation::Table, k, a});
      }
    }
  }
  return faults;
}

std::vector<Machine> allMachines() {
  std::vector<Machine> machines = syntheticMachines();
  for (const Machine& recorded : profileMachines()) {
    if (!recorded.error.empty()) {
      ADD_FAILURE() << recorded.error;
      continue;
    }
    machines.push_back(recorded);
  }
  return machines;
}

TEST(FaultSweep, EveryCallFailingInTurnKeepsTheInvariants) {
  const std::vector<Machine> machines = allMachines();
  int scenarios = 0;
  int failing = 0;
  for (const Machine& machine : machines) {
    const Facts facts = factsOf(machine);
    for (const SweepRun& run : kRuns) {
      if (!applies(run, facts)) {
        continue;
      }
      for (const Fault& fault : faultsFor(runScenario(machine, facts, run, Fault{}))) {
        const Outcome out = runScenario(machine, facts, run, fault);
        ++scenarios;
        if (out.violations.empty()) {
          continue;
        }
        ++failing;
        std::string text;
        for (const std::string& v : out.violations) {
          text += "\n  " + v;
        }
        ADD_FAILURE() << machine.name << " / " << run.name << " / " << describe(fault) << ":"
                      << text;
      }
    }
  }
  RecordProperty("scenarios", scenarios);
  RecordProperty("machines", static_cast<int>(machines.size()));
  std::printf("fault sweep: %d scenarios on %zu machines, %d failing\n", scenarios, machines.size(),
              failing);
  EXPECT_GT(machines.size(), syntheticMachines().size()) << "no recorded machine was swept";
}

}  // namespace
}  // namespace qcpu
