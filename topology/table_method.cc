// The relationship-table method: the operating system's table of logical-processor
// relationships, counted record by record.
#include <cstdint>

#include "cpuid/bits.h"
#include "cpuid/probes.h"
#include "platform/relationship_record.h"
#include "topology/classification.h"
#include "topology/cpu_topology.h"
#include "topology/table_read.h"

namespace qcpu {

TableCounts walkRelationshipTable(const uint8_t* table, uint32_t length) {
  TableCounts counts = {0, 0, 0, false};
  for (uint32_t i = 0; i < wholeRecords(length); ++i) {
    const uint8_t* record = table + recordOffset(i);
    const uint32_t relationship = readU32(record + kRelationshipOffset);
    if (relationship == kRelationProcessorCore) {
      ++counts.cores;
      counts.logicalCpus += static_cast<uint64_t>(countBits(readU32(record + kMaskOffset)));
      if (record[kFlagsOffset] == kCoreFlagSmt) {
        counts.smtSeen = true;
      }
    } else if (relationship == kRelationProcessorPackage) {
      ++counts.physicalPackages;
    }
  }
  return counts;
}

bool isUsableTable(const TableCounts& counts) {
  const auto fits = [](uint64_t count) { return count > 0 && count <= INT32_MAX; };
  return fits(counts.cores) && fits(counts.physicalPackages) && fits(counts.logicalCpus);
}

bool CpuTopology::detectFromOs(Platform& platform) {
  const TableRead table = readRelationshipTable(platform, platform.keptTableService);
  if (table.outcome != TableOutcome::Read) {
    return false;  // the buffer, if any, is released
  }
  const TableCounts counts =
      walkRelationshipTable(static_cast<const uint8_t*>(table.buffer), table.length);
  platform.release(table.buffer);
  // A table without a package, a core or a processor in its cores describes no machine, and
  // one with more than the summary can hold none that qcpu could see; the next method is asked
  // instead of reporting zeros or a count cut short.
  if (!isUsableTable(counts)) {
    return false;
  }
  const uint32_t coresPerPackage = maxCoresPerPackage(platform);  // never 0
  const uint32_t threadsPerCore =
      threadsPerCoreQuotient(maxLogicalPerPackage(platform), coresPerPackage);
  logicalCpus = static_cast<int32_t>(counts.logicalCpus);  // each fits: a usable table
  cores = static_cast<int32_t>(counts.cores);
  physicalPackages = static_cast<int32_t>(counts.physicalPackages);
  configuration = classifyTable(counts, threadsPerCore);
  return true;
}

}  // namespace qcpu
