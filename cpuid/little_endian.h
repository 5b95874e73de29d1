// Little-endian values of 1 to 8 bytes at any address, aligned or not: how the firmware's SMBIOS
// tables and the records of both relationship tables (relationship_record.h,
// extended_record.h) are read and written by offset, the same on every build.
#ifndef QCPU_CPUID_LITTLE_ENDIAN_H_
#define QCPU_CPUID_LITTLE_ENDIAN_H_

#include <cstdint>

namespace qcpu {

inline uint64_t readLittle(const uint8_t* at, uint32_t bytes) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < bytes; ++i) {
    value |= static_cast<uint64_t>(at[i]) << (8 * i);
  }
  return value;
}

inline void writeLittle(uint8_t* at, uint64_t value, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) {
    at[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// A 32-bit value: a mask of the 24-byte records, a Relationship, a Size.
inline uint32_t readU32(const uint8_t* at) { return static_cast<uint32_t>(readLittle(at, 4)); }

}  // namespace qcpu

#endif  // QCPU_CPUID_LITTLE_ENDIAN_H_
