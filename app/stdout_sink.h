// The output boundary: the report's ASCII text narrowed to bytes on standard output.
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

// Flushes standard output and tells whether everything written to it went out: false after
// any write that failed (a full disk, a closed stream), with errno as the failing write left
// it. qcpu does not ask, as its exit status is 0 whatever becomes of its output; the tools do.
bool flushStandardOutput();

}  // namespace qcpu

#endif  // QCPU_APP_STDOUT_SINK_H_
