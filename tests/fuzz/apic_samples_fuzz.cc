// Fuzzes CpuTopology::summarizeApicSamples: the threads-per-core quotient from the first four
// bytes, then as many samples of nine bytes each as the input holds (APIC identifier, cores per
// package and logical processors per package, the counts little-endian): beyond the 32 that a
// visit gives and the 256 distinct values of an 8-bit field.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/relationship_record.h"
#include "tests/testing.h"
#include "topology/cpu_topology.h"

namespace {

constexpr size_t kSampleBytes = 9;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qcpu;
  if (size < 4) {
    return -1;
  }
  const uint32_t threadsPerCore = readU32(data);
  std::vector<ApicSample> samples;
  for (size_t at = 4; at + kSampleBytes <= size; at += kSampleBytes) {
    samples.push_back(ApicSample{data[at], readU32(data + at + 1), readU32(data + at + 5)});
  }
  CpuTopology topology{-1, -1, -1, Undetermined};
  topology.summarizeApicSamples(threadsPerCore, samples.data(), samples.size());

  const auto visited = static_cast<int32_t>(samples.size());
  check(topology.logicalCpus == visited);
  if (visited < 2) {
    check(topology.cores == 1 && topology.physicalPackages == 1);
  } else {
    // No more distinct values than samples, nor than an 8-bit field has.
    const int32_t most = std::min(visited, 256);
    check(topology.cores >= 1 && topology.cores <= most);
    check(topology.physicalPackages >= 1 && topology.physicalPackages <= most);
  }
  check(topology.configuration >= SingleCoreSmtEnabled &&
        topology.configuration <= MultiCoreSmtDisabled);
  // A processor that is not SMT capable never gets an SMT code, and the other way round.
  const bool notCapable = topology.configuration == SingleCoreNotSmtCapable ||
                          topology.configuration == MultiCoreNotSmtCapable;
  check(notCapable == (threadsPerCore == 1));
  return 0;
}
