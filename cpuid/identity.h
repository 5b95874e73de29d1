// What the processor says of itself beyond its topology: its name, and the hypervisor it runs
// under, if any.
//
// The name, leaves 0x80000002 to 0x80000004 (where leaf 0x80000000 EAX reaches 0x80000004):
//
//   48 bytes, EAX EBX ECX EDX of each leaf in turn, each register's lowest byte first; the
//   name ends at its first NUL. Intel's older processors pad it at the front with spaces
//   ("              Intel(R) Pentium(R) 4 CPU 2.80GHz"), AMD's at the back.
//
// The hypervisor:
//
//   leaf 1           ECX[31]          a hypervisor is present (0 on the metal: every other
//                                     leaf below is then left unread)
//   leaf 0x40000000  EAX              the highest hypervisor leaf
//                    EBX ECX EDX      the hypervisor's 12-byte signature, "KVMKVMKVM\0\0\0",
//                                     "Microsoft Hv", "VMwareVMware", ...
//   leaf 0x40000003  EBX[0]           Hyper-V's partition privileges: CreatePartitions, held
//                                     by the root partition alone (where leaf 0x40000000 EAX
//                                     reaches 0x40000003)
//   leaf 0x40000100  EBX ECX EDX      a second signature: KVM and Xen answer "Microsoft Hv" at
//                                     0x40000000 when they present Hyper-V's interface to a
//                                     Windows guest, and their own signature here
//
// The root partition of Hyper-V runs the host's Windows on the hypervisor, and so answers
// "Microsoft Hv" like its guests; it alone may create partitions, and it owns the machine's
// processors: it is the metal, not a virtual machine.
#ifndef QCPU_CPUID_IDENTITY_H_
#define QCPU_CPUID_IDENTITY_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "cpuid/cpuid_source.h"

namespace qcpu {

// The processor's name from leaf 0x80000000 EAX (the highest extended leaf) and leaves
// 0x80000002 to 0x80000004; empty where the highest extended leaf is no extended leaf from
// 0x80000004 on (0x8000xxxx). Spaces
// at either end are left out; a byte that is no printable ASCII shows as '?'.
std::string processorName(uint32_t maxExtendedLeaf, const CpuidRegs (&nameLeaves)[3]);

// The same, asked of `cpu`: the three leaves only where leaf 0x80000000 reaches them.
std::string readProcessorName(CpuidSource& cpu);

// The hypervisors known by their signature: one row each in a table of identity.cc.
enum class Hypervisor : uint8_t {
  None,     // no hypervisor present
  Unknown,  // a signature that none of the rows has
  Kvm,
  HyperV,
  VMware,
  Xen,
  QemuTcg,
  VirtualBox,
  Bhyve,
  Acrn,
  Parallels,
  Qnx,
};

// A hypervisor's name, such as "KVM" or "QEMU (TCG)"; "none" and "unknown" for the first two.
const char* hypervisorName(Hypervisor hypervisor);

enum class MachineRole : uint8_t {
  Metal,           // no hypervisor present
  VirtualMachine,  // a guest of the hypervisor
  HypervisorRoot,  // the root partition of a hypervisor that runs on the metal
};

// The registers that tell the hypervisor; a leaf not reached is all zeros.
struct HypervisorLeaves {
  uint32_t leaf1Ecx = 0;
  CpuidRegs leaf40000000 = {};  // where leaf 1 ECX[31] is set
  CpuidRegs leaf40000003 = {};  // where, moreover, leaf 0x40000000 EAX >= 0x40000003
  CpuidRegs leaf40000100 = {};  // where, moreover, leaf 0x40000000 answers "Microsoft Hv"
};

struct HypervisorIdentity {
  MachineRole role = MachineRole::Metal;
  Hypervisor hypervisor = Hypervisor::None;
  uint32_t highestLeaf = 0;      // leaf 0x40000000 EAX
  char signature[13] = {};       // leaf 0x40000000's 12 bytes, a NUL as '\0' and any other byte
                                 // that is no printable ASCII as '?'; empty on the metal
  bool hyperVInterface = false;  // KVM or Xen under Hyper-V's signature (leaf 0x40000100)
};

// Who runs the machine, from the registers alone.
HypervisorIdentity decodeHypervisor(const HypervisorLeaves& leaves);

// The same leaves asked of `cpu`, each only where the ones before say it is there.
HypervisorLeaves readHypervisorLeaves(CpuidSource& cpu);

}  // namespace qcpu

#endif  // QCPU_CPUID_IDENTITY_H_
