// The one seam between the detection logic and the machine: every operating-system service
// and processor instruction that the detection methods use, named after what it does.
// Implementations: platform_windows.cc (kernel32 and the CPUID instruction),
// platform_linux.cc (sysfs, sched_*affinity, <cpuid.h>) and simulated_machine.h (tests and
// qcpu-replay).
#ifndef QCPU_PLATFORM_PLATFORM_H_
#define QCPU_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>

#include "cpuid/cpuid_source.h"

namespace qcpu {

// Opaque handle of a loaded module (an HMODULE on Windows); null when there is none.
using ModuleHandle = const void*;
// Opaque entry point of a looked-up service (a FARPROC on Windows); null when not found.
using ServiceEntry = void (*)();

// Error code of a relationship-table call whose buffer was too small (ERROR_INSUFFICIENT_BUFFER).
constexpr uint32_t kErrorInsufficientBuffer = 122;
// Error code of a relationship-table call that failed for another reason (ERROR_GEN_FAILURE),
// the code that the Linux platform and a simulated machine leave.
constexpr uint32_t kErrorGenFailure = 31;
// Error code a simulated machine leaves for a buffer that does not hold the length claimed
// (ERROR_NOACCESS).
constexpr uint32_t kErrorNoAccess = 998;

// Windows 7's version, 6.1: what a platform that is not Windows answers to the version query,
// since it serves the relationship table as Windows does from version 6 on.
constexpr uint32_t kWindows7Major = 6;
constexpr uint32_t kWindows7Minor = 1;

// The most logical processors that a 32-bit affinity mask names, and so that qcpu sees.
constexpr uint32_t kMaxProcessors = 32;

// A processor count as a program that sees kMaxProcessors at most takes it: the count of a
// larger machine is cut to kMaxProcessors.
constexpr uint32_t visibleProcessorCount(uint64_t count) {
  return count < kMaxProcessors ? static_cast<uint32_t>(count) : kMaxProcessors;
}

// The module handle that a platform without kernel32 answers for it: an address, so not null,
// of nothing in particular.
inline constexpr char kKernel32Marker = 0;

class Platform : public CpuidSource {
 public:
  // Version query: true with the major and minor version on success, false on failure.
  virtual bool queryVersion(uint32_t* major, uint32_t* minor) = 0;
  // Handle of the module "kernel32", or null.
  virtual ModuleHandle kernel32Handle() = 0;
  // Looks up "GetLogicalProcessorInformation" in the module; null when it is not found.
  virtual ServiceEntry lookupTableService(ModuleHandle module) = 0;
  // Calls the relationship-table service through the entry point. *length holds the buffer's
  // size on entry. True on success with *length the bytes written; false on failure, and then
  // when the buffer was too small lastError() is 122 and *length the size required.
  virtual bool readTable(ServiceEntry service, void* buffer, uint32_t* length) = 0;
  // The calling thread's last error code.
  virtual uint32_t lastError() = 0;
  // Reallocates a heap block (null allocates afresh); null on failure, the old block kept.
  virtual void* reallocate(void* block, size_t size) = 0;
  // Releases a heap block; null does nothing.
  virtual void release(void* block) = 0;
  // Reads the process and system affinity masks; false on failure.
  virtual bool processAffinity(uint32_t* process, uint32_t* system) = 0;
  // Sets the process affinity mask; false when refused.
  virtual bool setProcessAffinity(uint32_t mask) = 0;
  // Pins the calling thread to a mask; false when refused (a processor outside the process
  // mask, or an empty mask). The thread moves at its next yield.
  virtual bool setThreadAffinity(uint32_t mask) = 0;
  // Gives up the rest of the time slice (Sleep(0)); the thread is dispatched again on a
  // processor of its affinity mask.
  virtual void yield() = 0;
  // The operating system's plain count of logical processors (on Windows the count that
  // GetNativeSystemInfo gives; elsewhere at most kMaxProcessors, as a 32-bit program sees it).
  virtual uint32_t processorCount() = 0;

  // The kept entry point of the relationship-table service: empty at first, filled by the
  // method chain, never cleared. It lives as long as the platform object.
  ServiceEntry keptTableService = nullptr;

 protected:
  ~Platform() = default;  // never destroyed through this interface
};

// The platform of the machine this program runs on; lives for the whole process.
Platform& nativePlatform();

}  // namespace qcpu

#endif  // QCPU_PLATFORM_PLATFORM_H_
