// The whole machine on Linux: the online processors and their topology from sysfs, and the
// calling thread's affinity through sched_getaffinity/sched_setaffinity with CPU sets sized at
// run time, so that any processor the kernel numbers can be pinned.
#include "platform/whole_machine_linux.h"

#include <sched.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/cpu_list.h"
#include "platform/cpuid_instruction.h"
#include "platform/sysfs_files.h"

namespace qcpu {
namespace {

// The most processors a CPU set is sized for while finding the kernel's size.
constexpr int kMaxCpuSetSize = 1 << 20;

}  // namespace

// A CPU set of `count` processors, freed with it.
class LinuxWholeMachine::CpuSet {
 public:
  explicit CpuSet(int count) : count_(count), set_(CPU_ALLOC(count)) {
    if (set_ != nullptr) {
      CPU_ZERO_S(bytes(), set_);
    }
  }
  ~CpuSet() { CPU_FREE(set_); }
  CpuSet(const CpuSet&) = delete;
  CpuSet& operator=(const CpuSet&) = delete;

  bool valid() const { return set_ != nullptr; }
  size_t bytes() const { return CPU_ALLOC_SIZE(count_); }
  cpu_set_t* get() { return set_; }
  int count() const { return count_; }

 private:
  int count_;
  cpu_set_t* set_;
};

LinuxWholeMachine::LinuxWholeMachine(std::string root, std::string firmwareRoot)
    : root_(std::move(root)), firmwareRoot_(std::move(firmwareRoot)) {}

LinuxWholeMachine::~LinuxWholeMachine() = default;

CpuidRegs LinuxWholeMachine::cpuid(uint32_t leaf, uint32_t subleaf) {
  return executeCpuid(leaf, subleaf);
}

bool LinuxWholeMachine::processors(std::vector<uint32_t>* numbers) {
  char line[kSysfsLineBytes];
  std::vector<CpuRange> ranges;
  if (!readOnlineLine(root_.c_str(), line, sizeof line) || !parseCpuRanges(line, &ranges)) {
    return false;
  }
  numbers->clear();
  for (const CpuRange& range : ranges) {
    if (range.last >= static_cast<uint32_t>(kMaxCpuSetSize)) {
      return false;  // no kernel numbers its processors so far
    }
    for (uint32_t n = range.first; n <= range.last; ++n) {
      numbers->push_back(n);
    }
  }
  return true;
}

bool LinuxWholeMachine::keepAffinity() {
  // The kernel refuses a set smaller than its own (EINVAL): double it until it fits.
  for (int count = 1024; count <= kMaxCpuSetSize; count *= 2) {
    auto set = std::make_unique<CpuSet>(count);
    if (!set->valid()) {
      return false;
    }
    if (sched_getaffinity(0, set->bytes(), set->get()) == 0) {
      kept_ = std::move(set);
      return true;
    }
    if (errno != EINVAL) {
      return false;
    }
  }
  return false;
}

bool LinuxWholeMachine::pinTo(uint32_t number) {
  if (number >= static_cast<uint32_t>(kMaxCpuSetSize)) {
    return false;
  }
  const int count = static_cast<int>(number) + 1;
  CpuSet set(kept_ != nullptr && kept_->count() > count ? kept_->count() : count);
  if (!set.valid()) {
    return false;
  }
  CPU_SET_S(number, set.bytes(), set.get());
  if (sched_setaffinity(0, set.bytes(), set.get()) != 0) {
    return false;
  }
  sched_yield();  // the kernel moves the thread before returning; yield all the same
  return true;
}

bool LinuxWholeMachine::restoreAffinity() {
  return kept_ != nullptr && sched_setaffinity(0, kept_->bytes(), kept_->get()) == 0;
}

bool LinuxWholeMachine::sysfsTopology(std::vector<SysfsText>* cpus) {
  std::vector<uint32_t> online;
  if (!processors(&online)) {
    return false;
  }
  cpus->clear();
  const char* root = root_.c_str();
  char line[kSysfsLineBytes];
  // The line just read, or an empty text for a file that cannot be read.
  const auto lineOr = [&line](bool read) { return read ? std::string(line) : std::string(); };
  for (const uint32_t cpu : online) {
    SysfsText text;
    text.cpu = cpu;
    text.package = lineOr(readTopologyLine(root, cpu, "physical_package_id", line, sizeof line));
    text.die = lineOr(readTopologyLine(root, cpu, "die_id", line, sizeof line));
    text.core = lineOr(readTopologyLine(root, cpu, "core_id", line, sizeof line));
    text.siblings = lineOr(readSiblingsLine(root, cpu, line, sizeof line));
    cpus->push_back(text);
  }
  return true;
}

ExtendedAnswer LinuxWholeMachine::extendedTable() { return ExtendedAnswer{}; }

FirmwareAnswer LinuxWholeMachine::firmwareTables() {
  FirmwareAnswer answer;
  // A file's bytes whole; on failure the reason, from errno.
  const auto readAll = [&answer](const std::string& path, std::vector<uint8_t>* bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    int error = file == nullptr ? errno : 0;
    if (file != nullptr) {
      uint8_t block[4096];
      size_t got = 0;
      while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes->insert(bytes->end(), block, block + got);
      }
      error = std::ferror(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
      std::fclose(file);
    }
    if (error == 0) {
      return true;
    }
    answer.outcome = FirmwareAnswer::Outcome::Unreadable;
    answer.why = error == EACCES || error == EPERM ? "not root"
                 : error == ENOENT                 ? "no firmware table"
                                                   : "error " + std::to_string(error);
    return false;
  };
  if (!readAll(firmwareRoot_ + "/smbios_entry_point", &answer.entryPoint) ||
      !readAll(firmwareRoot_ + "/DMI", &answer.table)) {
    answer.entryPoint.clear();
    answer.table.clear();
    return answer;
  }
  answer.outcome = FirmwareAnswer::Outcome::Linux;
  return answer;
}

bool LinuxWholeMachine::kernelCpus(KernelCpuText* text) {
  char line[kSysfsLineBytes];
  const auto lineOf = [&line](const std::string& path) {
    return readFirstLine(path.c_str(), line, sizeof line) ? std::string(line) : std::string();
  };
  text->present = lineOf(root_ + "/present");
  text->online = lineOf(root_ + "/online");
  text->smtControl = lineOf(root_ + "/smt/control");
  return true;
}

WholeMachine& nativeWholeMachine() {
  static LinuxWholeMachine machine(kSysfsCpuRoot, kFirmwareTablesRoot);
  return machine;
}

}  // namespace qcpu
