#include "topology/cpu_topology.h"

namespace qcpu {

int32_t countBits(uint32_t mask) {
  int32_t count = 0;
  for (; mask != 0; mask &= mask - 1) {
    ++count;
  }
  return count;
}

void CpuTopology::detect(Platform& platform) {
  uint32_t major = 0;
  uint32_t minor = 0;
  if (platform.queryVersion(&major, &minor) && major >= 6) {
    // The handle is obtained every time the gate passes; the lookup only while the kept
    // entry point is empty, and its result is kept even when null.
    const ModuleHandle kernel32 = platform.kernel32Handle();
    if (platform.keptTableService == nullptr) {
      platform.keptTableService = platform.lookupTableService(kernel32);
    }
    if (platform.keptTableService != nullptr && detectFromOs(platform)) {
      return;
    }
  }
  if (detectFromApicIds(platform)) {
    return;
  }
  const auto count = static_cast<int32_t>(platform.processorCount());
  logicalCpus = count;
  cores = count;
  physicalPackages = count;
  configuration = Undetermined;
}

}  // namespace qcpu
