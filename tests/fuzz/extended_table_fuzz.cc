// libFuzzer target: any bytes read as GetLogicalProcessorInformationEx's records, with masks of
// 8 bytes (first byte even) or 4: the reading stays within them, stops at a record that does
// not fit, and what it keeps, written again, reads back the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/extended_record.h"
#include "tests/testing.h"
#include "tests/whole/whole_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qcpu;
  if (size == 0) {
    return 0;
  }
  const uint32_t maskBytes = (data[0] & 1U) == 0 ? 8 : 4;
  // A copy of exactly the table's bytes, so that a read past its end is caught.
  const std::vector<uint8_t> table(data + 1, data + size);
  const ExtendedDecode decode = decodeExtendedTable(table.data(), table.size(), maskBytes);
  // Each record takes 8 bytes at least; a record that does not fit starts within the table.
  check((decode.records.size() + decode.skipped) * kExtendedHeaderSize <= table.size());
  check(decode.complete || decode.stoppedAt < table.size());
  const std::vector<uint8_t> again = encodeExtendedTable(decode.records, maskBytes);
  const ExtendedDecode reread = decodeExtendedTable(again.data(), again.size(), maskBytes);
  check(reread.complete && reread.skipped == 0 && reread.records == decode.records);
  return 0;
}
