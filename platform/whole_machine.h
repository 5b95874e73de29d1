// The seam to the whole machine, every processor: what qcpu-record needs to see beyond the
// Platform, which the shipped program's methods use and which sees processors 0 to 31 only.
// Processors are named by number: on Linux the kernel's CPU number; on Windows processor k of
// group g is processorNumber(g, k), 64 g + k (system_topology.h). Implementations:
// whole_machine_linux.cc (sysfs, sched_setaffinity with CPU sets of any size),
// whole_machine_windows.cc (GetLogicalProcessorInformationEx, SetThreadGroupAffinity and
// GetThreadGroupAffinity, each looked up at run time) and simulated_whole_machine.h (a machine's
// configuration, for the tests).
#ifndef QCPU_PLATFORM_WHOLE_MACHINE_H_
#define QCPU_PLATFORM_WHOLE_MACHINE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "cpuid/cpuid_source.h"
#include "platform/system_topology.h"

namespace qcpu {

// What GetLogicalProcessorInformationEx (RelationAll) answered.
struct ExtendedAnswer {
  enum class Outcome {
    Unavailable,  // the system has no such function: not Windows
    Absent,       // the function is not found (Windows XP, Vista)
    Fails,        // it failed with `error`, other than for a buffer too small
    Read,         // `bytes` holds the records
  };
  Outcome outcome = Outcome::Unavailable;
  uint32_t error = 0;
  uint32_t maskBytes = 8;  // the width of a mask in the records: 8, or 4 in a 32-bit process
  std::vector<uint8_t> bytes;
};

// The firmware's SMBIOS tables, raw, as the system hands them over; decoded by firmware/.
struct FirmwareAnswer {
  enum class Outcome {
    Unavailable,  // the system has no way to them that this program knows
    Unreadable,   // they could not be read: `why`, in a few words ("not root", "error 5")
    Windows,      // `table` is GetSystemFirmwareTable('RSMB')'s bytes: its header, then the table
    Linux,        // `entryPoint` is smbios_entry_point's bytes, `table` the file DMI's
  };
  Outcome outcome = Outcome::Unavailable;
  std::string why;
  std::vector<uint8_t> entryPoint;
  std::vector<uint8_t> table;
};

// Linux's files of the processors it has and runs, each one's first line; empty where the file
// cannot be read.
struct KernelCpuText {
  std::string present;     // ROOT/present
  std::string online;      // ROOT/online
  std::string smtControl;  // ROOT/smt/control
};

class WholeMachine : public CpuidSource {
 public:
  // The processors there are, ascending: on Linux the online ones; on Windows those of each
  // active group's mask as this process receives it (else of the system affinity mask). False
  // when they cannot be told.
  virtual bool processors(std::vector<uint32_t>* numbers) = 0;
  // Reads and keeps the calling thread's affinity, for restoreAffinity; false when it cannot
  // be read, and then nothing should be pinned.
  virtual bool keepAffinity() = 0;
  // Pins the calling thread to processor `number` alone; when it returns true, the thread runs
  // there and CPUID answers for it. False when refused.
  virtual bool pinTo(uint32_t number) = 0;
  // Gives the calling thread the affinity that keepAffinity read; false when refused.
  virtual bool restoreAffinity() = 0;
  // Each online processor's sysfs topology files, ascending; false where there are none (not
  // Linux) or the online processors cannot be read.
  virtual bool sysfsTopology(std::vector<SysfsText>* cpus) = 0;
  // GetLogicalProcessorInformationEx (RelationAll), as this process receives it.
  virtual ExtendedAnswer extendedTable() = 0;
  // The firmware's SMBIOS tables.
  virtual FirmwareAnswer firmwareTables() = 0;
  // The kernel's processors present and online and its SMT control; false where there are none
  // (not Linux).
  virtual bool kernelCpus(KernelCpuText* text) = 0;

 protected:
  ~WholeMachine() = default;  // never destroyed through this interface
};

// The whole machine this program runs on; lives for the whole process.
WholeMachine& nativeWholeMachine();

}  // namespace qcpu

#endif  // QCPU_PLATFORM_WHOLE_MACHINE_H_
