/*
 * Checks what the CPUID probes conclude from given register values. Each row of a table loads its
 * leaves into a fresh simulated machine and asks the probes for vendor, HTT flag, legacy status
 * and the two per-package maxima. The legacy rule is also tried on bare signatures, and a last
 * test moves the thread between two unlike processors. The probes take the machine as their
 * argument, so a result depends only on the leaves set and on the processor the thread is on.
 */
#include "cpuid/probes.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/testing.h"

namespace qcpu {
namespace {

// A leaf number and its answer in the order EAX, EBX, ECX, EDX. The loop below stores it under
// sub-leaf 0 for every processor.
struct Leaf {
  uint32_t leaf;
  CpuidRegs regs;
};

// The expected answers stand before the leaves that lead to them. The column htt is the answer of
// hasHttFlag, not the raw bit: Intel takes it from leaf 1 EDX, AMD from CmpLegacy in leaf
// 0x80000001 ECX (0x2), and another vendor gets false even with the HTT bit set.
struct ProbeCase {
  const char* name;
  bool intel;
  bool amd;
  bool htt;
  bool legacy;
  uint32_t cores;
  uint32_t logical;
  std::vector<Leaf> leaves;  // every other leaf answers zeros
};

// Leaf 1 EDX bit 28, hence the fourth register in the rows.
constexpr uint32_t kHtt = 1U << 28;
// A vendor string is read from EBX, EDX, ECX in that order, four characters each with the lowest
// byte first: "Cent", "aurH", "auls". The registers here are listed EBX, ECX, EDX, which puts the
// last part in the middle.
constexpr CpuidRegs kCentaurLeaf0 = {0xD, 0x746E6543, 0x736C7561, 0x48727561};  // CentaurHauls

// clang-format off
const ProbeCase kProbeCases[] = {
    // name
    //   Intel, AMD,  HTT,   legacy, cores, logical
    //   the leaves
    {"other vendor: no flag, one core, logical field as it stands",
     false, false, false, false, 1, 8,
     {{0, kCentaurLeaf0}, {1, {0x000006F0, 0x00080000, 0, kHtt}}, {4, {0xFC000000, 0, 0, 0}}}},
    {"AMD below leaf 0x80000008: one core, CmpLegacy is the flag",
     false, true,  true,  false, 1, 2,
     {{0, kAmdLeaf0}, {1, {0x00000F00, 0x00020000, 0, 0}}, {0x80000000, {0x80000007, 0, 0, 0}},
      {0x80000001, {0, 0, 0x2, 0}}, {0x80000008, {0, 0, 0x3, 0}}}},
    // A small EAX is below 0x80000008 as an unsigned number, not above it as a signed one.
    {"AMD with highest extended leaf 0x8: one core, whatever leaf 0x80000008 says",
     false, true,  false, false, 1, 0,
     {{0, kAmdLeaf0}, {0x80000000, {0x00000008, 0, 0, 0}}, {0x80000008, {0, 0, 0x7, 0}}}},
    {"AMD at leaf 0x80000008: ECX[7:0] + 1 cores, HTT bit of no account",
     false, true,  false, false, 4, 8,
     {{0, kAmdLeaf0}, {1, {0x00000F00, 0x00080000, 0, kHtt}}, {0x80000000, {0x80000008, 0, 0, 0}},
      {0x80000008, {0, 0, 0x0000F003, 0}}}},
    {"AMD with ECX[7:0] 255: 256 cores",
     false, true,  false, false, 256, 0,
     {{0, kAmdLeaf0}, {0x80000000, {0x8000001F, 0, 0, 0}}, {0x80000008, {0, 0, 0xFF, 0}}}},
    {"AMD with logical field 0 answers 0",
     false, true,  false, false, 1, 0,
     {{0, kAmdLeaf0}, {1, {0x00000F00, 0xFF00FFFF, 0, 0}}}},
    {"Intel with HTT and highest basic leaf 3: one core",
     true,  false, true,  false, 1, 16,
     {{0, {3, kIntelLeaf0.ebx, kIntelLeaf0.ecx, kIntelLeaf0.edx}},
      {1, {0x000006F0, 0x00100000, 0, kHtt}}, {4, {0x1C000000, 0, 0, 0}}}},
    {"Intel with HTT and leaf 4: EAX[31:26] + 1 cores",
     true,  false, true,  false, 8, 16,
     {{0, {4, kIntelLeaf0.ebx, kIntelLeaf0.ecx, kIntelLeaf0.edx}},
      {1, {0x000006F0, 0x00100000, 0, kHtt}}, {4, {0x1C004121, 0, 0, 0}}}},
    {"Intel with leaf 4 EAX[31:26] all set: 64 cores",
     true,  false, true,  false, 64, 128,
     {{0, kIntelLeaf0}, {1, {0x000006F0, 0x00800000, 0, kHtt}}, {4, {0xFC000000, 0, 0, 0}}}},
    {"Intel without HTT: one of each, whatever the fields say",
     true,  false, false, false, 1, 1,
     {{0, kIntelLeaf0}, {1, {0x000006F0, 0x00100000, 0, 0}}, {4, {0x1C004121, 0, 0, 0}}}},
    {"vendor words in the wrong registers are no vendor",
     false, false, false, false, 1, 4,
     {{0, {0xD, 0x756E6547, 0x49656E69, 0x6C65746E}}, {1, {0x00000F00, 0x00040000, 0, kHtt}}}},
    // Real processors, leaves from the machine profiles in tests/machines.
    {"Intel-CPUID.1A-1p2co2t, processor 0",
     true,  false, true,  false, 8, 16,
     {{0, {0x1A, 0x756E6547, 0x6C65746E, 0x49656E69}},
      {1, {0x000806E9, 0x00100800, 0x7FFAFBFF, 0xBFEBFBFF}},
      {4, {0x1C004121, 0x01C0003F, 0x3F, 0}}, {0x80000000, {0x80000008, 0, 0, 0}},
      {0x80000001, {0, 0, 0x121, 0x2C100800}}, {0x80000008, {0x3027, 0, 0, 0}}}},
    {"AMD-K8-SledgeHammer-2xOpteron-250, processor 0",
     false, true,  false, false, 1, 0,
     {{0, {0x1, 0x68747541, 0x444D4163, 0x69746E65}}, {1, {0x00000F5A, 0x00000800, 0, 0x078BFBFF}},
      {0x80000000, {0x80000018, 0x68747541, 0x444D4163, 0x69746E65}},
      {0x80000001, {0x00000F5A, 0x00000406, 0, 0xE1D3FBFF}}, {0x80000008, {0x3028, 0, 0, 0}}}},
};
// clang-format on

TEST(Probes, AnswerFromTheRegisters) {
  for (const ProbeCase& c : kProbeCases) {
    SCOPED_TRACE(c.name);
    // A new machine for each row, because setCpuid throws on an entry that is already there and
    // leaves of an earlier row would otherwise remain.
    SimulatedMachine cpu;
    for (const Leaf& leaf : c.leaves) {
      cpu.setCpuid(kEveryProcessor, leaf.leaf, 0, leaf.regs);
    }
    EXPECT_EQ(isGenuineIntel(cpu), c.intel);
    EXPECT_EQ(isAuthenticAmd(cpu), c.amd);
    EXPECT_EQ(hasHttFlag(cpu), c.htt);
    EXPECT_EQ(isLegacyProcessor(cpu), c.legacy);
    // For Intel with HTT, leaf 4 EAX 0x1C004121 has 7 in bits 31 to 26, so 8 cores. For AMD, ECX
    // 0x0000F003 counts by its low byte alone, so 3 + 1 = 4.
    EXPECT_EQ(maxCoresPerPackage(cpu), c.cores);
    // The field is leaf 1 EBX bits 23 to 16: 0x00100000 gives 16. Only Intel without HTT overrides
    // it with 1; AMD and other vendors report it as it stands, even 0.
    EXPECT_EQ(maxLogicalPerPackage(cpu), c.logical);
  }
}

TEST(Probes, LegacyByFamilyAndModel) {
  const struct {
    uint32_t eax;  // leaf 1 EAX
    bool legacy;
  } cases[] = {
      {0x00000400, true},   // family 4
      {0x000005F0, true},   // family 5, any model
      {0x00000600, true},   // family 6, model 0
      {0x000006B0, true},   // family 6, model 0x0B
      {0x000006D0, false},  // family 6, model 0x0D
      {0x000006E0, false},  // family 6, model 0x0E
      {0x000106A0, false},  // family 6, extended model 1, model 0x0A
      {0x00000F00, false},  // family 15
      {0x00100F00, false},  // family 15 + extended 1 = 16
      {0x00100300, true},   // family 3 + extended 1 = 4: the extension is always added
      {0x00200400, true},   // family 4 + extended 2 = 6, model 0
      {0x00000300, false},  // family 3
  };
  // The family is bits 11 to 8 plus the extension in bits 27 to 20. Families 4 and 5 are legacy
  // whatever the model shown, while in family 6 the model decides, with its extension counted:
  // 0x0B is legacy, but 0x0D and 0x1A are not.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.eax);
    EXPECT_EQ(isLegacySignature(c.eax), c.legacy);
  }
}

// Nothing is cached: after the thread has moved, the probes answer for the new processor.
TEST(Probes, AskTheProcessorTheThreadRunsOn) {
  SimulatedMachine machine;
  machine.setAffinity(0x3, 0x3);
  addAmdProcessor(machine, 0, 2, 1);
  addAmdProcessor(machine, 1, 8, 4);
  EXPECT_EQ(maxLogicalPerPackage(machine), 2U);
  EXPECT_EQ(maxCoresPerPackage(machine), 1U);
  ASSERT_TRUE(machine.setThreadAffinity(0x2));
  // The new thread mask alone does not move the thread; the yield does. Without it the probes
  // would still answer for processor 0.
  machine.yield();
  EXPECT_EQ(maxLogicalPerPackage(machine), 8U);
  EXPECT_EQ(maxCoresPerPackage(machine), 4U);
}

}  // namespace
}  // namespace qcpu
