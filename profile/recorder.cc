#include "profile/recorder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cpuid/bits.h"
#include "cpuid/cpuid_source.h"
#include "cpuid/identity.h"
#include "cpuid/topology_leaves.h"
#include "cpuid/vendor.h"
#include "firmware/smbios.h"
#include "firmware/smbios_entry.h"
#include "platform/extended_record.h"
#include "platform/relationship_record.h"
#include "profile/profile_writer.h"
#include "profile/statements.h"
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

// A leaf and its sub-leaf.
using LeafKey = std::pair<uint32_t, uint32_t>;
// The answers that the first part wrote for '*', by leaf.
using SharedAnswers = std::map<LeafKey, CpuidRegs>;

// A leaf that every processor answers alike is written once, for '*'.
void writeCpuid(const std::vector<Answers>& all, ProfileWriter& out, SharedAnswers* written) {
  bool shared[kLeafCount];
  for (size_t leaf = 0; leaf < kLeafCount; ++leaf) {
    shared[leaf] = all.size() >= 2;
    for (const Answers& answers : all) {
      shared[leaf] = shared[leaf] && sameRegs(answers.regs[leaf], all[0].regs[leaf]);
    }
    if (shared[leaf]) {
      out.cpuid(kEveryProcessor, kLeaves[leaf].leaf, kLeaves[leaf].subleaf, all[0].regs[leaf]);
      (*written)[{kLeaves[leaf].leaf, kLeaves[leaf].subleaf}] = all[0].regs[leaf];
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
bool recordProcessors(Platform& platform, ProfileWriter& out, SharedAnswers* written) {
  uint32_t process = 0;
  uint32_t system = 0;
  const uint32_t processors = platform.processorCount();
  if (!platform.processAffinity(&process, &system)) {
    // Nothing can be pinned: what the current processor answers stands for every processor.
    out.affinityFails();
    out.processors(processors);
    writeCpuid({readLeaves(platform, 0)}, out, written);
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
  for (uint32_t bit = 0; bit < kMaxProcessors; ++bit) {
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
    writeCpuid({readLeaves(platform, kEveryProcessor)}, out, written);
  } else {
    writeCpuid(all, out, written);
  }
  return restored;
}

// --- The whole machine.

// One processor's answers to the whole machine's leaves, in the order read.
struct LeafAnswer {
  LeafKey key;
  CpuidRegs regs;
};
struct Reached {
  uint32_t cpu;
  std::vector<LeafAnswer> answers;
};

// Reads sub-leaves 0, 1, ... of a leaf until the one whose `type` is 0, which ends the list and
// is read too, or kMaxSubleaves.
template <typename Type>
void readSubleaves(CpuidSource& cpu, uint32_t leaf, Type type, std::vector<LeafAnswer>* answers) {
  for (uint32_t subleaf = 0; subleaf < kMaxSubleaves; ++subleaf) {
    const CpuidRegs regs = cpu.cpuid(leaf, subleaf);
    answers->push_back({{leaf, subleaf}, regs});
    if (type(regs) == 0) {
      return;
    }
  }
}

// Hands each question on and keeps its answer, once a leaf: the decoders of cpuid/identity.h
// ask what they need, and the profile then holds exactly that for the replay to ask again.
class KeptCpuid final : public CpuidSource {
 public:
  KeptCpuid(CpuidSource& cpu, std::vector<LeafAnswer>* answers) : cpu_(cpu), answers_(answers) {}
  CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override {
    const CpuidRegs regs = cpu_.cpuid(leaf, subleaf);
    const LeafKey key{leaf, hasSubleaves(leaf) ? subleaf : 0};
    if (std::none_of(answers_->begin(), answers_->end(),
                     [&key](const LeafAnswer& a) { return a.key == key; })) {
      answers_->push_back({key, regs});
    }
    return regs;
  }

 private:
  CpuidSource& cpu_;
  std::vector<LeafAnswer>* answers_;
};

// The whole machine's leaves of the processor that runs the thread.
std::vector<LeafAnswer> readWholeLeaves(CpuidSource& cpu) {
  std::vector<LeafAnswer> answers;
  const auto ask = [&cpu, &answers](uint32_t leaf) {
    answers.push_back({{leaf, 0}, cpu.cpuid(leaf, 0)});
    return answers.back().regs;
  };
  const CpuidRegs leaf0 = ask(0x0);
  const uint32_t maxBasic = leaf0.eax;  // leaf 0, EAX: the highest basic leaf
  ask(0x1);
  // Leaf 4, EAX[4:0]: the cache type, 0 for no more caches. Sub-leaf 0 is the first part's.
  const auto cacheType = [](const CpuidRegs& r) { return bits(r.eax, 4, 0); };
  if (maxBasic >= 0x4) {
    readSubleaves(cpu, 0x4, cacheType, &answers);
  } else {
    ask(0x4);
  }
  // Leaves 0xB and 0x1F, ECX[15:8] (and 0x80000026, ECX[15:8]): the level type, 0 for no more
  // levels.
  const auto levelType = [](const CpuidRegs& r) { return bits(r.ecx, 15, 8); };
  if (maxBasic >= kLeafExtendedTopology) {
    readSubleaves(cpu, kLeafExtendedTopology, levelType, &answers);
  }
  if (maxBasic >= kLeafV2ExtendedTopology) {
    readSubleaves(cpu, kLeafV2ExtendedTopology, levelType, &answers);
  }
  const uint32_t maxExtended = ask(0x80000000).eax;  // EAX: the highest extended leaf
  ask(0x80000001);
  ask(0x80000008);
  if (readsAmdLeaves(leaf0)) {
    if (maxExtended >= kLeafAmdTopologyExtensions) {
      ask(kLeafAmdTopologyExtensions);
    }
    if (maxExtended >= kLeafAmdExtendedTopology) {
      readSubleaves(cpu, kLeafAmdExtendedTopology, levelType, &answers);
    }
  }
  // The processor's name and the hypervisor's leaves, each where the leaves before reach it.
  KeptCpuid kept(cpu, &answers);
  readProcessorName(kept);
  readHypervisorLeaves(kept);
  return answers;
}

bool isFirstPartLeaf(const LeafKey& key) {
  return std::any_of(std::begin(kLeaves), std::end(kLeaves), [&key](const Leaf& leaf) {
    return leaf.leaf == key.first && leaf.subleaf == key.second;
  });
}

// The whole machine's CPUID statements. A leaf that every processor reached answers alike is
// written once, for '*'; the others for each processor. The first part's leaves are its own for
// processors 0 to 31 and for '*': a processor above 31 gets its own statement where its answer
// differs from the first part's '*', or where there is none.
void writeWholeCpuid(const std::vector<Reached>& all, const SharedAnswers& firstPart,
                     ProfileWriter& out) {
  std::map<LeafKey, std::vector<std::pair<uint32_t, CpuidRegs>>> byLeaf;
  for (const Reached& processor : all) {
    for (const LeafAnswer& answer : processor.answers) {
      byLeaf[answer.key].push_back({processor.cpu, answer.regs});
    }
  }
  std::map<uint32_t, std::vector<LeafAnswer>> own;  // by processor
  for (const auto& leaf : byLeaf) {
    const LeafKey& key = leaf.first;
    const auto& answers = leaf.second;
    if (isFirstPartLeaf(key)) {
      const auto shared = firstPart.find(key);
      for (const auto& answer : answers) {
        if (answer.first >= kMaxProcessors &&
            (shared == firstPart.end() || !sameRegs(shared->second, answer.second))) {
          own[answer.first].push_back({key, answer.second});
        }
      }
      continue;
    }
    bool alike = answers.size() == all.size() && all.size() >= 2;
    for (const auto& answer : answers) {
      alike = alike && sameRegs(answer.second, answers[0].second);
    }
    if (alike) {
      out.cpuid(kEveryProcessor, key.first, key.second, answers[0].second);
      continue;
    }
    for (const auto& answer : answers) {
      own[answer.first].push_back({key, answer.second});
    }
  }
  for (const auto& processor : own) {
    for (const LeafAnswer& answer : processor.second) {
      out.cpuid(static_cast<int>(processor.first), answer.key.first, answer.key.second,
                answer.regs);
    }
  }
}

// The system's own view: each online processor's sysfs topology, or the extended table.
void recordSystemView(WholeMachine& whole, ProfileWriter& out) {
  std::vector<SysfsText> texts;
  if (whole.sysfsTopology(&texts)) {
    for (const SysfsText& text : texts) {
      SysfsCpu topology;
      std::string why;
      if (text.cpu > kMaxCpuNumber) {
        out.comment("cpu " + std::to_string(text.cpu) + ": above " + std::to_string(kMaxCpuNumber) +
                    ", left out");
      } else if (parseSysfsText(text, &topology, &why)) {
        out.sysfs(text.cpu, topology);
      } else {
        out.comment("cpu " + std::to_string(text.cpu) + ": " + why + ", left out");
      }
    }
  }
  const ExtendedAnswer answer = whole.extendedTable();
  ExtendedTable table;
  switch (answer.outcome) {
    case ExtendedAnswer::Outcome::Unavailable:
      return;
    case ExtendedAnswer::Outcome::Absent:
      table.state = ExtendedTableState::Absent;
      return out.extendedTable(table);
    case ExtendedAnswer::Outcome::Fails:
      table.state = ExtendedTableState::Fails;
      table.error = answer.error;
      return out.extendedTable(table);
    case ExtendedAnswer::Outcome::Read:
      break;
  }
  const ExtendedDecode decode =
      decodeExtendedTable(answer.bytes.data(), answer.bytes.size(), answer.maskBytes);
  table.state = ExtendedTableState::Read;
  table.masks32 = answer.maskBytes == 4;
  table.records = decode.records;
  if (!decode.complete) {
    out.comment("the extended table's record at byte " + std::to_string(decode.stoppedAt) +
                " does not fit its size or the table: it and the rest are left out");
  }
  for (const ExtendedRecord& record : table.records) {
    for (size_t g = 0; g < record.groups.size(); ++g) {
      // A 32-bit process receives the masks folded to 32 bits: it names fewer processors.
      const int32_t named = countBits(static_cast<uint32_t>(record.groups[g].mask)) +
                            countBits(static_cast<uint32_t>(record.groups[g].mask >> 32));
      if (named < record.groups[g].active) {
        out.comment("group " + std::to_string(g) + ": " + std::to_string(record.groups[g].active) +
                    " active processors, of which " + std::to_string(named) +
                    " are named by its mask as this process receives it");
      }
    }
  }
  out.extendedTable(table);
}

// The most sockets and the longest text written, so that a table of any size keeps the profile
// within its bound (machine_profile.md, "The size bound"); SMBIOS asks a string to fit in 64.
constexpr size_t kMaxFirmwareSockets = 256;
constexpr size_t kMaxFirmwareText = 64;

// A firmware string as the view keeps it: its first kMaxFirmwareText bytes; *cut set where it
// was longer.
std::string firmwareText(const std::string& text, bool* cut) {
  *cut = *cut || text.size() > kMaxFirmwareText;
  return text.substr(0, kMaxFirmwareText);
}

// The firmware's SMBIOS tables: their System and Processor Information records, or why they
// could not be read.
void recordFirmware(WholeMachine& whole, ProfileWriter& out) {
  const FirmwareAnswer answer = whole.firmwareTables();
  FirmwareView view;
  SmbiosFault fault = SmbiosFault::None;
  SmbiosVersion written;
  SmbiosVersion version;
  const uint8_t* table = nullptr;
  size_t size = 0;
  switch (answer.outcome) {
    case FirmwareAnswer::Outcome::Unavailable:
      return;
    case FirmwareAnswer::Outcome::Unreadable:
      view.state = FirmwareView::State::Unreadable;
      view.why = answer.why;
      return out.firmware(view);
    case FirmwareAnswer::Outcome::Windows: {
      const RawSmbiosData raw = decodeRawSmbiosData(answer.table.data(), answer.table.size());
      fault = raw.fault;
      written = raw.written;
      version = raw.version;
      table = answer.table.data() + kRawSmbiosHeaderSize;
      size = raw.length;
      break;
    }
    case FirmwareAnswer::Outcome::Linux: {
      const SmbiosEntryPoint entry =
          decodeSmbiosEntryPoint(answer.entryPoint.data(), answer.entryPoint.size());
      fault = entry.fault;
      written = entry.written;
      version = entry.version;
      table = answer.table.data();
      // A 64-bit entry point gives the table's largest size; the file holds the table itself.
      size = std::min<size_t>(answer.table.size(), entry.tableLength);
      if (entry.legacy) {
        out.comment("a legacy DMI entry point, of a BIOS without an SMBIOS one");
      }
      break;
    }
  }
  if (fault != SmbiosFault::None) {
    out.comment(std::string("the SMBIOS header or entry point: ") + smbiosFaultText(fault));
    view.state = FirmwareView::State::Unreadable;
    view.why = "malformed at offset 0";
    return out.firmware(view);
  }
  if (written.major != version.major || written.minor != version.minor) {
    out.comment("the firmware gives its version as " + std::to_string(written.major) + "." +
                std::to_string(written.minor) + ", which is read as " +
                std::to_string(version.major) + "." + std::to_string(version.minor) +
                ", the version it means");
  }
  view.major = version.major;
  view.minor = version.minor;
  const SmbiosTable read = readSmbiosTable(table, size);
  if (read.fault != SmbiosFault::None) {
    out.comment("the SMBIOS table at offset " + std::to_string(read.faultOffset) + ": " +
                smbiosFaultText(read.fault) + "; the records before it are kept");
  }
  view.state = FirmwareView::State::Read;
  bool cut = false;
  if (read.systemRecords > 0) {
    const auto present = [](const SmbiosText& text) {
      return text.state == SmbiosTextState::Present ? std::string(text.text) : std::string();
    };
    view.maker = firmwareText(present(read.system.manufacturer), &cut);
    view.product = firmwareText(present(read.system.productName), &cut);
    if (read.system.uuidState == SmbiosUuidState::Present) {
      view.uuid = smbiosUuidText(read.system.uuid, version);
    }
  }
  for (const SmbiosProcessor& p : read.processors) {
    if (view.sockets.size() == kMaxFirmwareSockets) {
      out.comment("the firmware lists " + std::to_string(read.processors.size()) +
                  " processor records: the first " + std::to_string(kMaxFirmwareSockets) +
                  " are written");
      break;
    }
    SmbiosProcessor socket = p;
    socket.designation = firmwareText(p.designation, &cut);
    socket.version = firmwareText(p.version, &cut);
    view.sockets.push_back(socket);
  }
  if (cut) {
    out.comment("firmware texts longer than " + std::to_string(kMaxFirmwareText) +
                " bytes are cut to their first " + std::to_string(kMaxFirmwareText));
  }
  out.firmware(view);
}

// Linux's processors present and online and its SMT control, each where it reads as the kernel
// writes it; any other text is said in a comment.
void recordKernelCpus(WholeMachine& whole, ProfileWriter& out) {
  KernelCpuText text;
  if (!whole.kernelCpus(&text)) {
    return;
  }
  KernelCpus cpus;
  const auto list = [&out](const char* file, const std::string& line, std::vector<CpuRange>* to) {
    if (line.empty()) {
      return;
    }
    std::vector<CpuRange> ranges;
    if (parseCpuRanges(line, &ranges) && !ranges.empty() && ranges.back().last <= kMaxCpuNumber) {
      *to = ranges;
    } else {
      out.comment(std::string(file) + " '" + line.substr(0, 32) +
                  "' is no CPU list of processors up to " + std::to_string(kMaxCpuNumber));
    }
  };
  list("present", text.present, &cpus.present);
  list("online", text.online, &cpus.online);
  if (std::find(std::begin(kSmtControlWords), std::end(kSmtControlWords), text.smtControl) !=
      std::end(kSmtControlWords)) {
    cpus.smtControl = text.smtControl;
  } else if (!text.smtControl.empty()) {
    out.comment("smt/control '" + text.smtControl.substr(0, 32) + "' is not a word it is known by");
  }
  out.kernelCpus(cpus);
}

// The processors' CPUID, each pinned in turn; false when the affinity could not be set back.
bool recordWholeCpuid(WholeMachine& whole, bool kept, const SharedAnswers& firstPart,
                      ProfileWriter& out) {
  std::vector<uint32_t> numbers;
  if (!kept) {
    out.comment("the thread's affinity cannot be read: no processor is pinned");
    return true;
  }
  if (!whole.processors(&numbers)) {
    out.comment("the processors cannot be told: none is pinned");
    return whole.restoreAffinity();
  }
  std::vector<Reached> reached;
  std::vector<uint32_t> missed;
  std::vector<uint32_t> beyond;
  for (const uint32_t cpu : numbers) {
    if (cpu > kMaxCpuNumber) {
      beyond.push_back(cpu);
    } else if (whole.pinTo(cpu)) {
      reached.push_back({cpu, readWholeLeaves(whole)});
    } else {
      missed.push_back(cpu);
    }
  }
  const bool restored = whole.restoreAffinity();
  out.comment("CPUID of every processor: " + std::to_string(reached.size()) + " of " +
              std::to_string(numbers.size()) + " reached");
  if (!missed.empty()) {
    out.comment("not reached, their answers left out: " + cpuRangesText(rangesOf(missed)));
  }
  if (!beyond.empty()) {
    out.comment("above " + std::to_string(kMaxCpuNumber) +
                ", not recorded: " + cpuRangesText(rangesOf(beyond)));
  }
  writeWholeCpuid(reached, firstPart, out);
  return restored;
}

// The first part: every question that qcpu's detection asks.
RecordingOutcome recordView(Platform& platform, const RecordingHeader& header, ProfileWriter& out,
                            SharedAnswers* written) {
  out.comment((header.host.empty() ? "unknown host" : header.host) + ", recorded by " +
              header.recorder + " on " + (header.date.empty() ? "an unknown date" : header.date));
  out.format();
  const std::string host = hostField(header.host);
  if (!host.empty() && host.size() <= kMaxHostName) {
    out.host(host);
  }
  if (isUtcDate(header.date)) {
    out.date(header.date);
  }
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
      return RecordingOutcome::NoMemory;
    }
  }
  const bool restored = recordProcessors(platform, out, written);
  return restored ? RecordingOutcome::Recorded : RecordingOutcome::NotSetBack;
}

}  // namespace

Recording recordMachine(Platform& platform, const RecordingHeader& header) {
  std::string profile;
  ProfileWriter out(profile);
  SharedAnswers written;
  const RecordingOutcome outcome = recordView(platform, header, out, &written);
  if (outcome == RecordingOutcome::NoMemory) {
    return Recording{outcome, ""};
  }
  out.end();
  return Recording{outcome, profile};
}

Recording recordMachine(Platform& platform, WholeMachine& whole, const RecordingHeader& header) {
  // Read before the first part moves the thread, and set back at the very end: the first part
  // sets it back only as far as a 32-bit mask names processors.
  const bool kept = whole.keepAffinity();
  std::string profile;
  ProfileWriter out(profile);
  SharedAnswers written;
  RecordingOutcome outcome = recordView(platform, header, out, &written);
  if (outcome == RecordingOutcome::NoMemory) {
    if (kept) {
      whole.restoreAffinity();
    }
    return Recording{outcome, ""};
  }
  out.comment("the whole machine, every processor, as the system tells it");
  recordSystemView(whole, out);
  if (!recordWholeCpuid(whole, kept, written, out)) {
    outcome = RecordingOutcome::NotSetBack;
  }
  recordFirmware(whole, out);
  recordKernelCpus(whole, out);
  out.end();
  return Recording{outcome, profile};
}

}  // namespace qcpu
