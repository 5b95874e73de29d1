// The records of the logical-processor relationship table, as a 32-bit process receives them
// (SYSTEM_LOGICAL_PROCESSOR_INFORMATION): 24 bytes each, one after the other, no header. They
// are read and written by offset, the same on 32-bit and 64-bit builds; a 64-bit Windows
// process narrows the 32-byte records it receives to this form.
#ifndef QCPU_PLATFORM_RELATIONSHIP_RECORD_H_
#define QCPU_PLATFORM_RELATIONSHIP_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qcpu {

constexpr uint32_t kRecordSize = 24;
constexpr uint32_t kMaskOffset = 0;          // ProcessorMask, 32 bits
constexpr uint32_t kRelationshipOffset = 4;  // Relationship, 32 bits
constexpr uint32_t kUnionOffset = 8;         // the 16-byte union of the relationship's details
constexpr uint32_t kFlagsOffset = 8;         // ProcessorCore.Flags, 8 bits, first in the union
constexpr uint32_t kUnionSize = 16;

// The same record as a 64-bit process receives it: 32 bytes, a 64-bit ProcessorMask, the
// Relationship, 4 bytes of padding, then the union.
constexpr uint32_t kWideRecordSize = 32;
constexpr uint32_t kWideRelationshipOffset = 8;
constexpr uint32_t kWideUnionOffset = 16;

// The Relationship codes: the walk counts the core and package records and skips the others.
constexpr uint32_t kRelationProcessorCore = 0;
constexpr uint32_t kRelationNumaNode = 1;
constexpr uint32_t kRelationCache = 2;
constexpr uint32_t kRelationProcessorPackage = 3;
constexpr uint32_t kRelationGroup = 4;

// How many whole records a table of `length` bytes holds; the bytes after them are no record.
constexpr uint32_t wholeRecords(uint32_t length) { return length / kRecordSize; }

// Where record `index` starts in a table.
constexpr size_t recordOffset(uint32_t index) { return static_cast<size_t>(index) * kRecordSize; }

// One record, its fields in the order of its bytes; the other bytes of its 24 are zero.
struct TableRecord {
  uint32_t mask;          // ProcessorMask
  uint32_t relationship;  // Relationship
  uint8_t flags;          // ProcessorCore.Flags
};

// A little-endian 32-bit value at any address, aligned or not.
inline uint32_t readU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// Writes one whole record; the bytes it does not name are zero.
inline void writeRecord(uint8_t* at, const TableRecord& record) {
  std::memset(at, 0, kRecordSize);
  for (uint32_t i = 0; i < 4; ++i) {
    at[kMaskOffset + i] = static_cast<uint8_t>(record.mask >> (8 * i));
    at[kRelationshipOffset + i] = static_cast<uint8_t>(record.relationship >> (8 * i));
  }
  at[kFlagsOffset] = record.flags;
}

// Reads the fields of one whole record.
inline TableRecord readRecord(const uint8_t* at) {
  return TableRecord{readU32(at + kMaskOffset), readU32(at + kRelationshipOffset),
                     at[kFlagsOffset]};
}

// Narrows one 64-bit record to the 24-byte form: the mask keeps processors 0 to 31 (its low
// little-endian half), the relationship and the union are copied unchanged. A record whose
// processors all lie above 31 is not one that a 32-bit process is told of: false, and nothing
// is written.
inline bool narrowRecord(const uint8_t* wide, uint8_t* record) {
  if (readU32(wide) == 0 && readU32(wide + 4) != 0) {
    return false;
  }
  std::memcpy(record + kMaskOffset, wide, 4);
  std::memcpy(record + kRelationshipOffset, wide + kWideRelationshipOffset, 4);
  std::memcpy(record + kUnionOffset, wide + kWideUnionOffset, kUnionSize);
  return true;
}

}  // namespace qcpu

#endif  // QCPU_PLATFORM_RELATIONSHIP_RECORD_H_
