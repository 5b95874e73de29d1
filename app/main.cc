// qcpu: counts this machine's logical processors, cores and physical packages and prints the
// report. No argument, variable or file is read; the exit status is always 0.
#include "app/report.h"
#include "app/stdout_sink.h"
#include "topology/cpu_topology.h"

namespace {

int run() {
  qcpu::CpuTopology topology;  // written on every path by detect()
  topology.detect();           // nothing is printed before detection has ended
  qcpu::StdoutSink sink;
  qcpu::writeReport(topology, sink);
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int /*argc*/, wchar_t** /*argv*/, wchar_t** /*envp*/) { return run(); }
#else
int main() { return run(); }
#endif
