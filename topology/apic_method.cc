// The APIC identifier method: visit each processor of the system mask, read its initial APIC
// identifier and count distinct packages and cores.
//
// An initial APIC identifier (leaf 1 EBX[31:24]) is read as three fields, from bit 0 up:
//
//     bit 7                                              bit 0
//     +-------------------------+--------------+------------+
//     |  package                |  core        |  SMT       |
//     +-------------------------+--------------+------------+
//     ^ bits p to 7             ^ bits s to    ^ bits 0 to
//                                 s + c - 1      s - 1
//
//   s = fieldWidth(threads-per-core quotient), the same for every processor;
//   c = fieldWidth(cores per package, low 8 bits) and p = fieldWidth(logical processors per
//       package), from each processor's own answers.
//
// Where p is above s + c, the bits between belong to no field; where it is below, the core and
// package fields overlap. p is not computed as s + c because the vendors size the package
// field by the package's logical-processor count, which need not be the product of the core
// and thread counts (a core count that is not a power of two leaves such gaps). A core is counted
// by its package and core fields together (the core key), a package by its package field; widths of
// 8 or more leave the field above them empty.
#include "cpuid/bits.h"
#include "cpuid/probes.h"
#include "topology/classification.h"
#include "topology/cpu_topology.h"

namespace qcpu {
namespace {

// The distinct values among 8-bit fields, in the order first seen. An 8-bit field has 256
// values, so the table has room for every one of them however many samples there are.
class DistinctFields {
 public:
  void add(uint8_t value) {
    for (size_t i = 0; i < found_; ++i) {
      if (values_[i] == value) {
        return;
      }
    }
    values_[found_++] = value;
  }
  int32_t count() const { return static_cast<int32_t>(found_); }

 private:
  uint8_t values_[256] = {};
  size_t found_ = 0;
};

}  // namespace

void CpuTopology::summarizeApicSamples(uint32_t threadsPerCore, const ApicSample* samples,
                                       size_t count) {
  DistinctFields packageFields;
  DistinctFields coreKeys;
  const uint32_t smtWidth = fieldWidth(threadsPerCore);
  for (size_t i = 0; i < count; ++i) {
    const ApicIdFields fields = splitApicId(samples[i], smtWidth);
    packageFields.add(fields.packageField);
    coreKeys.add(fields.coreKey);
  }
  logicalCpus = static_cast<int32_t>(count);
  // A single sample (or none) has nothing to be told apart from: one core of one package.
  cores = count >= 2 ? coreKeys.count() : 1;
  physicalPackages = count >= 2 ? packageFields.count() : 1;
  configuration = classifyApic(logicalCpus, cores, physicalPackages, threadsPerCore);
}

// The affinity sequence, of which this is the one description:
//   1. processAffinity: the process and system masks, read once (a failure: no result);
//   2. CPUID leaf 1 for the processor's generation (one from before multi-core and SMT: no
//      processor is visited, the system mask is counted);
//   3. setProcessAffinity(system mask) when the two masks differ (refused: no result);
//   4. the probes of the threads-per-core quotient, on the processor the thread runs on;
//   5. for each bit position from 0 up to the highest bit of the system mask,
//      setThreadAffinity(that bit); when it is accepted, yield (the thread moves there), then
//      CPUID leaf 1 and the probes of that processor;
//   6. setThreadAffinity(system mask) and yield: the thread is left on the system mask;
//   7. setProcessAffinity(process mask) when it was widened in 3.
// qcpu-record repeats it (recordProcessors in profile/recorder.cc) and the explanation of a
// replay reads it back from the call log (readApicIdentifiers in replay/model.cc): a replay is
// faithful only while the three agree, so a change here is a change there. The record-and-replay
// round trip and the fault sweep hold them to it.
bool CpuTopology::detectFromApicIds(Platform& platform) {
  uint32_t processMask = 0;
  uint32_t systemMask = 0;
  if (!platform.processAffinity(&processMask, &systemMask)) {
    return false;
  }
  if (isLegacyProcessor(platform)) {
    // One logical processor per package on these generations: count, visit none. An empty
    // system mask names no processor, so there is nothing to count.
    const int32_t processors = countBits(systemMask);
    if (processors == 0) {
      return false;
    }
    logicalCpus = processors;
    cores = processors;
    physicalPackages = processors;
    configuration = SingleCoreNotSmtCapable;
    return true;
  }
  const bool widen = processMask != systemMask;
  if (widen && !platform.setProcessAffinity(systemMask)) {
    return false;
  }
  const uint32_t coresPerPackage = maxCoresPerPackage(platform);
  const uint32_t threadsPerCore =
      threadsPerCoreQuotient(maxLogicalPerPackage(platform), coresPerPackage);

  ApicSample samples[kMaxSamples];
  size_t count = 0;
  for (uint32_t bit = 0; bit < kMaxProcessors; ++bit) {
    const uint32_t mask = 1U << bit;
    if (mask > systemMask) {
      break;
    }
    // Every position up to the highest bit is tried, set in the system mask or not: the pin
    // itself tells, as the system refuses a processor that the process may not run on.
    if (!platform.setThreadAffinity(mask)) {
      continue;  // outside the process mask, or refused: no processor here
    }
    platform.yield();  // the thread moves onto the processor just pinned
    const uint8_t apicId = initialApicId(platform.cpuid(1, 0));
    const uint32_t coresHere = maxCoresPerPackage(platform);
    const uint32_t logicalHere = maxLogicalPerPackage(platform);
    samples[count++] = ApicSample{apicId, coresHere, logicalHere};
  }
  // The thread is left on the system mask, not on the mask it had: Windows gives no way to read
  // a thread's mask without setting it, and a program's only thread may run anywhere anyway.
  platform.setThreadAffinity(systemMask);
  platform.yield();
  if (count > 0) {
    summarizeApicSamples(threadsPerCore, samples, count);
  }
  if (widen) {
    platform.setProcessAffinity(processMask);
  }
  // With no processor visited there is nothing to count; the plain count is asked instead.
  return count > 0;
}

}  // namespace qcpu
