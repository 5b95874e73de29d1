/*
 * Builds the JSON's counts and method from the detection as reported, not from what the log
 * reading worked out, so a reading that stopped early leaves them unchanged.
 */
#include "replay/json.h"

namespace qcpu {

JsonObject replayJson(const ReplayModel& model) {
  const CpuTopology& summary = model.reported.summary;
  // The counts keep their 32 bits: -1 would go out as 4294967295.
  return JsonObject()
      .number("logicalCpus", unsignedCount(summary.logicalCpus))
      .number("cores", unsignedCount(summary.cores))
      .number("physicalPackages", unsignedCount(summary.physicalPackages))
      .number("configuration", summary.configuration)
      .text("configurationName", configurationName(summary.configuration))
      .text("method", methodKey(model.reported.method))
      .textOrNull("host", model.host)
      .textOrNull("date", model.date);
}

}  // namespace qcpu
