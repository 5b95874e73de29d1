#include "replay/model.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "cpuid/bits.h"
#include "cpuid/probes.h"
#include "cpuid/vendor.h"
#include "platform/platform.h"
#include "topology/classification.h"

namespace qcpu {
namespace {

CpuidRegs registersOf(const LoggedCall& call) {
  return CpuidRegs{call.answered[0], call.answered[1], call.answered[2], call.answered[3]};
}

// Reads the log in order, one expected call at a time. As a CPUID source it answers each query
// with the next logged CPUID call, so that a probe run over it takes exactly the calls that the
// probe took during the detection, and gets the answers that the processor gave then. Once a
// call is not the one expected, the reader is out of step: it answers blank calls, and the part
// being read when that happened is where the reading stopped.
class LogReader final : public CpuidSource {
 public:
  explicit LogReader(const std::vector<LoggedCall>& log) : log_(log) {}

  bool inStep() const { return inStep_; }
  bool atEnd() const { return next_ == log_.size(); }
  ReadingStop stop() const { return stop_; }
  bool nextIs(Operation operation) const {
    return inStep_ && next_ < log_.size() && log_[next_].operation == operation;
  }
  // The part of the steps read from here on.
  void reading(ReadingStop part) { part_ = part; }

  // The next call, which must be of this operation; once out of step, a blank call.
  const LoggedCall& take(Operation operation) {
    if (!nextIs(operation)) {
      markLost();
      return blank_;
    }
    return log_[next_++];
  }

  CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override {
    const LoggedCall& call = take(Operation::Cpuid);
    if (call.given[0] != leaf || call.given[1] != subleaf) {
      markLost();
    }
    if (!inStep_) {
      return CpuidRegs{0, 0, 0, 0};
    }
    asked_.push_back(&call);
    return registersOf(call);
  }

  // Marks the log as not following the steps, for a log that cannot be this run's.
  void markLost() {
    if (inStep_) {
      stop_ = part_;
    }
    inStep_ = false;
  }

  // The CPUID calls answered since the last time this was asked, in order.
  std::vector<const LoggedCall*> takeAsked() {
    std::vector<const LoggedCall*> asked;
    asked.swap(asked_);
    return asked;
  }

 private:
  const std::vector<LoggedCall>& log_;
  size_t next_ = 0;
  bool inStep_ = true;
  ReadingStop part_ = ReadingStop::None;
  ReadingStop stop_ = ReadingStop::None;
  LoggedCall blank_;
  std::vector<const LoggedCall*> asked_;
};

const LoggedCall* findLeaf(const std::vector<const LoggedCall*>& asked, uint32_t leaf) {
  const auto found = std::find_if(asked.begin(), asked.end(), [leaf](const LoggedCall* call) {
    return call->given[0] == leaf;
  });
  return found == asked.end() ? nullptr : *found;
}

// The steps of CpuTopology::detect, read back from the log in the order the program took them.
class Reading {
 public:
  Reading(const std::vector<LoggedCall>& log, ReplayModel& model) : reader_(log), m_(model) {}

  void readAll();
  bool atEnd() const { return reader_.inStep() && reader_.atEnd(); }
  ReadingStop stop() const { return reader_.stop(); }

 private:
  void readVersionGate();
  bool readTable();
  void groupTable();
  bool readApicIdentifiers();
  void groupApic();
  void readLastResort();
  // The probes of the threads-per-core quotient.
  ProbesFound readProbes();

  LogReader reader_;
  ReplayModel& m_;
};

void Reading::readAll() {
  readVersionGate();
  bool found = false;
  if (reader_.nextIs(Operation::Table)) {
    found = readTable();
  }
  if (!found && reader_.inStep()) {
    found = readApicIdentifiers();
  }
  if (!found && reader_.inStep()) {
    readLastResort();
  }
}

void Reading::readVersionGate() {
  VersionFound& v = m_.version;
  reader_.reading(ReadingStop::VersionQuery);
  const LoggedCall& version = reader_.take(Operation::Version);
  v.succeeded = version.succeeded;
  v.major = version.answered[0];
  v.minor = version.answered[1];
  v.tableAsked = reader_.nextIs(Operation::Kernel32);
  if (!v.tableAsked) {
    m_.whyNotTable = TableUnused::BeforeVista;
    return;
  }
  reader_.reading(ReadingStop::TableService);
  v.kernel32Found = reader_.take(Operation::Kernel32).succeeded;
  v.serviceFound = reader_.take(Operation::Lookup).succeeded;
  if (!v.serviceFound) {
    m_.whyNotTable = TableUnused::ServiceNotFound;
  }
}

bool Reading::readTable() {
  m_.tableTried = true;
  TableFound& t = m_.table;
  reader_.reading(ReadingStop::TableCalls);
  const LoggedCall* table = nullptr;
  while (reader_.inStep()) {
    const LoggedCall& call = reader_.take(Operation::Table);
    TableCall found;
    found.length = call.given[0];
    found.buffer = call.given[1] != 0;
    found.succeeded = call.succeeded;
    found.reported = call.answered[0];
    if (call.succeeded && found.buffer) {
      t.calls.push_back(found);
      table = &call;
      break;
    }
    found.lastError = reader_.take(Operation::LastError).answered[0];
    if (!reader_.inStep()) {
      break;  // the call is not told
    }
    t.calls.push_back(found);
    if (reader_.nextIs(Operation::Release)) {
      reader_.take(Operation::Release);
      t.calls.back().then = TableCall::Then::Ended;
      m_.whyNotTable = TableUnused::CouldNotBeHad;
      return false;
    }
    const LoggedCall& grown = reader_.take(Operation::Reallocate);
    if (!reader_.inStep()) {
      break;
    }
    t.calls.back().size = grown.given[0];
    if (!grown.succeeded) {
      reader_.take(Operation::Release);
      if (!reader_.inStep()) {
        break;
      }
      t.calls.back().then = TableCall::Then::NotGrown;
      m_.whyNotTable = TableUnused::CouldNotBeHad;
      return false;
    }
    t.calls.back().then = TableCall::Then::Grown;
  }
  reader_.take(Operation::Release);
  if (table == nullptr || !reader_.inStep()) {
    return false;
  }
  t.calls.back().then = TableCall::Then::Table;

  t.read = true;
  const std::vector<uint8_t>& bytes = table->bytes;
  const auto length = static_cast<uint32_t>(bytes.size());
  const uint32_t records = wholeRecords(length);
  for (uint32_t i = 0; i < records; ++i) {
    t.records.push_back(readRecord(bytes.data() + recordOffset(i)));
    ++t.byRelationship[t.records.back().relationship];
  }
  t.trailingBytes = length - records * kRecordSize;
  t.counts = walkRelationshipTable(bytes.data(), length);
  groupTable();
  t.usable = isUsableTable(t.counts);
  if (!t.usable) {
    m_.whyNotTable = TableUnused::DescribesNoMachine;
    return false;
  }

  reader_.reading(ReadingStop::TableProbes);
  m_.tableProbes = readProbes();
  if (!reader_.inStep()) {
    return false;
  }
  const uint32_t quotient = m_.tableProbes.quotient;
  m_.rule = &kTableRule;
  m_.row = &tableRow(t.counts, quotient);
  // Each count fits: the table is usable.
  m_.topology =
      CpuTopology{static_cast<int32_t>(t.counts.logicalCpus), static_cast<int32_t>(t.counts.cores),
                  static_cast<int32_t>(t.counts.physicalPackages), m_.row->configuration};
  m_.method = DetectionMethod::RelationshipTable;
  return true;
}

void Reading::groupTable() {
  TableFound& t = m_.table;
  std::vector<TableCore> cores;
  for (uint32_t i = 0; i < t.records.size(); ++i) {
    const TableRecord& record = t.records[i];
    if (record.relationship == kRelationProcessorPackage) {
      if (++t.packageRecords <= kMaxProcessors) {
        t.packages.push_back(TablePackage{i, t.packageRecords - 1, record, {}});
      }
    } else if (record.relationship == kRelationProcessorCore) {
      if (++t.coreRecords <= kMaxProcessors) {
        // The record counted alone, as the report's count reads its flags.
        uint8_t bytes[kRecordSize];
        writeRecord(bytes, record);
        cores.push_back(TableCore{i, t.coreRecords - 1, record, setBitPositions(record.mask),
                                  walkRelationshipTable(bytes, kRecordSize).smtSeen});
      }
    } else {
      ++t.otherRecords;
    }
  }
  for (TableCore& core : cores) {
    const auto owner =
        std::find_if(t.packages.begin(), t.packages.end(), [&core](const TablePackage& p) {
          return core.fields.mask != 0 && (core.fields.mask & ~p.fields.mask) == 0;
        });
    (owner == t.packages.end() ? t.apart : owner->cores).push_back(core);
  }
}

ProbesFound Reading::readProbes() {
  ProbesFound p;
  reader_.takeAsked();
  const uint32_t cores = maxCoresPerPackage(reader_);
  const std::vector<const LoggedCall*> coreCalls = reader_.takeAsked();
  const uint32_t logical = maxLogicalPerPackage(reader_);
  const std::vector<const LoggedCall*> logicalCalls = reader_.takeAsked();
  p.coresPerPackage = cores;
  p.logicalPerPackage = logical;
  p.quotient = threadsPerCoreQuotient(logical, cores);
  if (!reader_.inStep() || coreCalls.empty() || logicalCalls.size() < 2) {
    return p;  // the log went out of step: nothing more is known of them
  }
  p.inStep = true;
  p.processor = coreCalls.front()->processor;
  p.leaf0 = registersOf(*coreCalls.front());
  p.intel = isGenuineIntelVendor(p.leaf0);
  p.amd = isAuthenticAmdVendor(p.leaf0);
  const CpuidRegs signature = registersOf(*logicalCalls.front());  // leaf 1
  p.family = cpuFamily(signature.eax);

  const LoggedCall* amdLeaf = findLeaf(coreCalls, 0x80000008);
  const LoggedCall* intelLeaf = findLeaf(coreCalls, 4);
  const LoggedCall* leaf1 = findLeaf(coreCalls, 1);
  if (amdLeaf != nullptr) {
    p.coresFrom = ProbesFound::CoresFrom::AmdLeaf80000008;
    p.coresRegister = amdLeaf->answered[2];
  } else if (p.amd) {
    p.coresFrom = ProbesFound::CoresFrom::AmdNoLeaf80000008;
    p.coresRegister = findLeaf(coreCalls, 0x80000000)->answered[0];
  } else if (intelLeaf != nullptr) {
    p.coresFrom = ProbesFound::CoresFrom::IntelLeaf4;
    p.coresRegister = intelLeaf->answered[0];
  } else if (leaf1 != nullptr && hasHttBit(registersOf(*leaf1))) {
    p.coresFrom = ProbesFound::CoresFrom::IntelLowLeaf;
  } else if (leaf1 != nullptr) {
    p.coresFrom = ProbesFound::CoresFrom::IntelNoHtt;
    p.coresRegister = leaf1->answered[3];
  } else {
    p.coresFrom = ProbesFound::CoresFrom::OtherVendor;
  }
  p.logicalIntelNoHtt =
      isGenuineIntelVendor(registersOf(*logicalCalls[1])) && !hasHttBit(signature);
  p.logicalEbx = signature.ebx;
  return p;
}

// The affinity sequence as topology/apic_method.cc describes it, read back call by call.
bool Reading::readApicIdentifiers() {
  m_.apicTried = true;
  ApicFound& a = m_.apic;
  reader_.reading(ReadingStop::Affinity);
  const LoggedCall& affinity = reader_.take(Operation::ProcessAffinity);
  a.affinityRead = affinity.succeeded;
  if (!affinity.succeeded || !reader_.inStep()) {
    return false;
  }
  a.processMask = affinity.answered[0];
  a.systemMask = affinity.answered[1];

  reader_.reading(ReadingStop::Generation);
  reader_.takeAsked();
  a.legacy = isLegacyProcessor(reader_);
  const std::vector<const LoggedCall*> signature = reader_.takeAsked();
  a.signature = signature.empty() ? 0 : signature.front()->answered[0];
  if (!reader_.inStep()) {
    return false;
  }
  if (a.legacy) {
    a.legacyProcessors = setBitPositions(a.systemMask);
    if (reader_.nextIs(Operation::ProcessorCount)) {
      return false;  // the system mask names no processor
    }
    a.legacyCounted = true;
    const int32_t processors = countBits(a.systemMask);
    m_.topology = CpuTopology{processors, processors, processors, SingleCoreNotSmtCapable};
    m_.method = DetectionMethod::ApicIdentifiers;
    return true;
  }
  a.widening = reader_.nextIs(Operation::SetProcessAffinity);
  if (a.widening) {
    const LoggedCall& widen = reader_.take(Operation::SetProcessAffinity);
    a.widenedTo = widen.given[0];
    if (!widen.succeeded) {
      return false;
    }
    a.widened = true;
  }

  reader_.reading(ReadingStop::ApicProbes);
  a.probed = true;
  a.probes = readProbes();
  if (!reader_.inStep()) {
    return false;
  }
  const uint32_t quotient = a.probes.quotient;
  const uint32_t smtWidth = fieldWidth(quotient);
  a.smtWidth = smtWidth;

  reader_.reading(ReadingStop::Visit);
  std::vector<ApicSample> samples;
  LoggedCall last;
  while (reader_.nextIs(Operation::SetThreadAffinity)) {
    const LoggedCall& pin = reader_.take(Operation::SetThreadAffinity);
    ApicVisit visit;
    visit.mask = pin.given[0];
    visit.bit = lowestBit(pin.given[0]);
    visit.inSystemMask = (pin.given[0] & a.systemMask) != 0;
    if (!pin.succeeded && !reader_.nextIs(Operation::Yield)) {
      a.visits.push_back(visit);
      if (isBitSet(a.systemMask, visit.bit)) {
        a.refusedInSystemMask.push_back(visit.bit);
      }
      continue;
    }
    reader_.take(Operation::Yield);
    if (!reader_.inStep()) {
      break;
    }
    if (!reader_.nextIs(Operation::Cpuid)) {
      last = pin;  // the thread left on the system mask, after the visit
      break;
    }
    reader_.takeAsked();
    const uint8_t id = initialApicId(reader_.cpuid(1, 0));
    const uint32_t cores = maxCoresPerPackage(reader_);
    const uint32_t logical = maxLogicalPerPackage(reader_);
    if (!reader_.inStep()) {
      break;
    }
    visit.reached = true;
    visit.byWidening = a.widened && !isBitSet(a.processMask, visit.bit);
    visit.sample = ApicSample{id, cores, logical};
    visit.fields = splitApicId(visit.sample, smtWidth);
    samples.push_back(visit.sample);
    a.visits.push_back(visit);
  }
  if (!reader_.inStep()) {
    return false;
  }
  a.threadLeftOn = last.given[0];
  groupApic();
  reader_.reading(ReadingStop::SetBack);
  if (a.widened) {
    a.setBackTo = reader_.take(Operation::SetProcessAffinity).given[0];
    if (!reader_.inStep()) {
      return false;
    }
  }
  if (samples.empty()) {
    return false;  // no processor could be visited
  }
  reader_.reading(ReadingStop::TooManyVisits);
  if (samples.size() > kMaxSamples) {
    reader_.markLost();  // more visits than bit positions: not this run's log
    return false;
  }
  CpuTopology counted{};
  counted.summarizeApicSamples(quotient, samples.data(), samples.size());
  m_.topology = counted;
  m_.rule = &kApicRule;
  m_.row = &apicRow(counted.logicalCpus, counted.cores, counted.physicalPackages, quotient);
  m_.method = DetectionMethod::ApicIdentifiers;
  return true;
}

void Reading::groupApic() {
  ApicFound& a = m_.apic;
  for (size_t i = 0; i < a.visits.size(); ++i) {
    const ApicVisit& visit = a.visits[i];
    if (!visit.reached) {
      continue;
    }
    ++a.visited;
    const ApicIdFields& f = visit.fields;
    auto package = std::find_if(a.packages.begin(), a.packages.end(),
                                [&f](const ApicPackage& p) { return p.field == f.packageField; });
    if (package == a.packages.end()) {
      a.packages.push_back(ApicPackage{f.packageField, {}});
      package = a.packages.end() - 1;
    }
    // A core is held by the package of its first processor.
    ApicCore* core = nullptr;
    for (ApicPackage& p : a.packages) {
      const auto held = std::find_if(p.cores.begin(), p.cores.end(),
                                     [&f](const ApicCore& c) { return c.key == f.coreKey; });
      if (held != p.cores.end()) {
        core = &*held;
      }
    }
    if (core == nullptr) {
      package->cores.push_back(ApicCore{f.coreKey, {}});
      core = &package->cores.back();
    }
    core->visits.push_back(i);
    core->smt = core->visits.size() > 1;
  }
}

void Reading::readLastResort() {
  reader_.reading(ReadingStop::ProcessorCount);
  m_.lastResort = true;
  m_.processorCount = reader_.take(Operation::ProcessorCount).answered[0];
  const auto processors = static_cast<int32_t>(m_.processorCount);
  m_.topology = CpuTopology{processors, processors, processors, Undetermined};
  m_.method = DetectionMethod::ProcessorCount;
}

// The notes that apply, from the machine and what the steps found, each with what it means
// for the licence count on the path that filled the report; a note whose finding a reason of
// the comparison states is left to the reason.
std::vector<NoteFound> notesOf(const ReplayModel& m, bool hypervisor) {
  std::vector<NoteFound> notes;
  const bool apic = m.method == DetectionMethod::ApicIdentifiers;
  const Comparison& c = m.comparison;
  if (m.processors > kMaxProcessors) {
    if (m.method == DetectionMethod::ProcessorCount) {
      // Each processor counted as a package of its own.
      if (!c.has(ReasonKey::LastResort)) {
        notes.push_back({Note::BeyondMaskLastResort, CountEffect::MayBeHigh});
      }
    } else if (!c.has(ReasonKey::BeyondView)) {
      // Packages that hold none of processors 0 to 31 are not counted.
      notes.push_back({Note::BeyondMask, CountEffect::MayBeLow});
    }
  }
  if (hypervisor && m.identity.role() == MachineRole::HypervisorRoot) {
    // The root's system sees only the virtual processors it is given, and so does every view
    // of the whole machine read in it; the firmware's sockets are the machine's own.
    const SourceCount* firmware = m.whole.firmware();
    const bool socketsCounted =
        firmware != nullptr && m.identity.firmwareHypervisor == Hypervisor::None &&
        firmware->totals.packages <= unsignedCount(m.topology.physicalPackages);
    notes.push_back(
        {Note::HypervisorRoot, socketsCounted ? CountEffect::Unchanged : CountEffect::MayBeLow});
  } else if (hypervisor) {
    // The relationship table is the virtual machine's own; the identifiers are what the
    // hypervisor hands out, which need not say how its virtual processors are grouped.
    notes.push_back({Note::Hypervisor, apic ? CountEffect::Uncertain : CountEffect::Unchanged});
  }
  // The firmware's sockets, counted on the metal, beside the packages that the server counts:
  // more is a package the count may miss; fewer leaves the count resting on answers that do not
  // agree. A root's firmware is the machine's too, and its own note has said it above.
  const SourceCount* firmware = m.whole.firmware();
  const uint32_t packages = unsignedCount(m.topology.physicalPackages);
  if (firmware != nullptr && m.identity.role() == MachineRole::Metal &&
      firmware->totals.packages != packages) {
    notes.push_back({Note::FirmwareSockets, firmware->totals.packages > packages
                                                ? CountEffect::MayBeLow
                                                : CountEffect::Uncertain});
  }
  const ProbesFound& p = m.probesUsed();
  // Both change the cores or the SMT words, never the package field or the table's packages.
  if (p.inStep && p.amd && isZenOrLater(p.family) && p.quotient == 1 &&
      !c.has(ReasonKey::ThreadsAsCores) && !c.has(ReasonKey::SmtNotSeen)) {
    notes.push_back({Note::ThreadsAsCores, CountEffect::Unchanged});
  }
  if (p.inStep && !p.intel && !p.amd && !c.has(ReasonKey::UnknownVendor)) {
    notes.push_back({Note::UnknownVendor, CountEffect::Unchanged});
  }
  return notes;
}

// The processors the method saw and how it grouped them; empty for the last resort, which saw
// none of them one by one.
std::vector<SeenCpu> seenByMethod(const ReplayModel& m) {
  std::vector<SeenCpu> seen;
  if (m.method == DetectionMethod::RelationshipTable) {
    const TableFound& t = m.table;
    const auto packageOf = [&t](uint32_t bit) {
      const auto p =
          std::find_if(t.packages.begin(), t.packages.end(),
                       [bit](const TablePackage& q) { return isBitSet(q.fields.mask, bit); });
      return p != t.packages.end() ? p->place : kMaxProcessors;  // in no package record
    };
    const auto add = [&](const TableCore& core) {
      std::transform(core.processors.begin(), core.processors.end(), std::back_inserter(seen),
                     [&](uint32_t bit) {
                       return SeenCpu{bit, packageOf(bit), core.place};
                     });
    };
    for (const TablePackage& p : t.packages) {
      std::for_each(p.cores.begin(), p.cores.end(), add);
    }
    std::for_each(t.apart.begin(), t.apart.end(), add);
  } else if (m.method == DetectionMethod::ApicIdentifiers && m.apic.legacy) {
    const std::vector<uint32_t>& legacy = m.apic.legacyProcessors;
    std::transform(legacy.begin(), legacy.end(), std::back_inserter(seen), [](uint32_t bit) {
      return SeenCpu{bit, bit, bit};
    });
  } else if (m.method == DetectionMethod::ApicIdentifiers) {
    for (const ApicPackage& p : m.apic.packages) {
      for (const ApicCore& c : p.cores) {
        for (const size_t visit : c.visits) {
          const ApicVisit& v = m.apic.visits[visit];
          seen.push_back(SeenCpu{v.bit, v.fields.packageField, v.fields.coreKey});
        }
      }
    }
  }
  std::sort(seen.begin(), seen.end(),
            [](const SeenCpu& a, const SeenCpu& b) { return a.cpu < b.cpu; });
  // A bit in two core records counts once: the first.
  seen.erase(std::unique(seen.begin(), seen.end(),
                         [](const SeenCpu& a, const SeenCpu& b) { return a.cpu == b.cpu; }),
             seen.end());
  return seen;
}

// The machine's packages, cores and processors as its source places them, each processor
// marked where the method saw it (`seen`, ascending). Cores are numbered in the order of their
// lowest processor, so a new core's number is the count of cores so far.
std::vector<WholePackage> wholePackagesOf(const SourceCount& machine,
                                          const std::vector<uint32_t>& seen) {
  std::vector<WholePackage> packages;
  std::vector<std::pair<size_t, size_t>> whereCore;  // core -> package, place in it
  for (const MachineCpu& cpu : machine.processors) {
    if (cpu.core == whereCore.size()) {
      while (packages.size() <= cpu.package) {
        packages.emplace_back();
        packages.back().package = static_cast<uint32_t>(packages.size() - 1);
      }
      whereCore.emplace_back(cpu.package, packages[cpu.package].cores.size());
      packages[cpu.package].cores.push_back(WholeCore{cpu.core, {}, false});
    }
    const auto& where = whereCore.at(cpu.core);
    WholePackage& package = packages[where.first];
    WholeCore& core = package.cores[where.second];
    const bool wasSeen = std::binary_search(seen.begin(), seen.end(), cpu.cpu);
    core.cpus.push_back(WholeCpu{cpu.cpu, wasSeen});
    core.smt = core.cpus.size() > 1;
    ++package.logicalCpus;
    package.seen += wasSeen ? 1 : 0;
  }
  return packages;
}

Verdict verdictOf(const ReplayModel& m) {
  Verdict v;
  v.serverCpus = unsignedCount(m.reported.topology.physicalPackages);
  const Comparison& c = m.comparison;
  if (c.machineKnown) {
    v.machineKnown = true;
    v.machinePackages = c.machine.packages;
    v.count = v.machinePackages > v.serverCpus   ? CountVerdict::Low
              : v.machinePackages < v.serverCpus ? CountVerdict::High
                                                 : CountVerdict::Right;
    v.by = v.count == CountVerdict::Low ? v.machinePackages - v.serverCpus
                                        : v.serverCpus - v.machinePackages;
  }
  const auto bears = std::find_if(m.notes.begin(), m.notes.end(), [](const NoteFound& n) {
    return n.effect != CountEffect::Unchanged;
  });
  v.doubt = bears == m.notes.end() ? CountEffect::Unchanged : bears->effect;
  return v;
}

// What the server's count rests on, for the comparison with the whole machine.
ServerView serverViewOf(const ReplayModel& m) {
  ServerView view;
  view.method = m.method;
  view.report = m.reported.topology;
  view.eachAPackage = m.method == DetectionMethod::ApicIdentifiers && m.apic.legacy;
  view.processorCount = m.processorCount;
  view.processors = seenByMethod(m);
  const ProbesFound& probes = m.probesUsed();
  view.probesTold = probes.inStep;
  view.quotient = probes.quotient;
  view.intel = probes.inStep && probes.intel;
  view.amd = probes.inStep && probes.amd;
  view.vendor = probes.inStep ? vendorString(probes.leaf0) : "";
  return view;
}

}  // namespace

ReplayModel readReplay(const std::vector<LoggedCall>& log, const MachineConfig& machine,
                       const Detection& reported) {
  ReplayModel model;
  model.recordedOn = machine.recordedOn;
  model.host = machine.host;
  model.date = machine.date;
  model.identity = identityOf(machine);
  model.checked = machine.checked;
  model.processors = machine.processorCount;
  model.reported = reported;
  Reading reading(log, model);
  reading.readAll();
  model.stop = reading.stop();
  if (model.stop != ReadingStop::None) {
    model.method = reported.method;  // the reading stopped before it could tell
  }
  model.complete = reading.atEnd() && model.method == reported.method;
  bool hypervisor = false;
  for (const LoggedCall& call : log) {
    hypervisor = hypervisor || (call.operation == Operation::Cpuid && call.given[0] == 1 &&
                                hasHypervisorBit(registersOf(call)));
  }
  model.whole = countMachine(machine);
  if (model.complete) {
    model.comparison = compareWithMachine(serverViewOf(model), model.whole);
  }
  const SourceCount* best = model.whole.machine();
  if (model.comparison.machineKnown && best->placed()) {
    model.wholePackages = wholePackagesOf(*best, model.comparison.seen);
  }
  model.notes = notesOf(model, hypervisor);
  model.verdict = verdictOf(model);
  return model;
}

}  // namespace qcpu
