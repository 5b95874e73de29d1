// Stateless questions asked of the processor that runs the calling thread, through CPUID.
// Nothing is cached: every call queries afresh, so after the thread has moved to another
// processor the answers are that processor's.
#ifndef QCPU_CPUID_PROBES_H_
#define QCPU_CPUID_PROBES_H_

#include <cstdint>

#include "cpuid/bits.h"
#include "cpuid/cpuid_source.h"

namespace qcpu {

// Decisions over register values, apart from the asking.

// The family of leaf 1 EAX: EAX[11:8] + EAX[27:20]. The extended family is added whatever the
// base family: the vendors add it only to base family 0xF, but it is 0 under every other base
// family on real processors, so the sum is the family they mean.
constexpr uint32_t cpuFamily(uint32_t leaf1Eax) {
  return bits(leaf1Eax, 11, 8) + bits(leaf1Eax, 27, 20);
}
// The family as the vendors define it: EAX[11:8], plus EAX[27:20] only where EAX[11:8] is 0xF.
// The topology leaves change meaning by this family (AMD's leaf 0x8000001E on 0x15 and 0x16).
constexpr uint32_t vendorFamily(uint32_t leaf1Eax) {
  return bits(leaf1Eax, 11, 8) == 0xF ? cpuFamily(leaf1Eax) : bits(leaf1Eax, 11, 8);
}
// AMD's Zen and later, family 0x17 on (Hygon's Dhyana is 0x18): the processor's count of cores
// per package counts its threads, and leaf 0x8000001E EBX[15:8] a core's threads rather than a
// compute unit's cores.
constexpr bool isZenOrLater(uint32_t family) { return family >= 0x17; }
bool isGenuineIntelVendor(const CpuidRegs& leaf0);
bool isAuthenticAmdVendor(const CpuidRegs& leaf0);
// Family 4 or 5, or family 6 with a display model of 0x0B or below, from leaf 1 EAX.
bool isLegacySignature(uint32_t leaf1Eax);
// Leaf 1 EDX bit 28: HTT, Intel's multi-threading flag.
bool hasHttBit(const CpuidRegs& leaf1);
// Leaf 1 ECX bit 31: the processor runs under a hypervisor.
bool hasHypervisorBit(const CpuidRegs& leaf1);

// The vendor string of leaf 0 is "GenuineIntel".
bool isGenuineIntel(CpuidSource& cpu);
// The vendor string of leaf 0 is "AuthenticAMD".
bool isAuthenticAmd(CpuidSource& cpu);
// Intel's HTT flag or AMD's CmpLegacy flag; false for any other vendor.
bool hasHttFlag(CpuidSource& cpu);
// A generation from before multi-core and multi-threading, for every vendor alike.
bool isLegacyProcessor(CpuidSource& cpu);
// Core IDs per physical package, 1 to 256; 1 where the vendor's leaf is missing.
uint32_t maxCoresPerPackage(CpuidSource& cpu);
// Logical-processor IDs per physical package, 0 to 255; 1 for Intel without HTT.
uint32_t maxLogicalPerPackage(CpuidSource& cpu);

}  // namespace qcpu

#endif  // QCPU_CPUID_PROBES_H_
