// The platform of the shipped qcpu.exe: kernel32 and the CPUID instruction.
#include <windows.h>

#include <cpuid.h>
#include <cstdlib>

#include "platform/platform.h"

namespace qcpu {
namespace {

using GetLogicalProcessorInformationFn = BOOL(WINAPI*)(void* buffer, DWORD* returnLength);

class WindowsPlatform final : public Platform {
 public:
  CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override {
    CpuidRegs r{};
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
  }

  bool queryVersion(uint32_t* major, uint32_t* minor) override {
    // The plain OSVERSIONINFOW (276 bytes), not its extended form; every other member zero.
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
    DWORD returnLength = *length;
    const BOOL ok = call(buffer, &returnLength);
    *length = returnLength;
    return ok != 0;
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

  uint32_t processorCount() override {
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    return info.dwNumberOfProcessors;
  }
};

WindowsPlatform thePlatform;

}  // namespace

Platform& nativePlatform() { return thePlatform; }

}  // namespace qcpu
