// The hypervisor that a virtual machine's firmware names in its System Information: QEMU's,
// VMware's, Hyper-V's and the others write their own maker or product there.
#ifndef QCPU_FIRMWARE_VIRTUAL_FIRMWARE_H_
#define QCPU_FIRMWARE_VIRTUAL_FIRMWARE_H_

#include <string>

#include "cpuid/identity.h"

namespace qcpu {

// The hypervisor that a firmware's maker and product name, matched without regard to case
// ("QEMU", "VMware, Inc."; Microsoft's "Virtual Machine"); None for any other.
Hypervisor hypervisorOfFirmware(const std::string& maker, const std::string& product);

}  // namespace qcpu

#endif  // QCPU_FIRMWARE_VIRTUAL_FIRMWARE_H_
