// libFuzzer target: any bytes read as the firmware's SMBIOS structure table, as Windows' header
// with its table, and as a Linux entry point. The reading stays within the bytes, ends at the
// end-of-table structure, where the bytes run out or at a fault that starts within them, and
// every text it keeps lies in the table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/smbios.h"
#include "firmware/smbios_entry.h"
#include "tests/testing.h"

namespace {

using namespace qcpu;

void checkWithin(const SmbiosText& text, const uint8_t* table, size_t size) {
  if (text.state != SmbiosTextState::Present) {
    check(text.text.empty());
    return;
  }
  const auto* begin = reinterpret_cast<const uint8_t*>(text.text.data());
  check(begin >= table && begin + text.text.size() <= table + size);
}

void checkTable(const uint8_t* table, size_t size) {
  const SmbiosTable read = readSmbiosTable(table, size);
  check(read.end <= size);
  if (read.fault == SmbiosFault::None) {
    check(read.endOfTable || read.end == size);
  } else {
    check(!read.endOfTable && read.faultOffset == read.end && read.faultOffset < size);
  }
  // A structure takes 6 bytes at least: its header and two NULs.
  check(read.structures * 6 <= read.end);
  check(read.processors.size() + (read.systemRecords > 0 ? 1 : 0) <= read.structures);
  checkWithin(read.system.manufacturer, table, size);
  checkWithin(read.system.productName, table, size);
  for (const SmbiosProcessor& p : read.processors) {
    checkWithin(p.socketDesignation, table, size);
    checkWithin(p.version, table, size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's bytes, so that a read past its end is caught.
  const std::vector<uint8_t> bytes(data, data + size);
  checkTable(bytes.data(), bytes.size());

  const RawSmbiosData raw = decodeRawSmbiosData(bytes.data(), bytes.size());
  if (raw.fault == SmbiosFault::None) {
    check(kRawSmbiosHeaderSize + raw.length <= bytes.size());
    const std::vector<uint8_t> table(bytes.begin() + kRawSmbiosHeaderSize,
                                     bytes.begin() + kRawSmbiosHeaderSize + raw.length);
    checkTable(table.data(), table.size());
  }

  const SmbiosEntryPoint entry = decodeSmbiosEntryPoint(bytes.data(), bytes.size());
  check(entry.fault != SmbiosFault::None || bytes.size() >= (entry.is64Bit ? 0x18U : 0x1FU));
  return 0;
}
