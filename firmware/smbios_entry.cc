/*
 * Checks the bytes around an SMBIOS table and takes from them its version and size; the table's
 * own structures are not read here. Both decoders test the size before they touch a field and fill
 * the result only after the last check, so a fault comes back with its other fields at their
 * defaults. The entry point decoder picks a layout by its anchor, then tests lengths and checksums
 * before it reads the version.
 */
#include "firmware/smbios_entry.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cpuid/little_endian.h"

namespace qcpu {
namespace {

uint32_t little(const uint8_t* at, uint32_t bytes) {
  return static_cast<uint32_t>(readLittle(at, bytes));
}

bool sumsToZero(const uint8_t* at, size_t bytes) {
  uint8_t sum = 0;
  for (size_t i = 0; i < bytes; ++i) {
    // The cast keeps the sum modulo 256: 0xF0 + 0x10 wraps to 0.
    sum = static_cast<uint8_t>(sum + at[i]);
  }
  return sum == 0;
}

SmbiosEntryPoint fault(SmbiosFault why) {
  SmbiosEntryPoint entry;
  entry.fault = why;
  return entry;
}

}  // namespace

RawSmbiosData decodeRawSmbiosData(const uint8_t* bytes, size_t size) {
  RawSmbiosData data;
  if (size < kRawSmbiosHeaderSize) {
    data.fault = SmbiosFault::Truncated;
    return data;
  }
  const uint32_t length = little(bytes + 4, 4);  // Length
  // The size check above keeps this subtraction from wrapping, and 8 + length, which could
  // overflow a 32-bit size_t, is never formed. With 108 bytes a length of 100 passes and 101 is a
  // fault.
  if (length > size - kRawSmbiosHeaderSize) {
    data.fault = SmbiosFault::TablePastData;
    return data;
  }
  data.used20CallingMethod = bytes[0];
  data.written.major = bytes[1];
  data.written.minor = bytes[2];
  data.version = correctedSmbiosVersion(data.written);
  data.dmiRevision = bytes[3];
  data.length = length;
  return data;
}

SmbiosEntryPoint decodeSmbiosEntryPoint(const uint8_t* bytes, size_t size) {
  SmbiosEntryPoint entry;
  if (size >= 5 && std::memcmp(bytes, "_SM3_", 5) == 0) {
    if (size < 0x18) {
      return fault(SmbiosFault::Truncated);
    }
    const uint8_t length = bytes[0x06];
    if (length < 0x18 || length > 0x20) {
      return fault(SmbiosFault::BadEntryLength);
    }
    // The length byte may claim up to 0x20 bytes, more than the minimum tested above, and the
    // checksum reads that many.
    if (size < length) {
      return fault(SmbiosFault::Truncated);
    }
    if (!sumsToZero(bytes, length)) {
      return fault(SmbiosFault::BadChecksum);
    }
    entry.is64Bit = true;
    entry.written.major = bytes[0x07];
    entry.written.minor = bytes[0x08];
    entry.version = correctedSmbiosVersion(entry.written);
    entry.tableLength = little(bytes + 0x0C, 4);  // the table's largest size
    return entry;
  }
  if (size >= 4 && std::memcmp(bytes, "_SM_", 4) == 0) {
    // The intermediate checksum covers 0x10 to 0x1E, whatever the length says.
    if (size < 0x1F) {
      return fault(SmbiosFault::Truncated);
    }
    const uint8_t length = bytes[0x05];
    if (length < 0x1E || length > 0x20) {
      return fault(SmbiosFault::BadEntryLength);
    }
    if (size < length) {
      return fault(SmbiosFault::Truncated);
    }
    if (std::memcmp(bytes + 0x10, "_DMI_", 5) != 0) {
      return fault(SmbiosFault::UnknownAnchor);
    }
    if (!sumsToZero(bytes, length) || !sumsToZero(bytes + 0x10, 15)) {
      return fault(SmbiosFault::BadChecksum);
    }
    entry.written.major = bytes[0x06];
    entry.written.minor = bytes[0x07];
    entry.version = correctedSmbiosVersion(entry.written);
    entry.tableLength = little(bytes + 0x16, 2);  // the table's length
    return entry;
  }
  if (size >= 5 && std::memcmp(bytes, "_DMI_", 5) == 0) {
    if (size < 0x0F) {
      return fault(SmbiosFault::Truncated);
    }
    if (!sumsToZero(bytes, 0x0F)) {
      return fault(SmbiosFault::BadChecksum);
    }
    entry.legacy = true;
    entry.written.major = static_cast<uint8_t>(bytes[0x0E] >> 4);
    entry.written.minor = static_cast<uint8_t>(bytes[0x0E] & 0x0F);
    // The BCD version is kept as written, without the correction the other two kinds get.
    entry.version = entry.written;
    entry.tableLength = little(bytes + 0x06, 2);  // the table's length
    return entry;
  }
  // Four or more bytes without a match are an unknown anchor, even a cut one: "_SM3" alone fails
  // the five-byte test and differs from "_SM_".
  return fault(size < 4 ? SmbiosFault::Truncated : SmbiosFault::UnknownAnchor);
}

}  // namespace qcpu
