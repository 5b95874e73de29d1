// The whole machine on Linux (whole_machine_linux.cc), over a sysfs tree of any root so that
// the tests can give it one of their own.
#ifndef QCPU_PLATFORM_WHOLE_MACHINE_LINUX_H_
#define QCPU_PLATFORM_WHOLE_MACHINE_LINUX_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/whole_machine.h"

namespace qcpu {

// Where the kernel hands over the firmware's SMBIOS entry point and table.
constexpr char kFirmwareTablesRoot[] = "/sys/firmware/dmi/tables";

class LinuxWholeMachine final : public WholeMachine {
 public:
  // `root` is kSysfsCpuRoot (sysfs_files.h) on a real machine, `firmwareRoot`
  // kFirmwareTablesRoot.
  LinuxWholeMachine(std::string root, std::string firmwareRoot);
  ~LinuxWholeMachine();
  LinuxWholeMachine(const LinuxWholeMachine&) = delete;
  LinuxWholeMachine& operator=(const LinuxWholeMachine&) = delete;

  CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override;
  bool processors(std::vector<uint32_t>* numbers) override;
  bool keepAffinity() override;
  bool pinTo(uint32_t number) override;
  bool restoreAffinity() override;
  bool sysfsTopology(std::vector<SysfsText>* cpus) override;
  // Linux has no such function: always Unavailable.
  ExtendedAnswer extendedTable() override;
  // ROOT's smbios_entry_point and DMI, which the kernel lets root alone read.
  FirmwareAnswer firmwareTables() override;
  bool kernelCpus(KernelCpuText* text) override;

 private:
  class CpuSet;  // a CPU set of a size chosen at run time
  std::string root_;
  std::string firmwareRoot_;
  std::unique_ptr<CpuSet> kept_;  // the affinity that keepAffinity read
};

}  // namespace qcpu

#endif  // QCPU_PLATFORM_WHOLE_MACHINE_LINUX_H_
