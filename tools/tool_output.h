// How qcpu-record and qcpu-replay end: what they wrote must have reached its reader.
#ifndef QCPU_TOOLS_TOOL_OUTPUT_H_
#define QCPU_TOOLS_TOOL_OUTPUT_H_

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/stdout_sink.h"

namespace qcpu {

// Exit status of a tool given a bad command line, or a profile it cannot read.
constexpr int kBadInput = 2;
// Exit status of a tool whose standard output could not be written.
constexpr int kOutputLost = 3;

// Flushes standard output and gives `status` back; when anything written was lost (a full
// disk, a closed stream), says so on standard error and gives kOutputLost instead.
inline int exitStatusAfterOutput(const char* tool, int status) {
  if (!flushStandardOutput()) {
    const int error = errno;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", tool,
                 error != 0 ? std::strerror(error) : "write error");
    return kOutputLost;
  }
  return status;
}

}  // namespace qcpu

#endif  // QCPU_TOOLS_TOOL_OUTPUT_H_
