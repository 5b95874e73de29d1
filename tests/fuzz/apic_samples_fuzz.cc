// Fuzzes CpuTopology::summarizeApicSamples: the threads-per-core quotient from the first four
// bytes, then up to 32 samples of nine bytes each (APIC identifier, cores per package and
// logical processors per package, the counts little-endian).
#include <cstddef>
#include <cstdint>

#include "platform/relationship_record.h"
#include "topology/cpu_topology.h"

namespace {

constexpr size_t kSampleBytes = 9;

void check(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qcpu;
  if (size < 4) {
    return -1;
  }
  const uint32_t threadsPerCore = readU32(data);
  ApicSample samples[kMaxSamples];
  size_t count = 0;
  for (size_t at = 4; at + kSampleBytes <= size && count < kMaxSamples; at += kSampleBytes) {
    samples[count++] = ApicSample{data[at], readU32(data + at + 1), readU32(data + at + 5)};
  }
  CpuTopology topology{-1, -1, -1, Undetermined};
  topology.summarizeApicSamples(threadsPerCore, samples, count);

  const auto visited = static_cast<int32_t>(count);
  check(topology.logicalCpus == visited);
  if (count < 2) {
    check(topology.cores == 1 && topology.physicalPackages == 1);
  } else {
    check(topology.cores >= 1 && topology.cores <= visited);
    check(topology.physicalPackages >= 1 && topology.physicalPackages <= visited);
  }
  check(topology.configuration >= SingleCoreSmtEnabled &&
        topology.configuration <= MultiCoreSmtDisabled);
  // A processor that is not SMT capable never gets an SMT code, and the other way round.
  const bool notCapable = topology.configuration == SingleCoreNotSmtCapable ||
                          topology.configuration == MultiCoreNotSmtCapable;
  check(notCapable == (threadsPerCore == 1));
  return 0;
}
