// The Linux kernel's CPU topology files, as qcpu's own relationship table (linux_topology.cc)
// and qcpu-record's whole machine (whole_machine_linux.cc) read them: ROOT/online, and each
// processor's ROOT/cpuN/topology/NAME, where ROOT is kSysfsCpuRoot on a real machine and a
// folder of the tests' own in the tests.
#ifndef QCPU_PLATFORM_SYSFS_FILES_H_
#define QCPU_PLATFORM_SYSFS_FILES_H_

#include <cstddef>
#include <cstdint>

namespace qcpu {

constexpr char kSysfsCpuRoot[] = "/sys/devices/system/cpu";

// Room for the longest first line read from one of the files, its line end and terminating zero
// included; a longer line is cut.
constexpr size_t kSysfsLineBytes = 4096;

// The first line of a small file into `line` (`capacity` bytes), without its line end; false
// when the file cannot be opened or is empty.
bool readFirstLine(const char* path, char* line, size_t capacity);

// The first line of ROOT/online: the online processors, a CPU list (cpu_list.h).
bool readOnlineLine(const char* root, char* line, size_t capacity);

// The first line of processor `cpu`'s topology file `name` (physical_package_id, die_id,
// core_id).
bool readTopologyLine(const char* root, uint32_t cpu, const char* name, char* line,
                      size_t capacity);

// The first line of the file that lists the logical processors of processor `cpu`'s core, a
// CPU list. core_cpus_list first, the kernel's current name; else thread_siblings_list, the
// older name, which newer kernels keep as a deprecated alias of the same list and older ones
// have alone: whichever a kernel has, the list is the same.
bool readSiblingsLine(const char* root, uint32_t cpu, char* line, size_t capacity);

}  // namespace qcpu

#endif  // QCPU_PLATFORM_SYSFS_FILES_H_
