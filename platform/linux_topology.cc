#include "platform/linux_topology.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/relationship_record.h"

namespace qcpu {
namespace {

// Reads the first line of a small sysfs file into `out`.
bool readLine(const char* path, char* out, size_t capacity) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    return false;
  }
  const bool ok = std::fgets(out, static_cast<int>(capacity), file) != nullptr;
  std::fclose(file);
  return ok;
}

bool readCpuFile(const char* root, int cpu, const char* name, char* out, size_t capacity) {
  char path[256];
  std::snprintf(path, sizeof path, "%s/cpu%d/topology/%s", root, cpu, name);
  return readLine(path, out, capacity);
}

}  // namespace

bool parseCpuList(const char* text, uint32_t* mask) {
  uint32_t result = 0;
  const char* p = text;
  while (*p != '\0' && *p != '\n') {
    char* end = nullptr;
    const unsigned long first = std::strtoul(p, &end, 10);
    if (end == p) {
      return false;
    }
    unsigned long last = first;
    p = end;
    if (*p == '-') {
      ++p;
      last = std::strtoul(p, &end, 10);
      if (end == p || last < first) {
        return false;
      }
      p = end;
    }
    for (unsigned long cpu = first; cpu <= last && cpu < 32; ++cpu) {
      result |= 1U << cpu;
    }
    if (*p == ',') {
      ++p;
    } else if (*p != '\0' && *p != '\n') {
      return false;
    }
  }
  *mask = result;
  return true;
}

bool readOnlineMask(const char* root, uint32_t* mask) {
  char path[256];
  char line[256];
  std::snprintf(path, sizeof path, "%s/online", root);
  return readLine(path, line, sizeof line) && parseCpuList(line, mask);
}

bool buildSysfsTable(const char* root, uint8_t* table, uint32_t* size) {
  uint32_t online = 0;
  if (!readOnlineMask(root, &online)) {
    return false;
  }
  long packageOf[32];
  uint32_t coreOf[32];
  for (int cpu = 0; cpu < 32; ++cpu) {
    if ((online & (1U << cpu)) == 0) {
      continue;
    }
    char line[256];
    if (!readCpuFile(root, cpu, "physical_package_id", line, sizeof line)) {
      return false;
    }
    packageOf[cpu] = std::strtol(line, nullptr, 10);
    // The processors that share this one's core; older kernels name the file thread_siblings_list.
    uint32_t siblings = 0;
    if (!(readCpuFile(root, cpu, "core_cpus_list", line, sizeof line) ||
          readCpuFile(root, cpu, "thread_siblings_list", line, sizeof line)) ||
        !parseCpuList(line, &siblings)) {
      return false;
    }
    coreOf[cpu] = (siblings & online) | (1U << cpu);
  }

  uint32_t count = 0;
  uint32_t packagesDone = 0;
  for (int cpu = 0; cpu < 32; ++cpu) {
    if ((online & (1U << cpu)) == 0 || (packagesDone & (1U << cpu)) != 0) {
      continue;
    }
    uint32_t members = 0;
    for (int other = cpu; other < 32; ++other) {
      if ((online & (1U << other)) != 0 && packageOf[other] == packageOf[cpu]) {
        members |= 1U << other;
      }
    }
    packagesDone |= members;
    writeRecord(table + recordOffset(count), {members, kRelationProcessorPackage, 0});
    ++count;
  }
  uint32_t coresDone = 0;
  for (int cpu = 0; cpu < 32; ++cpu) {
    if ((online & (1U << cpu)) == 0 || (coresDone & (1U << cpu)) != 0) {
      continue;
    }
    const uint32_t members = coreOf[cpu];
    coresDone |= members;
    const bool shared = (members & (members - 1)) != 0;
    const uint8_t flags = shared ? kCoreFlagSmt : 0;
    writeRecord(table + recordOffset(count), {members, kRelationProcessorCore, flags});
    ++count;
  }
  *size = kRecordSize * count;
  return true;
}

}  // namespace qcpu
