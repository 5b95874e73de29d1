// Fuzzes the relationship-table walk with any bytes and length, and the relationship-table
// method on a machine whose service hands out exactly those bytes.
#include <cstddef>
#include <cstdint>

#include "platform/relationship_record.h"
#include "simulated/simulated_machine.h"
#include "tests/testing.h"
#include "topology/cpu_topology.h"

namespace {

// A few dozen records say all there is to say; the machine stays small.
constexpr size_t kMaxBytes = size_t{64} * qcpu::kRecordSize;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qcpu;
  if (size > kMaxBytes) {
    return -1;
  }
  const auto length = static_cast<uint32_t>(size);
  // The input buffer is exactly `size` bytes, so a read past the last whole record is caught.
  const TableCounts counts = walkRelationshipTable(data, length);
  const uint64_t wholeRecords = length / kRecordSize;
  check(counts.cores + counts.physicalPackages <= wholeRecords);
  check(counts.logicalCpus <= 32 * counts.cores);

  // The same table from the service of a machine with one Intel processor, 2 logical per core.
  SimulatedMachine machine;
  for (size_t offset = 0; offset + kRecordSize <= size; offset += kRecordSize) {
    machine.addRecord(readRecord(data + offset));
  }
  machine.setTrailingBytes(length % kRecordSize);
  addIntelProcessor(machine, kEveryProcessor, 4, 2);
  machine.keptTableService = machine.lookupTableService(machine.kernel32Handle());

  CpuTopology topology = untouchedTopology();
  if (topology.detectFromOs(machine)) {
    check(static_cast<uint64_t>(topology.logicalCpus) == counts.logicalCpus &&
          static_cast<uint64_t>(topology.cores) == counts.cores &&
          static_cast<uint64_t>(topology.physicalPackages) == counts.physicalPackages);
    check(topology.configuration >= SingleCoreSmtEnabled &&
          topology.configuration <= MultiCoreSmtDisabled);
  } else {
    check(isUntouched(topology));
  }
  check(machine.liveBlocks() == 0 && machine.misuses().empty());
  return 0;
}
