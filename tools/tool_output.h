// How qcpu-record and qcpu-replay end: what they wrote must have reached its reader
// (exitStatusAfterOutput, shared with qcpu).
#ifndef QCPU_TOOLS_TOOL_OUTPUT_H_
#define QCPU_TOOLS_TOOL_OUTPUT_H_

#include "app/stdout_sink.h"

namespace qcpu {

// Exit status of a tool given a bad command line, or a profile it cannot read.
constexpr int kBadInput = 2;

}  // namespace qcpu

#endif  // QCPU_TOOLS_TOOL_OUTPUT_H_
