// The records of the logical-processor relationship table, as a 32-bit process receives them
// (SYSTEM_LOGICAL_PROCESSOR_INFORMATION): 24 bytes each, one after the other, no header. They
// are read and written by offset, the same on 32-bit and 64-bit builds; a 64-bit Windows
// process narrows the 32-byte records it receives to this form.
#ifndef QCPU_PLATFORM_RELATIONSHIP_RECORD_H_
#define QCPU_PLATFORM_RELATIONSHIP_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cpuid/little_endian.h"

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

// The Relationship codes (LOGICAL_PROCESSOR_RELATIONSHIP), the same in this table and in the
// extended one (extended_record.h): the walk counts the core and package records and skips the
// others; the extended table's reading keeps the core, package, die and group records.
constexpr uint32_t kRelationProcessorCore = 0;
constexpr uint32_t kRelationNumaNode = 1;
constexpr uint32_t kRelationCache = 2;
constexpr uint32_t kRelationProcessorPackage = 3;
constexpr uint32_t kRelationGroup = 4;
constexpr uint32_t kRelationProcessorDie = 5;

// The Flags of a core record in either table: its logical processors are SMT siblings
// (LTP_PC_SMT).
constexpr uint8_t kCoreFlagSmt = 1;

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

// Writes one whole record; the bytes it does not name are zero.
inline void writeRecord(uint8_t* at, const TableRecord& record) {
  std::memset(at, 0, kRecordSize);
  writeLittle(at + kMaskOffset, record.mask, 4);
  writeLittle(at + kRelationshipOffset, record.relationship, 4);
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
