#include "profile/recorder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/relationship_record.h"
#include "profile/profile_writer.h"
#include "topology/table_read.h"

namespace qcpu {
namespace {

// The leaves that the probes and the methods read, with their sub-leaves.
struct Leaf {
  uint32_t leaf;
  uint32_t subleaf;
};
constexpr Leaf kLeaves[] = {{0x0, 0},        {0x1, 0},        {0x4, 0},
                            {0x80000000, 0}, {0x80000001, 0}, {0x80000008, 0}};
constexpr size_t kLeafCount = sizeof kLeaves / sizeof kLeaves[0];

// One processor's answers to every leaf.
struct Answers {
  int cpu;
  CpuidRegs regs[kLeafCount];
};

Answers readLeaves(Platform& platform, int cpu) {
  Answers answers{cpu, {}};
  for (size_t i = 0; i < kLeafCount; ++i) {
    answers.regs[i] = platform.cpuid(kLeaves[i].leaf, kLeaves[i].subleaf);
  }
  return answers;
}

bool sameRegs(const CpuidRegs& a, const CpuidRegs& b) {
  return a.eax == b.eax && a.ebx == b.ebx && a.ecx == b.ecx && a.edx == b.edx;
}

// A leaf that every processor answers alike is written once, for '*'.
void writeCpuid(const std::vector<Answers>& all, ProfileWriter& out) {
  bool shared[kLeafCount];
  for (size_t leaf = 0; leaf < kLeafCount; ++leaf) {
    shared[leaf] = all.size() >= 2;
    for (const Answers& answers : all) {
      shared[leaf] = shared[leaf] && sameRegs(answers.regs[leaf], all[0].regs[leaf]);
    }
    if (shared[leaf]) {
      out.cpuid(kEveryProcessor, kLeaves[leaf].leaf, kLeaves[leaf].subleaf, all[0].regs[leaf]);
    }
  }
  for (const Answers& answers : all) {
    for (size_t leaf = 0; leaf < kLeafCount; ++leaf) {
      if (!shared[leaf]) {
        out.cpuid(answers.cpu, kLeaves[leaf].leaf, kLeaves[leaf].subleaf, answers.regs[leaf]);
      }
    }
  }
}

// The table read through the service as the relationship-table method reads it. False when
// no buffer could be had for it.
bool recordTable(Platform& platform, ServiceEntry service, ProfileWriter& out) {
  const TableRead read = readRelationshipTable(platform, service);
  switch (read.outcome) {
    case TableOutcome::Read:
      break;
    case TableOutcome::ServiceError:
      out.glpiError(read.error);
      return true;
    case TableOutcome::NoSize:
      out.comment("the relationship service asks for no bytes: an empty table");
      return true;
    case TableOutcome::NoMemory:
      return false;
  }
  const auto* table = static_cast<const uint8_t*>(read.buffer);
  const uint32_t records = wholeRecords(read.length);
  for (uint32_t i = 0; i < records; ++i) {
    out.record(readRecord(table + recordOffset(i)));
  }
  if (read.length != records * kRecordSize) {
    out.trailing(read.length - records * kRecordSize);
  }
  platform.release(read.buffer);
  return true;
}

// The affinity sequence of CpuTopology::detectFromApicIds, as topology/apic_method.cc describes
// it: a change there is a change here. This differs from it on purpose in three places: only the
// bits of the mask are pinned (the method's pins to the other positions are refused, on the machine
// and in the replay alike), a refused widening still records the processors that can be reached,
// and the affinity is set back as it was found. Returns false when it could not be.
bool recordProcessors(Platform& platform, ProfileWriter& out) {
  uint32_t process = 0;
  uint32_t system = 0;
  const uint32_t processors = platform.processorCount();
  if (!platform.processAffinity(&process, &system)) {
    // Nothing can be pinned: what the current processor answers stands for every processor.
    out.affinityFails();
    out.processors(processors);
    writeCpuid({readLeaves(platform, 0)}, out);
    return true;
  }
  out.affinity(process, system);
  out.processors(processors);
  bool widened = false;
  uint32_t visit = system;
  if (process != system) {
    widened = platform.setProcessAffinity(system);
    if (!widened) {
      // qcpu's own widening would be refused too; only the process's processors can be read.
      out.widenFails();
      visit = process & system;
    }
  }
  std::vector<Answers> all;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    const uint32_t mask = 1U << bit;
    if ((visit & mask) == 0) {
      continue;
    }
    if (!platform.setThreadAffinity(mask)) {
      out.refuse(bit);
      continue;
    }
    platform.yield();  // move onto the processor just pinned before asking it
    all.push_back(readLeaves(platform, static_cast<int>(bit)));
  }
  bool restored = true;
  if (widened) {
    platform.setThreadAffinity(system);
    restored = platform.setProcessAffinity(process);
  }
  restored = platform.setThreadAffinity(process) && restored;
  platform.yield();
  if (all.empty()) {
    // The method's probes then run where the thread is, unmoved: its answers stand for all.
    out.comment("no processor could be pinned");
    writeCpuid({readLeaves(platform, kEveryProcessor)}, out);
  } else {
    writeCpuid(all, out);
  }
  return restored;
}

}  // namespace

Recording recordMachine(Platform& platform, const RecordingHeader& header) {
  std::string profile;
  ProfileWriter out(profile);
  out.comment(header.host + ", recorded by " + header.recorder + " on " + header.date);
  out.recorded(header.system);
  uint32_t major = 0;
  uint32_t minor = 0;
  if (platform.queryVersion(&major, &minor)) {
    out.windows(major, minor);
  } else {
    out.windowsFails();
  }
  const ModuleHandle kernel32 = platform.kernel32Handle();
  if (kernel32 == nullptr) {
    out.kernel32Absent();
  } else {
    const ServiceEntry service = platform.lookupTableService(kernel32);
    if (service == nullptr) {
      out.glpiAbsent();
    } else if (!recordTable(platform, service, out)) {
      return Recording{RecordingOutcome::NoMemory, ""};
    }
  }
  const bool restored = recordProcessors(platform, out);
  return Recording{restored ? RecordingOutcome::Recorded : RecordingOutcome::NotSetBack, profile};
}

}  // namespace qcpu
