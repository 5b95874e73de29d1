// The result of a replay as one JSON object on one line (qcpu-replay --json), for scripts that
// collect the results of many machines.
#ifndef QCPU_REPLAY_JSON_H_
#define QCPU_REPLAY_JSON_H_

#include <string>

#include "replay/json_writer.h"
#include "replay/model.h"

namespace qcpu {

// The detection's summary (its counts as the report's unsigned numbers), the configuration's
// name and the method: logicalCpus, cores, physicalPackages, configuration, configurationName
// and method; then the recording's host and date, each null where the profile does not say it.
JsonObject replayJson(const ReplayModel& model);

}  // namespace qcpu

#endif  // QCPU_REPLAY_JSON_H_
