// Which machine a profile is about, beyond its host and date: the processor's name, the
// hypervisor it runs under as CPUID tells it, and the firmware's maker, product and UUID, with
// the hypervisor that the firmware's maker and product name. Read from the machine's
// configuration once; every renderer reads it.
#ifndef QCPU_REPLAY_IDENTITY_H_
#define QCPU_REPLAY_IDENTITY_H_

#include <string>

#include "cpuid/identity.h"
#include "machine/machine_config.h"

namespace qcpu {

struct MachineIdentity {
  // The brand string of processor 0 (leaves 0x80000002 to 0x80000004); empty where the profile
  // does not hold those leaves, as no profile of an older recorder does.
  std::string processorName;
  // CPUID's word: leaf 1 ECX[31], and where it is set the hypervisor's leaves. `cpuidTold`
  // is false where the hypervisor bit is set but leaf 0x40000000 was not recorded.
  HypervisorIdentity cpuid;
  bool cpuidTold = false;
  // The profile holds leaf 0x40000000, by which a hypervisor names itself: a guest whose
  // hypervisor gives no signature there does not name itself; without the leaf, the profile
  // does not say (as a profile of an older recorder, or made from another tool's dump).
  bool hypervisorLeafHeld = false;
  // The firmware's System Information, where the profile holds it.
  bool firmwareRead = false;
  std::string maker;
  std::string product;
  std::string uuid;            // empty where the firmware gives none
  std::string firmwareUnread;  // why the firmware's tables could not be read, as recorded
  // The hypervisor that the firmware's maker and product name ("QEMU", "VMware, Inc."), or
  // None where they name none known.
  Hypervisor firmwareHypervisor = Hypervisor::None;

  // A virtual machine, by CPUID (a guest, not a hypervisor's root) or by the firmware.
  bool virtualMachine() const {
    return cpuid.role == MachineRole::VirtualMachine || firmwareHypervisor != Hypervisor::None;
  }
  // What the machine is: the root of a hypervisor (which runs on the metal), a virtual machine,
  // or the metal. Every profile says which, since each holds leaf 1 of CPUID.
  MachineRole role() const {
    return cpuid.role == MachineRole::HypervisorRoot ? MachineRole::HypervisorRoot
           : virtualMachine()                        ? MachineRole::VirtualMachine
                                                     : MachineRole::Metal;
  }
  // The hypervisor by name, CPUID's first; None on the metal.
  Hypervisor hypervisor() const {
    return cpuid.role != MachineRole::Metal ? cpuid.hypervisor : firmwareHypervisor;
  }
  // CPUID and the firmware both name a hypervisor, and not the same one; or one says a virtual
  // machine and the other the metal (CPUID told, the firmware read).
  bool viewsDisagree() const;
};

MachineIdentity identityOf(const MachineConfig& machine);

}  // namespace qcpu

#endif  // QCPU_REPLAY_IDENTITY_H_
