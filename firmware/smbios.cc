/*
 * Walks a firmware structure table from its raw bytes and decodes the system and processor records
 * in it. readSmbiosTable drives the walk: readSmbiosStructure checks one structure's bounds and
 * gives the offset of the next, and the type then picks decodeSmbiosSystem or
 * decodeSmbiosProcessor. Both decoders resolve their string fields through smbiosString and test a
 * field's offset against the structure's length before reading it. System texts stay views into
 * the table, so the table's bytes must outlive them, while processor texts are copied. The UUID
 * and version functions stand apart from the walk, and take a version from their caller.
 */
#include "firmware/smbios.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cpuid/little_endian.h"

namespace qcpu {
namespace {

constexpr size_t kHeaderSize = 4;

uint16_t word(const uint8_t* at) { return static_cast<uint16_t>(readLittle(at, 2)); }

// The stored byte that each printed byte of a little-endian UUID comes from, and the reverse.
constexpr uint8_t kSwapped[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

// A string field's text, or none where it names no string of the set.
std::string text(const SmbiosStructure& s, size_t fieldOffset) {
  // A bad string number and an absent field both come out empty here; a caller that must tell them
  // apart needs smbiosString itself.
  const SmbiosText t = smbiosString(s, fieldOffset);
  return t.state == SmbiosTextState::Present ? std::string(t.text) : std::string();
}

// The byte at `offset` of the formatted area, where the structure is long enough for it.
bool hasField(const SmbiosStructure& s, size_t offset, size_t size) {
  // With `size` 0 this asks only whether the structure reaches `offset`: hasField(s, 0x30, 0)
  // holds from length 0x30 on.
  return offset + size <= s.length;
}

// A count: its byte at `byteOffset`, or where the byte is 0xFF and the structure holds the 3.0
// fields, the word at `wordOffset`.
uint16_t count(const SmbiosStructure& s, size_t byteOffset, size_t wordOffset) {
  // Read without a length check, so the caller must first know that the structure holds
  // `byteOffset`. With the byte 0xFF and the word 0x0100, a structure of length 0x30 gives 256 and
  // one of length 0x28 gives 255.
  const uint8_t byte = s.formatted[byteOffset];
  if (byte != 0xFF || !hasField(s, 0x30, 0)) {
    return byte;
  }
  const uint16_t value = word(s.formatted + wordOffset);
  // The reserved word becomes 0, the value for an unknown count.
  return value == 0xFFFF ? 0 : value;
}

}  // namespace

const char* smbiosFaultText(SmbiosFault fault) {
  switch (fault) {
    case SmbiosFault::None:
      return "none";
    case SmbiosFault::Truncated:
      return "fewer bytes than the header or the entry point needs";
    case SmbiosFault::UnknownAnchor:
      return "the entry point's anchor is not _SM_ (with _DMI_), _SM3_ or _DMI_";
    case SmbiosFault::BadEntryLength:
      return "the entry point's length is outside what its anchor allows";
    case SmbiosFault::BadChecksum:
      return "the entry point's checksum does not hold";
    case SmbiosFault::TablePastData:
      return "the table's length runs past the bytes given";
    case SmbiosFault::HeaderCut:
      return "a structure's header is cut by the table's end";
    case SmbiosFault::LengthBelowHeader:
      return "a structure's length is below its 4-byte header";
    case SmbiosFault::FormattedPastTable:
      return "a structure's formatted area runs past the table's end";
    case SmbiosFault::StringsUnterminated:
      return "a structure's string set runs past the table's end";
  }
  // Reached only by a value that is none of the enumerators.
  return "unknown fault";
}

SmbiosStep readSmbiosStructure(const uint8_t* table, size_t size, size_t offset) {
  SmbiosStep step;
  // Compared before subtracting, since an offset past the end would wrap to a huge size.
  const size_t left = offset < size ? size - offset : 0;
  if (left < kHeaderSize) {
    step.fault = SmbiosFault::HeaderCut;
    return step;
  }
  const uint8_t* at = table + offset;
  const uint8_t length = at[1];
  if (length < kHeaderSize) {
    step.fault = SmbiosFault::LengthBelowHeader;
    return step;
  }
  if (length > left) {
    step.fault = SmbiosFault::FormattedPastTable;
    return step;
  }
  // The set ends at the first two NULs in a row from the formatted area's end on.
  const size_t setStart = offset + length;
  // Both bytes of the pair must lie inside the table, hence i + 1 < size. With length 4 at offset
  // 0 and the bytes 'A', 0, 0 after it, i stops at 5: the strings are the 2 bytes "A\0" and the
  // next structure starts at 7.
  size_t i = setStart;
  while (i + 1 < size && (table[i] != 0 || table[i + 1] != 0)) {
    ++i;
  }
  if (i + 1 >= size) {
    step.fault = SmbiosFault::StringsUnterminated;
    return step;
  }
  SmbiosStructure& s = step.structure;
  s.type = at[0];
  s.length = length;
  s.handle = word(at + 2);
  s.offset = offset;
  s.formatted = at;
  // A set with strings ends "...last\0\0": its strings with their NULs are the bytes up to
  // and with the first NUL of the pair. A set without strings is the pair alone.
  const size_t stringsEnd = i == setStart ? setStart : i + 1;
  s.strings =
      std::string_view(reinterpret_cast<const char*>(table + setStart), stringsEnd - setStart);
  // Past both NULs, even for an empty set, so each step moves at least 6 bytes on and a walk over
  // the table must end.
  step.next = i + 2;
  return step;
}

SmbiosText smbiosString(const SmbiosStructure& structure, size_t fieldOffset) {
  SmbiosText text;
  if (!hasField(structure, fieldOffset, 1) || structure.formatted[fieldOffset] == 0) {
    return text;
  }
  std::string_view rest = structure.strings;
  // Counts down while dropping strings from the front. In "A\0B\0", field value 2 drops "A" and
  // returns "B"; 3 drops both, finds nothing left and is a BadIndex. As n starts above 0 and the
  // loop returns at 1, it never wraps.
  for (uint8_t n = structure.formatted[fieldOffset]; !rest.empty(); --n) {
    const size_t nul = rest.find('\0');  // every string of the set ends with one
    if (n == 1) {
      text.state = SmbiosTextState::Present;
      text.text = rest.substr(0, nul);
      return text;
    }
    rest.remove_prefix(nul + 1);
  }
  text.state = SmbiosTextState::BadIndex;
  return text;
}

SmbiosSystem decodeSmbiosSystem(const SmbiosStructure& structure) {
  SmbiosSystem system;
  system.manufacturer = smbiosString(structure, 0x04);
  system.productName = smbiosString(structure, 0x05);
  // Needs a length of 0x18 at least. The bytes are copied whatever they hold, and uuidState says
  // whether they are a UUID.
  if (hasField(structure, 0x08, 16)) {
    bool all00 = true;
    bool allFF = true;
    for (size_t i = 0; i < 16; ++i) {
      const uint8_t byte = structure.formatted[0x08 + i];
      system.uuid[i] = byte;
      all00 = all00 && byte == 0x00;
      allFF = allFF && byte == 0xFF;
    }
    system.uuidState = all00   ? SmbiosUuidState::NotPresent
                       : allFF ? SmbiosUuidState::NotSet
                               : SmbiosUuidState::Present;
  }
  return system;
}

bool smbiosUuidLittleEndian(SmbiosVersion version) {
  return version.major > 2 || (version.major == 2 && version.minor >= 6);
}

std::string smbiosUuidText(const uint8_t (&uuid)[16], SmbiosVersion version) {
  const bool littleEndian = smbiosUuidLittleEndian(version);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      text += '-';
    }
    // kSwapped is its own inverse, so the same table serves reading and writing. Stored bytes 33
    // 22 11 00 print as "00112233" when little-endian, and as "33221100" otherwise.
    const uint8_t byte = uuid[littleEndian ? kSwapped[i] : i];
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

bool smbiosUuidBytes(std::string_view text, SmbiosVersion version, uint8_t (&uuid)[16]) {
  const auto digit = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  // 32 digits and 4 hyphens; this check keeps every index into `text` below in range.
  if (text.size() != 36) {
    return false;
  }
  // Parsed here first, so that a bad character late in the text leaves `uuid` as it was.
  uint8_t printed[16];
  size_t at = 0;
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      if (text[at++] != '-') {
        return false;
      }
    }
    const int high = digit(text[at]);
    const int low = digit(text[at + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    printed[i] = static_cast<uint8_t>(high << 4 | low);
    at += 2;
  }
  const bool littleEndian = smbiosUuidLittleEndian(version);
  for (size_t i = 0; i < 16; ++i) {
    uuid[littleEndian ? kSwapped[i] : i] = printed[i];
  }
  return true;
}

SmbiosVersion correctedSmbiosVersion(SmbiosVersion version) {
  // The minor number matters to the UUID's byte order: left as 2.31, a 2.3 table would pass the
  // test for 2.6 and have its first three groups swapped.
  if (version.major == 2 && (version.minor == 0x1F || version.minor == 0x21)) {
    return {2, 3};
  }
  if (version.major == 2 && version.minor == 0x33) {
    return {2, 6};
  }
  return version;
}

SmbiosProcessor decodeSmbiosProcessor(const SmbiosStructure& structure) {
  SmbiosProcessor processor;
  const uint8_t* f = structure.formatted;
  processor.designation = text(structure, 0x04);
  if (hasField(structure, 0x05, 1)) {
    processor.type = f[0x05];
  }
  processor.version = text(structure, 0x10);
  if (hasField(structure, 0x18, 1)) {
    processor.status = f[0x18];
  }
  // Length 0x28 covers the three count bytes at 0x23 to 0x25, which count() reads unchecked.
  if (hasField(structure, 0x28, 0)) {  // the 2.5 fields
    processor.cores = count(structure, 0x23, 0x2A);
    processor.coresEnabled = count(structure, 0x24, 0x2C);
    processor.threads = count(structure, 0x25, 0x2E);
  }
  if (hasField(structure, 0x30, 2)) {  // 3.6: Thread Enabled
    const uint16_t value = word(f + 0x30);
    processor.threadsEnabled = value == 0xFFFF ? 0 : value;
  }
  return processor;
}

SmbiosTable readSmbiosTable(const uint8_t* table, size_t size) {
  SmbiosTable read;
  size_t offset = 0;
  while (offset < size) {
    const SmbiosStep step = readSmbiosStructure(table, size, offset);
    if (step.fault != SmbiosFault::None) {
      // `offset` has not moved, so `end` and `faultOffset` are both the start of the faulty
      // structure.
      read.fault = step.fault;
      read.faultOffset = offset;
      break;
    }
    const SmbiosStructure& s = step.structure;
    ++read.structures;
    // Moved on before the type is looked at, so that `end` takes in the end-of-table structure
    // too.
    offset = step.next;
    // The increment runs for type 1 alone. A second such record is counted but not decoded, and
    // the first one's data stays.
    if (s.type == kSmbiosSystemInformation && read.systemRecords++ == 0) {
      read.system = decodeSmbiosSystem(s);
    } else if (s.type == kSmbiosProcessorInformation) {
      read.processors.push_back(decodeSmbiosProcessor(s));
    } else if (s.type == kSmbiosEndOfTable) {
      read.endOfTable = true;
      // Bytes after the end-of-table structure are not looked at, so they cannot cause a fault.
      break;
    }
  }
  read.end = offset;
  return read;
}

}  // namespace qcpu
