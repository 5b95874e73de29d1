#include "platform/extended_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpuid/little_endian.h"
#include "tests/testing.h"

namespace qcpu {
namespace {

// The little-endian value of `size` bytes at `at`.
uint64_t little(const std::vector<uint8_t>& bytes, size_t at, uint32_t size) {
  return readLittle(&bytes.at(at), size);
}

ExtendedRecord groups(std::vector<ProcessorGroup> infos, uint16_t maximum) {
  ExtendedRecord record;
  record.relationship = kRelationGroup;
  record.maximumGroups = maximum;
  record.groups = std::move(infos);
  return record;
}

void expectSame(const std::vector<ExtendedRecord>& read, const std::vector<ExtendedRecord>& want) {
  ASSERT_EQ(read.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].relationship, want[i].relationship);
    EXPECT_EQ(read[i].flags, want[i].flags);
    EXPECT_EQ(read[i].efficiencyClass, want[i].efficiencyClass);
    EXPECT_EQ(read[i].maximumGroups, want[i].maximumGroups);
    ASSERT_EQ(read[i].affinities.size(), want[i].affinities.size());
    for (size_t a = 0; a < want[i].affinities.size(); ++a) {
      EXPECT_EQ(read[i].affinities[a].group, want[i].affinities[a].group);
      EXPECT_EQ(read[i].affinities[a].mask, want[i].affinities[a].mask);
    }
    ASSERT_EQ(read[i].groups.size(), want[i].groups.size());
    for (size_t g = 0; g < want[i].groups.size(); ++g) {
      EXPECT_EQ(read[i].groups[g].maximum, want[i].groups[g].maximum);
      EXPECT_EQ(read[i].groups[g].active, want[i].groups[g].active);
      EXPECT_EQ(read[i].groups[g].mask, want[i].groups[g].mask);
    }
  }
}

// The records as Windows lays them out for each width: the sizes that it gives a core record
// (48 and 44 bytes) and a group record of one group (80 and 76), each field at its offset.
TEST(ExtendedRecord, LaysOutTheRecordsOfEachWidth) {
  const std::vector<ExtendedRecord> table = {
      extendedRecord(kRelationProcessorCore, {{1, 0x8000000000000003}}, 1, 2),
      groups({{64, 48, 0xFFFF0000FFFFFFFF}}, 2),
  };
  const struct {
    uint32_t maskBytes;
    size_t coreSize;
    size_t groupSize;
  } widths[] = {{8, 48, 80}, {4, 44, 76}};
  for (const auto& w : widths) {
    SCOPED_TRACE(w.maskBytes);
    const std::vector<uint8_t> bytes = encodeExtendedTable(table, w.maskBytes);
    ASSERT_EQ(bytes.size(), w.coreSize + w.groupSize);
    EXPECT_EQ(little(bytes, 0, 4), kRelationProcessorCore);
    EXPECT_EQ(little(bytes, 4, 4), w.coreSize);
    EXPECT_EQ(bytes[8], 1);               // Flags
    EXPECT_EQ(bytes[9], 2);               // EfficiencyClass
    EXPECT_EQ(little(bytes, 30, 2), 1U);  // GroupCount
    const uint64_t mask = little(bytes, 32, w.maskBytes);
    EXPECT_EQ(mask, w.maskBytes == 8 ? 0x8000000000000003 : 0x3);  // GroupMask[0].Mask
    EXPECT_EQ(little(bytes, 32 + w.maskBytes, 2), 1U);             // GroupMask[0].Group
    const size_t group = w.coreSize;
    EXPECT_EQ(little(bytes, group, 4), kRelationGroup);
    EXPECT_EQ(little(bytes, group + 4, 4), w.groupSize);
    EXPECT_EQ(little(bytes, group + 8, 2), 2U);   // MaximumGroupCount
    EXPECT_EQ(little(bytes, group + 10, 2), 1U);  // ActiveGroupCount
    EXPECT_EQ(bytes[group + 32], 64);             // GroupInfo[0].MaximumProcessorCount
    EXPECT_EQ(bytes[group + 33], 48);             // GroupInfo[0].ActiveProcessorCount
    EXPECT_EQ(little(bytes, group + 72, w.maskBytes),
              w.maskBytes == 8 ? 0xFFFF0000FFFFFFFF : 0xFFFFFFFF);  // ActiveProcessorMask
  }
}

// Encoded and decoded in each width, the records come back; others between them (a cache
// record of the size Windows gives it) are counted and passed over.
TEST(ExtendedRecord, ReadsBackWhatItWritesAndSkipsOtherRecords) {
  const std::vector<ExtendedRecord> table = {
      extendedRecord(kRelationProcessorCore, {{0, 0x3}}, 1),
      extendedRecord(kRelationProcessorPackage, {{0, 0xFFFFFFFF}, {1, 0xF}, {2, 0x1}}),
      extendedRecord(kRelationProcessorDie, {{0, 0xFFFF}}),
      groups({{64, 32, 0xFFFFFFFF}, {64, 4, 0xF}, {1, 1, 0x1}}, 4),
  };
  for (const uint32_t maskBytes : {8U, 4U}) {
    SCOPED_TRACE(maskBytes);
    std::vector<uint8_t> bytes = encodeExtendedTable(table, maskBytes);
    std::vector<uint8_t> cache(48, 0);
    cache[0] = 2;  // RelationCache
    cache[4] = 48;
    bytes.insert(bytes.begin() + 48 - (maskBytes == 4 ? 4 : 0), cache.begin(), cache.end());
    const ExtendedDecode decode = decodeExtendedTable(bytes.data(), bytes.size(), maskBytes);
    EXPECT_TRUE(decode.complete);
    EXPECT_EQ(decode.skipped, 1U);
    expectSame(decode.records, table);
  }
}

// A record that does not fit its Size or the table stops the reading there, with the records
// before it kept.
TEST(ExtendedRecord, StopsAtARecordThatDoesNotFit) {
  const std::vector<uint8_t> good =
      encodeExtendedTable({extendedRecord(kRelationProcessorCore, {{0, 0x1}})}, 8);
  const auto withNext = [&good](std::vector<uint8_t> next) {
    std::vector<uint8_t> bytes = good;
    bytes.insert(bytes.end(), next.begin(), next.end());
    return bytes;
  };
  std::vector<uint8_t> core = good;
  std::vector<uint8_t> manyGroups = good;
  manyGroups[30] = 2;  // GroupCount 2 in a record of room for 1
  std::vector<uint8_t> group = encodeExtendedTable({groups({{1, 1, 1}}, 1)}, 8);
  group[10] = 2;  // ActiveGroupCount 2 in a record of room for 1
  std::vector<uint8_t> shortCore(24, 0);
  shortCore[4] = 24;  // a core record's Size below its array
  std::vector<uint8_t> past = good;
  past[4] = 49;  // past the end
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t stoppedAt;
    size_t kept;
  } cases[] = {
      {"a Size of 0", withNext(std::vector<uint8_t>(16, 0)), 48, 1},
      {"fewer than 8 bytes left", withNext({0, 0, 0, 0}), 48, 1},
      {"a GroupCount beyond the Size", manyGroups, 0, 0},
      {"an ActiveGroupCount beyond the Size", withNext(group), 48, 1},
      {"a core record shorter than its array", withNext(shortCore), 48, 1},
      {"a Size past the end", past, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ExtendedDecode decode = decodeExtendedTable(c.bytes.data(), c.bytes.size(), 8);
    EXPECT_FALSE(decode.complete);
    EXPECT_EQ(decode.stoppedAt, c.stoppedAt);
    EXPECT_EQ(decode.records.size(), c.kept);
  }
}

}  // namespace
}  // namespace qcpu
