// What the operating system tells of the whole machine, every processor and not only the 32 that
// a 32-bit affinity mask names: the records of GetLogicalProcessorInformationEx on Windows 7 and
// later, and each online processor's topology in sysfs on Linux. Plain data, the same on every
// platform: a machine profile holds it, the simulated machine answers from it, the recorder
// writes it.
#ifndef QCPU_PLATFORM_SYSTEM_TOPOLOGY_H_
#define QCPU_PLATFORM_SYSTEM_TOPOLOGY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu_list.h"
#include "platform/relationship_record.h"

namespace qcpu {

// The highest processor number that a profile names: 8192 processors, 128 groups of 64.
constexpr uint32_t kMaxCpuNumber = 8191;
// A processor group holds 64 processors, one a bit of its 64-bit mask.
constexpr uint32_t kProcessorsPerGroup = 64;
constexpr uint32_t kMaxGroups = (kMaxCpuNumber + 1) / kProcessorsPerGroup;

// The number of processor `bit` of group `group`: 64 group + bit, as Windows numbers them
// across groups and as a profile names them.
constexpr uint32_t processorNumber(uint32_t group, uint32_t bit) {
  return group * kProcessorsPerGroup + bit;
}
// The group of processor `number`, and its bit in the group's mask.
constexpr uint32_t groupOfProcessor(uint32_t number) { return number / kProcessorsPerGroup; }
constexpr uint32_t bitOfProcessor(uint32_t number) { return number % kProcessorsPerGroup; }

// --- GetLogicalProcessorInformationEx (RelationAll): its records of the relationships
// kRelationProcessorCore, kRelationProcessorPackage, kRelationProcessorDie and kRelationGroup
// (relationship_record.h); the others (caches, NUMA nodes, modules) are not kept.

// GROUP_AFFINITY: a group and the processors of it, as a mask of 64 bits (32 as a 32-bit
// process receives it).
struct GroupAffinity {
  uint16_t group;
  uint64_t mask;
};

// PROCESSOR_GROUP_INFO: one active group's processor counts and its active processors.
struct ProcessorGroup {
  uint8_t maximum;  // MaximumProcessorCount
  uint8_t active;   // ActiveProcessorCount
  uint64_t mask;    // ActiveProcessorMask
};

// One record of the extended table that qcpu keeps: a core, package or die record
// (PROCESSOR_RELATIONSHIP) or the group record (GROUP_RELATIONSHIP).
struct ExtendedRecord {
  uint32_t relationship = kRelationProcessorCore;
  // Core, package, die.
  uint8_t flags = 0;                      // Flags (kCoreFlagSmt)
  uint8_t efficiencyClass = 0;            // EfficiencyClass
  std::vector<GroupAffinity> affinities;  // GroupMask[GroupCount]: one for a core on Windows
  // Group.
  uint16_t maximumGroups = 0;          // MaximumGroupCount
  std::vector<ProcessorGroup> groups;  // GroupInfo[ActiveGroupCount], group 0 first
};

enum class ExtendedTableState {
  NotRecorded,  // nothing is known of it: a machine recorded on Linux, or a profile without it
  Absent,       // the function is not found (Windows XP, Vista)
  Fails,        // the call fails with `error`
  Read,         // the call answered with `records`
};

struct ExtendedTable {
  ExtendedTableState state = ExtendedTableState::NotRecorded;
  uint32_t error = 0;    // Fails: the last error
  bool masks32 = false;  // the masks are as a 32-bit process receives them (WOW64 folds them)
  std::vector<ExtendedRecord> records;  // Read: in the order of the table
};

// --- sysfs: /sys/devices/system/cpu/cpuN/topology of one online processor.

// The most ranges that a profile's list of thread siblings has: a core of up to 8 logical
// processors at any numbers (no processor has more threads a core), or more in runs.
constexpr size_t kMaxSiblingRanges = 8;

struct SysfsCpu {
  uint32_t package = 0;            // physical_package_id
  bool hasDie = false;             // die_id exists (x86 kernels since 5.2)
  uint32_t die = 0;                // die_id
  uint32_t core = 0;               // core_id
  std::vector<CpuRange> siblings;  // core_cpus_list or thread_siblings_list (sysfs_files.h)
  // The kernel writes -1 for an id it does not know (no firmware table gives it): the processor
  // is there all the same, its id unknown.
  bool hasPackage = true;  // physical_package_id is not -1
  bool hasCore = true;     // core_id is not -1
};

// The files as read, each one's first line without its line end; `die` is empty when there is
// no die_id file. An id of "-1" is one the kernel does not know. What the Linux platform hands the
// recorder.
struct SysfsText {
  uint32_t cpu = 0;
  std::string package;
  std::string die;
  std::string core;
  std::string siblings;
};

// Parses a kernel CPU list ("0-3,8,10-11") as readCpuList (cpu_list.h) reads it; an empty text
// is no range. False, and *ranges unchanged, when the text is no such list or a number exceeds
// 32 bits.
bool parseCpuRanges(const std::string& text, std::vector<CpuRange>* ranges);
// The kernel's text of a CPU list.
std::string cpuRangesText(const std::vector<CpuRange>& ranges);
// The processor numbers as a CPU list, runs of consecutive numbers as ranges; `numbers`
// ascending.
std::vector<CpuRange> rangesOf(const std::vector<uint32_t>& numbers);

// One processor's sysfs files as a profile holds them; an id of -1 is unknown (die_id's as no
// die). False, with the reason in *why, when a
// file is missing or is not what the kernel writes (an unsigned number or -1; a CPU list of numbers
// 0 to kMaxCpuNumber in at most kMaxSiblingRanges ranges).
bool parseSysfsText(const SysfsText& text, SysfsCpu* cpu, std::string* why);

}  // namespace qcpu

#endif  // QCPU_PLATFORM_SYSTEM_TOPOLOGY_H_
