// The whole machine on Windows: GetLogicalProcessorInformationEx, and the calling thread pinned
// by group with SetThreadGroupAffinity and GetThreadGroupAffinity, all three looked up at run
// time (Windows 7 and later), so that the program still loads on Windows XP; where they are
// missing, the thread's affinity mask of the one group there is. The records are read by offset
// (extended_record.h), with the masks as wide as this process's pointers.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpuid_instruction.h"
#include "platform/extended_record.h"
#include "platform/whole_machine.h"

namespace qcpu {
namespace {

constexpr DWORD kRelationAll = 0xFFFF;
// How often the table is asked for again when it grew between the size asked and the read.
constexpr int kTableTries = 8;

// GROUP_AFFINITY as the group functions take it: a mask as wide as a pointer, the group, three
// reserved words.
struct GroupAffinityArgument {
  KAFFINITY mask;
  WORD group;
  WORD reserved[3];
};
static_assert(sizeof(GroupAffinityArgument) == groupAffinitySize(sizeof(KAFFINITY)),
              "GROUP_AFFINITY is a mask and four words");

constexpr uint32_t kMaskBits = 8 * sizeof(KAFFINITY);

using GetExtendedTableFn = BOOL(WINAPI*)(DWORD relationship, void* buffer, DWORD* length);
using SetGroupAffinityFn = BOOL(WINAPI*)(HANDLE thread, const GroupAffinityArgument* affinity,
                                         GroupAffinityArgument* previous);
using GetGroupAffinityFn = BOOL(WINAPI*)(HANDLE thread, GroupAffinityArgument* affinity);
using GetFirmwareTableFn = UINT(WINAPI*)(DWORD provider, DWORD table, void* buffer, DWORD size);

// GetSystemFirmwareTable's provider of the raw SMBIOS tables, 'RSMB' as a big-endian word.
constexpr DWORD kRawSmbiosProvider = 0x52534D42;

// A function of kernel32 found by name, or null; never imported.
template <typename Function>
Function lookUp(const char* name) {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32");
  if (kernel32 == nullptr) {
    return nullptr;
  }
  // Through void (*)(), the one function type that any other converts to without a warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(kernel32, name)));
}

class WindowsWholeMachine final : public WholeMachine {
 public:
  WindowsWholeMachine()
      : getTable_(lookUp<GetExtendedTableFn>("GetLogicalProcessorInformationEx")),
        setGroupAffinity_(lookUp<SetGroupAffinityFn>("SetThreadGroupAffinity")),
        getGroupAffinity_(lookUp<GetGroupAffinityFn>("GetThreadGroupAffinity")),
        getFirmwareTable_(lookUp<GetFirmwareTableFn>("GetSystemFirmwareTable")) {}

  CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override { return executeCpuid(leaf, subleaf); }

  bool processors(std::vector<uint32_t>* numbers) override {
    numbers->clear();
    const ExtendedAnswer answer = extendedTable();
    if (answer.outcome == ExtendedAnswer::Outcome::Read) {
      const ExtendedDecode table =
          decodeExtendedTable(answer.bytes.data(), answer.bytes.size(), answer.maskBytes);
      for (const ExtendedRecord& record : table.records) {
        if (record.relationship != kRelationGroup) {
          continue;
        }
        for (uint32_t g = 0; g < record.groups.size(); ++g) {
          addMask(g, record.groups[g].mask, numbers);
        }
        return true;
      }
    }
    // Without the group record: the system mask of the thread's own group.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) {
      return false;
    }
    GroupAffinityArgument current{};
    const bool grouped =
        getGroupAffinity_ != nullptr && getGroupAffinity_(GetCurrentThread(), &current) != 0;
    addMask(grouped ? current.group : 0, system, numbers);
    return true;
  }

  bool keepAffinity() override {
    if (getGroupAffinity_ != nullptr && setGroupAffinity_ != nullptr) {
      grouped_ = getGroupAffinity_(GetCurrentThread(), &kept_) != 0;
      return grouped_;
    }
    // Before Windows 7 a thread's mask is read by setting another, here the process's own, and
    // setting it back at once.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) {
      return false;
    }
    const DWORD_PTR found = SetThreadAffinityMask(GetCurrentThread(), process);
    if (found == 0) {
      return false;
    }
    kept_ = GroupAffinityArgument{found, 0, {}};
    return SetThreadAffinityMask(GetCurrentThread(), found) != 0;
  }

  bool pinTo(uint32_t number) override {
    const uint32_t group = groupOfProcessor(number);
    const uint32_t bit = bitOfProcessor(number);
    if (bit >= kMaskBits) {
      return false;  // a 32-bit process names processors 0 to 31 of a group only
    }
    const auto mask = static_cast<KAFFINITY>(1) << bit;
    bool pinned = false;
    if (setGroupAffinity_ != nullptr) {
      const GroupAffinityArgument affinity{mask, static_cast<WORD>(group), {}};
      pinned = setGroupAffinity_(GetCurrentThread(), &affinity, nullptr) != 0;
    } else if (group == 0) {
      pinned = SetThreadAffinityMask(GetCurrentThread(), mask) != 0;
    }
    if (pinned) {
      Sleep(0);  // the thread is dispatched again on the processor it is pinned to
    }
    return pinned;
  }

  bool restoreAffinity() override {
    if (grouped_) {
      return setGroupAffinity_(GetCurrentThread(), &kept_, nullptr) != 0;
    }
    return kept_.mask != 0 && SetThreadAffinityMask(GetCurrentThread(), kept_.mask) != 0;
  }

  bool sysfsTopology(std::vector<SysfsText>* /*cpus*/) override { return false; }

  ExtendedAnswer extendedTable() override {
    ExtendedAnswer answer;
    if (getTable_ == nullptr) {
      answer.outcome = ExtendedAnswer::Outcome::Absent;
      return answer;
    }
    answer.maskBytes = sizeof(KAFFINITY);
    DWORD length = 0;
    for (int attempt = 0; attempt < kTableTries; ++attempt) {
      answer.bytes.assign(length, 0);
      DWORD given = length;
      if (getTable_(kRelationAll, given == 0 ? nullptr : answer.bytes.data(), &given) != 0) {
        answer.bytes.resize(given < length ? given : length);
        answer.outcome = ExtendedAnswer::Outcome::Read;
        return answer;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_INSUFFICIENT_BUFFER || given <= length) {
        answer.outcome = ExtendedAnswer::Outcome::Fails;
        answer.error = error;
        answer.bytes.clear();
        return answer;
      }
      length = given;  // the size it asks for; asked again in case it grew meanwhile
    }
    answer.outcome = ExtendedAnswer::Outcome::Fails;
    answer.error = ERROR_INSUFFICIENT_BUFFER;
    answer.bytes.clear();
    return answer;
  }

  // GetSystemFirmwareTable('RSMB', 0): Windows XP x64, Vista and later, with no rights needed.
  FirmwareAnswer firmwareTables() override {
    FirmwareAnswer answer;
    answer.outcome = FirmwareAnswer::Outcome::Unreadable;
    if (getFirmwareTable_ == nullptr) {
      answer.why = "no GetSystemFirmwareTable";
      return answer;
    }
    // It answers the size it needs when the buffer is too small; asked again in case it grew.
    UINT size = getFirmwareTable_(kRawSmbiosProvider, 0, nullptr, 0);
    for (int attempt = 0; attempt < kTableTries && size != 0; ++attempt) {
      answer.table.assign(size, 0);
      const UINT given = getFirmwareTable_(kRawSmbiosProvider, 0, answer.table.data(), size);
      if (given != 0 && given <= size) {
        answer.table.resize(given);
        answer.outcome = FirmwareAnswer::Outcome::Windows;
        return answer;
      }
      size = given;
    }
    answer.table.clear();
    const DWORD error = GetLastError();
    answer.why = size == 0 && error == ERROR_NOT_FOUND ? "no firmware table"
                                                       : "error " + std::to_string(error);
    return answer;
  }

  bool kernelCpus(KernelCpuText* /*text*/) override { return false; }

 private:
  // The processors of one group's mask, by number.
  static void addMask(uint32_t group, uint64_t mask, std::vector<uint32_t>* numbers) {
    for (uint32_t bit = 0; bit < kProcessorsPerGroup; ++bit) {
      if (((mask >> bit) & 1U) != 0) {
        numbers->push_back(processorNumber(group, bit));
      }
    }
  }

  GetExtendedTableFn getTable_;
  SetGroupAffinityFn setGroupAffinity_;
  GetGroupAffinityFn getGroupAffinity_;
  GetFirmwareTableFn getFirmwareTable_;
  bool grouped_ = false;  // kept_ was read by group
  GroupAffinityArgument kept_{};
};

}  // namespace

WholeMachine& nativeWholeMachine() {
  static WindowsWholeMachine machine;
  return machine;
}

}  // namespace qcpu
