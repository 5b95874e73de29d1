#include "cpuid/topology_leaves.h"

#include <algorithm>

#include "cpuid/bits.h"
#include "cpuid/probes.h"
#include "cpuid/vendor.h"

namespace qcpu {
namespace {

// Leaf 0xB, 0x1F or 0x80000026: a sub-leaf is a level while its level type ECX[15:8] and its
// processor count EBX[15:0] are both non-zero. Intel ends the walk at type 0 and AMD at a count
// of 0; whichever comes first ends it.
bool isTopologyLevel(const CpuidRegs& subleaf) {
  return bits(subleaf.ecx, 15, 8) != 0 && bits(subleaf.ebx, 15, 0) != 0;
}

// Level types of the extended topology leaves, ECX[15:8].
constexpr uint32_t kSmtLevel = 1;       // 0xB, 0x1F: SMT; 0x80000026: "core" (its threads)
constexpr uint32_t kIntelDieLevel = 5;  // 0x1F: die
constexpr uint32_t kAmdDieLevel = 3;    // 0x80000026: "die" (its complexes), shift to the die

PlaceSource extendedSource(uint32_t leaf) {
  switch (leaf) {
    case kLeafV2ExtendedTopology:
      return PlaceSource::Leaf1F;
    case kLeafExtendedTopology:
      return PlaceSource::Leaf0B;
    case kLeafAmdExtendedTopology:
      return PlaceSource::Leaf80000026;
    default:
      return PlaceSource::None;
  }
}

// Leaf 0x80000008 ECX: the package field's width, ECX[15:12] (ApicIdCoreIdSize); where that is
// 0, the width that numbers ECX[7:0] + 1 processors (NC, processors per package minus one).
uint32_t amdPackageShift(uint32_t leaf80000008Ecx) {
  const uint32_t coreIdSize = bits(leaf80000008Ecx, 15, 12);
  return coreIdSize != 0 ? coreIdSize : fieldWidth(bits(leaf80000008Ecx, 7, 0) + 1);
}

// The extended topology leaf's place, its sub-leaves read through the first that is no level.
ProcessorPlace readExtendedTopology(CpuidSource& cpu, uint32_t leaf) {
  CpuidRegs subleaves[kMaxSubleaves];
  size_t count = 0;
  while (count < kMaxSubleaves) {
    subleaves[count] = cpu.cpuid(leaf, static_cast<uint32_t>(count));
    if (!isTopologyLevel(subleaves[count++])) {
      break;
    }
  }
  return decodeExtendedTopology(leaf, subleaves, count);
}

bool sameShifts(const ProcessorPlace& a, const ProcessorPlace& b) {
  return a.threadShift == b.threadShift && a.dieShift == b.dieShift &&
         a.packageShift == b.packageShift;
}

}  // namespace

ProcessorPlace decodeExtendedTopology(uint32_t leaf, const CpuidRegs* subleaves, size_t count) {
  ProcessorPlace place;
  const PlaceSource source = extendedSource(leaf);
  if (source == PlaceSource::None) {
    return place;
  }
  size_t levels = 0;
  while (levels < count && isTopologyLevel(subleaves[levels])) {
    // ECX[7:0]: the level number, which is the sub-leaf asked.
    if (bits(subleaves[levels].ecx, 7, 0) != levels) {
      return place;
    }
    ++levels;
  }
  if (levels == 0 || levels == count) {
    return place;
  }
  bool smtSeen = false;
  bool dieSeen = false;
  uint32_t below = 0;  // the shift of the level below the one at hand
  for (size_t i = 0; i < levels; ++i) {
    const CpuidRegs& level = subleaves[i];
    const uint32_t type = bits(level.ecx, 15, 8);  // ECX[15:8]: level type
    const uint32_t shift = bits(level.eax, 4, 0);  // EAX[4:0]: shift to the next level's ID
    if (type == kSmtLevel && !smtSeen) {
      smtSeen = true;
      place.threadShift = shift;
      // EBX[15:0]: processors at this level. Some firmware gives a shift of 0 with SMT
      // siblings; their count then sizes the field, as the Linux kernel does.
      const uint32_t siblings = bits(level.ebx, 15, 0);
      if (shift == 0 && siblings > 1) {
        place.threadShift = fieldWidth(siblings);
      }
    }
    if (!dieSeen && leaf == kLeafAmdExtendedTopology && type == kAmdDieLevel) {
      // AMD names a level by what its shift reaches: the "die" level's shift reaches the die.
      dieSeen = true;
      place.dieShift = shift;
    }
    if (!dieSeen && leaf != kLeafAmdExtendedTopology && type == kIntelDieLevel && i > 0) {
      // Intel names a level by the IDs it holds: the die's start at the level below's shift.
      dieSeen = true;
      place.dieShift = below;
    }
    below = shift;
  }
  place.source = source;
  place.id = subleaves[0].edx;  // EDX: the x2APIC identifier, the same at every level
  place.packageShift = below;   // the last level's shift reaches the package
  if (!dieSeen) {
    place.dieShift = place.packageShift;
  }
  return place;
}

ProcessorPlace decodeAmdTopologyExtensions(const CpuidRegs& leaf8000001E, uint32_t leaf80000008Ecx,
                                           uint32_t family) {
  ProcessorPlace place;
  place.source = PlaceSource::Leaf8000001E;
  place.id = leaf8000001E.eax;  // EAX: the extended APIC identifier
  // EBX[15:8]: threads per core, minus one, from family 0x17 on. On families 0x15 and 0x16 it
  // counts the cores of a compute unit instead, and each of those is a core of its own.
  if (isZenOrLater(family)) {
    place.threadShift = fieldWidth(bits(leaf8000001E.ebx, 15, 8) + 1);
  }
  place.packageShift = amdPackageShift(leaf80000008Ecx);
  place.dieShift = place.packageShift;
  return place;
}

ProcessorPlace decodeAmdOlderFields(const CpuidRegs& leaf1, uint32_t maxExtendedLeaf,
                                    uint32_t leaf80000001Ecx, uint32_t leaf80000008Ecx) {
  ProcessorPlace place;
  place.source = PlaceSource::AmdOlderFields;
  place.id = bits(leaf1.ebx, 31, 24);  // leaf 1 EBX[31:24]: initial APIC identifier
  if (maxExtendedLeaf >= 0x80000008) {
    // AMD's processors that answer none of the newer leaves run one thread per core, so the
    // field below the package holds cores alone.
    place.packageShift = amdPackageShift(leaf80000008Ecx);
  } else if (hasHttBit(leaf1)) {
    // Leaf 1 EBX[23:16]: logical processors per package. With 0x80000001 ECX[1] (CmpLegacy)
    // they are cores; without it, threads of one core.
    place.packageShift = fieldWidth(bits(leaf1.ebx, 23, 16));
    if (!isBitSet(leaf80000001Ecx, 1)) {
      place.threadShift = place.packageShift;
    }
  }
  place.dieShift = place.packageShift;
  return place;
}

ProcessorPlace decodeOlderFields(const CpuidRegs& leaf1, uint32_t leaf4Eax) {
  ProcessorPlace place;
  place.source = PlaceSource::OlderFields;
  place.id = bits(leaf1.ebx, 31, 24);  // leaf 1 EBX[31:24]: initial APIC identifier
  // Without leaf 1 EDX[28] (HTT) the package holds one logical processor: no fields below it.
  if (hasHttBit(leaf1)) {
    // Leaf 1 EBX[23:16]: logical-processor IDs per package. Leaf 4 EAX[31:26]: core IDs per
    // package, minus one, where EAX[4:0] (cache type) says the sub-leaf describes a cache.
    const uint32_t logicalShift = fieldWidth(bits(leaf1.ebx, 23, 16));
    const uint32_t cores = bits(leaf4Eax, 4, 0) != 0 ? bits(leaf4Eax, 31, 26) + 1 : 1;
    const uint32_t coreShift = fieldWidth(cores);
    place.threadShift = logicalShift > coreShift ? logicalShift - coreShift : 0;
    place.packageShift = std::max(logicalShift, coreShift);
  }
  place.dieShift = place.packageShift;
  return place;
}

ProcessorPlace readProcessorPlace(CpuidSource& cpu) {
  const CpuidRegs leaf0 = cpu.cpuid(0, 0);
  const uint32_t maxBasicLeaf = leaf0.eax;  // leaf 0 EAX: highest basic leaf
  if (maxBasicLeaf < 1) {
    return ProcessorPlace{};
  }
  const CpuidRegs leaf1 = cpu.cpuid(1, 0);
  ProcessorPlace place;
  if (readsAmdLeaves(leaf0)) {
    // Leaf 0x80000000 EAX: highest extended leaf.
    const uint32_t maxExtendedLeaf = cpu.cpuid(0x80000000, 0).eax;
    if (maxExtendedLeaf >= kLeafAmdExtendedTopology) {
      place = readExtendedTopology(cpu, kLeafAmdExtendedTopology);
    }
    if (place.source == PlaceSource::None && maxBasicLeaf >= kLeafExtendedTopology) {
      place = readExtendedTopology(cpu, kLeafExtendedTopology);
    }
    if (place.source != PlaceSource::None) {
      return place;
    }
    const uint32_t ext1Ecx = maxExtendedLeaf >= 0x80000001 ? cpu.cpuid(0x80000001, 0).ecx : 0;
    const uint32_t ext8Ecx = maxExtendedLeaf >= 0x80000008 ? cpu.cpuid(0x80000008, 0).ecx : 0;
    // Leaf 0x80000001 ECX[22]: topology extensions, leaf 0x8000001E among them.
    if (isBitSet(ext1Ecx, 22) && maxExtendedLeaf >= kLeafAmdTopologyExtensions) {
      return decodeAmdTopologyExtensions(cpu.cpuid(kLeafAmdTopologyExtensions, 0), ext8Ecx,
                                         vendorFamily(leaf1.eax));
    }
    return decodeAmdOlderFields(leaf1, maxExtendedLeaf, ext1Ecx, ext8Ecx);
  }
  // Intel and the vendors that follow it; any other vendor alike, but for leaf 4, which is
  // Intel's.
  if (maxBasicLeaf >= kLeafV2ExtendedTopology) {
    place = readExtendedTopology(cpu, kLeafV2ExtendedTopology);
  }
  if (place.source == PlaceSource::None && maxBasicLeaf >= kLeafExtendedTopology) {
    place = readExtendedTopology(cpu, kLeafExtendedTopology);
  }
  if (place.source != PlaceSource::None) {
    return place;
  }
  const bool leaf4 = readsIntelLeaves(leaf0) && maxBasicLeaf >= 4;
  return decodeOlderFields(leaf1, leaf4 ? cpu.cpuid(4, 0).eax : 0);
}

PlacesCount countPlaces(PlacedProcessor* processors, size_t count) {
  PlacesCount result;
  if (count == 0) {
    result.fault = PlacesFault::NoProcessors;
    return result;
  }
  const PlacedProcessor first = processors[0];
  for (size_t i = 0; i < count; ++i) {
    if (processors[i].place.source == PlaceSource::None) {
      result.fault = PlacesFault::NoPlace;
      result.cpus[0] = processors[i].cpu;
      return result;
    }
  }
  for (size_t i = 1; i < count; ++i) {
    const PlacedProcessor& other = processors[i];
    PlacesFault fault = PlacesFault::None;
    if (other.place.source != first.place.source) {
      fault = PlacesFault::SourcesDiffer;
    } else if (!sameShifts(other.place, first.place)) {
      fault = PlacesFault::ShiftsDiffer;
    }
    if (fault != PlacesFault::None) {
      result.fault = fault;
      result.cpus[0] = first.cpu;
      result.cpus[1] = other.cpu;
      return result;
    }
  }
  // Sorted by identifier, a core's processors and a package's cores lie side by side: with one
  // pair of shifts for all, a shifted identifier never decreases along the sorted processors.
  std::sort(processors, processors + count, [](const PlacedProcessor& a, const PlacedProcessor& b) {
    return a.place.id != b.place.id ? a.place.id < b.place.id : a.cpu < b.cpu;
  });
  int32_t cores = 1;
  int32_t packages = 1;
  bool smt = false;
  for (size_t i = 1; i < count; ++i) {
    const ProcessorPlace& place = processors[i].place;
    const ProcessorPlace& before = processors[i - 1].place;
    if (place.id == before.id) {
      result.fault = PlacesFault::SameIdentifier;
      result.cpus[0] = processors[i - 1].cpu;
      result.cpus[1] = processors[i].cpu;
      return result;
    }
    const bool newPackage = packageOfPlace(place) != packageOfPlace(before);
    const bool newCore = newPackage || coreOfPlace(place) != coreOfPlace(before);
    packages += newPackage ? 1 : 0;
    cores += newCore ? 1 : 0;
    smt = smt || !newCore;
  }
  result.logicalCpus = static_cast<int32_t>(count);
  result.cores = cores;
  result.packages = packages;
  result.smt = smt;
  return result;
}

}  // namespace qcpu
