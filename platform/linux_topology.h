// The relationship table of the native Linux build, made from the kernel's sysfs topology.
#ifndef QCPU_PLATFORM_LINUX_TOPOLOGY_H_
#define QCPU_PLATFORM_LINUX_TOPOLOGY_H_

#include <cstdint>

#include "platform/platform.h"
#include "platform/relationship_record.h"

namespace qcpu {

// One package record and one core record per processor at most.
constexpr uint32_t kMaxSysfsTableBytes = 2 * kMaxProcessors * kRecordSize;

// Parses a kernel CPU list ("0-3,8,10-11") as readCpuList (cpu_list.h) reads it, into a mask of
// processors 0 to 31; the processors above are left out. False, and *mask unchanged, when the
// text is not a CPU list.
bool parseCpuList(const char* text, uint32_t* mask);

// The online processors 0 to 31, from ROOT/online (ROOT is /sys/devices/system/cpu).
bool readOnlineMask(const char* root, uint32_t* mask);

// Builds 24-byte relationship records for the online processors 0 to 31: one package record
// (kRelationProcessorPackage) per physical package, then one core record
// (kRelationProcessorCore) per core, with the Flags kCoreFlagSmt when the core holds two or more
// of those processors. False when sysfs cannot be read.
bool buildSysfsTable(const char* root, uint8_t* table, uint32_t* size);

}  // namespace qcpu

#endif  // QCPU_PLATFORM_LINUX_TOPOLOGY_H_
