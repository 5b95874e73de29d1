// The recorded machine: what a machine answered, as a machine profile describes it. The profile
// reader gives it, the recorder's simulated machine answers with it, and every room of the
// replay reads it (the whole machine's count, which machine it is, the model, the summary).
#ifndef QCPU_MACHINE_MACHINE_CONFIG_H_
#define QCPU_MACHINE_MACHINE_CONFIG_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cpuid/cpuid_source.h"
#include "machine/firmware_view.h"
#include "platform/platform.h"
#include "platform/relationship_record.h"
#include "platform/system_topology.h"

namespace qcpu {

// Where a machine's answers were recorded, when a profile says so: what the platform of that
// system really read (sysfs on Linux, GetLogicalProcessorInformation on Windows).
enum class RecordedOn { Unknown, Windows, Linux };

// Everything a simulated machine answers, before any call is made: what a machine profile
// describes. The defaults are a machine of one processor on Windows 7 whose relationship
// service answers with an empty table.
struct MachineConfig {
  bool versionFails = false;  // the version query fails
  uint32_t major = kWindows7Major;
  uint32_t minor = kWindows7Minor;
  bool kernel32Present = true;      // else kernel32's handle is null
  bool tableServicePresent = true;  // else the lookup finds nothing
  bool tableFails = false;          // every call of the relationship service fails ...
  uint32_t tableError = 0;          // ... with this last error
  std::vector<TableRecord> records;
  uint32_t trailingBytes = 0;  // zero bytes after the last record
  bool affinityFails = false;  // the affinity query fails
  uint32_t processMask = 1;
  uint32_t systemMask = 1;
  bool widenRefused = false;       // every call that sets the process mask is refused
  std::set<uint32_t> refusedBits;  // pins to exactly these bits are refused
  uint32_t processorCount = 1;
  std::map<CpuidKey, CpuidRegs> cpuid;          // every register 0 where there is no entry
  RecordedOn recordedOn = RecordedOn::Unknown;  // changes no answer; told in explanations
  // Whether a cut in the profile would have been found: it ended with its end statement (or
  // the configuration was built in code). False for a profile of the older format, which has
  // none. It changes no answer.
  bool checked = true;
  // Which machine was recorded, and when, as the profile says; empty where it does not. They
  // change no answer: a summary of many machines names each and counts a machine once.
  std::string host;  // the machine's name
  std::string date;  // in UTC, "2026-12-14T00:37:08Z"

  // --- The whole machine, beside the 32-bit view above, which none of it changes. The
  // numbered processors' CPUID answers are in `cpuid` (processors 0 to kMaxCpuNumber); these
  // are the operating system's own views of every processor (platform/system_topology.h).
  ExtendedTable extendedTable;             // GetLogicalProcessorInformationEx (RelationAll)
  std::map<uint32_t, SysfsCpu> sysfsCpus;  // each online processor's sysfs topology, by number
  // What the firmware says of the sockets and the machine, and Linux's processors present and
  // online: the machine as the auditors' inventory sees it.
  FirmwareView firmware;
  KernelCpus kernelCpus;
};

// What CPUID answers on processor `cpu` (or kEveryProcessor) as the configuration records it:
// the processor's own entry, else the entry for every processor, else zeros. Only the leaves
// that have sub-leaves answer by sub-leaf.
inline CpuidRegs recordedCpuid(const MachineConfig& machine, int cpu, uint32_t leaf,
                               uint32_t subleaf) {
  const uint32_t sub = hasSubleaves(leaf) ? subleaf : 0;
  auto found = machine.cpuid.find(CpuidKey{cpu, leaf, sub});
  if (found == machine.cpuid.end()) {
    found = machine.cpuid.find(CpuidKey{kEveryProcessor, leaf, sub});
  }
  return found == machine.cpuid.end() ? CpuidRegs{0, 0, 0, 0} : found->second;
}

// CPUID as the configuration records it for one processor, for the readers of cpuid/ that ask
// a CpuidSource.
class RecordedProcessor final : public CpuidSource {
 public:
  RecordedProcessor(const MachineConfig& machine, uint32_t cpu) : machine_(machine), cpu_(cpu) {}
  CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override {
    return recordedCpuid(machine_, static_cast<int>(cpu_), leaf, subleaf);
  }

 private:
  const MachineConfig& machine_;
  uint32_t cpu_;
};

}  // namespace qcpu

#endif  // QCPU_MACHINE_MACHINE_CONFIG_H_
