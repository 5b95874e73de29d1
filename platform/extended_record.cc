/*
 * Turns topology records into the byte table that Windows hands out, and such bytes back into
 * records. Both directions take field positions from the same offsets and entry sizes from the
 * mask width, so a layout change must reach both. Encoding sizes the whole buffer first, then
 * fills it record by record; decoding walks from Size to Size and checks bounds before it reads an
 * array.
 */
#include "platform/extended_record.h"

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "cpuid/little_endian.h"

namespace qcpu {
namespace {

bool isProcessorRelationship(uint32_t relationship) {
  return relationship == kRelationProcessorCore || relationship == kRelationProcessorPackage ||
         relationship == kRelationProcessorDie;
}

// The least size of the record, its arrays included.
size_t recordSize(const ExtendedRecord& record, uint32_t maskBytes) {
  // With 8-byte masks a core record of one affinity takes 32 + 16 = 48 bytes, and a group record
  // of one group 32 + 48 = 80.
  if (record.relationship == kRelationGroup) {
    return kExtendedArrayOffset + record.groups.size() * groupInfoSize(maskBytes);
  }
  return kExtendedArrayOffset + record.affinities.size() * groupAffinitySize(maskBytes);
}

}  // namespace

std::vector<uint8_t> encodeExtendedTable(const std::vector<ExtendedRecord>& records,
                                         uint32_t maskBytes) {
  // The same recordSize gives this total and each step of the loop below, so the last record ends
  // exactly at the buffer's end.
  const size_t total = std::accumulate(records.begin(), records.end(), size_t{0},
                                       [maskBytes](size_t sum, const ExtendedRecord& record) {
                                         return sum + recordSize(record, maskBytes);
                                       });
  // Zero-filled, because the loop skips the reserved bytes and they must still read as zero.
  std::vector<uint8_t> bytes(total, 0);
  size_t offset = 0;
  for (const ExtendedRecord& record : records) {
    uint8_t* at = bytes.data() + offset;
    const size_t size = recordSize(record, maskBytes);
    writeLittle(at, record.relationship, 4);
    writeLittle(at + kExtendedSizeOffset, size, 4);
    uint8_t* entry = at + kExtendedArrayOffset;
    if (record.relationship == kRelationGroup) {
      writeLittle(at + kExtendedMaximumGroupsOffset, record.maximumGroups, 2);
      writeLittle(at + kExtendedActiveGroupsOffset, record.groups.size(), 2);  // ActiveGroupCount
      for (const ProcessorGroup& group : record.groups) {
        entry[0] = group.maximum;
        entry[1] = group.active;
        writeLittle(entry + kGroupInfoMaskOffset, group.mask, maskBytes);
        entry += groupInfoSize(maskBytes);
      }
    } else {
      at[kExtendedFlagsOffset] = record.flags;
      at[kExtendedEfficiencyOffset] = record.efficiencyClass;
      writeLittle(at + kExtendedGroupCountOffset, record.affinities.size(), 2);
      for (const GroupAffinity& affinity : record.affinities) {
        writeLittle(entry, affinity.mask, maskBytes);
        writeLittle(entry + maskBytes, affinity.group, 2);
        entry += groupAffinitySize(maskBytes);
      }
    }
    offset += size;
  }
  return bytes;
}

ExtendedDecode decodeExtendedTable(const uint8_t* bytes, size_t length, uint32_t maskBytes) {
  ExtendedDecode decode;
  size_t offset = 0;
  while (offset < length) {
    const uint8_t* at = bytes + offset;
    const size_t left = length - offset;
    const bool header = left >= kExtendedHeaderSize;
    // With fewer than 8 bytes left the size becomes 0, which fails the test below, so a cut-off
    // tail ends the reading before any field is read.
    const size_t size = header ? static_cast<size_t>(readLittle(at + kExtendedSizeOffset, 4)) : 0;
    ExtendedRecord record;
    record.relationship = header ? static_cast<uint32_t>(readLittle(at, 4)) : 0;
    const bool group = record.relationship == kRelationGroup;
    const bool kept = group || isProcessorRelationship(record.relationship);
    // A record of its Size must lie within the table; one that qcpu reads must also hold its
    // header and, from its count, its array.
    bool fits =
        size >= kExtendedHeaderSize && size <= left && (!kept || size >= kExtendedArrayOffset);
    if (fits && kept) {
      const size_t room = size - kExtendedArrayOffset;
      const auto count = static_cast<uint32_t>(
          readLittle(at + (group ? kExtendedActiveGroupsOffset : kExtendedGroupCountOffset), 2));
      // The division rounds down, so a partial entry does not count: a Size of 60 with 16-byte
      // affinities leaves 28 bytes, room for one, and a count of 2 is refused. Spare bytes after
      // the array are accepted.
      fits = room / (group ? groupInfoSize(maskBytes) : groupAffinitySize(maskBytes)) >= count;
      const uint8_t* entry = at + kExtendedArrayOffset;
      for (uint32_t i = 0; fits && i < count; ++i) {
        if (group) {
          record.groups.push_back(
              {entry[0], entry[1], readLittle(entry + kGroupInfoMaskOffset, maskBytes)});
          entry += groupInfoSize(maskBytes);
        } else {
          record.affinities.push_back({static_cast<uint16_t>(readLittle(entry + maskBytes, 2)),
                                       readLittle(entry, maskBytes)});
          entry += groupAffinitySize(maskBytes);
        }
      }
      if (group) {
        record.maximumGroups =
            static_cast<uint16_t>(readLittle(at + kExtendedMaximumGroupsOffset, 2));
      } else {
        record.flags = at[kExtendedFlagsOffset];
        record.efficiencyClass = at[kExtendedEfficiencyOffset];
      }
    }
    // The failing record is dropped whole, while those decoded before it stay in the result.
    if (!fits) {
      decode.complete = false;
      decode.stoppedAt = offset;
      return decode;
    }
    if (kept) {
      decode.records.push_back(record);
    } else {
      ++decode.skipped;
    }
    // Steps by the stated Size, not by the end of the array, so padding is passed over. Size is at
    // least 8 here, which keeps the loop moving forward.
    offset += size;
  }
  return decode;
}

}  // namespace qcpu
