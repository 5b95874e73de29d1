// The platform of the shipped qcpu.exe: kernel32 and the CPUID instruction.
#include <windows.h>

#include <cstdlib>

#include "platform/cpuid_instruction.h"
#include "platform/platform.h"
#include "platform/relationship_record.h"

namespace qcpu {
namespace {

using GetLogicalProcessorInformationFn = BOOL(WINAPI*)(void* buffer, DWORD* returnLength);

class WindowsPlatform final : public Platform {
 public:
  CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override { return executeCpuid(leaf, subleaf); }

  bool queryVersion(uint32_t* major, uint32_t* minor) override {
    // The plain OSVERSIONINFOW (276 bytes), not its extended form, every other member zero:
    // only the major version is read, and every Windows since NT 4 accepts the plain form.
    OSVERSIONINFOW info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    static_assert(sizeof(OSVERSIONINFOW) == 276, "OSVERSIONINFOW is 276 bytes");
    if (GetVersionExW(&info) == 0) {
      return false;
    }
    *major = info.dwMajorVersion;
    *minor = info.dwMinorVersion;
    return true;
  }

  ModuleHandle kernel32Handle() override { return GetModuleHandleW(L"kernel32"); }

  ServiceEntry lookupTableService(ModuleHandle module) override {
    // Looked up, never imported: the program must load on Windows XP before SP3.
    return reinterpret_cast<ServiceEntry>(GetProcAddress(
        static_cast<HMODULE>(const_cast<void*>(module)), "GetLogicalProcessorInformation"));
  }

  bool readTable(ServiceEntry service, void* buffer, uint32_t* length) override {
    const auto call = reinterpret_cast<GetLogicalProcessorInformationFn>(service);
#ifdef _WIN64
    return readWideTable(call, static_cast<uint8_t*>(buffer), length);
#else
    DWORD returnLength = *length;
    const BOOL ok = call(buffer, &returnLength);
    *length = returnLength;
    return ok != 0;
#endif
  }

  uint32_t lastError() override { return GetLastError(); }

  void* reallocate(void* block, size_t size) override { return std::realloc(block, size); }

  void release(void* block) override { std::free(block); }

  bool processAffinity(uint32_t* process, uint32_t* system) override {
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) == 0) {
      return false;
    }
    *process = static_cast<uint32_t>(processMask);
    *system = static_cast<uint32_t>(systemMask);
    return true;
  }

  bool setProcessAffinity(uint32_t mask) override {
    return SetProcessAffinityMask(GetCurrentProcess(), mask) != 0;
  }

  bool setThreadAffinity(uint32_t mask) override {
    return SetThreadAffinityMask(GetCurrentThread(), mask) != 0;
  }

  void yield() override { Sleep(0); }

#ifdef _WIN64
  // A 64-bit process receives 32-byte records. The caller's buffer holds as many 24-byte
  // records as it has room for; the service is asked for as many 32-byte ones, and each record
  // it gives is narrowed into the caller's buffer, those of processors above 31 left out.
  // Lengths are given and returned in 24-byte records, so that the twin sees the table that
  // the 32-bit program sees (a required length may count records that are then left out).
  static bool readWideTable(GetLogicalProcessorInformationFn call, uint8_t* buffer,
                            uint32_t* length) {
    const uint32_t room = *length / kRecordSize;
    if (room > UINT32_MAX / kWideRecordSize) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    DWORD wideLength = room * kWideRecordSize;
    uint8_t* wide = nullptr;
    if (room > 0) {
      wide = static_cast<uint8_t*>(std::malloc(wideLength));
      if (wide == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
      }
    }
    const BOOL ok = call(wide, &wideLength);
    const DWORD error = GetLastError();
    // Whole records written, or (on failure) records needed, rounded up.
    uint32_t records = wideLength / kWideRecordSize;
    if (ok != 0) {
      const uint32_t given = records < room ? records : room;
      records = 0;
      for (size_t i = 0; i < given; ++i) {
        if (narrowRecord(wide + i * kWideRecordSize, buffer + recordOffset(records))) {
          ++records;
        }
      }
    } else if (wideLength % kWideRecordSize != 0) {
      ++records;
    }
    std::free(wide);
    *length = records * kRecordSize;
    SetLastError(error);
    return ok != 0;
  }
#endif

  uint32_t processorCount() override {
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
#ifdef _WIN64
    // The twin counts as the 32-bit program sees: processors 0 to 31.
    return visibleProcessorCount(info.dwNumberOfProcessors);
#else
    return info.dwNumberOfProcessors;
#endif
  }
};

WindowsPlatform thePlatform;

}  // namespace

Platform& nativePlatform() { return thePlatform; }

}  // namespace qcpu
