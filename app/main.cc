// qcpu: counts this machine's logical processors, cores and physical packages and prints the
// report. No argument, variable or file is read; the exit status is always 0.
#include <cstdio>

#include "app/report.h"
#include "topology/cpu_topology.h"

namespace {

// Narrows the report's ASCII text to bytes at the output boundary. Standard output is in text
// mode, so on Windows each line feed leaves as CR LF, to a console, a file or a pipe alike.
class StdoutSink : public qcpu::ReportSink {
 public:
  void write(const wchar_t* text) override {
    char bytes[512];
    size_t n = 0;
    for (; text[n] != L'\0' && n + 1 < sizeof bytes; ++n) {
      bytes[n] = static_cast<char>(text[n]);
    }
    std::fwrite(bytes, 1, n, stdout);
  }
};

int run() {
  qcpu::CpuTopology topology;  // written on every path by detect()
  topology.detect();
  StdoutSink sink;
  qcpu::writeReport(topology, sink);
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int /*argc*/, wchar_t** /*argv*/, wchar_t** /*envp*/) { return run(); }
#else
int main() { return run(); }
#endif
