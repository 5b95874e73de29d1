// What every test folder shares: small machines built on the simulated machine, the vendors'
// leaf 0, a summary that no method writes, and the machine profiles kept beside the tests.
// Free of GoogleTest, so that the fuzz targets share it too.
#ifndef QCPU_TESTS_TESTING_H_
#define QCPU_TESTS_TESTING_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ios>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cpuid/vendor.h"
#include "platform/extended_record.h"
#include "platform/relationship_record.h"
#include "simulated/simulated_machine.h"
#include "topology/cpu_topology.h"

namespace qcpu {

// A fixture's truth line, "# truth: L logical, C cores, P packages, SMT on|off": the first one,
// or with `whole` the one that goes on "(the whole machine)". False where there is none.
struct FixtureTruth {
  uint32_t logical = 0;
  uint32_t cores = 0;
  uint32_t packages = 0;
  bool smt = false;
};

inline bool fixtureTruth(const std::string& text, bool whole, FixtureTruth* truth) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    char smt[4] = {};
    if (std::sscanf(line.c_str(), "# truth: %u logical, %u cores, %u packages, SMT %3s",
                    &truth->logical, &truth->cores, &truth->packages, smt) == 4 &&
        (!whole || line.find("(the whole machine)") != std::string::npos)) {
      truth->smt = std::string(smt) == "on";
      return true;
    }
  }
  return false;
}

// A package record and a core record (flags 1: its processors are SMT siblings).
inline TableRecord package(uint32_t mask) { return {mask, kRelationProcessorPackage, 0}; }
inline TableRecord core(uint32_t mask, uint8_t flags = 0) {
  return {mask, kRelationProcessorCore, flags};
}

inline bool operator==(const TableRecord& a, const TableRecord& b) {
  return a.mask == b.mask && a.relationship == b.relationship && a.flags == b.flags;
}

inline std::ostream& operator<<(std::ostream& out, const TableRecord& r) {
  return out << "{mask 0x" << std::hex << r.mask << std::dec << ", relationship " << r.relationship
             << ", flags " << static_cast<int>(r.flags) << "}";
}

// Leaf 0 of the two vendors, with their highest basic leaf.
constexpr CpuidRegs kIntelLeaf0 = vendorLeaf0(kGenuineIntel, 0xB);
constexpr CpuidRegs kAmdLeaf0 = vendorLeaf0(kAuthenticAmd, 0x1);

// One Intel processor (family 6, model 0x2A, with HTT) at bit `cpu` whose probes answer
// `logical` logical-processor IDs (leaf 1 EBX[23:16]) and `cores` core IDs (leaf 4 EAX[31:26]
// + 1) per package, with initial APIC identifier `apicId` (leaf 1 EBX[31:24]).
inline void addIntelProcessor(SimulatedMachine& machine, int cpu, uint32_t logical, uint32_t cores,
                              uint32_t apicId = 0) {
  machine.setCpuid(cpu, 0, 0, kIntelLeaf0);
  machine.setCpuid(cpu, 1, 0, {0x000206A7, (apicId << 24) | (logical << 16), 0, 1U << 28});
  machine.setCpuid(cpu, 4, 0, {(cores - 1) << 26, 0, 0, 0});
}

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

// A value no method writes into any field of the summary, to see what was written.
constexpr int32_t kSentinel = -0x5EA1;

inline CpuTopology untouchedTopology() {
  return CpuTopology{kSentinel, kSentinel, kSentinel,
                     static_cast<TopologyConfiguration>(kSentinel)};
}

inline bool isUntouched(const CpuTopology& t) {
  return t.logicalCpus == kSentinel && t.cores == kSentinel && t.physicalPackages == kSentinel &&
         t.configuration == static_cast<TopologyConfiguration>(kSentinel);
}

inline bool operator==(const CpuTopology& a, const CpuTopology& b) {
  return a.logicalCpus == b.logicalCpus && a.cores == b.cores &&
         a.physicalPackages == b.physicalPackages && a.configuration == b.configuration;
}

inline bool operator!=(const CpuTopology& a, const CpuTopology& b) { return !(a == b); }

inline std::ostream& operator<<(std::ostream& out, const CpuTopology& t) {
  return out << "{" << t.logicalCpus << ", " << t.cores << ", " << t.physicalPackages << ", "
             << static_cast<int>(t.configuration) << "}";
}

// The fuzz targets' assertion: a finding stops the run where it was made.
inline void check(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

// The whole of a file, or nothing when it cannot be read.
inline std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The names (with their extension) of the machine profiles in a folder, in name order.
inline std::vector<std::string> profileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".profile") {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A core, package or die record of the extended table.
inline ExtendedRecord extendedRecord(uint32_t relationship, std::vector<GroupAffinity> affinities,
                                     uint8_t flags = 0, uint8_t efficiencyClass = 0) {
  ExtendedRecord record;
  record.relationship = relationship;
  record.flags = flags;
  record.efficiencyClass = efficiencyClass;
  record.affinities = std::move(affinities);
  return record;
}

}  // namespace qcpu

#endif  // QCPU_TESTS_TESTING_H_
