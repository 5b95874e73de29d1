#include "replay/identity.h"

#include "firmware/virtual_firmware.h"

namespace qcpu {

bool MachineIdentity::viewsDisagree() const {
  if (!cpuidTold || !firmwareRead) {
    return false;
  }
  const bool cpuidGuest = cpuid.role == MachineRole::VirtualMachine;
  const bool firmwareGuest = firmwareHypervisor != Hypervisor::None;
  if (cpuidGuest != firmwareGuest) {
    return true;
  }
  // QEMU's firmware is the same under KVM and under its own emulation (TCG).
  const bool qemuPair =
      firmwareHypervisor == Hypervisor::Kvm &&
      (cpuid.hypervisor == Hypervisor::QemuTcg || cpuid.hypervisor == Hypervisor::Kvm);
  return cpuidGuest && !qemuPair && cpuid.hypervisor != firmwareHypervisor;
}

MachineIdentity identityOf(const MachineConfig& machine) {
  MachineIdentity identity;
  // Processor 0's answers, read as the recorder read them.
  RecordedProcessor first(machine, 0);
  identity.processorName = readProcessorName(first);
  const HypervisorLeaves leaves = readHypervisorLeaves(first);
  identity.cpuid = decodeHypervisor(leaves);
  identity.hypervisorLeafHeld = machine.cpuid.count(CpuidKey{0, 0x40000000, 0}) != 0 ||
                                machine.cpuid.count(CpuidKey{kEveryProcessor, 0x40000000, 0}) != 0;
  // The bit alone, without the leaf that names the hypervisor, tells a guest of an unknown one.
  identity.cpuidTold =
      (leaves.leaf1Ecx >> 31) == 0 || leaves.leaf40000000.eax != 0 || leaves.leaf40000000.ebx != 0;
  const FirmwareView& firmware = machine.firmware;
  if (firmware.state == FirmwareView::State::Read) {
    identity.firmwareRead = true;
    identity.maker = firmware.maker;
    identity.product = firmware.product;
    identity.uuid = firmware.uuid;
    identity.firmwareHypervisor = hypervisorOfFirmware(firmware.maker, firmware.product);
  } else if (firmware.state == FirmwareView::State::Unreadable) {
    identity.firmwareUnread = firmware.why;
  }
  return identity;
}

}  // namespace qcpu
