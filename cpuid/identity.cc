/*
 * Decodes CPUID registers into the processor's name and into the hypervisor that runs the machine.
 * Asking and decoding are kept apart: readProcessorName and readHypervisorLeaves query a
 * CpuidSource, while processorName and decodeHypervisor work on register values alone, whatever
 * supplied them. A leaf is asked for after earlier answers show that it applies, and a hypervisor
 * leaf not asked for stays zero. The asking and the decoding side therefore have to apply the same
 * conditions, and a change to one needs the same change in the other.
 */
#include "cpuid/identity.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cpuid/bits.h"

namespace qcpu {
namespace {

// The 16 bytes of four registers in the order given, each register's lowest byte first.
void putBytes(const uint32_t* words, size_t count, char* out) {
  // Needs room for 4 * count bytes and adds no terminator. The word 0x4B4D564B comes out as 4B 56
  // 4D 4B, "KVMK".
  for (size_t w = 0; w < count; ++w) {
    for (uint32_t byte = 0; byte < 4; ++byte) {
      out[4 * w + byte] = static_cast<char>(bits(words[w], 8 * byte + 7, 8 * byte));
    }
  }
}

// Holds whether char is signed or not: a byte from 0x80 up is either negative and fails the first
// test, or above '~' and fails the second.
bool isPrintable(char c) { return c >= ' ' && c <= '~'; }

// The 12 bytes of a hypervisor leaf's EBX, ECX, EDX.
void signatureBytes(const CpuidRegs& leaf, char (&out)[12]) {
  const uint32_t words[3] = {leaf.ebx, leaf.ecx, leaf.edx};
  putBytes(words, 3, out);
}

struct SignatureRow {
  const char* signature;  // its first strlen() bytes; the rest of the 12 are not compared
  Hypervisor hypervisor;
};

// clang-format off
const SignatureRow kSignatures[] = {
    {"KVMKVMKVM",    Hypervisor::Kvm},  // then three NULs
    {"Linux KVM Hv", Hypervisor::Kvm},  // KVM's own signature for Hyper-V's interface
    {"Microsoft Hv", Hypervisor::HyperV},
    {"VMwareVMware", Hypervisor::VMware},
    {"XenVMMXenVMM", Hypervisor::Xen},
    {"TCGTCGTCGTCG", Hypervisor::QemuTcg},
    {"VBoxVBoxVBox", Hypervisor::VirtualBox},
    {"bhyve bhyve ", Hypervisor::Bhyve},
    {"ACRNACRNACRN", Hypervisor::Acrn},
    {" lrpepyh  vr", Hypervisor::Parallels},
    {"prl hyperv  ", Hypervisor::Parallels},
    {"QNXQVMBSQG",   Hypervisor::Qnx},
};
// clang-format on

Hypervisor hypervisorOf(const char (&signature)[12]) {
  // The first matching row wins. Comparing by the row's own length lets the 10 characters of
  // "QNXQVMBSQG" match whatever the last two bytes are; a row longer than 12 would read past the
  // signature.
  for (const SignatureRow& row : kSignatures) {
    if (std::memcmp(signature, row.signature, std::strlen(row.signature)) == 0) {
      return row.hypervisor;
    }
  }
  return Hypervisor::Unknown;
}

constexpr char kHyperVSignature[] = "Microsoft Hv";

// Leaf 0x80000000 EAX reaches the name's leaves. A processor without extended leaves answers
// something else there (Intel's, the highest basic leaf's registers), so the value must be an
// extended leaf at all.
bool reachesNameLeaves(uint32_t maxExtendedLeaf) {
  // Both tests are needed: 0x80000001 is an extended leaf but stops short of the name, and
  // 0xC0000000 passes the comparison without being in the 0x8000xxxx range.
  return bits(maxExtendedLeaf, 31, 16) == 0x8000 && maxExtendedLeaf >= 0x80000004;
}

// Decides whether leaf 0x40000100 is asked for, so it must accept the same signature as the HyperV
// row of kSignatures; otherwise decodeHypervisor would look for a second signature in zeros.
bool isHyperVSignature(const CpuidRegs& leaf40000000) {
  char signature[12];
  signatureBytes(leaf40000000, signature);
  return std::memcmp(signature, kHyperVSignature, 12) == 0;
}

}  // namespace

std::string processorName(uint32_t maxExtendedLeaf, const CpuidRegs (&nameLeaves)[3]) {
  if (!reachesNameLeaves(maxExtendedLeaf)) {
    return {};
  }
  char bytes[48];
  for (size_t leaf = 0; leaf < 3; ++leaf) {
    const CpuidRegs& r = nameLeaves[leaf];
    const uint32_t words[4] = {r.eax, r.ebx, r.ecx, r.edx};
    putBytes(words, 4, bytes + 16 * leaf);
  }
  // The end is found before the spaces are trimmed, so that padding in front of the NUL goes too.
  // For "  AB  " and a NUL, end is 6, begin becomes 2 and end drops to 4, leaving "AB". A name of
  // 48 bytes needs no NUL, and one of spaces alone comes out empty.
  size_t end = 0;
  while (end < sizeof bytes && bytes[end] != '\0') {
    ++end;
  }
  size_t begin = 0;
  while (begin < end && bytes[begin] == ' ') {
    ++begin;
  }
  while (end > begin && bytes[end - 1] == ' ') {
    --end;
  }
  std::string name(end - begin, '?');
  std::transform(bytes + begin, bytes + end, name.begin(),
                 [](char c) { return isPrintable(c) ? c : '?'; });
  return name;
}

std::string readProcessorName(CpuidSource& cpu) {
  const uint32_t maxExtendedLeaf = cpu.cpuid(0x80000000, 0).eax;
  // processorName makes the same test, but too late to spare the three queries below.
  if (!reachesNameLeaves(maxExtendedLeaf)) {
    return {};
  }
  const CpuidRegs leaves[3] = {cpu.cpuid(0x80000002, 0), cpu.cpuid(0x80000003, 0),
                               cpu.cpuid(0x80000004, 0)};
  return processorName(maxExtendedLeaf, leaves);
}

// readSummaryJson finds the hypervisor by comparing with these strings, so they must stay
// distinct, and changing one makes it refuse summaries that hold the old spelling.
const char* hypervisorName(Hypervisor hypervisor) {
  switch (hypervisor) {
    case Hypervisor::None:
      return "none";
    case Hypervisor::Unknown:
      return "unknown";
    case Hypervisor::Kvm:
      return "KVM";
    case Hypervisor::HyperV:
      return "Hyper-V";
    case Hypervisor::VMware:
      return "VMware";
    case Hypervisor::Xen:
      return "Xen";
    case Hypervisor::QemuTcg:
      return "QEMU (TCG)";
    case Hypervisor::VirtualBox:
      return "VirtualBox";
    case Hypervisor::Bhyve:
      return "bhyve";
    case Hypervisor::Acrn:
      return "ACRN";
    case Hypervisor::Parallels:
      return "Parallels";
    case Hypervisor::Qnx:
      return "QNX";
  }
  return "unknown";
}

HypervisorIdentity decodeHypervisor(const HypervisorLeaves& leaves) {
  HypervisorIdentity identity;
  // Without the bit the defaults stand: Metal, None and an empty signature.
  if (!isBitSet(leaves.leaf1Ecx, 31)) {  // leaf 1 ECX[31]: hypervisor present
    return identity;
  }
  identity.role = MachineRole::VirtualMachine;
  identity.highestLeaf = leaves.leaf40000000.eax;
  char signature[12];
  signatureBytes(leaves.leaf40000000, signature);
  // The cleaned copy is for showing; matching below uses the raw bytes. The 13th byte of
  // identity.signature keeps its initial NUL and ends the string.
  for (size_t i = 0; i < sizeof signature; ++i) {
    const char c = signature[i];
    identity.signature[i] = c == '\0' || isPrintable(c) ? c : '?';
  }
  identity.hypervisor = hypervisorOf(signature);
  if (identity.hypervisor != Hypervisor::HyperV) {
    identity.hyperVInterface = std::memcmp(signature, "Linux KVM Hv", 12) == 0;
    return identity;
  }
  // Under Hyper-V's signature: KVM or Xen presenting Hyper-V's interface name themselves at
  // 0x40000100.
  char second[12];
  signatureBytes(leaves.leaf40000100, second);
  // Zeros or an unlisted signature give Unknown here, and the answer stays Hyper-V.
  const Hypervisor beneath = hypervisorOf(second);
  if (beneath == Hypervisor::Kvm || beneath == Hypervisor::Xen) {
    identity.hypervisor = beneath;
    identity.hyperVInterface = true;
    return identity;
  }
  // Leaf 0x40000003 EBX[0]: CreatePartitions, the root partition's privilege.
  if (identity.highestLeaf >= 0x40000003 && identity.highestLeaf <= 0x4FFFFFFF &&
      isBitSet(leaves.leaf40000003.ebx, 0)) {
    // Reached after KVM and Xen have returned, so the same bit set under their Hyper-V interface
    // does not turn a guest into a root partition.
    identity.role = MachineRole::HypervisorRoot;
  }
  return identity;
}

HypervisorLeaves readHypervisorLeaves(CpuidSource& cpu) {
  HypervisorLeaves leaves;
  leaves.leaf1Ecx = cpu.cpuid(1, 0).ecx;
  if (!isBitSet(leaves.leaf1Ecx, 31)) {
    return leaves;
  }
  leaves.leaf40000000 = cpu.cpuid(0x40000000, 0);
  const uint32_t highest = leaves.leaf40000000.eax;
  // The upper bound rejects values outside the hypervisor range; decodeHypervisor repeats both
  // bounds before it trusts the register.
  if (highest >= 0x40000003 && highest <= 0x4FFFFFFF) {
    leaves.leaf40000003 = cpu.cpuid(0x40000003, 0);
  }
  // The signature alone decides this query. A highest leaf of 0x4000000A is below 0x40000100, so a
  // test against it would skip the second signature.
  if (isHyperVSignature(leaves.leaf40000000)) {
    leaves.leaf40000100 = cpu.cpuid(0x40000100, 0);
  }
  return leaves;
}

}  // namespace qcpu
