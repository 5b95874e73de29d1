/*
 * Checks how CPUID answers become a processor name and a hypervisor identity. Helpers pack text
 * into register values the way CPUID returns it, and the decoders are then run on those values
 * directly. A map-backed CPUID source also drives the reading functions and logs each leaf, so the
 * tests can check that a leaf is asked only after earlier answers show it exists. Reading and
 * decoding are separate steps for the hypervisor: readHypervisorLeaves gathers the registers and
 * decodeHypervisor judges them.
 */
#include "cpuid/identity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qcpu {
namespace {

// Four characters as a register holds them, the first in the lowest byte.
constexpr uint32_t chars(const char (&s)[5]) {
  // Each character goes through uint8_t first, because a signed char of 0x80 or more would extend
  // its sign over the higher bytes. "KVMK" gives 0x4B4D564B.
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// Leaves 0x80000002 to 0x80000004 holding `name`, padded with NULs to 48 bytes.
struct NameLeaves {
  // Index 0 is leaf 0x80000002, so index 2 is the last part of the name.
  CpuidRegs leaves[3];
};
NameLeaves nameLeaves(const std::string& name) {
  std::string bytes = name;
  // The resize fills short names with NULs and would also cut longer ones, so the twelve words
  // below always have 48 bytes to read.
  bytes.resize(48, '\0');
  uint32_t words[12];
  for (size_t w = 0; w < 12; ++w) {
    const char quad[5] = {bytes[4 * w], bytes[4 * w + 1], bytes[4 * w + 2], bytes[4 * w + 3], 0};
    words[w] = chars(quad);
  }
  // Text runs through EAX, EBX, ECX and EDX of one leaf before the next leaf starts: word 4, bytes
  // 16 to 19, is EAX of 0x80000003.
  return NameLeaves{{{words[0], words[1], words[2], words[3]},
                     {words[4], words[5], words[6], words[7]},
                     {words[8], words[9], words[10], words[11]}}};
}

// Outer spaces are dropped, the first NUL ends the name, and bytes that cannot be printed become
// '?'. The name counts only if the highest extended leaf reaches 0x80000004 and is itself a
// plausible extended leaf, so 0x80000003, 0x0000000D and 0x90000004 all give an empty name. The
// NUL case passes its length of 21 explicitly, since a plain literal would stop at the NUL and
// lose the bytes after it.
TEST(ProcessorName, FromTheThreeLeaves) {
  const struct {
    const char* name;
    uint32_t maxExtendedLeaf;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"Intel's leading spaces", 0x80000008, "              Intel(R) Pentium(R) 4 CPU 2.80GHz",
       "Intel(R) Pentium(R) 4 CPU 2.80GHz"},
      {"AMD's trailing spaces", 0x80000020, "AMD Ryzen 9 5900X 12-Core Processor            ",
       "AMD Ryzen 9 5900X 12-Core Processor"},
      {"48 bytes without a NUL", 0x80000004, std::string(48, 'x'), std::string(48, 'x')},
      {"the first NUL ends it", 0x80000008, std::string("QEMU Virtual CPU\0junk", 21),
       "QEMU Virtual CPU"},
      {"a byte that is no ASCII", 0x80000008, "Intel\x01(R)\xAE", "Intel?(R)?"},
      {"all spaces", 0x80000008, std::string(48, ' '), ""},
      {"the highest leaf short of 0x80000004", 0x80000003, "Intel(R) Core(TM)", ""},
      {"no extended leaves: leaf 0's answer", 0x0000000D, "Intel(R) Core(TM)", ""},
      {"no extended leaves, a value past them", 0x90000004, "Intel(R) Core(TM)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(processorName(c.maxExtendedLeaf, nameLeaves(c.bytes).leaves), c.expected);
  }
}

// Answers CPUID from a map (zeros elsewhere) and logs the leaves asked.
class Answers final : public CpuidSource {
 public:
  explicit Answers(std::map<uint32_t, CpuidRegs> regs) : regs_(std::move(regs)) {}
  CpuidRegs cpuid(uint32_t leaf, uint32_t /*subleaf*/) override {
    // Logged before the search, so a query for a leaf that the map lacks shows up too. The subleaf
    // is neither logged nor used to choose an answer.
    asked.push_back(leaf);
    const auto found = regs_.find(leaf);
    return found == regs_.end() ? CpuidRegs{0, 0, 0, 0} : found->second;
  }
  std::vector<uint32_t> asked;

 private:
  std::map<uint32_t, CpuidRegs> regs_;
};

// The order of the log matters: leaf 0x80000000 comes first because its EAX tells whether the name
// leaves exist. With 0x80000001 there, reading stops after that one query.
TEST(ProcessorName, AsksTheNameLeavesOnlyWhereTheyAre) {
  const NameLeaves name = nameLeaves("Intel(R) Xeon(R) CPU E5-2630 v3 @ 2.40GHz");
  Answers with({{0x80000000, {0x80000008, 0, 0, 0}},
                {0x80000002, name.leaves[0]},
                {0x80000003, name.leaves[1]},
                {0x80000004, name.leaves[2]}});
  EXPECT_EQ(readProcessorName(with), "Intel(R) Xeon(R) CPU E5-2630 v3 @ 2.40GHz");
  EXPECT_EQ(with.asked, (std::vector<uint32_t>{0x80000000, 0x80000002, 0x80000003, 0x80000004}));

  Answers without({{0x80000000, {0x80000001, 0, 0, 0}}});
  EXPECT_EQ(readProcessorName(without), "");
  EXPECT_EQ(without.asked, (std::vector<uint32_t>{0x80000000}));
}

// Leaf 0x40000000 with the highest hypervisor leaf and a 12-byte signature.
CpuidRegs signature(uint32_t highest, const char (&s)[13]) {
  // Hypervisor signatures run through EBX, ECX, EDX, unlike the vendor text of leaf 0, which runs
  // EBX, EDX, ECX. The array parameter accepts only literals of exactly 12 characters, so shorter
  // signatures must spell out their NULs.
  const char ebx[5] = {s[0], s[1], s[2], s[3], 0};
  const char ecx[5] = {s[4], s[5], s[6], s[7], 0};
  const char edx[5] = {s[8], s[9], s[10], s[11], 0};
  return {highest, chars(ebx), chars(ecx), chars(edx)};
}

constexpr uint32_t kHypervisorPresent = 1U << 31;  // leaf 1 ECX[31]
// Leaf 0x40000000 as KVM and Hyper-V answer it: "KVMK" "VMKV" "M\0\0\0"; "Micr" "osof" "t Hv".
constexpr CpuidRegs kKvm = {0x40000001, 0x4B4D564B, 0x564B4D56, 0x0000004D};
constexpr CpuidRegs kHyperV = {0x4000000C, 0x7263694D, 0x666F736F, 0x76482074};
// Leaf 0x40000003 EBX: a guest's privileges, and the root's, which adds CreatePartitions (bit 0).
constexpr CpuidRegs kGuestPrivileges = {0x00002E7F, 0x00000030, 0, 0};
constexpr CpuidRegs kRootPrivileges = {0x00002E7F, 0x00003031, 0, 0};

using Role = MachineRole;

// The leaves are given in the order leaf 1 ECX, 0x40000000, 0x40000003, 0x40000100. The signature
// expected is the one at 0x40000000, while the hypervisor may be named by 0x40000100: KVM
// presenting Hyper-V keeps "Microsoft Hv" as its signature but is called KVM. The CreatePartitions
// bit makes a root only when Hyper-V itself answers, so Xen with the root's privileges is still a
// virtual machine.
struct HypervisorCase {
  const char* name;
  HypervisorLeaves leaves;
  Role role;
  bool hyperVInterface;
  const char* hypervisor;
  const char* signature;
};

// clang-format off
const HypervisorCase kHypervisors[] = {
    {"the metal", {0x7FFAFBFF, {}, {}, {}}, Role::Metal, false, "none", ""},
    {"the metal, leaf 0x40000000 not believed", {0x7FFAFBFF, kKvm, {}, {}}, Role::Metal, false, "none", ""},
    {"KVM", {kHypervisorPresent, kKvm, {}, {}}, Role::VirtualMachine, false, "KVM", "KVMKVMKVM"},
    {"Hyper-V's guest", {kHypervisorPresent, kHyperV, kGuestPrivileges, {}}, Role::VirtualMachine, false, "Hyper-V", "Microsoft Hv"},
    {"Hyper-V's root", {kHypervisorPresent, kHyperV, kRootPrivileges, {}}, Role::HypervisorRoot, false, "Hyper-V", "Microsoft Hv"},
    {"Hyper-V's root privileges unread below leaf 0x40000003", {kHypervisorPresent, signature(0x40000002, "Microsoft Hv"), kRootPrivileges, {}}, Role::VirtualMachine, false, "Hyper-V", "Microsoft Hv"},
    {"KVM presenting Hyper-V", {kHypervisorPresent, kHyperV, kGuestPrivileges, kKvm}, Role::VirtualMachine, true, "KVM", "Microsoft Hv"},
    {"Xen presenting Hyper-V", {kHypervisorPresent, kHyperV, kRootPrivileges, signature(0x40000105, "XenVMMXenVMM")}, Role::VirtualMachine, true, "Xen", "Microsoft Hv"},
    {"KVM's own Hyper-V signature", {kHypervisorPresent, signature(0x40000005, "Linux KVM Hv"), kRootPrivileges, {}}, Role::VirtualMachine, true, "KVM", "Linux KVM Hv"},
    {"VMware", {kHypervisorPresent, signature(0x40000010, "VMwareVMware"), {}, {}}, Role::VirtualMachine, false, "VMware", "VMwareVMware"},
    {"Xen", {kHypervisorPresent, signature(0x40000005, "XenVMMXenVMM"), {}, {}}, Role::VirtualMachine, false, "Xen", "XenVMMXenVMM"},
    {"QEMU's emulation", {kHypervisorPresent, signature(0x40000001, "TCGTCGTCGTCG"), {}, {}}, Role::VirtualMachine, false, "QEMU (TCG)", "TCGTCGTCGTCG"},
    {"VirtualBox", {kHypervisorPresent, signature(0x40000006, "VBoxVBoxVBox"), {}, {}}, Role::VirtualMachine, false, "VirtualBox", "VBoxVBoxVBox"},
    {"bhyve", {kHypervisorPresent, signature(0x40000001, "bhyve bhyve "), {}, {}}, Role::VirtualMachine, false, "bhyve", "bhyve bhyve "},
    {"ACRN", {kHypervisorPresent, signature(0x40000010, "ACRNACRNACRN"), {}, {}}, Role::VirtualMachine, false, "ACRN", "ACRNACRNACRN"},
    {"Parallels", {kHypervisorPresent, signature(0x40000002, " lrpepyh  vr"), {}, {}}, Role::VirtualMachine, false, "Parallels", " lrpepyh  vr"},
    {"QNX", {kHypervisorPresent, signature(0x40000001, "QNXQVMBSQG\0\0"), {}, {}}, Role::VirtualMachine, false, "QNX", "QNXQVMBSQG"},
    {"a signature no row has", {kHypervisorPresent, signature(0x40000001, "Hypervisor\x01\x80"), {}, {}}, Role::VirtualMachine, false, "unknown", "Hypervisor??"},
    {"present, with no signature", {kHypervisorPresent, {}, {}, {}}, Role::VirtualMachine, false, "unknown", ""},
};
// clang-format on

TEST(Hypervisor, MetalGuestOrRoot) {
  for (const HypervisorCase& c : kHypervisors) {
    SCOPED_TRACE(c.name);
    const HypervisorIdentity identity = decodeHypervisor(c.leaves);
    EXPECT_EQ(identity.role, c.role);
    EXPECT_STREQ(hypervisorName(identity.hypervisor), c.hypervisor);
    EXPECT_STREQ(identity.signature, c.signature);
    EXPECT_EQ(identity.hyperVInterface, c.hyperVInterface);
    // On the metal the highest leaf is 0 whatever the registers hold: the second case has
    // 0x40000001 in EAX, but ECX 0x7FFAFBFF has bit 31 clear.
    EXPECT_EQ(identity.highestLeaf, c.role == Role::Metal ? 0 : c.leaves.leaf40000000.eax);
  }
}

// Leaf 1 decides whether 0x40000000 is asked, and the highest leaf found there decides on
// 0x40000003: KVM ending at 0x40000001 is not asked for it. Leaf 0x40000100 follows for the
// Hyper-V signature, even though it lies above the reported highest leaf 0x4000000C, because
// another hypervisor may name itself there.
TEST(Hypervisor, AsksEachLeafOnlyWhereTheOnesBeforeSayItIsThere) {
  const struct {
    const char* name;
    std::map<uint32_t, CpuidRegs> regs;
    std::vector<uint32_t> asked;
  } cases[] = {
      {"the metal", {{1, {0, 0, 0x7FFAFBFF, 0}}}, {1}},
      {"KVM", {{1, {0, 0, kHypervisorPresent, 0}}, {0x40000000, kKvm}}, {1, 0x40000000}},
      {"KVM up to 0x40000003",
       {{1, {0, 0, kHypervisorPresent, 0}}, {0x40000000, signature(0x40000003, "KVMKVMKVM\0\0\0")}},
       {1, 0x40000000, 0x40000003}},
      {"Hyper-V",
       {{1, {0, 0, kHypervisorPresent, 0}}, {0x40000000, kHyperV}, {0x40000003, kRootPrivileges}},
       {1, 0x40000000, 0x40000003, 0x40000100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answers cpu(c.regs);
    const HypervisorLeaves leaves = readHypervisorLeaves(cpu);
    EXPECT_EQ(cpu.asked, c.asked);
    EXPECT_EQ(leaves.leaf1Ecx, c.regs.at(1).ecx);
  }
  // Reading and decoding together: the map has no leaf 0x40000100, so it answers zeros, no other
  // hypervisor is named, and the privileges make this the root.
  Answers root(
      {{1, {0, 0, kHypervisorPresent, 0}}, {0x40000000, kHyperV}, {0x40000003, kRootPrivileges}});
  EXPECT_EQ(decodeHypervisor(readHypervisorLeaves(root)).role, Role::HypervisorRoot);
}

}  // namespace
}  // namespace qcpu
