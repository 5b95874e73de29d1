/*
 * Tests how a processor's place (an APIC identifier and the shifts that cut it into thread, core,
 * die and package) is read from CPUID answers, and how the places of many processors become
 * counts. Tables of register values go through Answers, a CpuidSource held in memory, into
 * readProcessorPlace, and the result is compared as text. Further cases hand ready-made places to
 * countPlaces, which gives either the counts or a fault with the processors that show it. The last
 * test joins both steps for whole machines.
 */
#include "cpuid/topology_leaves.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qcpu {
namespace {

// One answer of a processor: leaf, sub-leaf (0 for leaves without), registers.
struct Answer {
  uint32_t leaf;
  uint32_t subleaf;
  // Filled by position in the tables: EAX, EBX, ECX, EDX.
  CpuidRegs regs;
};

// What one processor answers, by leaf and sub-leaf, every sub-leaf its own; zeros where none is
// given. A second answer for the same leaf and sub-leaf is a fault of the test.
class Answers final : public CpuidSource {
 public:
  // emplace keeps the first answer and reports the second as not inserted. ADD_FAILURE does not
  // stop the test, so the remaining answers are still loaded after a duplicate.
  explicit Answers(const std::vector<Answer>& answers) {
    for (const Answer& a : answers) {
      if (!regs_.emplace(std::make_pair(a.leaf, a.subleaf), a.regs).second) {
        ADD_FAILURE() << "two answers for leaf 0x" << std::hex << a.leaf << " sub-leaf "
                      << a.subleaf;
      }
    }
  }
  // The sub-leaf is part of the key even for leaves that have none, so such a leaf has to be asked
  // with sub-leaf 0 to find its answer. All zeros stand for an absent leaf, and also for a
  // topology level that ends the list.
  CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override {
    // A lookup with find adds nothing to the map, so asking for an absent leaf leaves the recorded
    // answers as they were.
    const auto found = regs_.find(std::make_pair(leaf, subleaf));
    return found == regs_.end() ? CpuidRegs{0, 0, 0, 0} : found->second;
  }

 private:
  std::map<std::pair<uint32_t, uint32_t>, CpuidRegs> regs_;
};

// Appends and replaces nothing: a leaf and sub-leaf present in both lists would reach Answers
// twice and fail the test. A case that needs another value for a leaf must therefore start from a
// list without it, which is why the case with leaf 0x1F in reach spells out leaves 0 and 1 itself
// and does not start from kSkylake1.
std::vector<Answer> joined(std::vector<Answer> a, const std::vector<Answer>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Comparing this text makes one EXPECT_EQ cover all five fields and print them together on
// failure. The source shows as the number of its enumerator. The stream goes back to decimal after
// the identifier, because the shifts are bit counts.
std::string text(const ProcessorPlace& p) {
  std::ostringstream out;
  out << "{source " << static_cast<int>(p.source) << ", id 0x" << std::hex << p.id << std::dec
      << ", thread " << p.threadShift << ", die " << p.dieShift << ", package " << p.packageShift
      << "}";
  return out.str();
}

// Both processor numbers are printed whether or not there is a fault, so an entry that a result
// does not use must be 0 to match the expected text.
std::string text(const PlacesCount& c) {
  std::ostringstream out;
  out << "{fault " << static_cast<int>(c.fault) << " (cpus " << c.cpus[0] << ", " << c.cpus[1]
      << "), " << c.logicalCpus << " logical, " << c.cores << " cores, " << c.packages
      << " packages, SMT " << (c.smt ? "on" : "off") << "}";
  return out.str();
}

// Leaf 0 of the vendors, as the real processors below answer it (highest basic leaf, then the
// vendor string in EBX, ECX, EDX).
constexpr uint32_t kGenu = 0x756E6547, kntel = 0x6C65746E, kineI = 0x49656E69;  // GenuineIntel
// The first character sits in the lowest byte: 0x68747541 holds 41 75 74 68, "Auth". The vendor
// string runs through EBX, EDX, ECX, while the tables list EBX, ECX, EDX, so the last part of the
// name stands before the middle one in each row.
constexpr uint32_t kAuth = 0x68747541, kcAMD = 0x444D4163, kenti = 0x69746E65;  // AuthenticAMD

using PS = PlaceSource;

// One processor's answers and the place they must give. Both tables of places use it, and the name
// is what a failure shows through SCOPED_TRACE.
struct PlaceCase {
  const char* name;
  std::vector<Answer> answers;  // every other leaf answers zeros
  // Each shift counts from bit 0 of the identifier. Processor 23 of the Qemu case has 0x25 with
  // shifts 1, 3 and 5: bit 0 gives thread 1, bits 1 and 2 give core 2, bits 3 and 4 give die 0,
  // and 0x25 >> 5 gives package 1. Where no die level is known, the die shift equals the package
  // shift.
  ProcessorPlace expected;      // source, identifier, thread, die and package shifts
};

// clang-format off
// Real processors, one each: their answers are hwloc's tests/hwloc/x86 data (BSD-3-Clause; the
// licence is in tests/machines/README.md), cut to the leaves that the reading asks.
const PlaceCase kRealProcessors[] = {
    {"Intel-ArrowLake-CoreUltra5-225U, processor 1: leaf 0x1F with a module level",
     {{0x0, 0, {0x00000023, kGenu, kntel, kineI}},
      {0x1, 0, {0x000B0650, 0x11800800, 0x7FFAFBFF, 0xBFEBFBFF}},
      {0x4, 0, {0xFC004121, 0x02C0003F, 0x0000003F, 0x00000000}},
      {0xB, 0, {0x00000001, 0x00000002, 0x00000100, 0x00000011}},
      {0xB, 1, {0x00000007, 0x0000000E, 0x00000201, 0x00000011}},
      {0xB, 2, {0x00000000, 0x00000000, 0x00000002, 0x00000011}},
      {0x1F, 0, {0x00000001, 0x00000002, 0x00000100, 0x00000011}},
      {0x1F, 1, {0x00000003, 0x00000002, 0x00000201, 0x00000011}},
      {0x1F, 2, {0x00000007, 0x0000000E, 0x00000302, 0x00000011}},
      {0x1F, 3, {0x00000000, 0x00000000, 0x00000003, 0x00000011}}},
     {PS::Leaf1F, 0x11, 1, 7, 7}},
    {"Intel-CPUID.1F-Qemu-2p3d3c2t, processor 23: leaf 0x1F with a die level",
     {{0x0, 0, {0x0000001F, kGenu, kntel, kineI}},
      {0x1, 0, {0x00000663, 0x25060800, 0x80202001, 0x178BFBFD}},
      {0xB, 0, {0x00000001, 0x00000002, 0x00000100, 0x00000025}},
      {0xB, 1, {0x00000005, 0x00000006, 0x00000201, 0x00000025}},
      {0xB, 2, {0x00000000, 0x00000000, 0x00000002, 0x00000025}},
      {0x1F, 0, {0x00000001, 0x00000002, 0x00000100, 0x00000025}},
      {0x1F, 1, {0x00000003, 0x00000006, 0x00000201, 0x00000025}},
      {0x1F, 2, {0x00000005, 0x00000012, 0x00000502, 0x00000025}},
      {0x1F, 3, {0x00000000, 0x00000000, 0x00000003, 0x00000025}}},
     {PS::Leaf1F, 0x25, 1, 3, 5}},
    {"Intel-Skylake-2xXeon6140, processor 1: leaf 0xB, highest basic leaf 0x16",
     {{0x0, 0, {0x00000016, kGenu, kntel, kineI}},
      {0x1, 0, {0x00050654, 0x40400800, 0x7FFEFBFF, 0xBFEBFBFF}},
      {0x4, 0, {0x7C004121, 0x01C0003F, 0x0000003F, 0x00000000}},
      {0xB, 0, {0x00000001, 0x00000002, 0x00000100, 0x00000040}},
      {0xB, 1, {0x00000006, 0x00000024, 0x00000201, 0x00000040}},
      {0xB, 2, {0x00000000, 0x00000000, 0x00000002, 0x00000040}}},
     {PS::Leaf0B, 0x40, 1, 6, 6}},
    {"Intel-Core-2xXeon-E5345, processor 1: leaf 1 and leaf 4, four cores",
     {{0x0, 0, {0x0000000A, kGenu, kntel, kineI}},
      {0x1, 0, {0x000006F7, 0x04040800, 0x0004E3BD, 0xBFEBFBFF}},
      {0x4, 0, {0x0C000121, 0x01C0003F, 0x0000003F, 0x00000001}}},
     {PS::OlderFields, 0x04, 0, 2, 2}},
    {"Intel-KnightsCorner-XeonPhi-SE10P, processor 243: leaf 1 and leaf 4, four threads a core",
     {{0x0, 0, {0x00000004, kGenu, kntel, kineI}},
      {0x1, 0, {0x00000B13, 0xF3F80800, 0x00000000, 0x1101137F}},
      {0x4, 0, {0xF400C122, 0x01C0003F, 0x0000003F, 0x00000000}}},
     {PS::OlderFields, 0xF3, 2, 8, 8}},
    {"AMD-19h-Zen4-2xEpyc-9654, processor 383: leaf 0x80000026 before leaf 0xB",
     {{0x0, 0, {0x00000010, kAuth, kcAMD, kenti}},
      {0x1, 0, {0x00A10F11, 0x9FC00800, 0x7EFA320B, 0x178BFBFF}},
      {0xB, 0, {0x00000001, 0x00000002, 0x00000100, 0x0000019F}},
      {0xB, 1, {0x00000008, 0x000000C0, 0x00000201, 0x0000019F}},
      {0xB, 2, {0x00000000, 0x00000000, 0x00000002, 0x0000019F}},
      {0x80000000, 0, {0x80000028, kAuth, kcAMD, kenti}},
      {0x80000001, 0, {0x00A10F11, 0x40000000, 0x75C237FF, 0x2FD3FBFF}},
      {0x80000008, 0, {0x00003934, 0x79BEF25F, 0x000080BF, 0x00010007}},
      {0x8000001E, 0, {0x0000019F, 0x0000014F, 0x00000001, 0x00000000}},
      {0x80000026, 0, {0x00000001, 0x00000002, 0x00000100, 0x0000019F}},
      {0x80000026, 1, {0x00000004, 0x00000010, 0x00000201, 0x0000019F}},
      {0x80000026, 2, {0x00000004, 0x00000010, 0x00000302, 0x0000019F}},
      {0x80000026, 3, {0x00000008, 0x000000C0, 0x00000403, 0x0000019F}},
      {0x80000026, 4, {0x00000000, 0x00000000, 0x00000004, 0x0000019F}}},
     {PS::Leaf80000026, 0x19F, 1, 4, 8}},
    // Leaf 0 reaches 0xB, but the processor answers it with zeros.
    {"AMD-19h-Zen3-2xEpyc-7763, processor 127: leaf 0x8000001E, SMT off",
     {{0x0, 0, {0x00000010, kAuth, kcAMD, kenti}},
      {0x1, 0, {0x00A00F11, 0x7F400800, 0x7EDA320B, 0x178BFBFF}},
      {0x80000000, 0, {0x80000023, kAuth, kcAMD, kenti}},
      {0x80000001, 0, {0x00A00F11, 0x40000000, 0x75C237FF, 0x2FD3FBFF}},
      {0x80000008, 0, {0x00003030, 0x91BEF75F, 0x0000603F, 0x00010007}},
      {0x8000001E, 0, {0x0000007F, 0x0000003F, 0x00000001, 0x00000000}}},
     {PS::Leaf8000001E, 0x7F, 0, 6, 6}},
    // Leaf 0x8000001E EBX[15:8] = 1: two cores in the compute unit, not two threads.
    {"AMD-15h-Bulldozer-4xOpteron-6272, processor 2: a compute unit of two cores",
     {{0x0, 0, {0x0000000D, kAuth, kcAMD, kenti}},
      {0x1, 0, {0x00600F12, 0x02100800, 0x1E98220B, 0x178BFBFF}},
      {0x80000000, 0, {0x8000001E, kAuth, kcAMD, kenti}},
      {0x80000001, 0, {0x00600F12, 0x30000000, 0x01C9BFFF, 0x2FD3FBFF}},
      {0x80000008, 0, {0x00003030, 0x00000000, 0x0000500F, 0x00000000}},
      {0x8000001E, 0, {0x00000002, 0x00000101, 0x00000100, 0x00000000}}},
     {PS::Leaf8000001E, 0x02, 0, 5, 5}},
    {"AMD-K8-SantaRosa-2xOpteron-2218, processor 2: leaf 1 and leaf 0x80000008",
     {{0x0, 0, {0x00000001, kAuth, kcAMD, kenti}},
      {0x1, 0, {0x00040F12, 0x02020800, 0x00002001, 0x178BFBFF}},
      {0x80000000, 0, {0x80000018, kAuth, kcAMD, kenti}},
      {0x80000001, 0, {0x00040F12, 0x00000353, 0x0000001F, 0xEBD3FBFF}},
      {0x80000008, 0, {0x00003028, 0x00000000, 0x00000001, 0x00000000}}},
     {PS::AmdOlderFields, 0x02, 0, 1, 1}},
    {"Hygon-Dhyana-32cores, processor 33: read as AMD, two threads a core",
     {{0x0, 0, {0x0000000D, 0x6F677948, 0x656E6975, 0x6E65476E}},
      {0x1, 0, {0x00900F00, 0x03400800, 0x3CD83209, 0x178BFBFF}},
      {0x80000000, 0, {0x8000001F, 0x6F677948, 0x656E6975, 0x6E65476E}},
      {0x80000001, 0, {0x00900F00, 0x40000000, 0x35C233FF, 0x2FD3FBFF}},
      {0x80000008, 0, {0x00003030, 0x00000007, 0x0000603F, 0x00000000}},
      {0x8000001E, 0, {0x00000003, 0x00000101, 0x00000300, 0x00000000}}},
     {PS::Leaf8000001E, 0x03, 1, 6, 6}},
    {"Zhaoxin-Shanghai-KaiSheng-ZXC+-FC1081, processor 7: read as Intel, leaf 0xB",
     {{0x0, 0, {0x0000000D, 0x68532020, 0x20206961, 0x68676E61}},
      {0x1, 0, {0x00010690, 0x07080800, 0x7EDA63AB, 0xBFCBFBFF}},
      {0x4, 0, {0x1C000121, 0x01C0003F, 0x0000003F, 0x00000000}},
      {0xB, 0, {0x00000000, 0x00000001, 0x00000100, 0x00000007}},
      {0xB, 1, {0x00000003, 0x00000008, 0x00000201, 0x00000007}},
      {0xB, 2, {0x00000000, 0x00000000, 0x00000002, 0x00000007}}},
     {PS::Leaf0B, 0x07, 0, 3, 3}},
    {"Zhaoxin-2xCentaurHauls-KaiSheng-KH-40000, processor 63: read as Intel, leaf 0x1F",
     {{0x0, 0, {0x0000001F, 0x746E6543, 0x736C7561, 0x48727561}},
      {0x1, 0, {0x000507BB, 0x5F400800, 0x7FFA73E3, 0xBFCBFBFF}},
      {0x4, 0, {0xFC000121, 0x01C0003F, 0x0000003F, 0x00000000}},
      {0xB, 0, {0x00000000, 0x00000001, 0x00000100, 0x0000005F}},
      {0xB, 1, {0x00000006, 0x00000020, 0x00000201, 0x0000005F}},
      {0xB, 2, {0x00000000, 0x00000000, 0x00000002, 0x0000005F}},
      {0x1F, 0, {0x00000000, 0x00000001, 0x00000100, 0x0000005F}},
      {0x1F, 1, {0x00000004, 0x00000010, 0x00000201, 0x0000005F}},
      {0x1F, 2, {0x00000006, 0x00000020, 0x00000502, 0x0000005F}},
      {0x1F, 3, {0x00000000, 0x00000000, 0x00000003, 0x0000005F}}},
     {PS::Leaf1F, 0x5F, 0, 4, 6}},
};
// clang-format on

// The same reading where the answers are not as the vendors define them. Each case starts
// from a real processor above and changes what its name says.
const std::vector<Answer> kSkylake1 = {
    {0x0, 0, {0x00000016, kGenu, kntel, kineI}},
    {0x1, 0, {0x00050654, 0x40400800, 0x7FFEFBFF, 0xBFEBFBFF}},
    {0x4, 0, {0x7C004121, 0x01C0003F, 0x0000003F, 0x00000000}},
};
// Kept apart from kSkylake1 so that a case can leave leaf 0xB out, give other levels for it, or
// join it to a different leaf 0. Sub-leaf 2 has no logical processors and level type 0, which ends
// the list; the shift of the level before it, 6, is the package's.
const std::vector<Answer> kSkylake1LeafB = {
    {0xB, 0, {0x00000001, 0x00000002, 0x00000100, 0x00000040}},
    {0xB, 1, {0x00000006, 0x00000024, 0x00000201, 0x00000040}},
    {0xB, 2, {0x00000000, 0x00000000, 0x00000002, 0x00000040}},
};
// Leaf 0x80000001 is left out because the case that uses this list adds its own, with ECX bit 22
// clear (0x758237FF where the real processor has 0x75C237FF). Leaf 0x8000001E stays in although it
// must then be ignored. The package shift 6 comes from leaf 0x80000008 instead, whose ECX 0x603F
// holds 6 in bits 12 to 15.
const std::vector<Answer> kZen3Processor127 = {
    {0x0, 0, {0x00000010, kAuth, kcAMD, kenti}},
    {0x1, 0, {0x00A00F11, 0x7F400800, 0x7EDA320B, 0x178BFBFF}},
    {0x80000000, 0, {0x80000023, kAuth, kcAMD, kenti}},
    {0x80000008, 0, {0x00003030, 0x91BEF75F, 0x0000603F, 0x00010007}},
    {0x8000001E, 0, {0x0000007F, 0x0000003F, 0x00000001, 0x00000000}},
};
// The older leaves of an AMD processor whose highest extended leaf is 0x80000006: leaf 1 with
// HTT, two logical processors per package, initial APIC identifier 3.
const std::vector<Answer> kAmdBefore80000008 = {
    {0x0, 0, {0x00000001, kAuth, kcAMD, kenti}},
    {0x1, 0, {0x00000F48, 0x03020800, 0x00000000, 0x178BFBFF}},
    {0x80000000, 0, {0x80000006, kAuth, kcAMD, kenti}},
};

// clang-format off
const PlaceCase kOddAnswers[] = {
    {"leaf 0xB answering zeros: leaf 1 and leaf 4 (64 logical, 32 cores: two threads a core)",
     kSkylake1,
     {PS::OlderFields, 0x40, 1, 6, 6}},
    {"leaf 0x1F beyond leaf 0's reach is not read",
     joined(joined(kSkylake1, kSkylake1LeafB),
            {{0x1F, 0, {0x00000001, 0x00000002, 0x00000100, 0x00000040}},
             {0x1F, 1, {0x00000009, 0x00000024, 0x00000501, 0x00000040}},
             {0x1F, 2, {0x00000000, 0x00000000, 0x00000002, 0x00000040}}}),
     {PS::Leaf0B, 0x40, 1, 6, 6}},
    {"leaf 0x1F in reach with no level at sub-leaf 0: leaf 0xB",
     joined({{0x0, 0, {0x0000001F, kGenu, kntel, kineI}},
             {0x1, 0, {0x00050654, 0x40400800, 0x7FFEFBFF, 0xBFEBFBFF}},
             {0x1F, 0, {0x00000001, 0x00000000, 0x00000100, 0x00000040}}},
            kSkylake1LeafB),
     {PS::Leaf0B, 0x40, 1, 6, 6}},
    // A source that ignores the sub-leaf answers level 0 again for sub-leaf 1: reading its
    // levels on would take the thread shift for the package's.
    {"leaf 0xB answering sub-leaf 0 for sub-leaf 1: leaf 1 and leaf 4",
     joined(kSkylake1,
            {{0xB, 0, {0x00000001, 0x00000002, 0x00000100, 0x00000040}},
             {0xB, 1, {0x00000001, 0x00000002, 0x00000100, 0x00000040}}}),
     {PS::OlderFields, 0x40, 1, 6, 6}},
    {"leaf 0xB with SMT shift 0 and two siblings: the width of two",
     joined(kSkylake1,
            {{0xB, 0, {0x00000000, 0x00000002, 0x00000100, 0x00000040}},
             {0xB, 1, {0x00000006, 0x00000024, 0x00000201, 0x00000040}},
             {0xB, 2, {0x00000000, 0x00000000, 0x00000002, 0x00000040}}}),
     {PS::Leaf0B, 0x40, 1, 6, 6}},
    {"Intel without HTT: nothing below the package, whatever leaf 4 says",
     {{0x0, 0, {0x00000016, kGenu, kntel, kineI}},
      {0x1, 0, {0x00050654, 0x40400800, 0x7FFEFBFF, 0xAFEBFBFF}},
      {0x4, 0, {0x7C004121, 0x01C0003F, 0x0000003F, 0x00000000}}},
     {PS::OlderFields, 0x40, 0, 0, 0}},
    {"another vendor (GenuineTMx86): leaf 4 is not read, the package's processors are threads",
     {{0x0, 0, {0x00000004, kGenu, 0x3638784D, 0x54656E69}},
      {0x1, 0, {0x00000F20, 0x03020800, 0x00000000, 0x10000000}},
      {0x4, 0, {0x04000121, 0x00000000, 0x00000000, 0x00000000}}},
     {PS::OlderFields, 0x03, 1, 1, 1}},
    {"leaf 0 answering highest leaf 0: no place",
     {{0x0, 0, {0x00000000, kGenu, kntel, kineI}},
      {0x1, 0, {0x00050654, 0x40400800, 0x7FFEFBFF, 0xBFEBFBFF}}},
     {PS::None, 0, 0, 0, 0}},
    {"AMD with leaf 0x80000026 in reach but no level in it: leaf 0xB",
     {{0x0, 0, {0x00000010, kAuth, kcAMD, kenti}},
      {0x1, 0, {0x00A10F11, 0x9FC00800, 0x7EFA320B, 0x178BFBFF}},
      {0x80000000, 0, {0x80000028, kAuth, kcAMD, kenti}},
      {0xB, 0, {0x00000001, 0x00000002, 0x00000100, 0x0000019F}},
      {0xB, 1, {0x00000008, 0x000000C0, 0x00000201, 0x0000019F}},
      {0xB, 2, {0x00000000, 0x00000000, 0x00000002, 0x0000019F}}},
     {PS::Leaf0B, 0x19F, 1, 8, 8}},
    {"AMD without topology extensions (0x80000001 ECX[22]): the older fields",
     joined(kZen3Processor127, {{0x80000001, 0, {0x00A00F11, 0x40000000, 0x758237FF, 0x2FD3FBFF}}}),
     {PS::AmdOlderFields, 0x7F, 0, 6, 6}},
    {"AMD whose leaf 0x80000000 answers 8 (no extended leaf): leaf 1 alone",
     {{0x0, 0, {0x00000001, kAuth, kcAMD, kenti}},
      {0x1, 0, {0x00000F48, 0x03020800, 0x00000000, 0x178BFBFF}},
      {0x80000000, 0, {0x00000008, 0, 0, 0}},
      {0x80000001, 0, {0x00000F48, 0x00000000, 0x00000002, 0x00000000}},
      {0x80000008, 0, {0x00000000, 0x00000000, 0x00000003, 0x00000000}}},
     {PS::AmdOlderFields, 0x03, 1, 1, 1}},
    {"AMD before leaf 0x80000008, HTT and CmpLegacy: two cores",
     joined(kAmdBefore80000008, {{0x80000001, 0, {0x00000F48, 0x00000000, 0x00000002, 0x00000000}}}),
     {PS::AmdOlderFields, 0x03, 0, 1, 1}},
    {"AMD before leaf 0x80000008, HTT without CmpLegacy: two threads of one core",
     kAmdBefore80000008,
     {PS::AmdOlderFields, 0x03, 1, 1, 1}},
    // Recorded with qcpu-record on a virtual machine (this project's own data, in
    // tests/machines). Leaf 0x80000008 ECX = 0 says one core a package, so each processor
    // reads as a package of its own: the leaves cannot tell its one package.
    {"AMD-1Ah-EPYC-KVM-2vcpu, processor 0: a hypervisor's older fields",
     {{0x0, 0, {0x0000000D, kAuth, kcAMD, kenti}},
      {0x1, 0, {0x00B00F21, 0xBDFE0800, 0xFED83203, 0x178BFBFF}},
      {0x80000000, 0, {0x80000021, kAuth, kcAMD, kenti}},
      {0x80000001, 0, {0x00B00F21, 0x40000000, 0x440001F1, 0x25D3FBFF}},
      {0x80000008, 0, {0x00003030, 0x20000005, 0x00000000, 0x00000000}}},
     {PS::AmdOlderFields, 0xBD, 0, 0, 0}},
};
// clang-format on

TEST(TopologyLeaves, RealProcessorsPlaces) {
  for (const PlaceCase& c : kRealProcessors) {
    SCOPED_TRACE(c.name);
    // Built after SCOPED_TRACE, so a duplicate answer reported by the constructor carries the name
    // of its case. Each case has a source of its own, and no answer passes from one row to the
    // next.
    Answers cpu(c.answers);
    EXPECT_EQ(text(readProcessorPlace(cpu)), text(c.expected));
  }
}

// The fallback to the older fields can be followed on kSkylake1. Leaf 1 EBX bits 16 to 23 hold
// 0x40, 64 logical processors, which need 6 bits. Leaf 4 EAX bits 26 to 31 hold 31, one less than
// 32 cores, which need 5 bits. The bit left over is the thread's, so the shifts are 1, 6 and 6.
TEST(TopologyLeaves, OddAnswersPlaces) {
  for (const PlaceCase& c : kOddAnswers) {
    SCOPED_TRACE(c.name);
    Answers cpu(c.answers);
    // The source matters as much as the numbers here. On the Skylake answers leaf 0xB and the
    // older fields both give identifier 0x40 with shifts 1, 6 and 6, so only the source shows
    // which path was taken.
    EXPECT_EQ(text(readProcessorPlace(cpu)), text(c.expected));
  }
}

TEST(TopologyLeaves, ExtendedTopologyNeedsItsLastSubleaf) {
  // Two levels and the one that ends them: type 1 (threads) with shift 1, type 2 (cores) with
  // shift 6, then type 0. The type is in ECX bits 8 to 15 and the sub-leaf's own number in bits 0
  // to 7. Without the third entry nothing says that 6 is the last shift and so the package's.
  const CpuidRegs levels[] = {
      {0x00000001, 0x00000002, 0x00000100, 0x00000040},
      {0x00000006, 0x00000024, 0x00000201, 0x00000040},
      {0x00000000, 0x00000000, 0x00000002, 0x00000040},
  };
  EXPECT_EQ(decodeExtendedTopology(0xB, levels, 3).source, PS::Leaf0B);
  EXPECT_EQ(decodeExtendedTopology(0xB, levels, 2).source, PS::None);  // no end in sight
  EXPECT_EQ(decodeExtendedTopology(0x4, levels, 3).source, PS::None);  // not a topology leaf

  // Levels up to the most sub-leaves read, every one answering its own level number: no end.
  std::vector<Answer> endless(kSkylake1);
  // The list starts from kSkylake1 because its leaf 0 reaches 0xB, so the levels are really asked
  // for, and because its leaves 1 and 4 give the reading something to fall back to. Sub-leaf
  // kMaxSubleaves gets no answer and would read as zeros, an end of the list, so a reader that
  // went one sub-leaf too far would accept leaf 0xB and fail the test.
  for (uint32_t i = 0; i < kMaxSubleaves; ++i) {
    // Sub-leaf 0 gives shift 1 and ECX 0x100, sub-leaf 1 gives shift 2 and ECX 0x101, and so on.
    // With rising shifts, two logical processors and its own number in each, no level looks like a
    // repeated or empty one, and the absent end is the only thing wrong.
    endless.push_back({0xB, i, {i + 1, 2, 0x100 | i, 0x40}});
  }
  Answers cpu(endless);
  // A list of levels without an end must cost only that leaf: the processor still gets a place
  // from the older fields, not PlaceSource::None.
  EXPECT_EQ(readProcessorPlace(cpu).source, PS::OlderFields);
}

// Processors as pairs of a number and a place, with the result of counting them. The numbers are
// the ones that a fault names; they need not be in order or without gaps, as the cases with
// processors 4, 9 and 7 in odd positions show.
struct CountCase {
  const char* name;
  std::vector<PlacedProcessor> processors;
  // In the SMT case the identifiers 0x11, 0, 1, 2 and 0x10 shifted by 1 give 8, 0, 0, 1 and 8,
  // three cores; shifted by 4 they give 1, 0, 0, 0 and 1, two packages. SMT is on as soon as one
  // core has two threads, although core 1 has a single one. With a fault the three counts are 0
  // and SMT is off, so no partial count is taken for a result.
  PlacesCount expected;  // fault, the processors that show it, logical, cores, packages, SMT
};

// Rows with this value expect both processor numbers to be 0. Two of them use shifts of 32 and
// more, which C++ leaves undefined on a 32-bit value: the expected result treats such a shift as
// leaving 0, so identifiers 0 and 0xFFFFFFFF fall into one package. With thread shift 31, 0 and
// 0x80000000 give cores 0 and 1.
constexpr PlacesFault kCounted = PlacesFault::None;

// clang-format off
const CountCase kCountCases[] = {
    {"none", {}, {PlacesFault::NoProcessors, {}, 0, 0, 0, false}},
    {"one processor", {{5, {PS::Leaf0B, 7, 1, 4, 4}}}, {kCounted, {}, 1, 1, 1, false}},
    {"two packages, SMT, out of order, a core with one thread",
     {{4, {PS::Leaf0B, 0x11, 1, 4, 4}}, {0, {PS::Leaf0B, 0x00, 1, 4, 4}},
      {1, {PS::Leaf0B, 0x01, 1, 4, 4}}, {2, {PS::Leaf0B, 0x02, 1, 4, 4}},
      {3, {PS::Leaf0B, 0x10, 1, 4, 4}}},
     {kCounted, {}, 5, 3, 2, true}},
    {"gaps in the identifiers split nothing",
     {{0, {PS::Leaf1F, 0x00, 1, 3, 7}}, {1, {PS::Leaf1F, 0x08, 1, 3, 7}},
      {2, {PS::Leaf1F, 0x80, 1, 3, 7}}, {3, {PS::Leaf1F, 0x88, 1, 3, 7}}},
     {kCounted, {}, 4, 4, 2, false}},
    {"a processor without a place",
     {{0, {PS::Leaf0B, 0, 1, 4, 4}}, {9, {}}},
     {PlacesFault::NoPlace, {9, 0}, 0, 0, 0, false}},
    {"sources differ",
     {{0, {PS::Leaf0B, 0, 1, 4, 4}}, {1, {PS::Leaf0B, 1, 1, 4, 4}}, {2, {PS::OlderFields, 2, 1, 4, 4}}},
     {PlacesFault::SourcesDiffer, {0, 2}, 0, 0, 0, false}},
    {"package shifts differ",
     {{0, {PS::Leaf0B, 0, 1, 4, 4}}, {1, {PS::Leaf0B, 1, 1, 5, 5}}},
     {PlacesFault::ShiftsDiffer, {0, 1}, 0, 0, 0, false}},
    {"die shifts differ",
     {{0, {PS::Leaf1F, 0, 1, 3, 5}}, {1, {PS::Leaf1F, 1, 1, 5, 5}}},
     {PlacesFault::ShiftsDiffer, {0, 1}, 0, 0, 0, false}},
    {"one identifier answered by two processors",
     {{7, {PS::AmdOlderFields, 0, 0, 1, 1}}, {3, {PS::AmdOlderFields, 1, 0, 1, 1}},
      {5, {PS::AmdOlderFields, 1, 0, 1, 1}}},
     {PlacesFault::SameIdentifier, {3, 5}, 0, 0, 0, false}},
    {"shifts of 32 and more: one core of one package",
     {{0, {PS::Leaf0B, 0x00000000, 32, 40, 40}}, {1, {PS::Leaf0B, 0xFFFFFFFF, 32, 40, 40}}},
     {kCounted, {}, 2, 1, 1, true}},
    {"package shift 32: cores by their thread shift",
     {{0, {PS::Leaf0B, 0x00000000, 31, 32, 32}}, {1, {PS::Leaf0B, 0x80000000, 31, 32, 32}}},
     {kCounted, {}, 2, 2, 1, false}},
};
// clang-format on

TEST(TopologyLeaves, CountsOrTellsTheFault) {
  for (const CountCase& c : kCountCases) {
    SCOPED_TRACE(c.name);
    // countPlaces gets a copy that may be changed, so the constant table stays as written whatever
    // happens to the elements. In the case without processors data() may be null, and the count of
    // 0 has to be enough to give NoProcessors.
    std::vector<PlacedProcessor> processors = c.processors;
    EXPECT_EQ(text(countPlaces(processors.data(), processors.size())), text(c.expected));
  }
}

// Every processor of a machine read and counted.
PlacesCount countMachine(const std::vector<Answer>& shared,
                         const std::vector<std::vector<Answer>>& own) {
  // Takes the answers that all processors share and, for each processor, the ones of its own. The
  // position in the second list becomes the processor's number, which is the number a fault then
  // names.
  std::vector<PlacedProcessor> processors;
  for (size_t cpu = 0; cpu < own.size(); ++cpu) {
    // A new source for each processor, as if the reading ran on that processor. The shared and own
    // lists must have no leaf and sub-leaf in common, or Answers reports a duplicate.
    Answers answers(joined(shared, own[cpu]));
    processors.push_back({static_cast<uint32_t>(cpu), readProcessorPlace(answers)});
  }
  // Counting waits until every place is read, since faults such as a repeated identifier show only
  // when processors are compared with each other.
  return countPlaces(processors.data(), processors.size());
}

// AMD-K8-SantaRosa-2xOpteron-2218 (hwloc's data), every processor: they differ in leaf 1 only.
const std::vector<Answer> kSantaRosa = {
    {0x0, 0, {0x00000001, kAuth, kcAMD, kenti}},
    {0x80000000, 0, {0x80000018, kAuth, kcAMD, kenti}},
    {0x80000001, 0, {0x00040F12, 0x00000353, 0x0000001F, 0xEBD3FBFF}},
    {0x80000008, 0, {0x00003028, 0x00000000, 0x00000001, 0x00000000}},
};
// Leaf 1 carries the initial APIC identifier in EBX bits 24 to 31, so apicId must be below 256 or
// its upper bits are lost. For 2 the result is 0x02020800, the EBX of the same machine's processor
// 2 in kRealProcessors. The 02 in bits 16 to 23 says two logical processors a package.
Answer santaRosaLeaf1(uint32_t apicId) {
  return {0x1, 0, {0x00040F12, (apicId << 24) | 0x00020800, 0x00002001, 0x178BFBFF}};
}

// On the first machine the identifiers 0 to 3 have thread shift 0 and package shift 1, so each is
// a core of its own, and 0 and 1 share package 0 while 2 and 3 share package 1. When all four
// answer identifier 0, the fault names the first two processors that collide, 0 and 1, and gives
// no counts.
TEST(TopologyLeaves, WholeMachines) {
  // Its truth: 4 logical, 4 cores, 2 packages, SMT off.
  EXPECT_EQ(
      text(countMachine(
          kSantaRosa,
          {{santaRosaLeaf1(0)}, {santaRosaLeaf1(1)}, {santaRosaLeaf1(2)}, {santaRosaLeaf1(3)}})),
      text(PlacesCount{kCounted, {}, 4, 4, 2, false}));
  // A recording that could not move off processor 0 writes its answers for every processor.
  EXPECT_EQ(
      text(countMachine(
          kSantaRosa,
          {{santaRosaLeaf1(0)}, {santaRosaLeaf1(0)}, {santaRosaLeaf1(0)}, {santaRosaLeaf1(0)}})),
      text(PlacesCount{PlacesFault::SameIdentifier, {0, 1}, 0, 0, 0, false}));
  // AMD-1Ah-EPYC-KVM-2vcpu: its truth is 1 package, but its leaves say one core a package.
  const std::vector<Answer> kvm = {
      {0x0, 0, {0x0000000D, kAuth, kcAMD, kenti}},
      {0x80000000, 0, {0x80000021, kAuth, kcAMD, kenti}},
      {0x80000001, 0, {0x00B00F21, 0x40000000, 0x440001F1, 0x25D3FBFF}},
      {0x80000008, 0, {0x00003030, 0x20000005, 0x00000000, 0x00000000}},
  };
  // The two processors differ only in the top byte of EBX, identifiers 0xBD and 0x0D. All three
  // shifts are 0, so the whole identifier is the package number, and two different identifiers
  // make two packages. The expected count is what the leaves say, not the machine's truth.
  EXPECT_EQ(text(countMachine(kvm, {{{0x1, 0, {0x00B00F21, 0xBDFE0800, 0xFED83203, 0x178BFBFF}}},
                                    {{0x1, 0, {0x00B00F21, 0x0DFE0800, 0xFED83203, 0x178BFBFF}}}})),
            text(PlacesCount{kCounted, {}, 2, 2, 2, false}));
}

}  // namespace
}  // namespace qcpu
