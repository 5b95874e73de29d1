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

#include "platform/relationship_record.h"
#include "platform/simulated_machine.h"
#include "tests/testing.h"
#include "tools/explain.h"
#include "tools/profile_reader.h"
#include "topology/cpu_topology.h"

namespace qcpu {
namespace {

// --- Machines.

struct Machine {
  std::string name;
  std::function<void(SimulatedMachine&)> build;
};

std::vector<Machine> syntheticMachines() {
  return {
      {"intel 1 package, 2 cores x 2 threads, a cache record",
       [](SimulatedMachine& m) {
         m.addRecord(package(0xF));
         m.addRecord(core(0x3, 1));
         m.addRecord(core(0xC, 1));
         m.addRecord({0x1, kRelationCache, 1});
         m.setAffinity(0xF, 0xF);
         m.setProcessorCount(4);
         for (int cpu = 0; cpu < 4; ++cpu) {
           addIntelProcessor(m, cpu, 4, 2, static_cast<uint32_t>(cpu));
         }
       }},
      {"amd 2 packages x 2 cores, trailing bytes, process on bit 2 only, pin to bit 1 refused",
       [](SimulatedMachine& m) {
         m.addRecord(package(0x3));
         m.addRecord(package(0xC));
         for (uint32_t bit = 0; bit < 4; ++bit) {
           m.addRecord(core(1U << bit));
         }
         m.setTrailingBytes(5);
         m.setAffinity(0x4, 0xF);
         m.refusePin(1);
         m.setProcessorCount(4);
         for (int cpu = 0; cpu < 4; ++cpu) {
           addAmdProcessor(m, cpu, 2, 2, static_cast<uint32_t>(cpu));
         }
       }},
      {"legacy two-processor machine without the table service",
       [](SimulatedMachine& m) {
         m.setVersion(5, 1);
         m.setTableServicePresent(false);
         m.setAffinity(0x3, 0x3);
         m.setProcessorCount(2);
         // Leaf 1 EAX: family 6, model 8 (a Pentium III), legacy.
         m.setCpuid(kEveryProcessor, 0, 0,
                    {0x3, kIntelLeaf0.ebx, kIntelLeaf0.ecx, kIntelLeaf0.edx});
         m.setCpuid(kEveryProcessor, 1, 0, {0x00000683, 0, 0, 0});
       }},
      {"32 processors, sparse mask 0x80000001, table of a core and no package",
       [](SimulatedMachine& m) {
         m.addRecord(core(0x80000001, 2));
         m.setAffinity(0x80000001, 0x80000001);
         m.setProcessorCount(2);
         addIntelProcessor(m, 0, 2, 1, 0);
         addIntelProcessor(m, 31, 2, 1, 1);
       }},
      {"one processor, Windows XP",
       [](SimulatedMachine& m) {
         m.setVersion(5, 1);
         m.setAffinity(0x1, 0x1);
         m.setProcessorCount(1);
         addIntelProcessor(m, 0, 1, 1, 0);
       }},
      {"affinity query fails, table service errors",
       [](SimulatedMachine& m) {
         m.failTable(87);  // ERROR_INVALID_PARAMETER
         m.failAffinityQuery();
         m.setProcessorCount(3);
       }},
  };
}

// The recorded machines kept as profiles beside the tests, in name order.
std::vector<Machine> profileMachines() {
  std::vector<Machine> machines;
  for (const std::string& name : profileNames(QCPU_MACHINES_DIR)) {
    const std::string profile = readText(std::string(QCPU_MACHINES_DIR) + "/" + name);
    machines.push_back({name, [profile, name](SimulatedMachine& m) {
                          ProfileError error;
                          if (!readProfile(profile, m, error)) {
                            ADD_FAILURE() << describeProfileError(name, error);
                          }
                        }});
  }
  return machines;
}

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
enum class Steer { AsBuilt, BeforeVista, Narrowed, BeforeVistaNarrowed, TableGrows };

struct SweepRun {
  Entry entry;
  Steer steer;
  const char* name;
};

const SweepRun kRuns[] = {
    {Entry::Detect, Steer::AsBuilt, "detect"},
    {Entry::Detect, Steer::BeforeVista, "detect on version 5.1"},
    {Entry::Detect, Steer::BeforeVistaNarrowed, "detect on version 5.1, process on its lowest bit"},
    {Entry::Detect, Steer::TableGrows, "detect, the service asking for 1 byte first"},
    {Entry::FromOs, Steer::AsBuilt, "detectFromOs"},
    {Entry::FromOs, Steer::TableGrows, "detectFromOs, the service asking for 1 byte first"},
    {Entry::FromApicIds, Steer::AsBuilt, "detectFromApicIds"},
    {Entry::FromApicIds, Steer::Narrowed, "detectFromApicIds, process on its lowest bit"},
};

// Odd but lawful answers of the relationship service. `length` 0xFFFFFFFF stands for the
// table's own size plus one record, 0xFFFFFFFE for the table's own size.
constexpr uint32_t kGrown = 0xFFFFFFFF;
constexpr uint32_t kTableSize = 0xFFFFFFFE;
const TableAnswer kTableAnswers[] = {
    {false, 0, kTableSize},   // fails and leaves no error code
    {false, 5, kTableSize},   // ERROR_ACCESS_DENIED
    {false, 122, 0},          // too small, yet no size required
    {false, 122, 1},          // too small, and a size required that is too small again
    {false, 122, kGrown},     // the table grew between two calls
    {true, 0, 0},             // succeeds with nothing written
    {true, 122, kTableSize},  // succeeds while no buffer is given (the first call only)
};

struct Fault {
  std::string operation;  // empty: none; "tableAnswer": kTableAnswers[answer]
  int occurrence = 0;
  size_t answer = 0;
};

std::string describe(const Fault& fault) {
  if (fault.operation.empty()) {
    return "no fault";
  }
  std::string text = fault.operation + " #" + std::to_string(fault.occurrence);
  if (fault.operation == "tableAnswer") {
    const TableAnswer& a = kTableAnswers[fault.answer];
    text += std::string(" {") + (a.succeeds ? "true" : "false") + ", " +
            std::to_string(a.lastError) + ", " + std::to_string(a.length) + "}";
  }
  return text;
}

struct Outcome {
  CpuTopology topology;
  bool result = false;                // of a counting method
  std::map<std::string, int> counts;  // calls of each failable operation
  std::vector<std::string> violations;
};

uint32_t lowestBitMask(uint32_t mask) { return mask & (~mask + 1); }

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

Outcome runScenario(const Machine& machine, const Facts& facts, const SweepRun& run,
                    const Fault& fault) {
  SimulatedMachine m;
  machine.build(m);
  if (run.steer == Steer::BeforeVista || run.steer == Steer::BeforeVistaNarrowed) {
    m.setVersion(5, 1);
  }
  if (run.steer == Steer::Narrowed || run.steer == Steer::BeforeVistaNarrowed) {
    m.setAffinity(lowestBitMask(facts.system), facts.system);
  }
  const bool faultAtFirstTableCall =
      (fault.operation == "table" || fault.operation == "tableAnswer") && fault.occurrence == 1;
  if (run.steer == Steer::TableGrows && !faultAtFirstTableCall) {
    // Two rounds of growing the buffer, so that a later reallocation can fail too. A fault
    // injected at the first call takes its place.
    m.answerTableCall(1, {false, kErrorInsufficientBuffer, 1});
  }
  // The method alone is called with the entry point already kept, as the chain would.
  if (run.entry == Entry::FromOs) {
    m.keptTableService = m.lookupTableService(m.kernel32Handle());
  }
  const size_t before = m.calls().size();
  if (fault.operation == "tableAnswer") {
    TableAnswer answer = kTableAnswers[fault.answer];
    if (answer.length == kGrown) {
      answer.length = facts.tableSize + 24;
    } else if (answer.length == kTableSize) {
      answer.length = facts.tableSize;
    }
    m.answerTableCall(fault.occurrence, answer);
  } else if (!fault.operation.empty()) {
    m.failCall(fault.operation, fault.occurrence);
  }
  const bool narrowed = run.steer == Steer::Narrowed || run.steer == Steer::BeforeVistaNarrowed;
  const uint32_t startMask = narrowed ? lowestBitMask(facts.system) : facts.process;

  Outcome out;
  out.topology = untouchedTopology();
  switch (run.entry) {
    case Entry::Detect:
      out.topology.detect(m);
      break;
    case Entry::FromOs:
      out.result = out.topology.detectFromOs(m);
      break;
    case Entry::FromApicIds:
      out.result = out.topology.detectFromApicIds(m);
      break;
  }

  // Calls of each operation made by the run itself.
  const std::vector<std::string>& calls = m.calls();
  for (size_t i = before; i < calls.size(); ++i) {
    const std::string operation = calls[i].substr(0, calls[i].find(' '));
    ++out.counts[operation];
  }
  auto violation = [&out](const std::string& text) { out.violations.push_back(text); };

  const CpuTopology& t = out.topology;
  const bool valid = t.logicalCpus >= 0 && t.cores >= 0 && t.physicalPackages >= 0 &&
                     t.configuration >= Undetermined && t.configuration <= MultiCoreSmtDisabled;
  if (run.entry == Entry::Detect) {
    if (!valid || t.logicalCpus == kSentinel || t.cores == kSentinel ||
        t.physicalPackages == kSentinel) {
      violation("detect left a field unwritten or out of range");
    }
    const auto count = static_cast<int32_t>(facts.processors);
    if (t.configuration == Undetermined &&
        (t.logicalCpus != count || t.cores != count || t.physicalPackages != count)) {
      violation("Undetermined without the plain processor count in all three counts");
    }
    const Explanation told = explainDetection(m.callLog());
    const CpuTopology& e = told.summary;
    if (!told.complete) {
      violation("the explanation lost the log of calls:\n" + told.text);
    } else if (e.logicalCpus != t.logicalCpus || e.cores != t.cores ||
               e.physicalPackages != t.physicalPackages || e.configuration != t.configuration ||
               (told.method == DetectionMethod::ProcessorCount) !=
                   (t.configuration == Undetermined)) {
      violation("the explanation counts otherwise:\n" + told.text);
    }
  } else if (out.result) {
    if (!valid || t.configuration == Undetermined) {
      violation(std::string(entryName(run.entry)) + " returned true with a field not written");
    }
  } else if (!isUntouched(t)) {
    violation(std::string(entryName(run.entry)) + " returned false and wrote a field");
  }

  if (m.liveBlocks() != 0) {
    violation(std::to_string(m.liveBlocks()) + " heap block(s) not released");
  }
  for (const std::string& misuse : m.misuses()) {
    violation("misuse: " + misuse);
  }
  // The process mask is back where it started, unless the call that sets it back was the
  // one refused; that call must still have been made.
  if (facts.affinityKnown && m.processMask() != startMask) {
    const std::vector<std::string> sets = m.callsStartingWith({"setProcessAffinity"});
    char expected[64];
    std::snprintf(expected, sizeof expected, "setProcessAffinity 0x%X", startMask);
    const bool setBackRefused = fault.operation == "setProcessAffinity" &&
                                static_cast<size_t>(fault.occurrence) == sets.size() &&
                                sets.back() == expected;
    if (!setBackRefused) {
      violation("process affinity left widened");
    }
  }
  if (calls.size() > 10000) {
    violation("runaway: " + std::to_string(calls.size()) + " calls");
  }
  return out;
}

std::vector<Machine> allMachines() {
  std::vector<Machine> machines = syntheticMachines();
  for (Machine& machine : profileMachines()) {
    machines.push_back(std::move(machine));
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
      if ((run.steer == Steer::Narrowed || run.steer == Steer::BeforeVistaNarrowed) &&
          (!facts.affinityKnown || lowestBitMask(facts.system) == facts.system)) {
        continue;  // nothing to widen
      }
      if (run.entry == Entry::FromOs && !facts.serviceFound) {
        continue;  // the method is called only with the service found
      }
      if (run.steer == Steer::TableGrows && (!facts.serviceFound || facts.tableSize <= 1)) {
        continue;  // no table to grow into
      }
      std::vector<Fault> faults = {Fault{}};
      const Outcome clean = runScenario(machine, facts, run, Fault{});
      for (const std::string& operation : SimulatedMachine::failableOperations()) {
        const auto found = clean.counts.find(operation);
        const int count = found == clean.counts.end() ? 0 : found->second;
        for (int k = 1; k <= count; ++k) {
          faults.push_back({operation, k, 0});
          if (operation == "table") {
            for (size_t a = 0; a < sizeof kTableAnswers / sizeof kTableAnswers[0]; ++a) {
              const bool noBuffer = kTableAnswers[a].succeeds && kTableAnswers[a].length != 0;
              if (noBuffer && k != 1) {
                continue;  // later, with a buffer, that is the service's own answer
              }
              faults.push_back({"tableAnswer", k, a});
            }
          }
        }
      }
      for (const Fault& fault : faults) {
        const Outcome out = runScenario(machine, facts, run, fault);
        ++scenarios;
        if (!out.violations.empty()) {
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
  }
  RecordProperty("scenarios", scenarios);
  RecordProperty("machines", static_cast<int>(machines.size()));
  std::printf("fault sweep: %d scenarios on %zu machines, %d failing\n", scenarios, machines.size(),
              failing);
  EXPECT_GT(machines.size(), syntheticMachines().size()) << "no recorded machine was swept";
}

}  // namespace
}  // namespace qcpu
