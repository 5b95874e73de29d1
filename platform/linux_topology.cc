/*
 * Builds a table of package and core records from sysfs text. The online mask is read first, then
 * each online processor's package and siblings; records are written only once all of that has been
 * read. Processor masks carry the grouping throughout.
 */
#include "platform/linux_topology.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/cpu_list.h"
#include "platform/platform.h"
#include "platform/relationship_record.h"
#include "platform/sysfs_files.h"

namespace qcpu {

bool parseCpuList(const char* text, uint32_t* mask) {
  // Gathered apart from *mask, since a list can prove bad after some ranges were handed on.
  // "0-3,8,10-11" gives 0xD0F.
  uint32_t result = 0;
  if (!readCpuList(text, std::strlen(text), [&result](const CpuRange& range) {
        // The bound of 32 keeps the shift defined and ends the loop even for a range up to
        // 0xFFFFFFFF.
        for (uint32_t cpu = range.first; cpu <= range.last && cpu < kMaxProcessors; ++cpu) {
          result |= 1U << cpu;
        }
      })) {
    return false;
  }
  *mask = result;
  return true;
}

bool readOnlineMask(const char* root, uint32_t* mask) {
  char line[kSysfsLineBytes];
  return readOnlineLine(root, line, sizeof line) && parseCpuList(line, mask);
}

bool buildSysfsTable(const char* root, uint8_t* table, uint32_t* size) {
  uint32_t online = 0;
  if (!readOnlineMask(root, &online)) {
    return false;
  }
  long packageOf[kMaxProcessors];
  uint32_t coreOf[kMaxProcessors];
  for (uint32_t cpu = 0; cpu < kMaxProcessors; ++cpu) {
    if ((online & (1U << cpu)) == 0) {
      continue;
    }
    char line[kSysfsLineBytes];
    if (!readTopologyLine(root, cpu, "physical_package_id", line, sizeof line)) {
      return false;
    }
    packageOf[cpu] = std::strtol(line, nullptr, 10);
    uint32_t siblings = 0;  // the processors that share this one's core
    if (!readSiblingsLine(root, cpu, line, sizeof line) || !parseCpuList(line, &siblings)) {
      return false;
    }
    // Offline siblings are dropped and the processor itself is always included: siblings 0 and 4
    // with 4 offline leave 0x01, a core without the SMT flag.
    coreOf[cpu] = (siblings & online) | (1U << cpu);
  }

  uint32_t count = 0;
  uint32_t packagesDone = 0;
  for (uint32_t cpu = 0; cpu < kMaxProcessors; ++cpu) {
    if ((online & (1U << cpu)) == 0 || (packagesDone & (1U << cpu)) != 0) {
      continue;
    }
    uint32_t members = 0;
    // Starting at cpu is enough, as a lower member of this package would already have marked it
    // done.
    for (uint32_t other = cpu; other < kMaxProcessors; ++other) {
      if ((online & (1U << other)) != 0 && packageOf[other] == packageOf[cpu]) {
        members |= 1U << other;
      }
    }
    packagesDone |= members;
    writeRecord(table + recordOffset(count), {members, kRelationProcessorPackage, 0});
    ++count;
  }
  uint32_t coresDone = 0;
  for (uint32_t cpu = 0; cpu < kMaxProcessors; ++cpu) {
    if ((online & (1U << cpu)) == 0 || (coresDone & (1U << cpu)) != 0) {
      continue;
    }
    const uint32_t members = coreOf[cpu];
    coresDone |= members;
    // Clearing the lowest set bit leaves a remainder only for two or more processors: 0x11 leaves
    // 0x10, 0x10 leaves 0.
    const bool shared = (members & (members - 1)) != 0;
    const uint8_t flags = shared ? kCoreFlagSmt : 0;
    writeRecord(table + recordOffset(count), {members, kRelationProcessorCore, flags});
    ++count;
  }
  *size = kRecordSize * count;
  return true;
}

}  // namespace qcpu
