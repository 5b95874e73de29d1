// The steps that the program took, told line by line from the answers the machine gave: the
// step-by-step part of qcpu-replay --explain, after its summary in plain words.
#ifndef QCPU_RENDER_TRACE_H_
#define QCPU_RENDER_TRACE_H_

#include <string>

#include "replay/model.h"

namespace qcpu {

// Each step in turn, numbered, ending with the result and the method. For a log that is not
// this run's, the steps up to where the reading went out of step, and no further.
std::string traceText(const ReplayModel& model);

}  // namespace qcpu

#endif  // QCPU_RENDER_TRACE_H_
