// The CPUID instruction itself, for the platforms of real machines (Windows and Linux alike:
// GCC's <cpuid.h> serves both).
#ifndef QCPU_PLATFORM_CPUID_INSTRUCTION_H_
#define QCPU_PLATFORM_CPUID_INSTRUCTION_H_

#include <cpuid.h>

#include <cstdint>

#include "platform/platform.h"

namespace qcpu {

// CPUID with EAX = leaf and ECX = subleaf, on the processor that runs the calling thread.
inline CpuidRegs executeCpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidRegs r{};
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

}  // namespace qcpu

#endif  // QCPU_PLATFORM_CPUID_INSTRUCTION_H_
