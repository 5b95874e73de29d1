// What comes before the firmware's SMBIOS structure table: the version and the table's length,
// as each operating system hands them over.
//
// Windows, GetSystemFirmwareTable('RSMB', 0): the table behind an 8-byte header (RawSMBIOSData)
//
//   offset 0x00  Used20CallingMethod  (8)
//          0x01  SMBIOSMajorVersion   (8)
//          0x02  SMBIOSMinorVersion   (8)
//          0x03  DmiRevision          (8)
//          0x04  Length               (32)  bytes of the table that follows
//          0x08  SMBIOSTableData[Length]
//
// Linux, /sys/firmware/dmi/tables/smbios_entry_point: the firmware's entry point as the kernel
// found it (the table itself is the file DMI beside it). Three kinds:
//
//   "_SM_" (32-bit, SMBIOS 2.1 and later)      "_SM3_" (64-bit, SMBIOS 3.0 and later)
//   0x00  anchor "_SM_"             (4)         0x00  anchor "_SM3_"              (5)
//   0x04  checksum                  (8)         0x05  checksum                    (8)
//   0x05  entry point length        (8)  0x1F   0x06  entry point length          (8)  0x18
//   0x06  major version             (8)         0x07  major version               (8)
//   0x07  minor version             (8)         0x08  minor version               (8)
//   0x08  largest structure         (16)        0x09  document revision           (8)
//   0x0A  entry point revision      (8)         0x0A  entry point revision        (8)
//   0x0B  formatted area            (5 bytes)   0x0B  reserved                    (8)
//   0x10  intermediate anchor "_DMI_" (5)       0x0C  table's largest size        (32)
//   0x15  intermediate checksum     (8)         0x10  table address               (64)
//   0x16  table length              (16)
//   0x18  table address             (32)
//   0x1C  number of structures      (16)
//   0x1E  BCD revision              (8)
//
// and the legacy DMI entry point, the intermediate anchor alone, of a BIOS that has no "_SM_"
// (before about 2004); the kernel hands over its 15 bytes:
//
//   0x00  anchor "_DMI_"  (5)   0x06  table length (16)   0x0C  number of structures (16)
//   0x05  checksum        (8)   0x08  table address (32)  0x0E  BCD revision: 0x23 is 2.3
//
// Each checksum makes its bytes sum to 0 (mod 256): "_SM_"'s over the entry point's length,
// the intermediate one over the 15 bytes from 0x10, "_SM3_"'s over its length, the legacy
// one's over its 15 bytes. The kernel
// accepts an entry point length of 30 to 32 bytes for "_SM_" (firmware of the 2.1 era wrote
// 0x1E) and 24 to 32 for "_SM3_"; so does this reading. A "_SM3_" table's size is its largest:
// the table may end sooner, at its end-of-table structure.
//
// Some firmware writes its version wrongly (2.31 or 2.33 for 2.3, 2.51 for 2.6); each reading
// below gives the version as written and the version meant (correctedSmbiosVersion), which is
// the one that tells how the UUID is stored.
#ifndef QCPU_FIRMWARE_SMBIOS_ENTRY_H_
#define QCPU_FIRMWARE_SMBIOS_ENTRY_H_

#include <cstddef>
#include <cstdint>

#include "firmware/smbios.h"

namespace qcpu {

constexpr size_t kRawSmbiosHeaderSize = 8;

// Windows' header and where its table lies in the bytes it came with.
struct RawSmbiosData {
  SmbiosFault fault = SmbiosFault::None;  // Truncated or TablePastData; the rest then is 0
  uint8_t used20CallingMethod = 0;
  SmbiosVersion written;  // SMBIOSMajorVersion, SMBIOSMinorVersion
  SmbiosVersion version;  // the version meant
  uint8_t dmiRevision = 0;
  uint32_t length = 0;  // Length: the table is the `length` bytes from offset 8
};

// Reads GetSystemFirmwareTable('RSMB')'s `size` bytes. Bytes after the table are left alone.
RawSmbiosData decodeRawSmbiosData(const uint8_t* bytes, size_t size);

// What a Linux entry point says of its table.
struct SmbiosEntryPoint {
  SmbiosFault fault = SmbiosFault::None;  // Truncated, UnknownAnchor, BadEntryLength,
                                          // BadChecksum; the rest then is 0
  bool is64Bit = false;                   // "_SM3_"
  bool legacy = false;                    // "_DMI_" alone
  SmbiosVersion written;                  // the major and minor version, or the BCD revision
  SmbiosVersion version;                  // the version meant
  uint32_t tableLength = 0;  // "_SM_" and "_DMI_": the table's length; "_SM3_": its largest size
};

// Reads the `size` bytes of smbios_entry_point.
SmbiosEntryPoint decodeSmbiosEntryPoint(const uint8_t* bytes, size_t size);

}  // namespace qcpu

#endif  // QCPU_FIRMWARE_SMBIOS_ENTRY_H_
