// The report collected as text, for whatever shows it other than standard output: a picture of
// the machine, a test.
#ifndef QCPU_APP_REPORT_TEXT_H_
#define QCPU_APP_REPORT_TEXT_H_

#include <string>
#include <vector>

#include "app/report.h"

namespace qcpu {

// Keeps each text that the report writes, in order.
class TextSink final : public ReportSink {
 public:
  void write(const wchar_t* text) override { writes.emplace_back(text); }
  std::wstring text() const {
    std::wstring all;
    for (const std::wstring& written : writes) {
      all += written;
    }
    return all;
  }
  std::vector<std::wstring> writes;
};

// The report of a summary as bytes: the report writes only ASCII, each character one byte.
inline std::string reportText(const CpuTopology& topology) {
  TextSink sink;
  writeReport(topology, sink);
  std::string text;
  for (const wchar_t c : sink.text()) {
    text += static_cast<char>(c);
  }
  return text;
}

}  // namespace qcpu

#endif  // QCPU_APP_REPORT_TEXT_H_
