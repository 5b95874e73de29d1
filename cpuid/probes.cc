#include "cpuid/probes.h"

#include "cpuid/bits.h"
#include "cpuid/vendor.h"

namespace qcpu {
bool isGenuineIntelVendor(const CpuidRegs& leaf0) { return isVendor(leaf0, kGenuineIntel); }

bool isAuthenticAmdVendor(const CpuidRegs& leaf0) { return isVendor(leaf0, kAuthenticAmd); }

bool isLegacySignature(uint32_t leaf1Eax) {
  const uint32_t family = cpuFamily(leaf1Eax);
  if (family == 4 || family == 5) {
    return true;
  }
  if (family == 6) {
    // (EAX[19:16] << 8) | (EAX[7:4] << 4): sixteen times the display model.
    const uint32_t model16 = (bits(leaf1Eax, 19, 16) << 8) | (bits(leaf1Eax, 7, 4) << 4);
    return model16 <= 0xB0;
  }
  return false;
}

// Leaf 1 EDX[28]: HTT.
bool hasHttBit(const CpuidRegs& leaf1) { return isBitSet(leaf1.edx, 28); }

// Leaf 1 ECX[31]: hypervisor present.
bool hasHypervisorBit(const CpuidRegs& leaf1) { return isBitSet(leaf1.ecx, 31); }

bool isGenuineIntel(CpuidSource& cpu) { return isGenuineIntelVendor(cpu.cpuid(0, 0)); }

bool isAuthenticAmd(CpuidSource& cpu) { return isAuthenticAmdVendor(cpu.cpuid(0, 0)); }

bool hasHttFlag(CpuidSource& cpu) {
  if (isGenuineIntel(cpu)) {
    return hasHttBit(cpu.cpuid(1, 0));
  }
  if (isAuthenticAmd(cpu)) {
    // Leaf 0x80000001 ECX[1]: CmpLegacy. Asked without first checking the highest extended
    // leaf: AMD's processors have had it since the K5, and no count depends on the flag for
    // AMD (maxCoresPerPackage reads leaf 0x80000008 for AMD before it would ask).
    return isBitSet(cpu.cpuid(0x80000001, 0).ecx, 1);
  }
  return false;
}

bool isLegacyProcessor(CpuidSource& cpu) { return isLegacySignature(cpu.cpuid(1, 0).eax); }

uint32_t maxCoresPerPackage(CpuidSource& cpu) {
  if (isAuthenticAmd(cpu)) {
    // Leaf 0x80000000 EAX: highest extended leaf.
    if (cpu.cpuid(0x80000000, 0).eax >= 0x80000008) {
      // Leaf 0x80000008 ECX[7:0]: cores per package, minus one.
      return bits(cpu.cpuid(0x80000008, 0).ecx, 7, 0) + 1;
    }
    return 1;
  }
  if (hasHttFlag(cpu)) {
    // Leaf 0 EAX: highest basic leaf.
    if (cpu.cpuid(0, 0).eax >= 4) {
      // Leaf 4 sub-leaf 0, EAX[31:26]: core IDs per package, minus one.
      return bits(cpu.cpuid(4, 0).eax, 31, 26) + 1;
    }
    return 1;
  }
  return 1;
}

uint32_t maxLogicalPerPackage(CpuidSource& cpu) {
  const CpuidRegs leaf1 = cpu.cpuid(1, 0);
  if (isGenuineIntel(cpu) && !hasHttBit(leaf1)) {
    return 1;
  }
  // Leaf 1 EBX[23:16]: logical-processor IDs per package, taken unchanged (0 included): a
  // quotient of 0 then reads as SMT capable, never as "not capable".
  return bits(leaf1.ebx, 23, 16);
}

}  // namespace qcpu
