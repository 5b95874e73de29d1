// Where each processor sits in the machine, as its own topology leaves tell, and the whole
// machine counted from those places.
//
// A place is an identifier and the widths of its fields: the identifier shifted down by the
// thread shift names the processor's core, shifted down by the package shift its package
// (both unique over the machine, not only within the package).
//
//     bit 31                                                        bit 0
//     +------------------------+---------------------+----------------+
//     |  package               |  core in package    |  thread        |
//     +------------------------+---------------------+----------------+
//                              ^ packageShift        ^ threadShift
//
// Each vendor's leaves are read best first, a leaf only where its vendor's highest leaf reaches
// it and its answer is usable:
//
//   Intel, Zhaoxin, Centaur  leaf 0x1F, leaf 0xB, then the older fields of leaf 1 and leaf 4
//   AMD, Hygon               leaf 0x80000026, leaf 0xB, leaf 0x8000001E with leaf 0x80000008,
//                            then the older fields of leaf 1, 0x80000001 and 0x80000008
//   any other vendor         as Intel, but for leaf 4
#ifndef QCPU_CPUID_TOPOLOGY_LEAVES_H_
#define QCPU_CPUID_TOPOLOGY_LEAVES_H_

#include <cstddef>
#include <cstdint>

#include "cpuid/cpuid_source.h"

namespace qcpu {

// The topology leaves: what places each processor of the whole machine, beside the leaves of
// the 32-bit view (0, 1, 4, 0x80000000, 0x80000001, 0x80000008). qcpu-record reads them of
// every processor, readProcessorPlace decodes them, and a profile that holds any of them holds
// the whole machine's CPUID part. 0xB, 0x1F and 0x80000026 are read by sub-leaf, one level a
// sub-leaf, kMaxSubleaves at most.
constexpr uint32_t kLeafExtendedTopology = 0xB;
constexpr uint32_t kLeafV2ExtendedTopology = 0x1F;
constexpr uint32_t kLeafAmdTopologyExtensions = 0x8000001E;
constexpr uint32_t kLeafAmdExtendedTopology = 0x80000026;

constexpr bool isTopologyLeaf(uint32_t leaf) {
  return leaf == kLeafExtendedTopology || leaf == kLeafV2ExtendedTopology ||
         leaf == kLeafAmdTopologyExtensions || leaf == kLeafAmdExtendedTopology;
}

// The leaves a place was decoded from.
enum class PlaceSource : uint8_t {
  None,            // nothing usable: no place
  Leaf1F,          // V2 extended topology: x2APIC identifier, SMT, core, module, tile, die
  Leaf0B,          // extended topology: x2APIC identifier, SMT and core levels
  Leaf80000026,    // AMD's extended CPU topology: core, complex, die and socket levels
  Leaf8000001E,    // AMD's topology extensions, with leaf 0x80000008 for the package
  OlderFields,     // leaf 1 (initial APIC identifier, HTT, logical count), with leaf 4
  AmdOlderFields,  // leaf 1 with leaf 0x80000008 (cores) or 0x80000001 (CmpLegacy)
};

// One processor's place in the machine.
struct ProcessorPlace {
  PlaceSource source = PlaceSource::None;
  uint32_t id = 0;            // the APIC identifier that the source gives
  uint32_t threadShift = 0;   // id >> threadShift names the core
  uint32_t dieShift = 0;      // id >> dieShift names the die: the package where no die is given
  uint32_t packageShift = 0;  // id >> packageShift names the package
};

// Leaf 0x1F, 0xB or 0x80000026 (`leaf`) from its sub-leaves as answered from sub-leaf 0 on,
// up to and with the first that is no level (level type ECX[15:8] or processor count EBX[15:0]
// of 0). No place where: `leaf` is none of the three; sub-leaf 0 is no level; a level answers
// another level number (ECX[7:0]) than its sub-leaf, as a source that ignores the sub-leaf
// would; or the levels run to the end of what was given.
ProcessorPlace decodeExtendedTopology(uint32_t leaf, const CpuidRegs* subleaves, size_t count);

// AMD's leaf 0x8000001E with leaf 0x80000008 ECX, on a processor of the given family.
ProcessorPlace decodeAmdTopologyExtensions(const CpuidRegs& leaf8000001E, uint32_t leaf80000008Ecx,
                                           uint32_t family);

// AMD's older fields: leaf 1, the highest extended leaf (leaf 0x80000000 EAX), leaf 0x80000001
// ECX and leaf 0x80000008 ECX (read only where the highest extended leaf reaches it).
ProcessorPlace decodeAmdOlderFields(const CpuidRegs& leaf1, uint32_t maxExtendedLeaf,
                                    uint32_t leaf80000001Ecx, uint32_t leaf80000008Ecx);

// The older fields of Intel and of the vendors other than AMD: leaf 1, and leaf 4 sub-leaf 0
// EAX (0 where leaf 0 does not reach it, and for vendors that do not follow Intel).
ProcessorPlace decodeOlderFields(const CpuidRegs& leaf1, uint32_t leaf4Eax);

// The place of the processor that answers `cpu`, from the best leaves its vendor has.
ProcessorPlace readProcessorPlace(CpuidSource& cpu);

// One processor of a machine, by the machine's own number for it, and its place.
struct PlacedProcessor {
  uint32_t cpu;
  ProcessorPlace place;
};

// The core and the package that a place names, each unique over the machine: the identifier
// shifted down by the thread shift, and by the package shift (0 for a shift of 32 or more,
// which leaves nothing above it).
constexpr uint32_t coreOfPlace(const ProcessorPlace& place) {
  return place.threadShift >= 32 ? 0 : place.id >> place.threadShift;
}
constexpr uint32_t packageOfPlace(const ProcessorPlace& place) {
  return place.packageShift >= 32 ? 0 : place.id >> place.packageShift;
}

// What keeps the places from being counted: data that are plainly wrong.
enum class PlacesFault : uint8_t {
  None,            // the counts hold
  NoProcessors,    // no processor was given
  NoPlace,         // a processor's leaves give no place
  SourcesDiffer,   // two processors' places come from different leaves
  ShiftsDiffer,    // two processors' places split the identifier differently
  SameIdentifier,  // two processors answer one identifier: a recording that could not move
                   // onto them, or a hypervisor that hands one out twice
};

// The whole machine as the places tell it, or the fault that stopped the count.
struct PlacesCount {
  PlacesFault fault = PlacesFault::None;
  uint32_t cpus[2] = {};  // the processors that show the fault; NoPlace names one
  int32_t logicalCpus = 0;
  int32_t cores = 0;     // distinct (package, core) pairs
  int32_t packages = 0;  // distinct packages
  bool smt = false;      // a core holds two or more logical processors
};

// Counts the machine from its processors' places; sorts `processors` by identifier in place
// (no memory is taken). The first fault found, in the order of PlacesFault, is told instead of
// counts; processors are compared with the first one given. A shift of 32 or more leaves
// nothing above it: every identifier names package (or core) 0.
PlacesCount countPlaces(PlacedProcessor* processors, size_t count);

}  // namespace qcpu

#endif  // QCPU_CPUID_TOPOLOGY_LEAVES_H_
