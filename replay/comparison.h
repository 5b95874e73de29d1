// The report beside the whole machine: which of the report's counts differ from the machine's,
// and why, each reason found by looking at the data (the processors the method saw, how it
// grouped them, and where the machine's best source puts them). One comparison, made once by
// the reading of a replay (ReplayModel::comparison); the words of --explain, the JSON, the
// picture and the summary of many machines all read it.
#ifndef QCPU_REPLAY_COMPARISON_H_
#define QCPU_REPLAY_COMPARISON_H_

#include <cstdint>
#include <string>
#include <vector>

#include "topology/cpu_topology.h"
#include "whole/machine_count.h"

namespace qcpu {

// A count as the report prints it: the field's 32 bits as an unsigned number.
inline uint32_t unsignedCount(int32_t count) { return static_cast<uint32_t>(count); }

// What a configuration says of SMT, as the report's words say it.
enum class SmtState : uint8_t {
  Enabled,     // "SMT enabled": a core runs more than one logical processor
  Disabled,    // "SMT disabled": none does, but the processor could
  NotCapable,  // "not SMT capable"
  Unknown,     // Undetermined (the last resort), or a code outside 0 to 6
};

// The one reading of a configuration's SMT state, for the comparison and every renderer.
SmtState smtStateOf(TopologyConfiguration configuration);

// Whether a configuration says multi-core; false for Undetermined and a code outside 0 to 6.
bool multiCoreOf(TopologyConfiguration configuration);

// A processor by its bit, and the keys of its package and core in one grouping of them.
struct SeenCpu {
  uint32_t cpu;
  uint32_t package;
  uint32_t core;
};

// What the server's count rests on, as the reading of the run found it: the report, the method
// that filled it, and the processors that the method saw one by one with its own package and
// core keys (ascending by bit; none for the last resort).
struct ServerView {
  DetectionMethod method = DetectionMethod::ProcessorCount;
  CpuTopology report{0, 0, 0, Undetermined};
  bool eachAPackage = false;    // a processor from before multi-core: each processor a package
  uint32_t processorCount = 0;  // the last resort: the count taken
  std::vector<SeenCpu> processors;
  // The CPUID probes behind the threads-per-core quotient, as the method that counted used them.
  bool probesTold = false;  // their calls were read in step
  uint32_t quotient = 0;
  bool intel = false;  // probesTold: leaf 0 names Intel
  bool amd = false;    // probesTold: leaf 0 names AMD
  std::string vendor;  // probesTold: leaf 0's vendor string
};

// One of the report's fields beside the machine's. SMT is 1 where the report says "SMT
// enabled" (the machine: some core holds two or more logical processors), else 0.
struct Difference {
  MachineField field;
  uint32_t report;
  uint32_t machine;
};

// Why the report differs from the machine, as the comparison found it.
enum class ReasonKey : uint8_t {
  // The machine has processors that the method did not see: a mask names only processors 0 to
  // 31. `restricted` is the machine counted over the processors the method saw.
  BeyondView,
  // Processors of one core (by the machine) counted as two cores by the APIC identifiers, whose
  // core keys tell them apart (cpus), where more than SMT differs: the cores are too many.
  ThreadsAsCores,
  // The machine has SMT that the report does not see: the report says "not SMT capable" (cpus:
  // two processors of one of the machine's cores, where it places them), or the APIC
  // identifiers tell two threads of one core apart (cpus) and only SMT differs.
  SmtNotSeen,
  // Processors of two cores (by the machine) counted as one core by the APIC identifiers (cpus).
  CoresAsThreads,
  // Processors of one package (by the machine) in two package fields of the APIC identifiers,
  // as gaps in the identifiers make (cpus).
  PackageSplit,
  // Processors of two packages (by the machine) in one package field (cpus).
  PackagesJoined,
  // The probes' vendor is neither Intel nor AMD: one core per package taken (`vendor`).
  UnknownVendor,
  // A processor from before multi-core and SMT: each processor taken as a package of one core.
  EachAPackage,
  // No method found the structure: the processor count taken for every count (`count`).
  LastResort,
  // The 32-bit relationship table groups the processors it names otherwise than the machine's
  // whole view of the same processors (cpus: two processors that the two group differently).
  TableDiffers,
};

struct Reason {
  ReasonKey key = ReasonKey::BeyondView;
  std::vector<MachineField> fields;  // the differing fields that it accounts for
  bool hasCpus = false;              // cpus names two processors that show it
  uint32_t cpus[2] = {};
  // BeyondView: the processors the method saw, those it did not (the lowest and highest of
  // them), and, where the machine places every processor, the machine counted over the
  // processors seen, and how many of its packages hold none of them.
  uint32_t seen = 0;
  uint32_t unseen = 0;
  uint32_t firstUnseen = 0;
  uint32_t lastUnseen = 0;
  bool restrictedKnown = false;
  MachineTotals restricted;
  uint32_t packagesUnseen = 0;
  uint32_t processorCount = 0;  // LastResort: the processor count taken
  // ThreadsAsCores, SmtNotSeen, CoresAsThreads: the probes' threads per core.
  uint32_t quotient = 0;
  // SmtNotSeen where the report says "not SMT capable": the probes' vendor is AMD, whose count
  // of cores per package counts threads since Zen.
  bool amd = false;
  std::string vendor;  // UnknownVendor
};

struct Comparison {
  bool machineKnown = false;                            // there is a whole machine to compare with
  MachineSource source = MachineSource::ExtendedTable;  // machineKnown: the machine's source
  MachineTotals machine;                                // machineKnown: its counts
  MachineTotals report;                                 // the report's counts; smt: "SMT enabled"
  std::vector<Difference> differences;                  // empty when they agree
  std::vector<Reason> reasons;
  std::vector<MachineField> unexplained;  // differing fields that no reason accounts for
  // The processors that the method saw one by one, ascending (none for the last resort).
  std::vector<uint32_t> seen;

  bool differs() const { return !differences.empty(); }
  bool has(ReasonKey key) const;
  // The reasons that account for a differing field.
  std::vector<ReasonKey> reasonsFor(MachineField field) const;
};

// Compares the report, and what the method saw, with the whole machine.
Comparison compareWithMachine(const ServerView& server, const MachineCount& count);

}  // namespace qcpu

#endif  // QCPU_REPLAY_COMPARISON_H_
