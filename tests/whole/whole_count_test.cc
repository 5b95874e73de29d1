// The whole machine counted from each source, and the report beside it. Every real machine of
// tests/machines-whole is held to its truth line by each source it holds, and by the sysfs view
// that its "# os:" lines make; each processor's package and core to those lines. Then the
// reasons that the comparison finds, on real machines as recorded and as Windows XP and on
// small profiles that show one thing each; and the sources' faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "profile/profile_reader.h"
#include "render/json.h"
#include "render/words.h"
#include "replay/model.h"
#include "simulated/simulated_machine.h"
#include "tests/machines.h"
#include "tests/replayed.h"
#include "tests/testing.h"
#include "whole/machine_count.h"

namespace qcpu {

inline std::ostream& operator<<(std::ostream& out, const MachineTotals& t) {
  return out << t.logicalCpus << " logical, " << t.cores << " cores, " << t.packages
             << " packages, SMT " << (t.smt ? "on" : "off");
}

inline std::ostream& operator<<(std::ostream& out, const MachineCpu& c) {
  return out << "{cpu " << c.cpu << ", package " << c.package << ", core " << c.core << "}";
}

namespace {

// The fixture's truth of the whole machine.
MachineTotals truthOf(const std::string& text) {
  FixtureTruth truth;
  fixtureTruth(text, true, &truth);
  return MachineTotals{truth.logical, truth.cores, truth.packages, truth.smt};
}

// The "# os: cpu N package P core C" lines as MachineCpu, numbered as a source numbers them:
// packages and cores in the order of their lowest processor.
std::vector<MachineCpu> osPlaces(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::vector<MachineCpu> cpus;
  std::map<uint32_t, uint32_t> packages;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> cores;
  while (std::getline(lines, line)) {
    uint32_t cpu = 0;
    uint32_t packageId = 0;
    uint32_t coreId = 0;
    if (std::sscanf(line.c_str(), "# os: cpu %u package %u core %u", &cpu, &packageId, &coreId) ==
        3) {
      const uint32_t p = packages.emplace(packageId, packages.size()).first->second;
      const uint32_t c =
          cores.emplace(std::make_pair(packageId, coreId), cores.size()).first->second;
      cpus.push_back(MachineCpu{cpu, p, c});
    }
  }
  return cpus;
}

// The sysfs view that the os lines make: each processor's package, its core's number, and the
// processors of its core as its thread siblings.
std::map<uint32_t, SysfsCpu> sysfsOf(const std::vector<MachineCpu>& places) {
  std::map<uint32_t, std::vector<uint32_t>> coreCpus;
  for (const MachineCpu& p : places) {
    coreCpus[p.core].push_back(p.cpu);
  }
  std::map<uint32_t, SysfsCpu> sysfs;
  for (const MachineCpu& p : places) {
    SysfsCpu cpu;
    cpu.package = p.package;
    cpu.core = p.core;
    cpu.siblings = rangesOf(coreCpus[p.core]);
    sysfs[p.cpu] = cpu;
  }
  return sysfs;
}

// The machines whose profile holds no topology leaf and no processor above 31: their CPUID part
// is the 32-bit view's alone, which the leaves would only repeat, so they have no cpuidLeaves
// source. (Their older fields do give the truth: AMD's leaf 1 and 0x80000008 on the K8 and K10,
// leaf 1 and 4 on the Core 2; but a profile cannot tell that from a 32-bit view cut short.)
const std::set<std::string> kNoLeaves = {
    "AMD-K10-MagnyCours-2xOpteron-6164HE.profile", "AMD-K8-SantaRosa-2xOpteron-2218.profile",
    "AMD-K8-SledgeHammer-2xOpteron-250.profile", "Intel-Core-2xXeon-E5345.profile"};

TEST(WholeCount, EveryFixtureByEachSourceIsItsTruth) {
  const auto names = profileNames(QCPU_WHOLE_MACHINES_DIR);
  ASSERT_EQ(names.size(), 31U);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string text = readText(std::string(QCPU_WHOLE_MACHINES_DIR) + "/" + name);
    MachineConfig machine;
    ProfileError error;
    ASSERT_TRUE(readProfile(text, machine, error)) << describeProfileError(name, error);
    const MachineTotals truth = truthOf(text);
    const std::vector<MachineCpu> places = osPlaces(text);
    ASSERT_EQ(places.size(), truth.logicalCpus);

    const MachineCount count = countMachine(machine);
    const bool leaves = kNoLeaves.count(name) == 0;
    ASSERT_EQ(count.sources.size(), leaves ? 2U : 1U);
    for (const SourceCount& source : count.sources) {
      SCOPED_TRACE(namesOf(source.source).key);
      EXPECT_EQ(source.fault, SourceFault::None) << source.cpus[0] << " " << source.cpus[1];
      EXPECT_EQ(source.totals, truth);
      EXPECT_EQ(source.processors, places);
    }
    EXPECT_EQ(count.sources[0].source, MachineSource::ExtendedTable);
    EXPECT_EQ(count.best, 0);
    EXPECT_TRUE(count.disagreements.empty());

    // The same machine as Linux tells it.
    MachineConfig linux;
    linux.recordedOn = RecordedOn::Linux;
    linux.sysfsCpus = sysfsOf(places);
    const MachineCount bySysfs = countMachine(linux);
    ASSERT_EQ(bySysfs.sources.size(), 1U);
    EXPECT_EQ(bySysfs.sources[0].totals, truth);
    EXPECT_EQ(bySysfs.sources[0].processors, places);
  }
}

// The reasons by their JSON keys, but for the SMT that the report does not see, which --json
// calls threadsAsCores as well.
std::string reasonsOf(const Comparison& c) {
  std::string text;
  for (const Reason& r : c.reasons) {
    text += std::string(text.empty() ? "" : " ") +
            (r.key == ReasonKey::SmtNotSeen ? "smtNotSeen" : namesOf(r.key).key);
    if (r.hasCpus) {
      text += "(" + std::to_string(r.cpus[0]) + "," + std::to_string(r.cpus[1]) + ")";
    }
  }
  for (const MachineField f : c.unexplained) {
    text += std::string(" unexplained:") + namesOf(f).key;
  }
  return text;
}

std::string differencesOf(const Comparison& c) {
  std::string text;
  for (const Difference& d : c.differences) {
    text += std::string(text.empty() ? "" : " ") + namesOf(d.field).key;
  }
  return text;
}

TEST(WholeCount, ReasonsOnRealMachines) {
  const struct {
    const char* name;
    bool asWindowsXp;
    const char* differences;
    const char* reasons;
  } cases[] = {
      // clang-format off
      // 384 processors, of which 0 to 31 lie in package 0; their SMT siblings are 192 to 223,
      // which the report, "not SMT capable", does not see.
      {"AMD-19h-Zen4-2xEpyc-9654", false, "logicalCpus cores physicalPackages smt", "beyondView smtNotSeen(0,192)"},
      {"AMD-19h-Zen4-2xEpyc-9654", true,  "logicalCpus cores physicalPackages smt", "beyondView smtNotSeen(0,192)"},
      // All 24 seen: the table has the truth; the APIC identifiers read each thread as a core
      // (processor 12 is processor 0's sibling).
      {"AMD-1Ah-Zen5StrixPoint-RyzenAI9HX370", false, "", ""},
      {"AMD-1Ah-Zen5StrixPoint-RyzenAI9HX370", true,  "cores smt", "threadsAsCores(0,12)"},
      // Hygon: one core per package taken, so the APIC identifiers read 32 cores as one.
      {"Hygon-Dhyana-32cores", false, "logicalCpus smt", "beyondView"},
      {"Hygon-Dhyana-32cores", true,  "logicalCpus cores", "beyondView coresAsThreads(0,1) unknownVendor"},
      {"Zhaoxin-CentaurHauls-ZXD-4600", true, "cores smt", "coresAsThreads(0,1) unknownVendor"},
      // A legacy signature: each of the 32 processors seen is a package of its own.
      {"Intel-CPUID.1F-Qemu-2p3d3c2t", true, "logicalCpus cores physicalPackages smt", "beyondView eachAPackage(0,1)"},
      // Pairs of processors answer one 8-bit identifier: two cores read as one.
      {"Intel-KnightsLanding-XeonPhi-7210", true, "logicalCpus cores", "beyondView coresAsThreads(0,12)"},
      {"Intel-SapphireRapids-2xXeonMax9460", false, "logicalCpus cores physicalPackages smt", "beyondView"},
      {"Intel-Nehalem-2xXeon-X5550", true, "", ""},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.asWindowsXp ? " as Windows XP" : ""));
    const std::string text =
        readText(std::string(QCPU_WHOLE_MACHINES_DIR) + "/" + c.name + ".profile");
    const ReplayModel m = replayed(text, c.asWindowsXp);
    ASSERT_TRUE(m.comparison.machineKnown);
    EXPECT_EQ(differencesOf(m.comparison), c.differences);
    EXPECT_EQ(reasonsOf(m.comparison), c.reasons);
    EXPECT_TRUE(m.comparison.unexplained.empty());
  }
}

// Zen 4: the machine restricted to the 32 processors seen gives the report's counts, and one of
// the two packages holds none of them.
TEST(WholeCount, TheFirst32AccountForTheZen4Report) {
  const ReplayModel m = replayed(
      readText(std::string(QCPU_WHOLE_MACHINES_DIR) + "/AMD-19h-Zen4-2xEpyc-9654.profile"), false);
  const Reason& beyond = m.comparison.reasons.at(0);
  ASSERT_EQ(beyond.key, ReasonKey::BeyondView);
  EXPECT_EQ(beyond.seen, 32U);
  EXPECT_EQ(beyond.unseen, 352U);
  EXPECT_EQ(beyond.firstUnseen, 32U);
  EXPECT_EQ(beyond.lastUnseen, 383U);
  EXPECT_EQ(beyond.restricted, (MachineTotals{32, 32, 1, false}));
  EXPECT_EQ(beyond.packagesUnseen, 1U);
  EXPECT_EQ(m.comparison.machine, (MachineTotals{384, 192, 2, true}));
  EXPECT_EQ(m.comparison.report, (MachineTotals{32, 32, 1, false}));
  // Said once, by the reasons: no note repeats them.
  EXPECT_TRUE(m.notes.empty());
}

// Intel's leaves 0 and 4 (4 cores a package) and a processor of leaf 1 with this identifier.
std::string intelProfile(const char* head, const std::vector<uint32_t>& ids) {
  std::string text = std::string(head) +
                     "cpuid * 0x0 0 0x0000000B 0x756E6547 0x6C65746E 0x49656E69\n"
                     "cpuid * 0x4 0 0x0C004121 0x01C0003F 0x0000003F 0\n";
  for (size_t cpu = 0; cpu < ids.size(); ++cpu) {
    char line[96];
    std::snprintf(line, sizeof line, "cpuid %zu 0x1 0 0x000206A7 0x%02X080800 0 0x10000000\n", cpu,
                  ids[cpu]);
    text += line;
  }
  return text;
}

// "sysfs N 0 - C S" for each processor: package 0, cores of `threads` processors each.
std::string sysfsLines(uint32_t processors, uint32_t threads) {
  std::string text;
  for (uint32_t cpu = 0; cpu < processors; ++cpu) {
    const uint32_t first = cpu - cpu % threads;
    text += "sysfs " + std::to_string(cpu) + " 0 - " + std::to_string(first / threads) + " " +
            std::to_string(first) + (threads > 1 ? "-" + std::to_string(first + threads - 1) : "") +
            "\n";
  }
  return text;
}

TEST(WholeCount, ReasonsOnSmallMachines) {
  const std::string kvm =
      readText(std::string(QCPU_MACHINES_DIR) + "/AMD-1Ah-EPYC-KVM-2vcpu.profile");
  const struct {
    const char* name;
    std::string profile;
    bool asWindowsXp;
    const char* differences;
    const char* reasons;
  } cases[] = {
      // clang-format off
      // One package of 4 cores of 2 threads, its identifiers 0 to 3 and 8 to 11.
      {"gaps in the identifiers", intelProfile("windows 5.1\naffinity 0xFF 0xFF\n", {0, 1, 2, 3, 8, 9, 10, 11}) + sysfsLines(8, 2),
       false, "physicalPackages", "packageSplit(0,4)"},
      // The KVM guest's identifiers 0xBD and 0x0D under a quotient of 254: one core of two.
      {"the KVM guest", kvm + "sysfs 0 0 - 0 0\nsysfs 1 0 - 1 1\n", false, "", ""},
      {"the KVM guest", kvm + "sysfs 0 0 - 0 0\nsysfs 1 0 - 1 1\n", true, "cores smt", "coresAsThreads(0,1)"},
      // The 32-bit table has two cores of two threads; the whole view four cores.
      {"a table that differs", intelProfile("record 3 0xF 0\nrecord 0 0x3 1\nrecord 0 0xC 1\naffinity 0xF 0xF\n", {0, 1, 2, 3}) + sysfsLines(4, 1),
       false, "cores smt", "tableDiffers(0,1)"},
      {"the last resort", "windows 6.1\nglpi error 87\naffinity 0x1 0x3\nwiden fail\nprocessors 2\n"
                          "cpuid * 0x0 0 0x0000000D 0x756E6547 0x6C65746E 0x49656E69\n"
                          "cpuid * 0x1 0 0x000206A7 0x00020800 0 0x10000000\n" + sysfsLines(2, 2),
       false, "cores physicalPackages smt", "lastResort"},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.asWindowsXp ? " as Windows XP" : ""));
    const ReplayModel m = replayed(c.profile, c.asWindowsXp);
    ASSERT_TRUE(m.comparison.machineKnown);
    EXPECT_EQ(m.comparison.source, MachineSource::Sysfs);
    EXPECT_EQ(differencesOf(m.comparison), c.differences);
    EXPECT_EQ(reasonsOf(m.comparison), c.reasons);
  }
}

// The server's count beside the whole machine's packages, and whether a note bears on it, as
// --json gives it; the words' summary says the same after the count.
TEST(WholeCount, TheVerdictOnTheServersCount) {
  const std::string kvm =
      readText(std::string(QCPU_MACHINES_DIR) + "/AMD-1Ah-EPYC-KVM-2vcpu.profile");
  const auto whole = [](const char* name) {
    return readText(std::string(QCPU_WHOLE_MACHINES_DIR) + "/" + name + ".profile");
  };
  const struct {
    const char* name;
    std::string profile;
    const char* verdict;
    const char* said;  // after the count in the words' summary; "" for nothing
    bool asWindowsXp;
  } cases[] = {
      // clang-format off
      {"right", whole("Intel-Nehalem-2xXeon-X5550"),
       R"({"serverCpus": 2, "machinePackages": 2, "count": "right", "by": 0, "certain": true})", "", true},
      // 48 of 96 processors seen: 4 of the 12 packages.
      {"low by 8", whole("Intel-IvyBridge-12xXeon-E5-4620v2"),
       R"({"serverCpus": 4, "machinePackages": 12, "count": "low", "by": 8, "certain": true})",
       " The whole machine has 12, so this count is too low: see below.", false},
      // Each processor a package; the guest's identifiers are the hypervisor's.
      {"high, and a note", whole("Intel-CPUID.1F-Qemu-2p3d3c2t"),
       R"({"serverCpus": 32, "machinePackages": 2, "count": "high", "by": 30, "certain": false})",
       " The whole machine has 2, so this count is too high: see below.", true},
      {"right, but a note", kvm + "sysfs 0 0 - 0 0\nsysfs 1 0 - 1 1\n",
       R"({"serverCpus": 1, "machinePackages": 1, "count": "right", "by": 0, "certain": false})",
       " A note below says why this count may not hold.", true},
      {"no whole machine", kvm,
       R"({"serverCpus": 1, "machinePackages": null, "count": "unknown", "by": 0, "certain": true})", "", false},
      {"no whole machine, and a note", kvm,
       R"({"serverCpus": 1, "machinePackages": null, "count": "unknown", "by": 0, "certain": false})",
       " A note below says why this count may not hold.", true},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReplayModel m = replayed(c.profile, c.asWindowsXp);
    const std::string json = replayJson(m).json();
    EXPECT_NE(json.find(std::string(R"("verdict": )") + c.verdict + R"(, "checked")"),
              std::string::npos)
        << json;

    const uint32_t cpus = m.verdict.serverCpus;
    const std::string count =
        " so the server will count " + std::to_string(cpus) + (cpus == 1 ? " CPU." : " CPUs.");
    const std::string words = explanationText(m);
    const size_t at = words.find(count);
    ASSERT_NE(at, std::string::npos);
    // The rest of the paragraph, its lines joined again.
    const std::string after = words.substr(at + count.size());
    std::string rest;
    for (const char ch : after.substr(0, after.find("\n\n"))) {
      if (ch != ' ' || rest.empty() || rest.back() != ' ') {
        rest += ch == '\n' ? ' ' : ch;
      }
    }
    EXPECT_EQ(rest, c.said);
  }
}

// A profile of the 32-bit view alone has no whole machine, even where its leaves could be
// decoded: the KVM guest's older fields would read as 2 packages where it has 1.
TEST(WholeCount, The32BitViewAloneIsNoWholeMachine) {
  const ReplayModel m =
      replayed(readText(std::string(QCPU_MACHINES_DIR) + "/AMD-1Ah-EPYC-KVM-2vcpu.profile"), false);
  EXPECT_TRUE(m.whole.sources.empty());
  EXPECT_EQ(m.whole.machine(), nullptr);
  EXPECT_FALSE(m.comparison.machineKnown);
}

std::string faultOf(const std::string& profile) {
  MachineConfig machine;
  ProfileError error;
  EXPECT_TRUE(readProfile(profile, machine, error)) << error.line << ": " << error.message;
  std::string text;
  for (const SourceCount& s : countMachine(machine).sources) {
    text += std::string(text.empty() ? "" : " ") + namesOf(s.source).key + ":" +
            (s.counted() ? "counted" : namesOf(s.fault).key);
    if (s.fault != SourceFault::None && s.fault != SourceFault::Absent &&
        s.fault != SourceFault::Failed && s.fault != SourceFault::Empty) {
      text += "(" + std::to_string(s.cpus[0]) + "," + std::to_string(s.cpus[1]) + ")";
    }
  }
  return text;
}

TEST(WholeCount, PlainlyWrongDataAreSaidNotCounted) {
  // Leaf 0xB for every processor alike: each answers x2APIC identifier 5.
  const std::string sameId =
      "cpuid * 0x0 0 0x0000000B 0x756E6547 0x6C65746E 0x49656E69\n"
      "cpuid * 0xB 0 0x00000001 0x00000002 0x00000100 0x00000005\n"
      "cpuid * 0xB 1 0x00000004 0x00000008 0x00000201 0x00000005\n"
      "cpuid * 0xB 2 0 0 0x00000002 0x00000005\n"
      "cpuid 0 0x1 0 0x000206A7 0 0 0\ncpuid 40 0x1 0 0x000206A7 0 0 0\n";
  const struct {
    const char* name;
    std::string profile;
    const char* sources;
  } cases[] = {
      // clang-format off
      {"one identifier between them",  sameId,                                                 "cpuidLeaves:sameIdentifier(0,40)"},
      {"not among its own siblings",   "sysfs 0 0 - 0 1\nsysfs 1 0 - 0 1\n",                   "sysfs:siblingsDisagree(0,0)"},
      {"a sibling that says otherwise", "sysfs 0 0 - 0 0-1\nsysfs 1 0 - 0 1\n",                "sysfs:siblingsDisagree(0,1)"},
      {"siblings in two packages",     "sysfs 0 0 - 0 0-1\nsysfs 1 1 - 0 0-1\n",               "sysfs:idsDisagree(0,1)"},
      {"a package the kernel cannot tell", "sysfs 0 0 - 0 0\nsysfs 1 - - - 1\n",              "sysfs:unknownPackage(1,1)"},
      {"the function absent",          "glpiex absent\n",                                      "glpiEx:absent"},
      {"the call failed",              "glpiex error 87\n",                                    "glpiEx:failed"},
      {"no group record",              "glpiex core 0 0 0:0x1\nglpiex package 0:0x1\n",       "glpiEx:empty"},
      {"a processor in two cores",     "glpiex core 0 0 0:0x3\nglpiex core 0 0 0:0x2\nglpiex package 0:0x3\nglpiex groups 1 1\nglpiex group 0 2 2 0x3\n",
                                                                                               "glpiEx:processorInTwoRecords(1,0)"},
      {"a processor in no package",    "glpiex core 0 0 0:0x1\nglpiex core 0 0 0:0x2\nglpiex package 0:0x1\nglpiex groups 1 1\nglpiex group 0 2 2 0x3\n",
                                                                                               "glpiEx:processorUnplaced(1,0)"},
      {"a core across two packages",   "glpiex core 1 0 0:0x3\nglpiex package 0:0x1\nglpiex package 0:0x2\nglpiex groups 1 1\nglpiex group 0 2 2 0x3\n",
                                                                                               "glpiEx:coreAcrossPackages(0,1)"},
      {"folded masks: counted",        "glpiex masks 32\nglpiex core 1 0 0:0x3\nglpiex package 0:0x3\nglpiex groups 1 1\nglpiex group 0 2 2 0x3\n",
                                                                                               "glpiEx:counted"},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(faultOf(c.profile), c.sources);
  }
}

// A fault in words names its processors or its error, and a processor that is not among its
// own siblings is said as one processor.
TEST(WholeCount, AFaultIsSaidWithWhatShowsIt) {
  const struct {
    std::string profile;
    const char* words;
  } cases[] = {
      // clang-format off
      {"glpiex error 87\n", "the call failed with error 87: nothing to count."},
      {"sysfs 0 0 - 0 1\nsysfs 1 0 - 0 1\n", "processor 0 is not among its own thread siblings: plainly wrong, so it is not counted."},
      {"sysfs 0 0 - 0 0-1\nsysfs 1 0 - 0 1\n", "processors 0 and 1 do not name the same thread siblings: plainly wrong, so it is not counted."},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    MachineConfig machine;
    ProfileError error;
    ASSERT_TRUE(readProfile(c.profile, machine, error)) << error.message;
    const MachineCount count = countMachine(machine);
    ASSERT_EQ(count.sources.size(), 1U);
    EXPECT_EQ(sourceText(count.sources[0]), c.words);
  }
}

// Where the sources disagree, the model says so, and the best is the system's view.
TEST(WholeCount, SourcesThatDisagreeAreSaid) {
  MachineConfig machine;
  ProfileError error;
  ASSERT_TRUE(readProfile(sysfsLines(2, 2) + "glpiex core 0 0 0:0x1\nglpiex core 0 0 0:0x2\n"
                                             "glpiex package 0:0x3\nglpiex groups 1 1\n"
                                             "glpiex group 0 2 2 0x3\n",
                          machine, error))
      << error.message;
  const MachineCount count = countMachine(machine);
  ASSERT_EQ(count.disagreements.size(), 1U);
  const SourceDisagreement& d = count.disagreements[0];
  EXPECT_EQ(d.first, MachineSource::ExtendedTable);
  EXPECT_EQ(d.second, MachineSource::Sysfs);
  EXPECT_EQ(d.fields, (std::vector<MachineField>{MachineField::Cores, MachineField::Smt}));
  EXPECT_TRUE(d.placement);
  EXPECT_EQ(d.cpu, 1U);
  EXPECT_EQ(count.machine()->source, MachineSource::ExtendedTable);
  machine.recordedOn = RecordedOn::Linux;
  EXPECT_EQ(countMachine(machine).machine()->source, MachineSource::Sysfs);
}

// The firmware's sockets beside the system's view: counted from the populated sockets of central
// processors, whatever state the firmware gives them on the metal and the enabled ones alone on
// a virtual machine's firmware; never taken for the machine, and where they disagree, what the
// data show.
TEST(WholeCount, TheFirmwaresSocketsBesideTheSystem) {
  const auto socket = [](uint8_t status, uint16_t cores, uint16_t threads, uint8_t type = 3) {
    SmbiosProcessor s;
    s.type = type;
    s.status = status;
    s.cores = cores;
    s.threads = threads;
    return s;
  };
  constexpr uint8_t kPopulated = 0x41;  // populated, enabled
  constexpr uint8_t kIdle = 0x44;       // populated, idle
  constexpr uint8_t kDisabled = 0x43;   // populated, disabled by the firmware
  constexpr uint8_t kEmpty = 0x00;
  const char* const kMetal = "Dell Inc.";
  const char* const kVmware = "VMware, Inc.";
  constexpr bool kKnown = false;
  constexpr bool kUnknown = true;
  using Finding = SourceDisagreement::Finding;
  struct Case {
    const char* name;
    const char* maker;
    std::vector<SmbiosProcessor> sockets;
    SourceFault fault;
    MachineTotals totals;  // the firmware's count, an unknown total 0
    bool coresUnknown;
    bool cpusUnknown;
    uint32_t placeholders;
    bool disagrees;
    Finding finding;
  };
  // The system: 4 logical processors in 2 cores, one package.
  // clang-format off
  const Case cases[] = {
      {"agrees",            kMetal, {socket(kPopulated, 2, 4)},                        SourceFault::None, {4, 2, 1, true},  kKnown,   kKnown,   0, false, Finding::None},
      {"an empty socket",   kMetal, {socket(kPopulated, 2, 4), socket(kEmpty, 0, 0)},  SourceFault::None, {4, 2, 1, true},  kKnown,   kKnown,   0, false, Finding::None},
      {"no central processor", kMetal, {socket(kPopulated, 2, 4), socket(kPopulated, 1, 1, 6)}, SourceFault::None, {4, 2, 1, true}, kKnown, kKnown, 0, false, Finding::None},
      {"a socket unseen",   kMetal, {socket(kPopulated, 2, 4), socket(kPopulated, 2, 4)}, SourceFault::None, {8, 4, 2, true}, kKnown,   kKnown,   0, true,  Finding::SocketsUnseen},
      {"idle on the metal", kMetal, {socket(kPopulated, 2, 4), socket(kIdle, 2, 4)},   SourceFault::None, {8, 4, 2, true},  kKnown,   kKnown,   0, true,  Finding::SocketsUnseen},
      {"disabled on the metal", kMetal, {socket(kDisabled, 2, 4)},                     SourceFault::None, {4, 2, 1, true},  kKnown,   kKnown,   0, false, Finding::None},
      {"one a processor",   kMetal, {socket(kPopulated, 1, 1), socket(kPopulated, 1, 1), socket(kPopulated, 1, 1), socket(kPopulated, 1, 1)},
                                                                                      SourceFault::None, {4, 4, 4, false}, kKnown,   kKnown,   0, true,  Finding::SocketPerProcessor},
      {"no counts",         kMetal, {socket(kPopulated, 0, 0)},                        SourceFault::None, {0, 0, 1, false}, kUnknown, kUnknown, 0, false, Finding::None},
      {"no counts, 2 sockets", kMetal, {socket(kPopulated, 0, 0), socket(kPopulated, 0, 0)}, SourceFault::None, {0, 0, 2, false}, kUnknown, kUnknown, 0, true, Finding::SocketsUnseen},
      {"cores, no threads", kMetal, {socket(kPopulated, 2, 0)},                        SourceFault::None, {0, 2, 1, false}, kKnown,   kUnknown, 0, false, Finding::None},
      {"one socket of two without counts", kMetal, {socket(kPopulated, 2, 4), socket(kIdle, 0, 0)}, SourceFault::None, {0, 0, 2, false}, kUnknown, kUnknown, 0, true, Finding::SocketsUnseen},
      {"a hypervisor's placeholders", kVmware, {socket(kPopulated, 1, 0), socket(kDisabled, 1, 0), socket(kDisabled, 1, 0)},
                                                                                      SourceFault::None, {0, 1, 1, false}, kKnown,   kUnknown, 2, true,  Finding::None},
      {"only sockets that are no processor's", kMetal, {socket(kEmpty, 0, 0), socket(kPopulated, 1, 1, 5)}, SourceFault::NoSocket, {0, 0, 0, false}, kKnown, kKnown, 0, false, Finding::None},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineConfig machine;
    ProfileError error;
    ASSERT_TRUE(readProfile(sysfsLines(4, 2), machine, error)) << error.message;  // 4 cpus, 2 cores
    machine.firmware.state = FirmwareView::State::Read;
    machine.firmware.maker = c.maker;
    machine.firmware.sockets = c.sockets;
    const MachineCount count = countMachine(machine);
    const SourceCount& firmware = count.sources.back();
    ASSERT_EQ(firmware.source, MachineSource::Firmware);
    EXPECT_EQ(firmware.fault, c.fault);
    EXPECT_EQ(firmware.totals, c.totals);
    EXPECT_EQ(firmware.coresUnknown, c.coresUnknown);
    EXPECT_EQ(firmware.cpusUnknown, c.cpusUnknown);
    EXPECT_EQ(firmware.placeholders, c.placeholders);
    EXPECT_EQ(count.machine()->source, MachineSource::Sysfs);
    ASSERT_EQ(count.disagreements.size(), c.disagrees ? 1U : 0U);
    if (c.disagrees) {
      EXPECT_EQ(count.disagreements[0].finding, c.finding);
    }
  }
}

}  // namespace
}  // namespace qcpu
