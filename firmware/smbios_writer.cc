/*
 * Builds SMBIOS tables and their wrappers as byte vectors. SmbiosWriter appends to one buffer:
 * start lays down a zeroed structure, the field calls fill it in place while gathering strings,
 * and end appends those strings, so each structure needs its end before the next start. The table
 * functions drive the writer in that order, while the entry point functions fill a fixed layout
 * and set checksums last, once every byte they cover is final.
 */
#include "firmware/smbios_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "cpuid/little_endian.h"

namespace qcpu {

void setSmbiosChecksum(std::vector<uint8_t>& bytes, size_t at, size_t from, size_t count) {
  // The old checksum must not count in the new sum. The byte at `at` has to lie inside the summed
  // range, or the range will not come to 0.
  bytes[at] = 0;
  uint8_t sum = 0;
  for (size_t i = from; i < from + count; ++i) {
    sum = static_cast<uint8_t>(sum + bytes[i]);
  }
  // A sum of 0x30 gives 0xD0; a sum of 0 gives 0x100, which the cast turns into 0.
  bytes[at] = static_cast<uint8_t>(0x100 - sum);
}

void SmbiosWriter::start(uint8_t type, uint8_t length) { start(type, length, handle_); }

void SmbiosWriter::start(uint8_t type, uint8_t length, uint16_t handle) {
  at_ = bytes_.size();
  length_ = length;
  strings_.clear();
  // The four header bytes are written below whatever the length says, so a shorter length still
  // gets room for them, while its length byte keeps the value given.
  bytes_.resize(at_ + (length < 4 ? 4 : length), 0);
  bytes_[at_] = type;
  bytes_[at_ + 1] = length;
  writeLittle(&bytes_[at_ + 2], handle, 2);
  // Numbering goes on from a handle given explicitly, and wraps to 0 after 0xFFFF.
  handle_ = static_cast<uint16_t>(handle + 1);
}

void SmbiosWriter::byte(size_t offset, uint8_t value) {
  if (offset < length_) {
    bytes_[at_ + offset] = value;
  }
}

void SmbiosWriter::word(size_t offset, uint16_t value) {
  // Both bytes must fit: in a structure of 0x2B bytes a word at 0x2A is dropped whole, not cut in
  // half.
  if (offset + 2 <= length_) {
    writeLittle(&bytes_[at_ + offset], value, 2);
  }
}

void SmbiosWriter::text(size_t offset, const std::string& text) {
  // A field past the length adds no string either, so the numbers of later strings do not shift.
  if (!text.empty() && offset < length_) {
    strings_.push_back(text);
    // Strings count from 1, so the size after the push is this string's number; 0 stays free to
    // mean no string.
    byte(offset, static_cast<uint8_t>(strings_.size()));
  }
}

void SmbiosWriter::string(const std::string& text) { strings_.push_back(text); }

void SmbiosWriter::end() {
  for (const std::string& s : strings_) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
  }
  // With strings, the last one's NUL and the one below close the set; an empty set has no such NUL
  // and needs this extra one.
  if (strings_.empty()) {
    bytes_.push_back(0);
  }
  bytes_.push_back(0);
  strings_.clear();
}

void SmbiosWriter::raw(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void writeSmbiosSystem(SmbiosWriter& out, const std::string& maker, const std::string& product,
                       const std::string& uuid, SmbiosVersion version) {
  out.start(kSmbiosSystemInformation, 0x1B);
  out.text(0x04, maker);
  out.text(0x05, product);
  uint8_t bytes[16] = {};
  smbiosUuidBytes(uuid, version, bytes);
  for (size_t i = 0; i < 16; ++i) {
    out.byte(0x08 + i, bytes[i]);
  }
  out.end();
}

void writeSmbiosProcessor(SmbiosWriter& out, const SmbiosProcessor& processor, uint8_t length) {
  out.start(kSmbiosProcessorInformation, length);
  out.text(0x04, processor.designation);
  out.byte(0x05, processor.type);
  out.text(0x10, processor.version);
  out.byte(0x18, processor.status);
  // A byte of 0xFF sends a reader to the word, where the structure holds the words.
  const auto count = [&out](size_t byteAt, size_t wordAt, uint16_t value) {
    // 8 cores store 8 in both places; 300 store 0xFF in the byte and 300 in the word. A structure
    // too short for the word keeps only the 0xFF.
    out.byte(byteAt, static_cast<uint8_t>(std::min<uint16_t>(value, 0xFF)));
    out.word(wordAt, value);
  };
  count(0x23, 0x2A, processor.cores);
  count(0x24, 0x2C, processor.coresEnabled);
  count(0x25, 0x2E, processor.threads);
  out.word(0x30, processor.threadsEnabled);
  out.end();
}

void writeSmbiosEnd(SmbiosWriter& out) {
  out.start(kSmbiosEndOfTable, 4);
  out.end();
}

std::vector<uint8_t> writeSmbiosTable(const std::string& maker, const std::string& product,
                                      const std::string& uuid, SmbiosVersion version,
                                      const std::vector<SmbiosProcessor>& processors,
                                      uint8_t processorLength) {
  SmbiosWriter out;
  writeSmbiosSystem(out, maker, product, uuid, version);
  for (const SmbiosProcessor& processor : processors) {
    writeSmbiosProcessor(out, processor, processorLength);
  }
  writeSmbiosEnd(out);
  return out.take();
}

std::vector<uint8_t> writeRawSmbiosData(SmbiosVersion version, const std::vector<uint8_t>& table) {
  std::vector<uint8_t> raw(8 + table.size(), 0);
  raw[1] = version.major;
  raw[2] = version.minor;
  // The length counts the table without the header: a table of 100 bytes makes 108 bytes in all,
  // with 100 stored here.
  writeLittle(&raw[4], table.size(), 4);
  std::copy(table.begin(), table.end(), raw.begin() + 8);
  return raw;
}

std::vector<uint8_t> writeSmbiosEntryPoint64(SmbiosVersion version, uint32_t tableSize) {
  std::vector<uint8_t> entry = {'_',  'S',           'M',           '3', '_', 0,
                                0x18, version.major, version.minor, 0,   1};
  // Zeros fill the rest, the table address among them.
  entry.resize(0x18, 0);
  writeLittle(&entry[0x0C], tableSize, 4);
  setSmbiosChecksum(entry, 0x05, 0, entry.size());
  return entry;
}

std::vector<uint8_t> writeSmbiosEntryPoint32(SmbiosVersion version, uint16_t tableLength) {
  std::vector<uint8_t> entry = {'_', 'S', 'M', '_', 0, 0x1F, version.major, version.minor};
  entry.resize(0x1F, 0);
  const uint8_t intermediate[] = {'_', 'D', 'M', 'I', '_'};
  std::copy(std::begin(intermediate), std::end(intermediate), entry.begin() + 0x10);
  writeLittle(&entry[0x16], tableLength, 2);
  // Major in the high four bits, minor in the low: 2.7 becomes 0x27. A minor above 15 loses its
  // upper bits, so 2.31 becomes 0x2F here, though byte 0x07 keeps 31.
  entry[0x1E] = static_cast<uint8_t>(version.major << 4 | (version.minor & 0x0F));
  // The intermediate checksum goes first because its byte lies within the range of the outer one;
  // setting it afterwards would upset the outer sum.
  setSmbiosChecksum(entry, 0x15, 0x10, 15);
  setSmbiosChecksum(entry, 0x04, 0, entry.size());
  return entry;
}

std::vector<uint8_t> writeLegacyDmiEntryPoint(SmbiosVersion version, uint16_t tableLength) {
  std::vector<uint8_t> entry = {'_', 'D', 'M', 'I', '_'};
  entry.resize(0x0F, 0);
  writeLittle(&entry[0x06], tableLength, 2);
  entry[0x0E] = static_cast<uint8_t>(version.major << 4 | (version.minor & 0x0F));
  setSmbiosChecksum(entry, 0x05, 0, entry.size());
  return entry;
}

}  // namespace qcpu
