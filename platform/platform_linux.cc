// The platform of the native Linux qcpu: the relationship table built from sysfs, affinity
// through sched_getaffinity/sched_setaffinity, sched_yield, and the CPUID instruction.
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cpuid_instruction.h"
#include "platform/linux_topology.h"
#include "platform/platform.h"
#include "platform/sysfs_files.h"

namespace qcpu {
namespace {

void tableServiceMarker() {}

uint32_t threadMask() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    return 0;
  }
  uint32_t mask = 0;
  for (uint32_t cpu = 0; cpu < kMaxProcessors; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      mask |= 1U << cpu;
    }
  }
  return mask;
}

bool setMask(uint32_t mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (uint32_t cpu = 0; cpu < kMaxProcessors; ++cpu) {
    if ((mask & (1U << cpu)) != 0) {
      CPU_SET(cpu, &set);
    }
  }
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

class LinuxPlatform final : public Platform {
 public:
  CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override { return executeCpuid(leaf, subleaf); }

  // The relationship table is available, as on Windows Vista and later.
  bool queryVersion(uint32_t* major, uint32_t* minor) override {
    *major = kWindows7Major;
    *minor = kWindows7Minor;
    return true;
  }

  ModuleHandle kernel32Handle() override { return &kKernel32Marker; }

  ServiceEntry lookupTableService(ModuleHandle module) override {
    return module == nullptr ? nullptr : &tableServiceMarker;
  }

  bool readTable(ServiceEntry /*service*/, void* buffer, uint32_t* length) override {
    uint8_t table[kMaxSysfsTableBytes];
    uint32_t size = 0;
    if (!buildSysfsTable(kSysfsCpuRoot, table, &size)) {
      lastError_ = kErrorGenFailure;
      return false;
    }
    if (buffer == nullptr || *length < size) {
      *length = size;
      lastError_ = kErrorInsufficientBuffer;
      return false;
    }
    std::memcpy(buffer, table, size);
    *length = size;
    return true;
  }

  uint32_t lastError() override { return lastError_; }

  void* reallocate(void* block, size_t size) override { return std::realloc(block, size); }

  void release(void* block) override { std::free(block); }

  // Linux keeps affinity per thread; the one thread's mask at the first query stands for the
  // process mask, and the system mask is the online processors 0 to 31.
  bool processAffinity(uint32_t* process, uint32_t* system) override {
    if (!processKnown_) {
      processMask_ = threadMask();
      processKnown_ = true;
    }
    uint32_t online = 0;
    if (!readOnlineMask(kSysfsCpuRoot, &online)) {
      return false;
    }
    *process = processMask_;
    *system = online;
    return processMask_ != 0;
  }

  bool setProcessAffinity(uint32_t mask) override {
    uint32_t online = 0;
    if (mask == 0 || !readOnlineMask(kSysfsCpuRoot, &online) || (mask & ~online) != 0 ||
        !setMask(mask)) {
      return false;
    }
    processMask_ = mask;
    processKnown_ = true;
    return true;
  }

  bool setThreadAffinity(uint32_t mask) override {
    if (!processKnown_) {
      processMask_ = threadMask();
      processKnown_ = true;
    }
    if (mask == 0 || (mask & ~processMask_) != 0) {
      return false;
    }
    return setMask(mask);
  }

  void yield() override { sched_yield(); }

  // The configured processors, as many as a 32-bit mask names at most: the last resort
  // counts the processors that the other methods could have seen.
  uint32_t processorCount() override {
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    return configured > 0 ? visibleProcessorCount(static_cast<uint64_t>(configured)) : 1;
  }

 private:
  uint32_t lastError_ = 0;
  uint32_t processMask_ = 0;
  bool processKnown_ = false;
};

LinuxPlatform thePlatform;

}  // namespace

Platform& nativePlatform() { return thePlatform; }

}  // namespace qcpu
