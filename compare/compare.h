// Two summaries set side by side (qcpu-replay --compare OLD NEW): last year's machines and this
// year's, each machine of one matched to the other's, what changed on each, and how last year's
// totals became this year's. Each side is a summary's rows, made from profiles or read back from
// the JSON that --summary --json wrote (compare/summary_reader.h); only the rows counted in a
// side's totals take part, so that each machine is counted once, as the summary counts it. Its
// renderers (render/compare_forms.h) never compute.
#ifndef QCPU_COMPARE_COMPARE_H_
#define QCPU_COMPARE_COMPARE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "replay/comparison.h"
#include "summary/summary.h"

namespace qcpu {

// What became of a machine from one side to the other.
enum class Change : uint8_t { Added, Removed, Changed, Unchanged };

// How a machine of one side was found on the other: by its firmware UUID (one that names one
// machine, on one machine counted on each side); by its host name (without regard to ASCII
// case, where the two do not give two UUIDs that name machines); or by a short name and a full
// one that begins with it and a dot, where that pairs one machine of each side alone.
enum class MatchedBy : uint8_t { None, FirmwareUuid, HostName, ShortName };

// What may change on a machine, as bits of MachineChange::fields, in the order they are said.
enum ChangedField : uint32_t {
  kServerCpusChanged = 1,       // the CPUs the server counts
  kMachinePackagesChanged = 2,  // the whole machine's packages (known on one side alone too)
  kMachineCoresChanged = 4,     // the whole machine's cores (likewise)
  kSmtChanged = 8,              // SMT, as the report's configuration says it
  kRoleChanged = 16,            // a virtual machine, the metal, a hypervisor's root
  kHypervisorChanged = 32,      // the hypervisor it runs under (or is the root of)
  kProcessorChanged = 64,       // the processor's name
};
constexpr uint32_t kChangedFieldCount = 7;

// One machine of either side or both, its rows on each (kNoRow on the side that lacks it).
struct MachineChange {
  Change change = Change::Unchanged;
  MatchedBy matchedBy = MatchedBy::None;
  size_t oldRow = kNoRow;
  size_t newRow = kNoRow;
  bool renamed = false;  // its host names differ (beyond ASCII case)
  uint32_t fields = 0;   // ChangedField bits; 0 unless Changed
  // The CPUs the server counts: this year's less last year's (the whole count of a machine
  // added, less the whole of one removed).
  int64_t serverCpus = 0;
  // The whole machine's packages likewise, over the sides where it is known.
  int64_t machinePackages = 0;
};

// The machines of one kind of change and what they move.
struct ChangeTotals {
  uint64_t machines = 0;
  int64_t serverCpus = 0;       // the sum of their MachineChange::serverCpus
  int64_t machinePackages = 0;  // ... and of machinePackages
};

// One side's totals, as its summary counts them.
struct SideTotals {
  uint64_t profiles = 0;  // rows, read or not
  uint64_t unread = 0;    // rows that could not be read
  uint64_t machines = 0;  // rows counted
  uint64_t serverCpus = 0;
  uint64_t machinePackages = 0;  // over the machines whose whole machine is known
  uint64_t machineUnknown = 0;   // machines whose whole machine is not known
  // Doubts that the side's summary found (none for a summary's JSON, which does not keep them
  // on its machines): machines counted whose firmware UUID another machine of other shape and
  // name gives too, and machines counted that may be one with another (a short and a full name).
  uint64_t uuidConflicts = 0;
  uint64_t possiblySame = 0;
};

struct CompareTotals {
  SideTotals before;
  SideTotals after;
  ChangeTotals added;
  ChangeTotals removed;
  ChangeTotals changed;
  ChangeTotals unchanged;  // moves nothing
  uint64_t renamed = 0;    // machines matched whose names differ, changed or not
  // Each field's machines changed, in the order of ChangedField's bits.
  uint64_t fieldChanged[kChangedFieldCount] = {};
};

struct EstateComparison {
  // Every machine: this year's in their rows' order (added, changed or unchanged), then those
  // removed in last year's order.
  std::vector<MachineChange> machines;
  CompareTotals totals;
};

// One side as given on the command line: a folder or file of profiles, or a summary's JSON.
struct CompareSide {
  std::string operand;  // as given
  bool fromJson = false;
  const std::vector<SummaryRow>* rows = nullptr;  // the summary's, every row counted or not
};

// The SMT state that a row's report gives.
SmtState rowSmt(const SummaryRow& row);

// Matches the machines counted in `before` (last year's rows) to those counted in `after`.
// Neither side's rows are changed; each has its `counted` set as its summary decided.
EstateComparison compareEstates(const std::vector<SummaryRow>& before,
                                const std::vector<SummaryRow>& after);

}  // namespace qcpu

#endif  // QCPU_COMPARE_COMPARE_H_
