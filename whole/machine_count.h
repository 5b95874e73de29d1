// The whole machine, every processor, counted from each source that a profile holds: the
// system's own view (GetLogicalProcessorInformationEx on Windows, sysfs on Linux) and each
// processor's own CPUID topology leaves. Plain data, no text: the comparison with the report
// (replay/comparison.h) and the renderers read it. A profile of the 32-bit view alone holds no
// source, and then there is no whole machine.
#ifndef QCPU_WHOLE_MACHINE_COUNT_H_
#define QCPU_WHOLE_MACHINE_COUNT_H_

#include <cstdint>
#include <vector>

#include "cpuid/topology_leaves.h"
#include "machine/machine_config.h"

namespace qcpu {

// Where a count of the whole machine comes from.
enum class MachineSource : uint8_t {
  ExtendedTable,   // Windows' GetLogicalProcessorInformationEx: its core, package and group records
  Sysfs,           // the Linux kernel's topology of each online processor
  TopologyLeaves,  // each numbered processor's CPUID topology leaves (readProcessorPlace)
  Firmware,        // the firmware's SMBIOS Processor Information records: a socket each; it
                   // names no processor, so it counts and is compared, never used as the machine
                   // (countsAsSocket says which records are sockets)
};

// What keeps a source from counting: it has nothing to tell, or its data are plainly wrong.
enum class SourceFault : uint8_t {
  None,              // it counted
  Absent,            // glpiEx: the function is not found (Windows XP, Vista)
  Failed,            // glpiEx: the call failed, with last error `error`
  Empty,             // it names no processor, no core or no package
  InTwo,             // glpiEx: processor cpus[0] lies in two core records or two package records
  Unplaced,          // glpiEx: processor cpus[0] lies in no core or no package record, or in no
                     // active group's mask
  CoreAcross,        // glpiEx: processors cpus[0] and cpus[1] of one core lie in two packages
  SiblingsDisagree,  // sysfs: processor cpus[0]'s thread siblings and cpus[1]'s differ (the same
                     // processor twice: it is not among its own siblings)
  IdsDisagree,       // sysfs: siblings cpus[0] and cpus[1] give different package, die or core ids
  UnknownPackage,    // sysfs: processor cpus[0]'s package id is -1, unknown to the kernel
  NoPlace,           // leaves: processor cpus[0]'s leaves give no place
  LeavesDiffer,      // leaves: processors cpus[0] and cpus[1] are placed by different leaves, or
                     // their identifiers are split differently
  SameIdentifier,    // leaves: processors cpus[0] and cpus[1] answer one identifier
  NoSocket,          // the firmware: no record that countsAsSocket takes
};

// The counts of a machine, or of a part of one.
struct MachineTotals {
  uint32_t logicalCpus = 0;
  uint32_t cores = 0;
  uint32_t packages = 0;
  bool smt = false;  // some core holds two or more logical processors
};

inline bool operator==(const MachineTotals& a, const MachineTotals& b) {
  return a.logicalCpus == b.logicalCpus && a.cores == b.cores && a.packages == b.packages &&
         a.smt == b.smt;
}

// One processor by its number, and the package and core a source puts it in, each numbered from
// 0 in the order of its lowest processor number: two sources that group the processors alike
// give the same numbers.
struct MachineCpu {
  uint32_t cpu;
  uint32_t package;
  uint32_t core;
};

inline bool operator==(const MachineCpu& a, const MachineCpu& b) {
  return a.cpu == b.cpu && a.package == b.package && a.core == b.core;
}

// What one source says of the whole machine.
struct SourceCount {
  MachineSource source = MachineSource::ExtendedTable;
  SourceFault fault = SourceFault::None;
  uint32_t cpus[2] = {};  // the processors that show the fault, where it names them
  uint32_t error = 0;     // Failed: the last error
  MachineTotals totals;   // fault None: the counts
  // fault None: each processor's package and core, ascending by number; empty where the source
  // cannot tell them (glpiEx with folded masks).
  std::vector<MachineCpu> processors;
  // glpiEx as a 32-bit process receives it: its masks are folded onto 32 bits, so the counts
  // come from its records and group counts, and which processor a bit names is unknown.
  bool foldedMasks = false;
  PlaceSource leaves = PlaceSource::None;  // cpuidLeaves: the leaves that placed the processors
  // The firmware: a socket counted whose record does not give its cores, or its threads (SMBIOS
  // before 2.5 has no count fields; some firmware leaves them 0). That total is then unknown,
  // 0 in `totals`, and never compared; SMT is unknown where either is.
  bool coresUnknown = false;
  bool cpusUnknown = false;
  // The firmware: the populated central-processor sockets not counted, which a virtual
  // machine's firmware lists for processors it may add (countsAsSocket).
  uint32_t placeholders = 0;

  bool counted() const { return fault == SourceFault::None; }
  bool placed() const { return counted() && !processors.empty(); }
};

// A field of the counts, as the report and the machine both have it.
enum class MachineField : uint8_t { LogicalCpus, Cores, Packages, Smt };

// Two sources that both counted and do not say the same.
struct SourceDisagreement {
  MachineSource first;
  MachineSource second;
  std::vector<MachineField> fields;  // the counts that differ
  // Both place every processor, and processor `cpu` lies in another package or core of the one
  // than of the other (or only one of them names it).
  bool placement = false;
  uint32_t cpu = 0;
  // Where the firmware is one of the two, what the data show of why.
  enum class Finding : uint8_t {
    None,
    SocketsUnseen,       // the firmware has more sockets populated than the system's packages
    SocketPerProcessor,  // a hypervisor's firmware: one socket of one core for each processor
  };
  Finding finding = Finding::None;
};

// The whole machine as the profile tells it.
struct MachineCount {
  // Each source the profile holds, in the order glpiEx, sysfs, cpuidLeaves.
  std::vector<SourceCount> sources;
  // The best source that counted, into `sources`: the system's own view (sysfs first on a
  // profile recorded on Linux, else glpiEx first), else the topology leaves; -1 when none did.
  int best = -1;
  std::vector<SourceDisagreement> disagreements;

  // The machine, as its best source counts it; null when no source counted.
  const SourceCount* machine() const { return best < 0 ? nullptr : &sources[best]; }
  // The firmware's sockets, where the profile holds the firmware's tables and they counted a
  // socket; else null.
  const SourceCount* firmware() const {
    for (const SourceCount& s : sources) {
      if (s.source == MachineSource::Firmware && s.counted()) {
        return &s;
      }
    }
    return nullptr;
  }
};

// Whether the firmware's Processor Information record is a socket the machine has: a central
// processor whose socket is populated, whatever state the firmware gives the processor (real
// firmware marks running processors "Idle", as Dell's second socket, or "Disabled By BIOS", as
// some boards of four Opterons). On a virtual machine's firmware (`virtualFirmware`: its maker
// or product names a hypervisor) only the processors marked enabled, since a hypervisor lists a
// populated socket, disabled, for each processor it may add while the machine runs.
bool countsAsSocket(const SmbiosProcessor& record, bool virtualFirmware);

// Counts the whole machine from each source that the configuration holds: the extended table
// when it was recorded; sysfs when it names a processor; the topology leaves only where the
// profile holds the whole machine's CPUID part (a numbered processor above 31, or a statement
// of leaf 0xB, 0x1F, 0x8000001E or 0x80000026), since the 32-bit view's leaves alone would only
// repeat what qcpu saw.
MachineCount countMachine(const MachineConfig& machine);

}  // namespace qcpu

#endif  // QCPU_WHOLE_MACHINE_COUNT_H_
