// The whole machine of a simulated machine's configuration (or a machine profile's): its
// processors, the CPUID answers of each, and the operating system's views, so that the
// recorder's whole-machine branches run in the tests. Its processors are those that numbered
// cpuid entries, sysfs entries or the group record name; only the first are reached by a pin,
// so a processor that the system lists without CPUID answers is one the thread cannot reach.
#ifndef QCPU_SIMULATED_SIMULATED_WHOLE_MACHINE_H_
#define QCPU_SIMULATED_SIMULATED_WHOLE_MACHINE_H_

#include <cstdint>
#include <set>
#include <vector>

#include "platform/whole_machine.h"
#include "simulated/simulated_machine.h"

namespace qcpu {

class SimulatedWholeMachine final : public WholeMachine {
 public:
  explicit SimulatedWholeMachine(MachineConfig config);

  // --- Failures, for the tests: the thread's affinity cannot be read; it cannot be set back.
  void failKeepAffinity() { keepFails_ = true; }
  void failRestore() { restoreFails_ = true; }

  // --- Looking at it afterwards.
  // The thread's affinity is as it was found: never pinned, or set back since.
  bool affinityAsFound() const { return !pinned_; }
  // The processors pinned, in order.
  const std::vector<uint32_t>& pins() const { return pins_; }

  // --- The whole machine's operations. CPUID answers for the processor pinned last (the
  // first of the machine before any pin).
  CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override;
  bool processors(std::vector<uint32_t>* numbers) override;
  bool keepAffinity() override;
  bool pinTo(uint32_t number) override;
  bool restoreAffinity() override;
  bool sysfsTopology(std::vector<SysfsText>* cpus) override;
  ExtendedAnswer extendedTable() override;
  // The firmware's view as the system of the recording hands it over (Linux's 64-bit entry
  // point and table; else GetSystemFirmwareTable('RSMB')'s header and table): a System
  // Information record, a Processor Information record for each socket, the end.
  FirmwareAnswer firmwareTables() override;
  bool kernelCpus(KernelCpuText* text) override;

 private:
  MachineConfig config_;
  std::set<uint32_t> processors_;
  std::set<uint32_t> reachable_;  // named by numbered cpuid entries
  uint32_t current_ = 0;
  bool keepFails_ = false;
  bool restoreFails_ = false;
  bool kept_ = false;
  bool pinned_ = false;
  std::vector<uint32_t> pins_;
};

}  // namespace qcpu

#endif  // QCPU_SIMULATED_SIMULATED_WHOLE_MACHINE_H_
