// The real machines of tests/machines, each replayed as it was recorded (Windows 6.1: the
// relationship table counts) and as Windows 5.1 (the APIC identifiers count). The expected
// results were worked out from each profile's table and CPUID answers and checked against its
// "# truth:" line; a note says why wherever the APIC identifiers give another answer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "profile/profile_reader.h"
#include "simulated/simulated_machine.h"
#include "tests/machines.h"
#include "tests/testing.h"
#include "topology/cpu_topology.h"

namespace qcpu {
namespace {

// A real machine's counts through each method.
struct MachineCounts {
  const char* name;
  CpuTopology table;  // windows 6.1
  CpuTopology apic;   // windows 5.1
};

// Quotient: maxLogicalPerPackage / maxCoresPerPackage on the first processor. A quotient other
// than 1 with no SMT sibling among processors 0..31 reads "SMT disabled": on the large Intel
// machines the siblings have OS indexes of 32 or more.
const MachineCounts kMachines[] = {
    {"AMD-15h-Bulldozer-4xOpteron-6272",
     {32, 32, 2, MultiCoreNotSmtCapable},
     {32, 32, 2, MultiCoreNotSmtCapable}},
    {"AMD-15h-Piledriver-4xOpteron-6348",
     {32, 32, 3, MultiCoreNotSmtCapable},
     {32, 32, 3, MultiCoreNotSmtCapable}},
    // Zen: leaf 0x80000008 ECX[7:0] counts threads, so the quotient is 48 / 48 = 1 and SMT
    // reads "not capable" on both paths; the package field above bit 6 splits 0x00-0x3C from
    // 0x40-0x52 as the truth does.
    {"AMD-17h-Zen-2xEpyc-7451",
     {32, 32, 2, MultiCoreNotSmtCapable},
     {32, 32, 2, MultiCoreNotSmtCapable}},
    {"AMD-19h-Zen3-2xEpyc-7763",
     {32, 32, 1, MultiCoreNotSmtCapable},
     {32, 32, 1, MultiCoreNotSmtCapable}},
    {"AMD-19h-Zen4-2xEpyc-9654",
     {32, 32, 1, MultiCoreNotSmtCapable},
     {32, 32, 1, MultiCoreNotSmtCapable}},
    // A virtual machine of our own: leaf 1 EBX[23:16] = 254 and leaf 0x80000008 ECX = 0 give a
    // quotient of 254 / 1, an SMT width of 8 that covers the whole identifier, so both
    // processors share one core key: one core with SMT. Its identifiers change while it runs,
    // which cannot change that answer.
    {"AMD-1Ah-EPYC-KVM-2vcpu", {2, 2, 1, MultiCoreSmtDisabled}, {2, 1, 1, SingleCoreSmtEnabled}},
    // Truth: 12 cores with SMT. The table's core records carry the SMT flag; the APIC path has
    // only the quotient 24 / 24 = 1 (leaf 0x80000008 ECX[7:0] counts threads), so the SMT
    // width is 0 and each of the 24 threads is a core of its own, "not SMT capable".
    {"AMD-1Ah-Zen5StrixPoint-RyzenAI9HX370",
     {24, 12, 1, MultiCoreSmtEnabled},
     {24, 24, 1, MultiCoreNotSmtCapable}},
    {"AMD-K10-Istanbul-8xOpteron-8439SE",
     {32, 32, 8, MultiCoreNotSmtCapable},
     {32, 32, 8, MultiCoreNotSmtCapable}},
    {"AMD-K10-MagnyCours-2xOpteron-6164HE",
     {24, 24, 2, MultiCoreNotSmtCapable},
     {24, 24, 2, MultiCoreNotSmtCapable}},
    {"AMD-K8-SantaRosa-2xOpteron-2218",
     {4, 4, 2, MultiCoreNotSmtCapable},
     {4, 4, 2, MultiCoreNotSmtCapable}},
    // One core per package: leaf 1 EBX[23:16] is 0 without CmpLegacy, so the quotient is 0,
    // which counts as SMT capable: "single-core, SMT disabled" on both paths.
    {"AMD-K8-SledgeHammer-2xOpteron-250",
     {2, 2, 2, SingleCoreSmtDisabled},
     {2, 2, 2, SingleCoreSmtDisabled}},
    // Truth: 32 cores, SMT off. "HygonGenuine" is neither Intel nor AMD, so maxCoresPerPackage
    // is 1 and maxLogicalPerPackage is leaf 1 EBX[23:16] = 64: a quotient of 64 gives an SMT
    // width of 6 that covers every identifier (0x00-0x3E), so all 32 processors share one core
    // key: one core with SMT. The table path only takes the quotient's "capable".
    {"Hygon-Dhyana-32cores", {32, 32, 1, MultiCoreSmtDisabled}, {32, 1, 1, SingleCoreSmtEnabled}},
    {"Intel-ArrowLake-CoreUltra5-225U",
     {14, 12, 1, MultiCoreSmtEnabled},
     {14, 12, 1, MultiCoreSmtEnabled}},
    {"Intel-Broadwell-2xXeon-E5-2650Lv4",
     {32, 28, 2, MultiCoreSmtEnabled},
     {32, 28, 2, MultiCoreSmtEnabled}},
    {"Intel-CPUID.1A-1p2co2t", {4, 2, 1, MultiCoreSmtEnabled}, {4, 2, 1, MultiCoreSmtEnabled}},
    // Truth: 2 packages of 8 cores with SMT. Leaf 1 EAX 0x663 (family 6, model 6) is a legacy
    // signature, so the APIC path visits nothing and counts each processor of the system mask
    // as a single-core package.
    {"Intel-CPUID.1F-Qemu-2p3d3c2t",
     {32, 16, 2, MultiCoreSmtEnabled},
     {32, 32, 32, SingleCoreNotSmtCapable}},
    {"Intel-CascadeLake-2xXeon6230",
     {32, 32, 2, MultiCoreSmtDisabled},
     {32, 32, 2, MultiCoreSmtDisabled}},
    {"Intel-Core-2xXeon-E5345",
     {8, 8, 2, MultiCoreNotSmtCapable},
     {8, 8, 2, MultiCoreNotSmtCapable}},
    {"Intel-Haswell-2xXeon-E5-2680v3",
     {24, 24, 2, MultiCoreSmtDisabled},
     {24, 24, 2, MultiCoreSmtDisabled}},
    {"Intel-IvyBridge-12xXeon-E5-4620v2",
     {32, 32, 4, MultiCoreSmtDisabled},
     {32, 32, 4, MultiCoreSmtDisabled}},
    {"Intel-KnightsCorner-XeonPhi-SE10P",
     {32, 9, 1, MultiCoreSmtEnabled},
     {32, 9, 1, MultiCoreSmtEnabled}},
    // Truth: 32 cores, SMT off. Leaf 1 EBX[31:24] keeps 8 bits of the identifier, and six pairs
    // of these processors report the same value (0x00, 0x04, 0x08, 0x0C, 0x28, 0x2C): each
    // pair reads as one core with two threads, so 26 cores with SMT. EBX[23:16] = 255 puts the
    // package shift at 8: no package field, one package.
    {"Intel-KnightsLanding-XeonPhi-7210",
     {32, 32, 1, MultiCoreSmtDisabled},
     {32, 26, 1, MultiCoreSmtEnabled}},
    {"Intel-Nehalem-2xXeon-X5550",
     {16, 8, 2, MultiCoreSmtEnabled},
     {16, 8, 2, MultiCoreSmtEnabled}},
    {"Intel-Penryn-4xXeon-X7460",
     {24, 24, 4, MultiCoreNotSmtCapable},
     {24, 24, 4, MultiCoreNotSmtCapable}},
    {"Intel-RaptorLake-Corei7-1370P",
     {20, 14, 1, MultiCoreSmtEnabled},
     {20, 14, 1, MultiCoreSmtEnabled}},
    {"Intel-SandyBridge-2xXeon-E5-2650",
     {32, 16, 2, MultiCoreSmtEnabled},
     {32, 16, 2, MultiCoreSmtEnabled}},
    {"Intel-SapphireRapids-2xXeonMax9460",
     {32, 32, 1, MultiCoreSmtDisabled},
     {32, 32, 1, MultiCoreSmtDisabled}},
    {"Intel-Skylake-2xXeon6140",
     {32, 32, 2, MultiCoreSmtDisabled},
     {32, 32, 2, MultiCoreSmtDisabled}},
    {"Intel-Westmere-2xXeon-X5650",
     {24, 12, 2, MultiCoreSmtEnabled},
     {24, 12, 2, MultiCoreSmtEnabled}},
    // Truth: one package of 32 (or 8) cores, SMT off. "CentaurHauls" and "  Shanghai  " are
    // neither Intel nor AMD: maxCoresPerPackage is 1 and the quotient is leaf 1 EBX[23:16]
    // (64, or 8), an SMT width of 6 (or 3) that covers every identifier: one core with SMT.
    {"Zhaoxin-2xCentaurHauls-KaiSheng-KH-40000",
     {32, 32, 1, MultiCoreSmtDisabled},
     {32, 1, 1, SingleCoreSmtEnabled}},
    {"Zhaoxin-CentaurHauls-ZXD-4600",
     {8, 8, 1, MultiCoreSmtDisabled},
     {8, 1, 1, SingleCoreSmtEnabled}},
    {"Zhaoxin-Shanghai-KaiSheng-ZXC+-FC1081",
     {8, 8, 1, MultiCoreSmtDisabled},
     {8, 1, 1, SingleCoreSmtEnabled}},
};

CpuTopology replay(const std::string& text, SimulatedMachine& machine) {
  ProfileError error;
  EXPECT_TRUE(readMachine(text, machine, error)) << error.line << ": " << error.message;
  CpuTopology topology;
  topology.detect(machine);
  return topology;
}

class RealMachine : public ::testing::TestWithParam<MachineCounts> {};

TEST_P(RealMachine, ReplaysAsWindows7AndAsWindowsXp) {
  const std::string text =
      readText(std::string(QCPU_MACHINES_DIR) + "/" + GetParam().name + ".profile");
  ASSERT_FALSE(text.empty()) << GetParam().name << " not found";

  SimulatedMachine asRecorded;
  const CpuTopology fromTable = replay(text, asRecorded);
  EXPECT_EQ(fromTable, GetParam().table);
  EXPECT_FALSE(asRecorded.callsStartingWith({"table"}).empty());
  EXPECT_TRUE(asRecorded.callsStartingWith({"setThreadAffinity"}).empty());

  // The table was built from the truth, so its path must give the truth: its counts, and a
  // configuration that says multi-core exactly when the truth has more cores than packages and
  // SMT enabled exactly when the truth says SMT on. (The truth cannot tell SMT disabled from
  // not capable.)
  FixtureTruth truth;
  ASSERT_TRUE(fixtureTruth(text, false, &truth));
  const int logical = static_cast<int>(truth.logical);
  const int cores = static_cast<int>(truth.cores);
  const int packages = static_cast<int>(truth.packages);
  EXPECT_EQ(fromTable.logicalCpus, logical) << "truth";
  EXPECT_EQ(fromTable.cores, cores) << "truth";
  EXPECT_EQ(fromTable.physicalPackages, packages) << "truth";
  const TopologyConfiguration c = fromTable.configuration;
  const bool saysMultiCore =
      c == MultiCoreNotSmtCapable || c == MultiCoreSmtEnabled || c == MultiCoreSmtDisabled;
  const bool saysSmtEnabled = c == SingleCoreSmtEnabled || c == MultiCoreSmtEnabled;
  EXPECT_EQ(saysMultiCore, cores > packages) << "truth: configuration " << static_cast<int>(c);
  EXPECT_EQ(saysSmtEnabled, truth.smt) << "truth: configuration " << static_cast<int>(c);

  const size_t version = text.find("\nwindows 6.1\n");
  ASSERT_NE(version, std::string::npos);
  std::string asXp = text;
  asXp.replace(version, 13, "\nwindows 5.1\n");
  SimulatedMachine xp;
  EXPECT_EQ(replay(asXp, xp), GetParam().apic);
  EXPECT_TRUE(xp.callsStartingWith({"table"}).empty());
}

TEST(RealMachines, EveryFixtureHasARow) {
  for (const std::string& file : profileNames(QCPU_MACHINES_DIR)) {
    const std::string name = file.substr(0, file.size() - std::string(".profile").size());
    bool found = false;
    for (const MachineCounts& machine : kMachines) {
      found = found || name == machine.name;
    }
    EXPECT_TRUE(found) << name << " has no expected results";
  }
}

INSTANTIATE_TEST_SUITE_P(Machines, RealMachine, ::testing::ValuesIn(kMachines),
                         [](const ::testing::TestParamInfo<MachineCounts>& row) {
                           std::string name = row.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace qcpu
