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

}  // namespace qcpu

#endif  // QCPU_APP_STDOUT_SINK_H_
