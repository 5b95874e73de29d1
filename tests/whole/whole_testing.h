// What the whole-machine tests share: equality of the system's views, the CPUID answers of a
// configuration as every processor receives them, and machines of more than 32 processors
// built in code, each with something odd about it.
#ifndef QCPU_TESTS_WHOLE_WHOLE_TESTING_H_
#define QCPU_TESTS_WHOLE_WHOLE_TESTING_H_

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/system_topology.h"
#include "simulated/simulated_machine.h"
#include "tests/testing.h"

namespace qcpu {

inline bool operator==(const GroupAffinity& a, const GroupAffinity& b) {
  return a.group == b.group && a.mask == b.mask;
}
inline bool operator==(const ProcessorGroup& a, const ProcessorGroup& b) {
  return a.maximum == b.maximum && a.active == b.active && a.mask == b.mask;
}
inline bool operator==(const ExtendedRecord& a, const ExtendedRecord& b) {
  return a.relationship == b.relationship && a.flags == b.flags &&
         a.efficiencyClass == b.efficiencyClass && a.affinities == b.affinities &&
         a.maximumGroups == b.maximumGroups && a.groups == b.groups;
}
inline bool operator==(const ExtendedTable& a, const ExtendedTable& b) {
  return a.state == b.state && a.error == b.error && a.masks32 == b.masks32 &&
         a.records == b.records;
}
inline bool operator==(const CpuRange& a, const CpuRange& b) {
  return a.first == b.first && a.last == b.last;
}
inline bool operator==(const SysfsCpu& a, const SysfsCpu& b) {
  return a.hasPackage == b.hasPackage && a.package == b.package && a.hasDie == b.hasDie &&
         a.die == b.die && a.hasCore == b.hasCore && a.core == b.core && a.siblings == b.siblings;
}

inline bool operator==(const FirmwareView& a, const FirmwareView& b) {
  return a.state == b.state && a.why == b.why && a.major == b.major && a.minor == b.minor &&
         a.maker == b.maker && a.product == b.product && a.uuid == b.uuid && a.sockets == b.sockets;
}
inline bool operator==(const KernelCpus& a, const KernelCpus& b) {
  return a.recorded == b.recorded && a.present == b.present && a.online == b.online &&
         a.smtControl == b.smtControl;
}

inline std::ostream& operator<<(std::ostream& out, const FirmwareView& f) {
  out << "{state " << static_cast<int>(f.state) << " '" << f.why << "' " << int{f.major} << "."
      << int{f.minor} << " '" << f.maker << "' '" << f.product << "' " << f.uuid;
  for (const SmbiosProcessor& s : f.sockets) {
    out << " [" << int{s.type} << " " << int{s.status} << " " << s.cores << " " << s.coresEnabled
        << " " << s.threads << " " << s.threadsEnabled << " '" << s.designation << "' '"
        << s.version << "']";
  }
  return out << "}";
}

inline std::ostream& operator<<(std::ostream& out, const KernelCpus& k) {
  return out << "{" << k.recorded << " present " << cpuRangesText(k.present) << " online "
             << cpuRangesText(k.online) << " smt " << k.smtControl << "}";
}

inline std::ostream& operator<<(std::ostream& out, const ExtendedRecord& r) {
  out << "{relationship " << r.relationship << ", flags " << int{r.flags} << ", class "
      << int{r.efficiencyClass} << ",";
  for (const GroupAffinity& a : r.affinities) {
    out << " " << a.group << ":0x" << std::hex << a.mask << std::dec;
  }
  out << ", maximum groups " << r.maximumGroups;
  for (const ProcessorGroup& g : r.groups) {
    out << " [" << int{g.active} << "/" << int{g.maximum} << " 0x" << std::hex << g.mask << std::dec
        << "]";
  }
  return out << "}";
}

inline std::ostream& operator<<(std::ostream& out, const ExtendedTable& t) {
  out << "{state " << static_cast<int>(t.state) << ", error " << t.error << ", masks32 "
      << t.masks32 << ",";
  for (const ExtendedRecord& r : t.records) {
    out << " " << r;
  }
  return out << "}";
}

inline std::ostream& operator<<(std::ostream& out, const SysfsCpu& c) {
  const auto id = [](bool known, uint32_t value) { return known ? std::to_string(value) : "-"; };
  return out << "{package " << id(c.hasPackage, c.package) << ", die " << id(c.hasDie, c.die)
             << ", core " << id(c.hasCore, c.core) << ", siblings " << cpuRangesText(c.siblings)
             << "}";
}

// What each numbered processor of either configuration answers to each leaf and sub-leaf that
// either names: its own entry, else the one for every processor, else zeros. Two
// configurations that give the same answers everywhere are the same machine to CPUID, however
// their entries are spread between numbered processors and '*'.
inline std::map<CpuidKey, std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> cpuidAnswers(
    const MachineConfig& machine, const MachineConfig& beside) {
  std::set<int> cpus;
  std::set<std::pair<uint32_t, uint32_t>> leaves;
  for (const MachineConfig* c : {&machine, &beside}) {
    for (const auto& entry : c->cpuid) {
      if (std::get<0>(entry.first) != kEveryProcessor) {
        cpus.insert(std::get<0>(entry.first));
      }
      leaves.insert({std::get<1>(entry.first), std::get<2>(entry.first)});
    }
  }
  std::map<CpuidKey, std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> answers;
  for (const int cpu : cpus) {
    for (const auto& leaf : leaves) {
      auto found = machine.cpuid.find(CpuidKey{cpu, leaf.first, leaf.second});
      if (found == machine.cpuid.end()) {
        found = machine.cpuid.find(CpuidKey{kEveryProcessor, leaf.first, leaf.second});
      }
      const CpuidRegs r = found == machine.cpuid.end() ? CpuidRegs{0, 0, 0, 0} : found->second;
      answers[CpuidKey{cpu, leaf.first, leaf.second}] = std::make_tuple(r.eax, r.ebx, r.ecx, r.edx);
    }
  }
  return answers;
}

// --- Machines of more than 32 processors, built in code.

// One Intel processor, number `cpu`, whose leaf 0xB says 2 threads a core and 16 logical
// processors a package, with x2APIC identifier `x2apic`; leaf 1 carries its low 8 bits.
inline void addWholeIntelProcessor(MachineConfig& m, int cpu, uint32_t x2apic) {
  m.cpuid[CpuidKey{cpu, 0x1, 0}] = {0x000906EA, ((x2apic & 0xFF) << 24) | (16U << 16), 0, 1U << 28};
  m.cpuid[CpuidKey{cpu, 0xB, 0}] = {1, 2, 0x100, x2apic};   // SMT level: shift 1
  m.cpuid[CpuidKey{cpu, 0xB, 1}] = {4, 16, 0x201, x2apic};  // core level: shift 4
  m.cpuid[CpuidKey{cpu, 0xB, 2}] = {0, 0, 0x002, x2apic};   // no more levels
}

// What every Intel processor of such a machine answers alike: leaf 0 (highest basic leaf 0xB),
// leaf 4's caches (two, then none), and the extended leaves.
inline void addWholeIntelLeaves(MachineConfig& m) {
  m.cpuid[CpuidKey{kEveryProcessor, 0x0, 0}] = kIntelLeaf0;
  m.cpuid[CpuidKey{kEveryProcessor, 0x4, 0}] = {0x1C004121, 0x01C0003F, 0x3F, 0};
  m.cpuid[CpuidKey{kEveryProcessor, 0x4, 1}] = {0x1C004143, 0x01C0003F, 0x3FF, 0};
  m.cpuid[CpuidKey{kEveryProcessor, 0x4, 2}] = {0, 0, 0, 0};
  m.cpuid[CpuidKey{kEveryProcessor, 0x80000000, 0}] = {0x80000008, 0, 0, 0};
  m.cpuid[CpuidKey{kEveryProcessor, 0x80000001, 0}] = {0, 0, 1, 0x28100800};
  m.cpuid[CpuidKey{kEveryProcessor, 0x80000008, 0}] = {0x3028, 0, 0, 0};
}

// One AMD processor, number `cpu`, with extended APIC identifier `apic`: leaf 0x8000001E and
// the levels of leaf 0x80000026 (core, complex, socket, then none).
inline void addWholeAmdProcessor(MachineConfig& m, int cpu, uint32_t apic) {
  m.cpuid[CpuidKey{cpu, 0x1, 0}] = {0x00A10F11, ((apic & 0xFF) << 24) | (128U << 16), 0, 0};
  m.cpuid[CpuidKey{cpu, 0x8000001E, 0}] = {apic, 0x100 | (apic >> 1), 0, 0};
  m.cpuid[CpuidKey{cpu, 0x80000026, 0}] = {1, 2, 0x100, apic};
  m.cpuid[CpuidKey{cpu, 0x80000026, 1}] = {4, 16, 0x201, apic};
  m.cpuid[CpuidKey{cpu, 0x80000026, 2}] = {7, 80, 0x402, apic};
  m.cpuid[CpuidKey{cpu, 0x80000026, 3}] = {0, 0, 0x003, apic};
}

// The leaves that every such AMD processor answers alike: leaf 0 (highest basic leaf 1, so no
// leaf 4 or 0xB to walk), the extended leaves up to 0x80000026.
inline void addWholeAmdLeaves(MachineConfig& m) {
  m.cpuid[CpuidKey{kEveryProcessor, 0x0, 0}] = kAmdLeaf0;
  m.cpuid[CpuidKey{kEveryProcessor, 0x80000000, 0}] = {0x80000026, 0, 0, 0};
  m.cpuid[CpuidKey{kEveryProcessor, 0x80000008, 0}] = {0x3030, 0, 0x707F, 0};
}

// The group record of `counts` processors in groups 0, 1, ... (each group's lowest numbers).
inline ExtendedRecord groupRecord(const std::vector<uint32_t>& counts, uint16_t maximumGroups) {
  ExtendedRecord record;
  record.relationship = kRelationGroup;
  record.maximumGroups = maximumGroups;
  for (const uint32_t count : counts) {
    const uint64_t mask = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    record.groups.push_back({static_cast<uint8_t>(count), static_cast<uint8_t>(count), mask});
  }
  return record;
}

}  // namespace qcpu

#endif  // QCPU_TESTS_WHOLE_WHOLE_TESTING_H_
