// The SMBIOS decoders on tables built here, byte by byte, for the edges that the real tables of
// tests/firmware do not show: every fault, every string index, every length a field needs.
#include "firmware/smbios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "firmware/smbios_entry.h"
#include "firmware/smbios_writer.h"

namespace qcpu {
namespace {

using Bytes = std::vector<uint8_t>;
using Fault = SmbiosFault;

// Joins two byte strings, mostly whole structures into a table. The left side is taken by value,
// so shared constants such as kProcessor stay as they are and can be used again.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A structure: its header (its length from the fields given), its fields from offset 4, and its
// string set.
Bytes structure(uint8_t type, uint16_t handle, const Bytes& fields,
                const std::vector<std::string>& strings = {}) {
  // The length byte covers the header and the fields but not the strings, so it is 4 plus the
  // number of fields. It is narrowed to a byte, which leaves room for at most 251 fields. With no
  // strings given the set is still closed, by two NULs.
  SmbiosWriter out;
  out.start(type, static_cast<uint8_t>(4 + fields.size()), handle);
  for (size_t i = 0; i < fields.size(); ++i) {
    out.byte(4 + i, fields[i]);
  }
  for (const std::string& s : strings) {
    out.string(s);
  }
  out.end();
  return out.take();
}

// Six bytes: a bare header and the double NUL. It stands before the tables of cases that use it,
// because objects of one source file that need run-time initialization are set up in the order of
// their definition.
const Bytes kEnd = structure(127, 0xFEFF, {});
// A Processor Information of 2.0's 26 bytes: socket designation string 1, central processor,
// version string 2, status populated and enabled.
const Bytes kProcessor =
    structure(4, 0x0400, {1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x41, 0},
              {"CPU0", "Example"});

// What a walk over one table must report. The field end is the offset just past the last structure
// read whole, and structures counts the end-of-table structure as well: kProcessor takes 26 bytes
// of fields and header, 5 for "CPU0", 8 for "Example" and a closing NUL, 40 in all, so with kEnd
// the walk ends at 46 after 2 structures. On a fault, faultOffset is where the broken structure
// starts, which equals end; without one it is 0.
struct WalkCase {
  const char* name;
  Bytes table;
  Fault fault;
  uint32_t faultOffset;
  uint32_t end;
  bool endOfTable;
  uint32_t structures;
  uint32_t processors;
};

// clang-format off
const WalkCase kWalks[] = {
    {"no bytes", {}, Fault::None, 0, 0, false, 0, 0},
    {"a processor and the end", kProcessor + kEnd, Fault::None, 0, 46, true, 2, 1},
    {"bytes after the end are not read", kEnd + kProcessor, Fault::None, 0, 6, true, 1, 0},
    {"the end's string set alone, its double NUL", structure(127, 0, {}, {"x"}), Fault::None, 0, 7, true, 1, 0},
    {"the bytes run out at a structure's end", kProcessor + kProcessor, Fault::None, 0, 80, false, 2, 2},
    {"inactive, type 126, is walked over", structure(126, 1, Bytes(22)) + kEnd, Fault::None, 0, 34, true, 2, 0},
    {"three bytes after a structure", kProcessor + Bytes{4, 26, 0}, Fault::HeaderCut, 40, 40, false, 1, 1},
    {"one byte", Bytes{127}, Fault::HeaderCut, 0, 0, false, 0, 0},
    {"a length of 0", kProcessor + Bytes{4, 0, 0, 0, 0, 0}, Fault::LengthBelowHeader, 40, 40, false, 1, 1},
    {"a length of 3", Bytes{1, 3, 0, 0, 0, 0}, Fault::LengthBelowHeader, 0, 0, false, 0, 0},
    {"a formatted area past the end", kProcessor + Bytes{4, 26, 1, 0, 0, 0, 0, 0}, Fault::FormattedPastTable, 40, 40, false, 1, 1},
    {"a formatted area one byte past the end", Bytes{127, 5, 0, 0}, Fault::FormattedPastTable, 0, 0, false, 0, 0},
    {"a formatted area that ends the table", Bytes{127, 4, 0, 0}, Fault::StringsUnterminated, 0, 0, false, 0, 0},
    {"one NUL after the formatted area", Bytes{127, 4, 0, 0, 0}, Fault::StringsUnterminated, 0, 0, false, 0, 0},
    {"a string without the set's NUL", Bytes{127, 4, 0, 0, 'a', 'b', 0}, Fault::StringsUnterminated, 0, 0, false, 0, 0},
    {"a processor whose set is cut", kProcessor + Bytes(kProcessor.begin(), kProcessor.end() - 1), Fault::StringsUnterminated, 40, 40, false, 1, 1},
};
// clang-format on

TEST(SmbiosTable, WalksToTheEndOrTheFirstFault) {
  for (const WalkCase& c : kWalks) {
    SCOPED_TRACE(c.name);
    // A copy of exactly the table's bytes, so that a read past them is caught by the sanitizers.
    const Bytes table = c.table;
    // What was read before a fault is kept: a broken second structure still leaves the first
    // processor in the result. Running out of bytes exactly at a structure's end is no fault, but
    // endOfTable then stays false.
    const SmbiosTable read = readSmbiosTable(table.data(), table.size());
    EXPECT_EQ(read.fault, c.fault) << smbiosFaultText(read.fault);
    EXPECT_EQ(read.faultOffset, c.faultOffset);
    EXPECT_EQ(read.end, c.end);
    EXPECT_EQ(read.endOfTable, c.endOfTable);
    EXPECT_EQ(read.structures, c.structures);
    EXPECT_EQ(read.processors.size(), c.processors);
  }
  const Bytes table = kEnd;
  // Asked directly for a structure at the end of the bytes, the reader reports a cut header, where
  // the walk simply stops. The offset one past the end matters because an unsigned size minus
  // offset would wrap there to a huge number of bytes left.
  for (const size_t offset : {table.size(), table.size() + 1}) {
    EXPECT_EQ(readSmbiosStructure(table.data(), table.size(), offset).fault, Fault::HeaderCut);
  }
}

TEST(SmbiosTable, KeepsTheFirstSystemRecordAndCountsThem) {
  const Bytes table = structure(1, 0x100, {1, 0, 0, 0}, {"First"}) +
                      structure(1, 0x101, {1, 0, 0, 0}, {"Second"}) + kEnd;
  const SmbiosTable read = readSmbiosTable(table.data(), table.size());
  // The second record raises the count but must not overwrite the manufacturer taken from the
  // first.
  EXPECT_EQ(read.systemRecords, 2U);
  EXPECT_EQ(read.system.manufacturer.text, "First");
}

// The member field is the offset, within the structure, of the byte that holds a string number.
// Numbers count from 1. Number 0, or an offset at or beyond the structure's length, means Absent;
// a number greater than the strings in the set means BadIndex. In both cases the text is empty.
struct StringCase {
  const char* name;
  Bytes structure;
  size_t field;
  SmbiosTextState state;
  const char* text;
};

// clang-format off
const StringCase kStrings[] = {
    {"string 1", structure(1, 0, {1, 2, 3}, {"one", "two"}), 0x04, SmbiosTextState::Present, "one"},
    {"string 2", structure(1, 0, {1, 2, 3}, {"one", "two"}), 0x05, SmbiosTextState::Present, "two"},
    {"string 0 names none", structure(1, 0, {0}, {"one"}), 0x04, SmbiosTextState::Absent, ""},
    {"past the last string", structure(1, 0, {1, 2, 3}, {"one", "two"}), 0x06, SmbiosTextState::BadIndex, ""},
    {"in a set without strings", structure(1, 0, {1}), 0x04, SmbiosTextState::BadIndex, ""},
    {"string 255 of one", structure(1, 0, {255}, {"one"}), 0x04, SmbiosTextState::BadIndex, ""},
    {"a field past the length", structure(1, 0, {1}, {"one"}), 0x05, SmbiosTextState::Absent, ""},
    {"trailing spaces kept", structure(4, 0, {1}, {"AMD  "}), 0x04, SmbiosTextState::Present, "AMD  "},
};
// clang-format on

TEST(SmbiosTable, StringFieldsNameTheirStringOrSayWhyNot) {
  for (const StringCase& c : kStrings) {
    SCOPED_TRACE(c.name);
    const SmbiosStep step = readSmbiosStructure(c.structure.data(), c.structure.size(), 0);
    // An assertion that stops the test, since step.structure is only worth decoding if the
    // structure was read without a fault.
    ASSERT_EQ(step.fault, Fault::None);
    const SmbiosText text = smbiosString(step.structure, c.field);
    EXPECT_EQ(text.state, c.state);
    EXPECT_EQ(text.text, c.text);
  }
}

// A Processor Information of 3.6's 0x32 bytes cut to `length`, with the count bytes at 0x23 to
// 0x25 and the words Core Count 2, Core Enabled 2, Thread Count 2 and Thread Enabled at 0x2A to
// 0x31.
Bytes processor(uint8_t length, uint8_t countByte, uint16_t countWord, uint16_t threadEnabled) {
  // Built at full length first, so that each field can be set at its own offset, and cut at the
  // end.
  Bytes fields(0x32 - 4, 0);
  // Takes offsets as the SMBIOS layout counts them, from the start of the structure, and subtracts
  // the 4 header bytes that the fields leave out.
  const auto at = [&fields](size_t offset) -> uint8_t& { return fields[offset - 4]; };
  at(0x05) = 3;     // central processor
  at(0x18) = 0x41;  // populated, enabled
  at(0x23) = countByte;
  at(0x24) = countByte;
  at(0x25) = countByte;
  // Three words, at 0x2A, 0x2C and 0x2E, each with its low byte first: 300 is 0x012C, stored as
  // 0x2C, 0x01. Thread Enabled at 0x30 is set separately, because its cases need a value of their
  // own.
  for (size_t offset = 0x2A; offset < 0x30; offset += 2) {
    at(offset) = static_cast<uint8_t>(countWord);
    at(offset + 1) = static_cast<uint8_t>(countWord >> 8);
  }
  at(0x30) = static_cast<uint8_t>(threadEnabled);
  at(0x31) = static_cast<uint8_t>(threadEnabled >> 8);
  // Drops the fields beyond the wanted length, and structure() then writes the shorter length into
  // the header. A length of 0x31 thus leaves only the low byte of Thread Enabled. The length must
  // be at least 4, or the unsigned subtraction would wrap.
  fields.resize(length - 4U);
  return structure(4, 0x0400, fields);
}

// The rows step the length across the points where a count begins to exist: 0x28 for the three
// bytes, 0x30 for the words behind them, 0x32 for Thread Enabled. A word is consulted only when
// its byte is 0xFF and the structure is long enough; otherwise 0xFF is the plain number 255. An
// expected 0 means unknown.
struct CountCase {
  const char* name;
  Bytes structure;
  uint16_t counts;  // core count, cores enabled and thread count alike
  uint16_t threadEnabled;
};

// clang-format off
const CountCase kCounts[] = {
    {"2.3, 0x23 long: no counts", processor(0x23, 8, 0, 0), 0, 0},
    {"0x27 long: the counts' bytes, but not 2.5's length", processor(0x27, 8, 0, 0), 0, 0},
    {"2.5, 0x28 long: the bytes", processor(0x28, 8, 0, 0), 8, 0},
    {"2.5: 0 is unknown", processor(0x28, 0, 0, 0), 0, 0},
    {"2.6, 0x2A long: 0xFF is 255", processor(0x2A, 0xFF, 300, 0), 255, 0},
    {"0x2F long: 0xFF is 255, the words cut", processor(0x2F, 0xFF, 300, 0), 255, 0},
    {"3.0, 0x30 long: 0xFF sends to the words", processor(0x30, 0xFF, 300, 0), 300, 0},
    {"3.0: a word of 255 or less", processor(0x30, 0xFF, 255, 0), 255, 0},
    {"3.0: a word of 0 is unknown", processor(0x30, 0xFF, 0, 0), 0, 0},
    {"3.0: the reserved word 0xFFFF is unknown", processor(0x30, 0xFF, 0xFFFF, 0), 0, 0},
    {"3.0: a byte below 0xFF wins over its word", processor(0x30, 8, 300, 0), 8, 0},
    {"0x31 long: Thread Enabled cut", processor(0x31, 8, 8, 16), 8, 0},
    {"3.6, 0x32 long: Thread Enabled", processor(0x32, 8, 8, 16), 8, 16},
    {"3.6: Thread Enabled of 0xFFFF is unknown", processor(0x32, 8, 8, 0xFFFF), 8, 0},
};
// clang-format on

TEST(SmbiosTable, ProcessorCountsExistOnlyInStructuresLongEnough) {
  for (const CountCase& c : kCounts) {
    SCOPED_TRACE(c.name);
    const SmbiosStep step = readSmbiosStructure(c.structure.data(), c.structure.size(), 0);
    ASSERT_EQ(step.fault, Fault::None);
    const SmbiosProcessor p = decodeSmbiosProcessor(step.structure);
    // These three hold for each row, because the type at 0x05 and the status at 0x18 lie inside
    // even the shortest structure, 0x23 bytes.
    EXPECT_TRUE(p.centralProcessor());
    EXPECT_TRUE(p.populated());
    EXPECT_EQ(p.cpuStatus(), SmbiosCpuStatus::Enabled);
    // One expected number serves the three counts, since the builder gives them the same byte and
    // the same word.
    EXPECT_EQ(p.cores, c.counts);
    EXPECT_EQ(p.coresEnabled, c.counts);
    EXPECT_EQ(p.threads, c.counts);
    EXPECT_EQ(p.threadsEnabled, c.threadEnabled);
  }
}

TEST(SmbiosTable, ProcessorOfTheLeastLengthHasNoStatus) {
  // Two fields make a structure of 6 bytes, which ends right after the processor type at 0x05. The
  // version at 0x10 and the status at 0x18 are past its length, so they must come out empty and 0
  // and not be taken from the string bytes that follow.
  const Bytes bytes = structure(4, 0x0400, {1, 3}, {"CPU0"});
  const SmbiosStep step = readSmbiosStructure(bytes.data(), bytes.size(), 0);
  ASSERT_EQ(step.fault, Fault::None);
  const SmbiosProcessor p = decodeSmbiosProcessor(step.structure);
  EXPECT_EQ(p.designation, "CPU0");
  EXPECT_EQ(p.type, kSmbiosCentralProcessor);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.version, "");
}

// The writer's records read back as written, a UUID through every version's byte order, and
// counts above 254 through the words.
TEST(SmbiosTable, WrittenRecordsReadBack) {
  // The counts of this processor do not fit in a byte, so reading them back proves the way through
  // 0xFF and the words. The narrow one below fits in bytes and has an empty version and a Thread
  // Enabled of 0, which must return unchanged.
  const SmbiosProcessor wide{"CPU 1", 3, 0x41, 288, 286, 576, 572, "Example"};
  const SmbiosProcessor narrow{"CPU 2", 3, 0x44, 8, 8, 16, 0, ""};
  // Two versions, one on each side of 2.6, where the byte order of the UUID changes. The text must
  // come back the same from both, so writer and reader have to agree on the order, and the
  // processors are expected whole in either case.
  for (const SmbiosVersion version : {SmbiosVersion{2, 5}, SmbiosVersion{3, 6}}) {
    SCOPED_TRACE(int{version.minor});
    const char* const uuid = "4c4c4544-0039-3010-8048-b7c04f384432";
    const Bytes table = writeSmbiosTable("Maker", "Product", uuid, version, {wide, narrow});
    const SmbiosTable read = readSmbiosTable(table.data(), table.size());
    ASSERT_EQ(read.fault, Fault::None);
    EXPECT_TRUE(read.endOfTable);
    EXPECT_EQ(read.system.manufacturer.text, "Maker");
    EXPECT_EQ(smbiosUuidText(read.system.uuid, version), uuid);
    ASSERT_EQ(read.processors.size(), 2U);
    EXPECT_EQ(read.processors[0], wide);
    EXPECT_EQ(read.processors[1], narrow);
  }
  // Processor Information of 2.3's length has no counts to write.
  SmbiosWriter out;
  // The same processor cut to 0x23 bytes: the count bytes start at that very offset and fall away,
  // while the version's string number at 0x10 remains.
  writeSmbiosProcessor(out, wide, 0x23);
  const SmbiosStep step = readSmbiosStructure(out.bytes().data(), out.bytes().size(), 0);
  ASSERT_EQ(step.fault, Fault::None);
  const SmbiosProcessor p = decodeSmbiosProcessor(step.structure);
  EXPECT_EQ(p.cores, 0);
  EXPECT_EQ(p.version, "Example");
}

// A System Information with `uuid` at 0x08, cut to `length`.
Bytes system(uint8_t length, uint8_t fill) {
  // The fill reaches from 0x08 to the end, so it covers the 16 bytes of the UUID and the 3 after
  // them.
  Bytes fields(0x1B - 4, fill);
  // Offsets 4 to 7 are set apart from the fill. Otherwise a fill of 0x12 or 0xFF would name
  // strings that the set does not have, and the manufacturer could not be checked in each case.
  fields[0] = 1;  // Manufacturer: string 1
  fields[1] = 0;
  fields[2] = 0;
  fields[3] = 0;
  fields.resize(length - 4U);
  return structure(1, 0x100, fields, {"Maker"});
}

TEST(SmbiosTable, UuidStatesByLengthAndFill) {
  const struct {
    const char* name;
    Bytes structure;
    SmbiosUuidState state;
  } cases[] = {
      {"2.0, 0x08 long", system(0x08, 0x12), SmbiosUuidState::Absent},
      {"0x17 long: one byte short", system(0x17, 0x12), SmbiosUuidState::Absent},
      {"0x18 long", system(0x18, 0x12), SmbiosUuidState::Present},
      {"all 0x00", system(0x1B, 0x00), SmbiosUuidState::NotPresent},
      {"all 0xFF", system(0x1B, 0xFF), SmbiosUuidState::NotSet},
  };
  // The UUID takes 0x08 to 0x17, so the structure must be at least 0x18 long to hold it; at 0x17
  // it counts as absent, not as a shorter one. A whole UUID of one repeated byte is special only
  // for 0x00 and 0xFF, and 0x12 is an ordinary value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SmbiosStep step = readSmbiosStructure(c.structure.data(), c.structure.size(), 0);
    ASSERT_EQ(step.fault, Fault::None);
    const SmbiosSystem s = decodeSmbiosSystem(step.structure);
    EXPECT_EQ(s.manufacturer.text, "Maker");
    EXPECT_EQ(s.uuidState, c.state);
  }
}

TEST(SmbiosTable, UuidTextByVersion) {
  const uint8_t uuid[16] = {0x44, 0x45, 0x4C, 0x4C, 0x39, 0x00, 0x10, 0x30,
                            0x80, 0x48, 0xB7, 0xC0, 0x4F, 0x38, 0x44, 0x32};
  // Before 2.6 the bytes are printed in the order stored. From 2.6 on the first three groups are
  // little-endian, so 44 45 4C 4C reads 4c4c4544 and 39 00 reads 0039, while the last two groups
  // stay as they are.
  EXPECT_EQ(smbiosUuidText(uuid, {2, 5}), "44454c4c-3900-1030-8048-b7c04f384432");
  EXPECT_EQ(smbiosUuidText(uuid, {2, 6}), "4c4c4544-0039-3010-8048-b7c04f384432");
  EXPECT_EQ(smbiosUuidText(uuid, {3, 0}), "4c4c4544-0039-3010-8048-b7c04f384432");
  // The major version is compared first: 1.9 is older than 2.6 although its minor number is
  // greater.
  EXPECT_EQ(smbiosUuidText(uuid, {1, 9}), "44454c4c-3900-1030-8048-b7c04f384432");
  // The text back to the bytes stored, for either order; a text of another form is refused.
  for (const SmbiosVersion version : {SmbiosVersion{2, 5}, SmbiosVersion{3, 0}}) {
    uint8_t stored[16] = {};
    ASSERT_TRUE(smbiosUuidBytes(smbiosUuidText(uuid, version), version, stored));
    EXPECT_TRUE(std::equal(std::begin(uuid), std::end(uuid), std::begin(stored)));
  }
  uint8_t untouched[16] = {};
  // Three forms that are refused: a digit too few, another character where a hyphen belongs, and a
  // letter that is no hexadecimal digit.
  EXPECT_FALSE(smbiosUuidBytes("4c4c4544-0039-3010-8048-b7c04f38443", {3, 0}, untouched));
  EXPECT_FALSE(smbiosUuidBytes("4c4c4544x0039-3010-8048-b7c04f384432", {3, 0}, untouched));
  EXPECT_FALSE(smbiosUuidBytes("4c4c4544-0039-3010-8048-b7c04f38443g", {3, 0}, untouched));
}

// A "_SM_" entry point of `length` bytes, of `version`, table of 0x1C8 bytes.
Bytes entry32(uint8_t length = 0x1F, SmbiosVersion version = {2, 8}) {
  Bytes b = writeSmbiosEntryPoint32(version, 0x1C8);
  b[0x05] = length;
  // Never shorter than 0x1F bytes, since the intermediate part runs from 0x10 to 0x1E whatever the
  // length says. An entry point that claims 0x1E therefore still carries its last byte, and the
  // rows that want it cut do so themselves.
  b.resize(length < 0x1F ? 0x1F : length);
  // The length byte has changed, so the checksum at 0x04 is made again over the bytes that the
  // length claims. The rows with a wrong length then fail for their length and not for the sum.
  // The intermediate checksum needs no repair, as both changed bytes lie before 0x10.
  setSmbiosChecksum(b, 0x04, 0, length);
  return b;
}

// A "_SM3_" entry point of `length` bytes, version 3.6, table of at most 0x17E bytes.
Bytes entry64(uint8_t length = 0x18) {
  Bytes b = writeSmbiosEntryPoint64({3, 6}, 0x17E);
  b[0x06] = length;
  // The bytes follow the length exactly here, as this form has no second part to preserve. A
  // length under 0x18 would cut off fields, so the rows for 0x17 start from a whole entry point
  // and alter it.
  b.resize(length);
  setSmbiosChecksum(b, 0x05, 0, length);
  return b;
}

// A "_SM_" entry point whose own checksum holds but whose intermediate one does not.
Bytes intermediateBroken() {
  Bytes b = entry32();
  // The intermediate checksum byte itself is raised by one, wrapping from 0xFF to 0, so that part
  // no longer sums to zero. The outer sum covers this byte too and has to be made again, or the
  // row would not show that the intermediate sum is tested by itself.
  b[0x15] = static_cast<uint8_t>(b[0x15] + 1);
  setSmbiosChecksum(b, 0x04, 0, 0x1F);
  return b;
}

// Replaces one byte and leaves the checksums alone. The rows that expect BadChecksum rely on that;
// those that expect a bad anchor or length also show that these are judged before the sum. An
// offset outside the bytes throws instead of writing past them.
Bytes with(Bytes bytes, size_t at, uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

// Keeps the first bytes and leaves the length field and the checksums as they were, so the entry
// point claims more than is there.
Bytes cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// A row with a fault expects zeros and false in everything after it: nothing of an entry point
// that was turned down is passed on. A row without one names the version twice, as it is to be
// understood and as it was written.
struct EntryCase {
  const char* name;
  Bytes bytes;
  Fault fault;
  bool is64Bit;
  bool legacy;
  uint8_t major, minor;  // the version meant
  uint8_t writtenMinor;  // the minor version as written
  uint32_t tableLength;
};

// Defined before kEntries, whose rows alter copies of it while that table is being initialized.
const Bytes kLegacy = writeLegacyDmiEntryPoint({2, 3}, 0x2F0);

// clang-format off
const EntryCase kEntries[] = {
    {"_SM_", entry32(), Fault::None, false, false, 2, 8, 8, 0x1C8},
    {"_SM_ of 2.1's 0x1E", entry32(0x1E), Fault::None, false, false, 2, 8, 8, 0x1C8},
    {"_SM_ of 0x20", entry32(0x20), Fault::None, false, false, 2, 8, 8, 0x1C8},
    {"_SM_ of 0x1D", entry32(0x1D), Fault::BadEntryLength, false, false, 0, 0, 0, 0},
    {"_SM_ of 0x21", entry32(0x21), Fault::BadEntryLength, false, false, 0, 0, 0, 0},
    {"_SM_ whose checksum fails", with(entry32(), 0x08, 0x52), Fault::BadChecksum, false, false, 0, 0, 0, 0},
    {"_SM_ whose intermediate checksum fails", intermediateBroken(), Fault::BadChecksum, false, false, 0, 0, 0, 0},
    {"_SM_ without _DMI_", with(entry32(), 0x10, 'X'), Fault::UnknownAnchor, false, false, 0, 0, 0, 0},
    {"_SM_ cut before its intermediate area ends", cut(entry32(0x1E), 0x1E), Fault::Truncated, false, false, 0, 0, 0, 0},
    {"_SM_ of 0x20 in 0x1F bytes", cut(entry32(0x20), 0x1F), Fault::Truncated, false, false, 0, 0, 0, 0},
    // Versions that firmware writes wrongly, read as dmidecode and the kernel read them.
    {"_SM_ that says 2.31", entry32(0x1F, {2, 0x1F}), Fault::None, false, false, 2, 3, 0x1F, 0x1C8},
    {"_SM_ that says 2.33", entry32(0x1F, {2, 0x21}), Fault::None, false, false, 2, 3, 0x21, 0x1C8},
    {"_SM_ that says 2.51", entry32(0x1F, {2, 0x33}), Fault::None, false, false, 2, 6, 0x33, 0x1C8},
    {"_SM_ of 2.32, which is itself", entry32(0x1F, {2, 0x20}), Fault::None, false, false, 2, 0x20, 0x20, 0x1C8},
    {"_SM3_", entry64(), Fault::None, true, false, 3, 6, 6, 0x17E},
    {"_SM3_ of 0x20", entry64(0x20), Fault::None, true, false, 3, 6, 6, 0x17E},
    {"_SM3_ of 0x17", cut(entry64(0x18), 0x17), Fault::Truncated, false, false, 0, 0, 0, 0},
    {"_SM3_ that says 0x17", with(entry64(), 0x06, 0x17), Fault::BadEntryLength, false, false, 0, 0, 0, 0},
    {"_SM3_ that says 0x19 in 0x18 bytes", with(entry64(), 0x06, 0x19), Fault::Truncated, false, false, 0, 0, 0, 0},
    {"_SM3_ whose checksum fails", with(entry64(), 0x0C, 0x7F), Fault::BadChecksum, false, false, 0, 0, 0, 0},
    // The legacy entry point: "_DMI_" alone, its version the BCD revision.
    {"legacy _DMI_ of 2.3", kLegacy, Fault::None, false, true, 2, 3, 3, 0x2F0},
    {"legacy _DMI_ of 2.0", writeLegacyDmiEntryPoint({2, 0}, 0x40), Fault::None, false, true, 2, 0, 0, 0x40},
    {"legacy _DMI_ whose checksum fails", with(kLegacy, 0x06, 0xF1), Fault::BadChecksum, false, false, 0, 0, 0, 0},
    {"legacy _DMI_ cut to 14 bytes", cut(kLegacy, 14), Fault::Truncated, false, false, 0, 0, 0, 0},
    {"three bytes", Bytes{'_', 'S', 'M'}, Fault::Truncated, false, false, 0, 0, 0, 0},
    {"no bytes", Bytes{}, Fault::Truncated, false, false, 0, 0, 0, 0},
};
// clang-format on

TEST(SmbiosEntry, LinuxEntryPoints) {
  for (const EntryCase& c : kEntries) {
    SCOPED_TRACE(c.name);
    // A fresh copy, because a vector shrunk by cut() keeps its larger allocation, where a read
    // past the end could go unnoticed.
    const Bytes bytes = c.bytes;
    const SmbiosEntryPoint entry = decodeSmbiosEntryPoint(bytes.data(), bytes.size());
    EXPECT_EQ(entry.fault, c.fault) << smbiosFaultText(entry.fault);
    EXPECT_EQ(entry.is64Bit, c.is64Bit);
    EXPECT_EQ(entry.legacy, c.legacy);
    EXPECT_EQ(entry.version.major, c.major);
    EXPECT_EQ(entry.version.minor, c.minor);
    EXPECT_EQ(entry.written.major, c.major);
    // Only minor versions known to be wrong are replaced: 0x1F and 0x21 are taken as 3 and 0x33 as
    // 6, while 0x20 stays. The major version is never altered, so it is compared with the same
    // number both times.
    EXPECT_EQ(entry.written.minor, c.writtenMinor);
    EXPECT_EQ(entry.tableLength, c.tableLength);
  }
}

TEST(SmbiosEntry, WindowsHeader) {
  // Used20CallingMethod 1, SMBIOS 3.2, DmiRevision 0, Length 6: an end-of-table structure.
  const Bytes data = Bytes{1, 3, 2, 0, 6, 0, 0, 0} + kEnd;
  RawSmbiosData raw = decodeRawSmbiosData(data.data(), data.size());
  EXPECT_EQ(raw.fault, Fault::None);
  EXPECT_EQ(raw.used20CallingMethod, 1);
  EXPECT_EQ(raw.version.major, 3);
  EXPECT_EQ(raw.version.minor, 2);
  EXPECT_EQ(raw.length, 6U);
  // A version written wrongly is corrected here too.
  const Bytes wrong = with(with(data, 1, 2), 2, 0x21);
  EXPECT_EQ(decodeRawSmbiosData(wrong.data(), wrong.size()).version.minor, 3);
  // The writer puts 0 in the first byte, the calling method, where this sample has 1; the rest is
  // byte for byte the same.
  EXPECT_EQ(writeRawSmbiosData({3, 2}, kEnd), with(data, 0, 0));

  // Bytes beyond the Length are allowed, but a Length beyond the bytes is not: 7 with only 6
  // present is a fault, and the Length is then reported as 0.
  const Bytes padded = data + Bytes{0, 0};
  EXPECT_EQ(decodeRawSmbiosData(padded.data(), padded.size()).fault, Fault::None);
  const Bytes longer = with(data, 4, 7);
  raw = decodeRawSmbiosData(longer.data(), longer.size());
  EXPECT_EQ(raw.fault, Fault::TablePastData);
  EXPECT_EQ(raw.length, 0U);
  const Bytes huge = with(data, 7, 0xFF);  // a Length near 4 GiB must not wrap
  EXPECT_EQ(decodeRawSmbiosData(huge.data(), huge.size()).fault, Fault::TablePastData);
  // One byte less than the header needs, so the Length cannot even be read.
  EXPECT_EQ(decodeRawSmbiosData(data.data(), 7).fault, Fault::Truncated);
}

}  // namespace
}  // namespace qcpu
