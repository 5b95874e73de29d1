#include "topology/cpu_topology.h"

namespace qcpu {

const char* configurationName(TopologyConfiguration configuration) {
  static const char* const kNames[] = {
      "Undetermined",           "SingleCoreSmtEnabled",
      "SingleCoreSmtDisabled",  "SingleCoreNotSmtCapable",
      "MultiCoreNotSmtCapable", "MultiCoreSmtEnabled",
      "MultiCoreSmtDisabled",
  };
  const auto code = static_cast<int32_t>(configuration);
  return code >= 0 && code <= MultiCoreSmtDisabled ? kNames[code] : "Unknown";
}

DetectionMethod CpuTopology::detect(Platform& platform) {
  uint32_t major = 0;
  uint32_t minor = 0;
  if (platform.queryVersion(&major, &minor) && major >= 6) {
    // The handle is obtained every time the gate passes; the lookup only while the kept
    // entry point is empty, and its result is kept even when null. A null result leaves the
    // entry point empty, so a later detection in the same process looks up again.
    const ModuleHandle kernel32 = platform.kernel32Handle();
    if (platform.keptTableService == nullptr) {
      platform.keptTableService = platform.lookupTableService(kernel32);
    }
    if (platform.keptTableService != nullptr && detectFromOs(platform)) {
      return DetectionMethod::RelationshipTable;
    }
  }
  if (detectFromApicIds(platform)) {
    return DetectionMethod::ApicIdentifiers;
  }
  detectFromProcessorCount(platform);
  return DetectionMethod::ProcessorCount;
}

void CpuTopology::detectFromProcessorCount(Platform& platform) {
  const auto count = static_cast<int32_t>(platform.processorCount());
  logicalCpus = count;
  cores = count;
  physicalPackages = count;
  configuration = Undetermined;
}

}  // namespace qcpu
