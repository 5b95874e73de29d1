// Record the whole machine, then read it back: machines of more than 32 processors (built in
// code, and the real ones of tests/machines-whole), recorded through the simulated machine and
// its whole machine, read back as the same system views and the same CPUID answers on every
// processor, and detected the same. The 32-bit view comes first, exactly as the recorder wrote
// it before; the largest machine the format names fits the size bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "profile/profile_reader.h"
#include "profile/recorder.h"
#include "simulated/simulated_machine.h"
#include "simulated/simulated_whole_machine.h"
#include "tests/machines.h"
#include "tests/whole/whole_testing.h"
#include "topology/cpu_topology.h"

namespace qcpu {
namespace {

const RecordingHeader kHeader{"test host", "qcpu-record test", "today", RecordedOn::Unknown};

// The 32-bit view of a machine: the system mask and count of processors 0 to 31, one package
// record over them, a core record for each.
void add32BitView(MachineConfig& m, uint32_t processors) {
  m.processMask = processors >= 32 ? 0xFFFFFFFF : (1U << processors) - 1;
  m.systemMask = m.processMask;
  m.processorCount = std::min(processors, 32U);
  m.records.push_back(package(m.processMask));
  for (uint32_t bit = 0; bit < m.processorCount; ++bit) {
    m.records.push_back(core(1U << bit));
  }
}

struct WholeCase {
  const char* name;
  std::function<MachineConfig()> build;
  std::string comment;  // a line that the recording holds
};

const WholeCase kWholeCases[] = {
    {"linux, 2 packages x 4 cores x 2 threads, SMT siblings 8 apart",
     [] {
       MachineConfig m;
       m.recordedOn = RecordedOn::Linux;
       add32BitView(m, 16);
       addWholeIntelLeaves(m);
       for (uint32_t cpu = 0; cpu < 16; ++cpu) {
         const uint32_t pkg = (cpu / 4) % 2;
         addWholeIntelProcessor(m, static_cast<int>(cpu), pkg * 16 + (cpu % 4) * 2 + cpu / 8);
         m.sysfsCpus[cpu] = {
             pkg, true, 0, cpu % 4, {{cpu % 8, cpu % 8}, {cpu % 8 + 8, cpu % 8 + 8}}};
       }
       return m;
     },
     "# CPUID of every processor: 16 of 16 reached"},
    {"linux, 40 processors without a die, 36 to 39 cannot be pinned",
     [] {
       MachineConfig m;
       add32BitView(m, 40);
       addWholeIntelLeaves(m);
       for (uint32_t cpu = 0; cpu < 40; ++cpu) {
         if (cpu < 36) {
           addWholeIntelProcessor(m, static_cast<int>(cpu), cpu * 2);
         }
         m.sysfsCpus[cpu] = {cpu / 20, false, 0, cpu % 20, {{cpu, cpu}}};
       }
       return m;
     },
     "# not reached, their answers left out: 36-39"},
    {"windows, 160 processors in groups of 64, 64 and 32, packages across groups, 150 to 159 "
     "cannot be pinned",
     [] {
       MachineConfig m;
       m.recordedOn = RecordedOn::Windows;
       add32BitView(m, 32);
       addWholeAmdLeaves(m);
       ExtendedTable& t = m.extendedTable;
       t.state = ExtendedTableState::Read;
       for (uint32_t cpu = 0; cpu < 160; cpu += 2) {
         t.records.push_back(
             extendedRecord(kRelationProcessorCore,
                            {{static_cast<uint16_t>(cpu / 64), uint64_t{3} << (cpu % 64)}}, 1));
       }
       t.records.push_back(
           extendedRecord(kRelationProcessorPackage, {{0, ~uint64_t{0}}, {1, 0xFFFF}}));
       t.records.push_back(
           extendedRecord(kRelationProcessorPackage, {{1, ~uint64_t{0} << 16}, {2, 0xFFFFFFFF}}));
       t.records.push_back(groupRecord({64, 64, 32}, 4));
       for (uint32_t cpu = 0; cpu < 150; ++cpu) {
         addWholeAmdProcessor(m, static_cast<int>(cpu), cpu);
       }
       return m;
     },
     "# not reached, their answers left out: 150-159"},
    {"windows, a 32-bit process: one group of 64 processors, its masks folded to 32 bits",
     [] {
       MachineConfig m;
       add32BitView(m, 32);
       addWholeIntelLeaves(m);
       ExtendedTable& t = m.extendedTable;
       t.state = ExtendedTableState::Read;
       t.masks32 = true;
       for (uint32_t cpu = 0; cpu < 64; cpu += 2) {
         t.records.push_back(
             extendedRecord(kRelationProcessorCore, {{0, uint64_t{3} << (cpu % 32)}}, 1));
       }
       t.records.push_back(extendedRecord(kRelationProcessorPackage, {{0, 0xFFFFFFFF}}));
       ExtendedRecord groups = groupRecord({32}, 1);
       groups.groups[0].active = 64;
       groups.groups[0].maximum = 64;
       t.records.push_back(groups);
       for (uint32_t cpu = 0; cpu < 32; ++cpu) {
         addWholeIntelProcessor(m, static_cast<int>(cpu), cpu);
       }
       return m;
     },
     "# group 0: 64 active processors, of which 32 are named by its mask as this process "
     "receives it"},
    {"windows, the extended table fails with error 87",
     [] {
       MachineConfig m;
       add32BitView(m, 4);
       addWholeIntelLeaves(m);
       m.extendedTable.state = ExtendedTableState::Fails;
       m.extendedTable.error = 87;
       for (uint32_t cpu = 0; cpu < 4; ++cpu) {
         addWholeIntelProcessor(m, static_cast<int>(cpu), cpu);
       }
       return m;
     },
     "glpiex error 87"},
    {"windows vista, no extended table",
     [] {
       MachineConfig m;
       m.major = 6;
       m.minor = 0;
       add32BitView(m, 4);
       addWholeIntelLeaves(m);
       m.extendedTable.state = ExtendedTableState::Absent;
       for (uint32_t cpu = 0; cpu < 4; ++cpu) {
         addWholeIntelProcessor(m, static_cast<int>(cpu), cpu);
       }
       return m;
     },
     "glpiex absent"},
    {"linux, the firmware's two sockets, processors 2 and 3 offline, an id the kernel lacks",
     [] {
       MachineConfig m;
       m.recordedOn = RecordedOn::Linux;
       add32BitView(m, 2);
       addWholeIntelLeaves(m);
       for (uint32_t cpu = 0; cpu < 2; ++cpu) {
         addWholeIntelProcessor(m, static_cast<int>(cpu), cpu);
         m.sysfsCpus[cpu] = {0, false, 0, cpu, {{cpu, cpu}}};
       }
       m.sysfsCpus[1] = {0, false, 0, 0, {{1, 1}}, false, false};  // the kernel's -1s
       m.firmware.state = FirmwareView::State::Read;
       m.firmware.major = 3;
       m.firmware.minor = 6;
       m.firmware.maker = "Maker #1 100%";
       m.firmware.product = "-";
       m.firmware.uuid = "4c4c4544-0035-5110-8032-b4c04f4e3232";
       // A populated socket with 3.0 counts above 255, an empty one, and one of no strings.
       m.firmware.sockets = {{"CPU 1", 3, 0x41, 300, 256, 600, 599, "Caf\xC3\xA9(R) CPU  "},
                             {"CPU 2", 3, 0x00, 0, 0, 0, 0, "Not Installed"},
                             {"", 3, 0x41, 255, 254, 255, 0, ""}};
       m.kernelCpus = {true, {{0, 3}}, {{0, 1}}, "forceoff"};
       return m;
     },
     "smt control forceoff"},
    {"the firmware's tables cannot be read",
     [] {
       MachineConfig m;
       add32BitView(m, 1);
       addWholeIntelLeaves(m);
       addWholeIntelProcessor(m, 0, 0);
       m.firmware.state = FirmwareView::State::Unreadable;
       m.firmware.why = "not root";
       m.kernelCpus = {true, {{0, 0}}, {}, ""};
       return m;
     },
     "smbios unreadable not root"},
};

// A recording but its last line, the end statement, which counts what comes before it: the
// 32-bit view alone, recorded before, is the whole machine's recording up to there.
std::string withoutEnd(const std::string& profile) {
  const size_t last = profile.rfind('\n', profile.size() - 2) + 1;
  EXPECT_EQ(profile.compare(last, 4, "end "), 0) << profile.substr(last);
  return profile.substr(0, last);
}

// The real machines of tests/machines-whole, as read.
std::vector<std::pair<std::string, MachineConfig>> wholeFixtures() {
  std::vector<std::pair<std::string, MachineConfig>> machines;
  for (const std::string& name : profileNames(QCPU_WHOLE_MACHINES_DIR)) {
    MachineConfig machine;
    ProfileError error;
    const std::string text = readText(std::string(QCPU_WHOLE_MACHINES_DIR) + "/" + name);
    EXPECT_TRUE(readProfile(text, machine, error)) << describeProfileError(name, error);
    machines.emplace_back(name, machine);
  }
  return machines;
}

// Records the machine whole, checks what the recording says against the machine, and returns
// it.
std::string recordAndCompare(const MachineConfig& config) {
  SimulatedMachine platform(config);
  SimulatedWholeMachine whole(config);
  const Recording recording = recordMachine(platform, whole, kHeader);
  EXPECT_EQ(recording.outcome, RecordingOutcome::Recorded);
  EXPECT_TRUE(whole.affinityAsFound());
  EXPECT_EQ(platform.liveBlocks(), 0U);

  SimulatedMachine firstPart(config);
  const std::string before = withoutEnd(recordMachine(firstPart, kHeader).profile);
  EXPECT_EQ(recording.profile.compare(0, before.size(), before), 0)
      << "the 32-bit view is not first, as it was written before";

  MachineConfig read;
  ProfileError error;
  EXPECT_TRUE(readProfile(recording.profile, read, error))
      << describeProfileError("recorded", error);
  SimulatedMachine replayed(read);
  EXPECT_EQ(read.extendedTable, config.extendedTable);
  EXPECT_EQ(read.sysfsCpus, config.sysfsCpus);
  EXPECT_EQ(read.firmware, config.firmware);
  EXPECT_EQ(read.kernelCpus, config.kernelCpus);
  EXPECT_TRUE(cpuidAnswers(read, config) == cpuidAnswers(config, read))
      << "the processors' CPUID answers differ";

  SimulatedMachine original(config);
  CpuTopology fromOriginal = untouchedTopology();
  CpuTopology fromReplay = untouchedTopology();
  fromOriginal.detect(original);
  fromReplay.detect(replayed);
  EXPECT_EQ(fromReplay, fromOriginal);
  EXPECT_EQ(replayed.calls(), original.calls());
  return recording.profile;
}

TEST(WholeRecorder, ARecordedWholeMachineReadsBackAsItself) {
  for (const WholeCase& c : kWholeCases) {
    SCOPED_TRACE(c.name);
    const std::string profile = recordAndCompare(c.build());
    EXPECT_NE(profile.find(c.comment + "\n"), std::string::npos) << profile;
  }
}

TEST(WholeRecorder, TheRealWholeMachinesReadBackAsThemselves) {
  for (const auto& machine : wholeFixtures()) {
    SCOPED_TRACE(machine.first);
    recordAndCompare(machine.second);
  }
}

// Every machine the other tests know, synthetic or real, is recorded as before and then some:
// the whole machine's part reads, and changes nothing that the 32-bit view detects.
TEST(WholeRecorder, EveryKnownMachineKeepsItsRecordingAndReplay) {
  std::vector<Machine> machines = syntheticMachines();
  const std::vector<Machine> real = profileMachines();
  machines.insert(machines.end(), real.begin(), real.end());
  for (const Machine& machine : machines) {
    SCOPED_TRACE(machine.name);
    ASSERT_TRUE(machine.error.empty()) << machine.error;
    SimulatedMachine before;
    machine.build(before);
    const std::string old = recordMachine(before, kHeader).profile;
    const std::string view = withoutEnd(old);
    SimulatedMachine platform;
    machine.build(platform);
    SimulatedWholeMachine whole(platform.config());
    const Recording recording = recordMachine(platform, whole, kHeader);
    EXPECT_EQ(recording.profile.compare(0, view.size(), view), 0) << recording.profile;
    MachineConfig oldConfig;
    MachineConfig newConfig;
    ProfileError error;
    ASSERT_TRUE(readProfile(old, oldConfig, error));
    ASSERT_TRUE(readProfile(recording.profile, newConfig, error))
        << describeProfileError("recorded", error) << "\n"
        << recording.profile;
    SimulatedMachine fromOld(oldConfig);
    SimulatedMachine fromNew(newConfig);
    CpuTopology a = untouchedTopology();
    CpuTopology b = untouchedTopology();
    a.detect(fromOld);
    b.detect(fromNew);
    EXPECT_EQ(a, b);
    EXPECT_EQ(fromOld.calls(), fromNew.calls());
  }
}

// A firmware text longer than SMBIOS asks for is cut, and more sockets than the size bound
// counts are left out, each said in a comment: a table of any size keeps the profile bounded.
TEST(WholeRecorder, TheFirmwareIsCutToTheSizeBound) {
  MachineConfig config = kWholeCases[0].build();
  config.recordedOn = RecordedOn::Windows;  // the table behind Windows' header, this time
  config.firmware.state = FirmwareView::State::Read;
  config.firmware.major = 3;
  config.firmware.maker = std::string(70, 'm');
  config.firmware.sockets.assign(300, SmbiosProcessor{"CPU", 3, 0x41, 4, 4, 8, 8, "x"});
  SimulatedMachine platform(config);
  SimulatedWholeMachine whole(config);
  const Recording recording = recordMachine(platform, whole, kHeader);
  EXPECT_NE(recording.profile.find("# the firmware lists 300 processor records: the first 256 are "
                                   "written\n"),
            std::string::npos);
  EXPECT_NE(recording.profile.find("# firmware texts longer than 64 bytes are cut"),
            std::string::npos);
  MachineConfig read;
  ProfileError error;
  ASSERT_TRUE(readProfile(recording.profile, read, error)) << error.message;
  EXPECT_EQ(read.firmware.maker, std::string(64, 'm'));
  EXPECT_EQ(read.firmware.sockets.size(), 256U);
}

// The thread's affinity cannot be read: nothing is pinned, and the recording says so. It cannot
// be set back: the recording is whole, and says that it was not set back.
TEST(WholeRecorder, AnAffinityThatCannotBeReadOrSetBack) {
  const MachineConfig config = kWholeCases[0].build();
  SimulatedMachine platform(config);
  SimulatedWholeMachine unread(config);
  unread.failKeepAffinity();
  const Recording blind = recordMachine(platform, unread, kHeader);
  EXPECT_EQ(blind.outcome, RecordingOutcome::Recorded);
  EXPECT_TRUE(unread.pins().empty());
  EXPECT_NE(blind.profile.find("# the thread's affinity cannot be read: no processor is pinned\n"),
            std::string::npos);
  EXPECT_NE(blind.profile.find("\nsysfs 15 1 0 3 7,15\n"), std::string::npos);

  SimulatedMachine again(config);
  SimulatedWholeMachine stuck(config);
  stuck.failRestore();
  const Recording recording = recordMachine(again, stuck, kHeader);
  EXPECT_EQ(recording.outcome, RecordingOutcome::NotSetBack);
  EXPECT_EQ(stuck.pins().size(), 16U);
  MachineConfig replayed;
  ProfileError error;
  EXPECT_TRUE(readProfile(recording.profile, replayed, error)) << error.message;
}

// The largest machine the format names, with every statement that the recorder can write for
// it at its longest: 8192 processors, each answering every leaf differently with the most
// sub-leaves read, the longest sysfs lines, a core, package and die record for each processor
// with full masks, 128 groups, a long host name. Its recording fits the size bound and reads.
TEST(WholeRecorder, TheLargestMachineFitsTheSizeBound) {
  MachineConfig m;
  add32BitView(m, 32);
  m.processorCount = kMaxCpuNumber + 1;
  m.extendedTable.state = ExtendedTableState::Read;
  std::vector<ExtendedRecord>& records = m.extendedTable.records;
  for (uint32_t cpu = 0; cpu <= kMaxCpuNumber; ++cpu) {
    const auto n = static_cast<int>(cpu);
    const uint32_t levelType = 0x100;  // ECX[15:8] of leaves 0xB, 0x1F, 0x80000026: never 0
    m.cpuid[CpuidKey{n, 0x0, 0}] = {0x1F + cpu, kAmdLeaf0.ebx, kAmdLeaf0.ecx, kAmdLeaf0.edx};
    m.cpuid[CpuidKey{n, 0x80000000, 0}] = {0x80000026 + cpu, 0, 0, 0};
    for (const uint32_t leaf : {0x80000001U, 0x80000002U, 0x80000003U, 0x80000004U, 0x80000008U,
                                0x8000001EU, 0x40000003U}) {
      m.cpuid[CpuidKey{n, leaf, 0}] = {cpu, ~cpu, cpu, ~cpu};
    }
    // Leaf 1 ECX[31]: under a hypervisor, whose leaves are read too; "Microsoft Hv" leads to
    // 0x40000100 as well.
    m.cpuid[CpuidKey{n, 0x1, 0}] = {cpu, ~cpu, cpu | 0x80000000, ~cpu};
    m.cpuid[CpuidKey{n, 0x40000000, 0}] = {0x4FFFFFFF - cpu, 0x7263694D, 0x666F736F, 0x76482074};
    m.cpuid[CpuidKey{n, 0x40000100, 0}] = {cpu, ~cpu, cpu, ~cpu};
    for (uint32_t sub = 0; sub < kMaxSubleaves; ++sub) {
      m.cpuid[CpuidKey{n, 0x4, sub}] = {0xFFFFFF00 | 0x1, cpu, sub, ~cpu};  // EAX[4:0] never 0
      for (const uint32_t leaf : {0xBU, 0x1FU, 0x80000026U}) {
        m.cpuid[CpuidKey{n, leaf, sub}] = {~cpu, cpu, 0xFFFF0000 | levelType | sub, ~cpu};
      }
    }
    std::vector<CpuRange> siblings;
    for (uint32_t r = 0; r < kMaxSiblingRanges; ++r) {
      siblings.push_back(
          {1000 + 1000 * r, 1999 + 1000 * r > kMaxCpuNumber ? kMaxCpuNumber : 1999 + 1000 * r});
    }
    m.sysfsCpus[cpu] = {0xFFFFFFFF, true, 0xFFFFFFFF, 0xFFFFFFFF, siblings};
    const GroupAffinity full{127, 0xFFFFFFFFFFFFFFFF};
    records.push_back(extendedRecord(kRelationProcessorCore, {full}, 255, 255));
    records.push_back(extendedRecord(kRelationProcessorPackage, {full}));
    records.push_back(extendedRecord(kRelationProcessorDie, {full}));
  }
  ExtendedRecord groups = groupRecord(std::vector<uint32_t>(kMaxGroups, 64), 0xFFFF);
  std::fill(groups.groups.begin(), groups.groups.end(),
            ProcessorGroup{255, 255, 0xFFFFFFFFFFFFFFFF});
  records.push_back(groups);

  SimulatedMachine platform(m);
  SimulatedWholeMachine whole(m);
  const RecordingHeader header{std::string(255, 'h'), "qcpu-record 2.0", "2026-12-14 00:37:08 UTC",
                               RecordedOn::Windows};
  const Recording recording = recordMachine(platform, whole, header);
  ASSERT_EQ(recording.outcome, RecordingOutcome::Recorded);
  EXPECT_EQ(whole.pins().size(), size_t{kMaxCpuNumber} + 1);
  EXPECT_LE(recording.profile.size(), kMaxProfileBytes);
  // The bound adds up the longest line of each statement, so this machine, whose numbers are
  // not all of the longest, stays some way below it; far below, and it would not be the
  // largest machine.
  EXPECT_GT(recording.profile.size(), kMaxProfileBytes * 3 / 4);
  std::printf("the largest machine's recording: %zu bytes, the bound %zu\n",
              recording.profile.size(), kMaxProfileBytes);

  MachineConfig replayed;
  ProfileError error;
  ASSERT_TRUE(readProfile(recording.profile, replayed, error))
      << describeProfileError("recorded", error);
  EXPECT_EQ(replayed.sysfsCpus.size(), size_t{kMaxCpuNumber} + 1);
  EXPECT_EQ(replayed.extendedTable, m.extendedTable);
  EXPECT_EQ(replayed.cpuid.size(), m.cpuid.size());
}

}  // namespace
}  // namespace qcpu
