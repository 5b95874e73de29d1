// What one CPUID query yields, and whatever answers it: the instruction on a real machine, a
// simulated machine, or a log of calls read back.
#ifndef QCPU_CPUID_CPUID_SOURCE_H_
#define QCPU_CPUID_CPUID_SOURCE_H_

#include <cstdint>
#include <tuple>

namespace qcpu {

// The four registers one CPUID query yields.
struct CpuidRegs {
  uint32_t eax;
  uint32_t ebx;
  uint32_t ecx;
  uint32_t edx;
};

// Asks CPUID on the processor that runs the calling thread at this moment.
class CpuidSource {
 public:
  // CPUID with EAX = leaf and ECX = subleaf (leaves without sub-leaves ignore the subleaf).
  virtual CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) = 0;

 protected:
  ~CpuidSource() = default;  // never destroyed through this interface
};

// Recorded answers (a simulated machine's, a machine profile's) are kept per processor, or for
// every processor at once.
constexpr int kEveryProcessor = -1;

// The leaves that answer by sub-leaf (ECX): leaf 4 (Intel's caches), 0xB and 0x1F (Intel's
// topology levels), 0x8000001D (AMD's caches) and 0x80000026 (AMD's topology levels). Every
// other leaf ignores ECX.
constexpr bool hasSubleaves(uint32_t leaf) {
  return leaf == 0x4 || leaf == 0xB || leaf == 0x1F || leaf == 0x8000001D || leaf == 0x80000026;
}

// The most sub-leaves of one leaf that are read, the one that ends the list included: leaf 4
// lists some 5 caches, 0xB 2 levels, 0x1F and 0x80000026 up to 6 (0x1F defines six level
// types). qcpu-record reads no more of a processor and the topology leaves' decoder no more of
// a leaf, so that a replay decodes what was recorded; the profile's size bound counts this many
// (profile/machine_profile.md).
constexpr uint32_t kMaxSubleaves = 8;

// A recorded answer's key: the processor (or kEveryProcessor), the leaf, and the sub-leaf,
// which only the leaves of hasSubleaves have (0 for every other leaf).
using CpuidKey = std::tuple<int, uint32_t, uint32_t>;

}  // namespace qcpu

#endif  // QCPU_CPUID_CPUID_SOURCE_H_
