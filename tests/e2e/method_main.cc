// Runs one detection method alone on this machine and prints the report it gives.
// Usage: qcpu_method table|apic|count (count: the last resort, the plain processor count).
// Standard error gets the thread's affinity before and after. Exit status 1 when the method
// found no result.
#include <sched.h>

#include <cstdio>
#include <cstring>

#include "app/report.h"
#include "app/stdout_sink.h"
#include "topology/cpu_topology.h"

namespace {

unsigned long affinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  unsigned long mask = 0;
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      mask |= 1UL << cpu;
    }
  }
  return mask;
}

}  // namespace

int main(int argc, char** argv) {
  const char* const method = argc == 2 ? argv[1] : "";
  if (std::strcmp(method, "table") != 0 && std::strcmp(method, "apic") != 0 &&
      std::strcmp(method, "count") != 0) {
    std::fprintf(stderr, "usage: %s table|apic|count\n", argv[0]);
    return 2;
  }
  qcpu::Platform& platform = qcpu::nativePlatform();
  const unsigned long before = affinity();
  qcpu::CpuTopology topology{};
  bool found = true;
  if (std::strcmp(method, "table") == 0) {
    platform.keptTableService = platform.lookupTableService(platform.kernel32Handle());
    found = topology.detectFromOs(platform);
  } else if (std::strcmp(method, "apic") == 0) {
    found = topology.detectFromApicIds(platform);
  } else {
    topology.detectFromProcessorCount(platform);
  }
  std::fprintf(stderr, "affinity before 0x%lx after 0x%lx\n", before, affinity());
  if (!found) {
    std::fprintf(stderr, "%s: the method found no result\n", method);
    return 1;
  }
  qcpu::StdoutSink sink;
  qcpu::writeReport(topology, sink);
  return 0;
}
