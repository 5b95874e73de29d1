// The output boundary: the report's ASCII text narrowed to bytes on standard output, and how a
// program ends once it has written there.
#ifndef QCPU_APP_STDOUT_SINK_H_
#define QCPU_APP_STDOUT_SINK_H_

#include "app/report.h"

namespace qcpu {

// Each character leaves as the byte of the same value. Standard output stays in text mode, so
// on Windows each line feed leaves as CR LF, to a console, a file or a pipe alike.
class StdoutSink final : public ReportSink {
 public:
  void write(const wchar_t* text) override;
};

// Exit status of a program whose standard output could not be written.
constexpr int kOutputLost = 3;

// Flushes standard output and tells whether everything written to it went out: false after
// any write that failed (a full disk, a closed stream), with errno as the failing write left
// it.
bool flushStandardOutput();

// How qcpu and its tools end: flushes standard output and gives `status` back; when anything
// written was lost, says so on standard error ("PROGRAM: cannot write to standard output:
// REASON") and gives kOutputLost instead.
int exitStatusAfterOutput(const char* program, int status);

}  // namespace qcpu

#endif  // QCPU_APP_STDOUT_SINK_H_
