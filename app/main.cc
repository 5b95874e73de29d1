// qcpu: counts this machine's logical processors, cores and physical packages and prints the
// report. No argument, variable or file is read. The exit status is 0, or 3 when the report
// could not be written to standard output (a full disk, a closed stream), said on standard
// error.
#include "app/report.h"
#include "app/stdout_sink.h"
#include "topology/cpu_topology.h"

namespace {

int run() {
  qcpu::CpuTopology topology;  // written on every path by detect()
  topology.detect();           // nothing is printed before detection has ended
  qcpu::StdoutSink sink;
  qcpu::writeReport(topology, sink);
  return qcpu::exitStatusAfterOutput("qcpu", 0);
}

}  // namespace

#ifdef _WIN32
int wmain(int /*argc*/, wchar_t** /*argv*/, wchar_t** /*envp*/) { return run(); }
#else
int main() { return run(); }
#endif
