// The firmware's SMBIOS tables written from their records, as smbios.h and smbios_entry.h read
// them: the simulated machine answers with them, and the tests build tables of any shape.
#ifndef QCPU_FIRMWARE_SMBIOS_WRITER_H_
#define QCPU_FIRMWARE_SMBIOS_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/smbios.h"

namespace qcpu {

// Structures written one after the other.
class SmbiosWriter {
 public:
  // A structure whose formatted area is `length` bytes (its 4-byte header included), zeros but
  // its header; its strings come after it. Handles count up from 0 unless one is given.
  void start(uint8_t type, uint8_t length);
  void start(uint8_t type, uint8_t length, uint16_t handle);
  // A field of the structure begun last; an offset past its length is not written.
  void byte(size_t offset, uint8_t value);
  void word(size_t offset, uint16_t value);
  // The field names `text` as the next string of the set; an empty text names none (0).
  void text(size_t offset, const std::string& text);
  // A string of the set that no field names.
  void string(const std::string& text);
  // The string set: each string and its NUL, then one more NUL (two for a set without any).
  void end();
  // Bytes as they are, for a table that breaks the rules.
  void raw(const std::vector<uint8_t>& bytes);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<std::string> strings_;
  size_t at_ = 0;
  size_t length_ = 0;
  uint16_t handle_ = 0;
};

// System Information (type 1) of the 2.4 length: the maker, the product, and the UUID's text
// stored as `version` stores it (smbiosUuidBytes); an empty or malformed text stores zeros, the
// UUID that is not present.
void writeSmbiosSystem(SmbiosWriter& out, const std::string& maker, const std::string& product,
                       const std::string& uuid, SmbiosVersion version);

// Processor Information (type 4) of `length` bytes: 0x32 (3.6) holds every field; a shorter
// length drops the fields past it, as older firmware's records have none. A count above 254
// goes into its 3.0 word, its byte saying 0xFF.
void writeSmbiosProcessor(SmbiosWriter& out, const SmbiosProcessor& processor,
                          uint8_t length = 0x32);

// The end-of-table structure (type 127).
void writeSmbiosEnd(SmbiosWriter& out);

// A whole table: the System Information, a Processor Information of `processorLength` bytes a
// record, the end.
std::vector<uint8_t> writeSmbiosTable(const std::string& maker, const std::string& product,
                                      const std::string& uuid, SmbiosVersion version,
                                      const std::vector<SmbiosProcessor>& processors,
                                      uint8_t processorLength = 0x32);

// Sets the checksum byte at `at` so that the `count` bytes from `from` sum to 0 (mod 256), as
// each entry point's checksums do.
void setSmbiosChecksum(std::vector<uint8_t>& bytes, size_t at, size_t from, size_t count);

// The wrappers, each with its checksums made to hold.
// Windows' RawSMBIOSData: the 8-byte header, then the table.
std::vector<uint8_t> writeRawSmbiosData(SmbiosVersion version, const std::vector<uint8_t>& table);
// Linux's 64-bit entry point ("_SM3_", 24 bytes) whose largest size is `tableSize`.
std::vector<uint8_t> writeSmbiosEntryPoint64(SmbiosVersion version, uint32_t tableSize);
// The 32-bit entry point ("_SM_" with "_DMI_", 31 bytes) of a table of `tableLength` bytes.
std::vector<uint8_t> writeSmbiosEntryPoint32(SmbiosVersion version, uint16_t tableLength);
// The legacy DMI entry point ("_DMI_" alone, 15 bytes): the version as its BCD revision.
std::vector<uint8_t> writeLegacyDmiEntryPoint(SmbiosVersion version, uint16_t tableLength);

}  // namespace qcpu

#endif  // QCPU_FIRMWARE_SMBIOS_WRITER_H_
