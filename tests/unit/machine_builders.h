// Small machines for the unit tests, built on the simulated machine.
#ifndef QCPU_TESTS_UNIT_MACHINE_BUILDERS_H_
#define QCPU_TESTS_UNIT_MACHINE_BUILDERS_H_

#include <cstdint>
#include <ostream>

#include "platform/relationship_record.h"
#include "platform/simulated_machine.h"
#include "topology/cpu_topology.h"

namespace qcpu {

// The relationship codes that the walk skips, beside kRelationProcessorCore and
// kRelationProcessorPackage.
constexpr uint32_t kRelationNumaNode = 1;
constexpr uint32_t kRelationCache = 2;

// Leaf 0 of the two vendors: highest basic leaf, then "Genu" "ntel" "ineI" / "Auth" "cAMD" "enti".
constexpr CpuidRegs kIntelLeaf0 = {0xB, 0x756E6547, 0x6C65746E, 0x49656E69};
constexpr CpuidRegs kAmdLeaf0 = {0x1, 0x68747541, 0x444D4163, 0x69746E65};

// One AMD processor (family 0xF, not legacy) at bit `cpu` whose probes answer `logical`
// logical-processor IDs (leaf 1 EBX[23:16]) and `cores` core IDs (leaf 0x80000008 ECX[7:0] + 1)
// per package, with initial APIC identifier `apicId` (leaf 1 EBX[31:24]).
inline void addAmdProcessor(SimulatedMachine& machine, int cpu, uint32_t logical, uint32_t cores,
                            uint32_t apicId = 0) {
  machine.setCpuid(cpu, 0, 0, kAmdLeaf0);
  machine.setCpuid(cpu, 1, 0, {0x00000F00, (apicId << 24) | (logical << 16), 0, 0});
  machine.setCpuid(cpu, 0x80000000, 0, {0x80000008, 0, 0, 0});
  machine.setCpuid(cpu, 0x80000008, 0, {0, 0, cores - 1, 0});
}

// A summary whose every field holds a value no method writes, to see what was written.
inline CpuTopology untouchedTopology() {
  return CpuTopology{-7, -7, -7, static_cast<TopologyConfiguration>(77)};
}

inline bool isUntouched(const CpuTopology& t) {
  return t.logicalCpus == -7 && t.cores == -7 && t.physicalPackages == -7 &&
         t.configuration == static_cast<TopologyConfiguration>(77);
}

inline bool operator==(const CpuTopology& a, const CpuTopology& b) {
  return a.logicalCpus == b.logicalCpus && a.cores == b.cores &&
         a.physicalPackages == b.physicalPackages && a.configuration == b.configuration;
}

inline std::ostream& operator<<(std::ostream& out, const CpuTopology& t) {
  return out << t.logicalCpus << "/" << t.cores << "/" << t.physicalPackages << " code "
             << static_cast<int>(t.configuration);
}

}  // namespace qcpu

#endif  // QCPU_TESTS_UNIT_MACHINE_BUILDERS_H_
