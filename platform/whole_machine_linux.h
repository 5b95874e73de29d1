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

class LinuxWholeMachine final : public WholeMachine {
 public:
  // `root` is kSysfsCpuRoot (sysfs_files.h) on a real machine.
  explicit LinuxWholeMachine(std::string root);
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

 private:
  class CpuSet;  // a CPU set of a size chosen at run time
  std::string root_;
  std::unique_ptr<CpuSet> kept_;  // the affinity that keepAffinity read
};

}  // namespace qcpu

#endif  // QCPU_PLATFORM_WHOLE_MACHINE_LINUX_H_
