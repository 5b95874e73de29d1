// Bit fields of register values and masks, written as the vendors' manuals write them.
#ifndef QCPU_CPUID_BITS_H_
#define QCPU_CPUID_BITS_H_

#include <cstdint>
#include <vector>

namespace qcpu {

// The field value[high:low], shifted down: bits(eax, 11, 8) is EAX[11:8]. high >= low.
constexpr uint32_t bits(uint32_t value, uint32_t high, uint32_t low) {
  const uint32_t width = high - low + 1;
  const uint32_t mask = width >= 32 ? 0xFFFFFFFFU : (1U << width) - 1;
  return (value >> low) & mask;
}

// Bit n of the value, 0 to 31: isBitSet(edx, 28) is EDX[28].
constexpr bool isBitSet(uint32_t value, uint32_t n) { return bits(value, n, n) != 0; }

// Number of bits set, counted by clearing the lowest set bit until none is left.
constexpr int32_t countBits(uint32_t mask) {
  int32_t count = 0;
  for (; mask != 0; mask &= mask - 1) {
    ++count;
  }
  return count;
}

// The position of the lowest bit set; 32, a position past every bit, for an empty mask.
constexpr uint32_t lowestBit(uint32_t mask) {
  uint32_t bit = 0;
  while (bit < 32 && !isBitSet(mask, bit)) {
    ++bit;
  }
  return bit;
}

// The mask of the lowest bit set alone; 0 for an empty mask.
constexpr uint32_t lowestBitMask(uint32_t mask) { return mask & (~mask + 1); }

// The positions of the bits set in a mask, lowest first: the processors a mask names.
inline std::vector<uint32_t> setBitPositions(uint32_t mask) {
  std::vector<uint32_t> positions;
  for (; mask != 0; mask &= mask - 1) {
    positions.push_back(lowestBit(mask));
  }
  return positions;
}

// Bits needed to number n values: 0 for n of 0 or 1, else the significant bits of n - 1.
constexpr uint32_t fieldWidth(uint32_t n) {
  uint32_t width = 0;
  if (n > 1) {
    for (uint32_t v = n - 1; v != 0; v >>= 1) {
      ++width;
    }
  }
  return width;
}

// The 8-bit mask of bits w to 7; 0 when w is 8 or more.
constexpr uint8_t highMask(uint32_t w) { return w >= 8 ? 0 : static_cast<uint8_t>(0xFFU << w); }

}  // namespace qcpu

#endif  // QCPU_CPUID_BITS_H_
