// The records of GetLogicalProcessorInformationEx (SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX) as
// bytes: one after the other, each of the size it gives, read and written by offset on every
// build. Their masks (KAFFINITY) are as wide as a pointer of the process that receives them:
// 8 bytes in a 64-bit process, 4 in a 32-bit one, so two layouts:
//
//   record            Relationship (32) at 0, Size (32) at 4, then the relationship's details
//   core, package,    Flags (8) at 8, EfficiencyClass (8) at 9, 20 reserved bytes,
//   die               GroupCount (16) at 30, GroupMask[GroupCount] at 32
//   GROUP_AFFINITY    Mask at 0, Group (16) at the mask's width, 3 reserved words: 16 or 12 bytes
//   group             MaximumGroupCount (16) at 8, ActiveGroupCount (16) at 10, 20 reserved
//                     bytes, GroupInfo[ActiveGroupCount] at 32
//   PROCESSOR_GROUP   MaximumProcessorCount (8) at 0, ActiveProcessorCount (8) at 1, 38 reserved
//   _INFO             bytes, ActiveProcessorMask at 40: 48 or 44 bytes
#ifndef QCPU_PLATFORM_EXTENDED_RECORD_H_
#define QCPU_PLATFORM_EXTENDED_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/system_topology.h"

namespace qcpu {

constexpr uint32_t kExtendedHeaderSize = 8;  // Relationship, Size
constexpr uint32_t kExtendedSizeOffset = 4;
constexpr uint32_t kExtendedFlagsOffset = 8;
constexpr uint32_t kExtendedEfficiencyOffset = 9;
constexpr uint32_t kExtendedGroupCountOffset = 30;
constexpr uint32_t kExtendedMaximumGroupsOffset = 8;
constexpr uint32_t kExtendedActiveGroupsOffset = 10;
constexpr uint32_t kExtendedArrayOffset = 32;  // GroupMask[] or GroupInfo[]
constexpr uint32_t kGroupInfoMaskOffset = 40;

// The size of a GROUP_AFFINITY and of a PROCESSOR_GROUP_INFO with masks of `maskBytes` (4 or 8).
constexpr uint32_t groupAffinitySize(uint32_t maskBytes) { return maskBytes + 8; }
constexpr uint32_t groupInfoSize(uint32_t maskBytes) { return kGroupInfoMaskOffset + maskBytes; }

// The records as the function returns them to a process whose masks are `maskBytes` wide, each
// of the least size that holds it; a mask is cut to the width.
std::vector<uint8_t> encodeExtendedTable(const std::vector<ExtendedRecord>& records,
                                         uint32_t maskBytes);

// How a table's bytes read.
struct ExtendedDecode {
  bool complete = true;  // false: the record at `stoppedAt` does not fit its Size or the table
  size_t stoppedAt = 0;
  std::vector<ExtendedRecord> records;  // the core, package, die and group records before it
  size_t skipped = 0;                   // records of other relationships (caches, NUMA nodes)
};

// Reads the records that qcpu keeps from `length` bytes, each found at the Size of the one
// before it; the others are counted in `skipped`. A record whose Size is below its header or
// its arrays, or reaches past the end, stops the reading there.
ExtendedDecode decodeExtendedTable(const uint8_t* bytes, size_t length, uint32_t maskBytes);

}  // namespace qcpu

#endif  // QCPU_PLATFORM_EXTENDED_RECORD_H_
