// The firmware's SMBIOS structure table, read from its bytes: the structures one after the
// other, and from them the System Information record (type 1) and every Processor Information
// record (type 4). Only what counting and telling machines apart need is read: no serial number,
// asset tag, part number or owner string is decoded or kept.
//
// A structure is a formatted area, its length given in its own header, then a set of strings:
//
//   offset 0x00  type    (8)
//          0x01  length  (8)   of the formatted area, these 4 bytes included
//          0x02  handle  (16)
//          0x04  the type's fields, up to `length`
//   length       the string set: each string ends with a NUL, and one more NUL ends the set,
//                so a set without strings is two NULs. A field names string 1, 2, ... of the
//                set; 0 names none.
//
// The table ends with the end-of-table structure (type 127), or where its bytes end. Type 126
// marks a structure that firmware has made inactive: it is walked over like any other, and is
// no record of the type it once was. Words are little-endian and at any alignment.
//
// A field exists only in a structure long enough for it: each record's layout below gives the
// least length of each group of fields, as the versions added them; a field beyond the length
// reads as not given.
#ifndef QCPU_FIRMWARE_SMBIOS_H_
#define QCPU_FIRMWARE_SMBIOS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qcpu {

struct SmbiosVersion {
  uint8_t major = 0;
  uint8_t minor = 0;
};

// What stopped a reading, and where the fault is in the bytes.
enum class SmbiosFault : uint8_t {
  None,
  // The wrappers (smbios_entry.h).
  Truncated,       // fewer bytes than the header or the entry point needs
  UnknownAnchor,   // an entry point that is not "_SM_" (with "_DMI_" at 0x10), "_SM3_" or "_DMI_"
  BadEntryLength,  // an entry point length outside 30..32 ("_SM_") or 24..32 ("_SM3_")
  BadChecksum,     // an entry point whose bytes do not sum to 0
  TablePastData,   // Windows' Length runs past the bytes given
  // The table.
  HeaderCut,            // 1 to 3 bytes left where a structure's 4-byte header starts
  LengthBelowHeader,    // a structure whose length is below its own 4-byte header
  FormattedPastTable,   // a structure whose formatted area runs past the table's end
  StringsUnterminated,  // a string set without its closing double NUL before the table's end
};

// A fault's name, such as "a structure's string set runs past the table's end".
const char* smbiosFaultText(SmbiosFault fault);

// One structure, its parts as views into the table's bytes.
struct SmbiosStructure {
  uint8_t type = 0;
  uint8_t length = 0;  // of the formatted area, header included
  uint16_t handle = 0;
  size_t offset = 0;                   // where the structure starts in the table
  const uint8_t* formatted = nullptr;  // `length` bytes
  std::string_view strings;            // the strings, each ending with its NUL; without the
                                       // set's closing NUL; empty for a set without strings
};

// The structure at `offset` of the table, and the offset of the next.
struct SmbiosStep {
  SmbiosFault fault = SmbiosFault::None;
  SmbiosStructure structure;  // filled when there is no fault
  size_t next = 0;            // just past the string set
};

// Reads the structure that starts at `offset`; an offset at or past the end is a HeaderCut.
// Never reads outside the `size` bytes.
SmbiosStep readSmbiosStructure(const uint8_t* table, size_t size, size_t offset);

// A string field: the byte at `fieldOffset` of the formatted area names a string of the set.
enum class SmbiosTextState : uint8_t {
  Absent,    // the field is beyond the structure's length, or names string 0
  Present,   // `text` is the string (as the firmware wrote it, trailing spaces and all)
  BadIndex,  // the field names a string past the set's last
};
struct SmbiosText {
  SmbiosTextState state = SmbiosTextState::Absent;
  std::string_view text;  // a view into the table's bytes
};

SmbiosText smbiosString(const SmbiosStructure& structure, size_t fieldOffset);

// System Information, type 1.
//
//   offset 0x04  Manufacturer   (string)    length 0x08 (2.0)
//          0x05  Product Name   (string)
//          0x06  Version        (string)    not read
//          0x07  Serial Number  (string)    not read
//          0x08  UUID           (16 bytes)  length 0x19 (2.1): with Wake-up Type at 0x18
//          0x19  SKU Number, 0x1A Family    length 0x1B (2.4), not read
constexpr uint8_t kSmbiosSystemInformation = 1;

enum class SmbiosUuidState : uint8_t {
  Absent,      // a structure too short to hold it
  NotPresent,  // all 16 bytes 0x00: the system has no UUID
  NotSet,      // all 16 bytes 0xFF: it has none now, but one can be set
  Present,
};

struct SmbiosSystem {
  SmbiosText manufacturer;
  SmbiosText productName;
  SmbiosUuidState uuidState = SmbiosUuidState::Absent;
  uint8_t uuid[16] = {};  // the bytes as stored at 0x08, when present
};

// The record of a type 1 structure.
SmbiosSystem decodeSmbiosSystem(const SmbiosStructure& structure);

// How the UUID's bytes are stored. From SMBIOS 2.6 on, the first three groups (time_low,
// time_mid, time_hi_and_version) are stored little-endian and so print byte-reversed; before
// 2.6 the stored order was left to the firmware, and the bytes print in the order stored, as
// dmidecode prints them. The version is the one that correctedSmbiosVersion gives.
bool smbiosUuidLittleEndian(SmbiosVersion version);

// The UUID as text, 36 lowercase characters in groups 8-4-4-4-12, as stored for `version`.
std::string smbiosUuidText(const uint8_t (&uuid)[16], SmbiosVersion version);

// The bytes stored for a UUID's text (36 characters, either case), the inverse of
// smbiosUuidText; false, the bytes untouched, for a text of another form.
bool smbiosUuidBytes(std::string_view text, SmbiosVersion version, uint8_t (&uuid)[16]);

// The version that firmware meant where it wrote one wrongly, as dmidecode and the Linux kernel
// correct it: 2.31 (0x021F) and 2.33 (0x0221) are 2.3, and 2.51 (0x0233) is 2.6. Any other is
// itself.
SmbiosVersion correctedSmbiosVersion(SmbiosVersion version);

// Processor Information, type 4.
//
//   offset 0x04  Socket Designation  (string)    length 0x1A (2.0)
//          0x05  Processor Type      (8)         3: central processor
//          0x06  Processor Family    (8)         not read
//          0x07  Manufacturer        (string)    not read
//          0x08  Processor ID        (8 bytes)   not read
//          0x10  Processor Version   (string)
//          0x11  Voltage (8), External Clock (16), Max Speed (16), Current Speed (16)
//          0x18  Status              (8)         bit 6: socket populated; bits 2:0: CPU status
//          0x19  Processor Upgrade   (8)
//          0x1A  L1, L2, L3 cache handles (16 each)           length 0x20 (2.1)
//          0x20  Serial Number, Asset Tag, Part Number        length 0x23 (2.3), not read
//          0x23  Core Count          (8)                      length 0x28 (2.5)
//          0x24  Core Enabled        (8)
//          0x25  Thread Count        (8)
//          0x26  Processor Characteristics (16)
//          0x28  Processor Family 2  (16)                     length 0x2A (2.6)
//          0x2A  Core Count 2        (16)                     length 0x30 (3.0)
//          0x2C  Core Enabled 2      (16)
//          0x2E  Thread Count 2      (16)
//          0x30  Thread Enabled      (16)                     length 0x32 (3.6)
//
// A count byte of 0 means unknown. From 3.0 on, a byte of 0xFF in a structure long enough for
// the 3.0 fields says "see the word": Core Count 2 and the others hold the count, which may be
// 256 or more; a word of 0 is unknown and 0xFFFF is reserved. In a shorter structure 0xFF is
// the count 255. Thread Enabled has no byte form: its word of 0 is unknown, 0xFFFF reserved.
constexpr uint8_t kSmbiosProcessorInformation = 4;
constexpr uint8_t kSmbiosEndOfTable = 127;
constexpr uint8_t kSmbiosCentralProcessor = 3;  // Processor Type

// Status bits 2:0.
enum class SmbiosCpuStatus : uint8_t {
  Unknown = 0,
  Enabled = 1,
  DisabledByUser = 2,  // in the firmware's setup
  DisabledByBios = 3,  // by the firmware, after a fault at start
  Idle = 4,            // waiting to be enabled
  Other = 7,
};

// One Processor Information record, as qcpu reads and keeps it: the socket, what it holds, and
// its counts. The same record is decoded from a table's bytes, kept in a profile, written back
// into a table (smbios_writer.h) and counted.
struct SmbiosProcessor {
  std::string designation;  // Socket Designation, "CPU 1"; empty where the record names none
  uint8_t type = 0;         // Processor Type; 0 where the structure is too short to hold it
  uint8_t status = 0;       // the Status byte; 0 where the structure is too short to hold it
  // The counts, 0 where unknown or not given; the 3.0 words already taken where the bytes say
  // 0xFF.
  uint16_t cores = 0;
  uint16_t coresEnabled = 0;
  uint16_t threads = 0;
  uint16_t threadsEnabled = 0;  // 3.6
  std::string version;          // Processor Version: the processor's name as the firmware says it

  bool populated() const { return (status & 0x40U) != 0; }  // Status bit 6
  SmbiosCpuStatus cpuStatus() const {                       // Status bits 2:0
    return static_cast<SmbiosCpuStatus>(status & 0x07U);
  }
  bool centralProcessor() const { return type == kSmbiosCentralProcessor; }
  // The cores and the logical processors: the enabled ones where the firmware gives them, else
  // all it has; 0 where it gives neither.
  uint16_t coresInUse() const { return coresEnabled != 0 ? coresEnabled : cores; }
  uint16_t threadsInUse() const { return threadsEnabled != 0 ? threadsEnabled : threads; }
};

inline bool operator==(const SmbiosProcessor& a, const SmbiosProcessor& b) {
  return a.designation == b.designation && a.type == b.type && a.status == b.status &&
         a.cores == b.cores && a.coresEnabled == b.coresEnabled && a.threads == b.threads &&
         a.threadsEnabled == b.threadsEnabled && a.version == b.version;
}

// The record of a type 4 structure; a string field that names no string of the set is none.
SmbiosProcessor decodeSmbiosProcessor(const SmbiosStructure& structure);

// A whole table read: the records found, and how the reading ended.
struct SmbiosTable {
  SmbiosFault fault = SmbiosFault::None;
  size_t faultOffset = 0;    // where the structure at fault starts
  size_t end = 0;            // the bytes read: past the last whole structure
  bool endOfTable = false;   // the end-of-table structure ended the reading; false where the
                             // bytes ran out at a structure's end, or at a fault
  size_t structures = 0;     // whole structures read, the end-of-table one included
  size_t systemRecords = 0;  // type 1 structures: one, in a table as it should be
  SmbiosSystem system;       // the first type 1, when there is one
  std::vector<SmbiosProcessor> processors;  // every type 4, in the table's order
};

// Reads the `size` bytes of a structure table up to its end-of-table structure, or to its
// first fault; the records before a fault are kept. The texts are views into `table`.
SmbiosTable readSmbiosTable(const uint8_t* table, size_t size);

}  // namespace qcpu

#endif  // QCPU_FIRMWARE_SMBIOS_H_
