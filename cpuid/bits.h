// Bit fields of register values, written as the vendors' manuals write them.
#ifndef QCPU_CPUID_BITS_H_
#define QCPU_CPUID_BITS_H_

#include <cstdint>

namespace qcpu {

// The field value[high:low], shifted down: bits(eax, 11, 8) is EAX[11:8]. high >= low.
constexpr uint32_t bits(uint32_t value, uint32_t high, uint32_t low) {
  const uint32_t width = high - low + 1;
  const uint32_t mask = width >= 32 ? 0xFFFFFFFFU : (1U << width) - 1;
  return (value >> low) & mask;
}

}  // namespace qcpu

#endif  // QCPU_CPUID_BITS_H_
