#include "render/words.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "cpuid/bits.h"
#include "cpuid/vendor.h"
#include "platform/platform.h"

namespace qcpu {
namespace {

// The sentences that more than one output says in part.
const char kNoStructure[] = "qcpu could not find out how the processors are built";
const char kEachItsOwn[] =
    "each taken as a core and a package of its own: the server's count is then likely too high.";

// What the relationship table is, on the system the profile was recorded on, in a few words.
const char* tableSource(RecordedOn system) {
  switch (system) {
    case RecordedOn::Windows:
      return "Windows' GetLogicalProcessorInformation";
    case RecordedOn::Linux:
      return "built from the Linux kernel's topology in sysfs";
    case RecordedOn::Unknown:
      break;
  }
  return "GetLogicalProcessorInformation on Windows; on Linux, built from the kernel's "
         "topology in sysfs";
}

const char* whyNotTableText(TableUnused why) {
  switch (why) {
    case TableUnused::BeforeVista:
      return "Only Windows Vista and later have the relationship table, so ";
    case TableUnused::ServiceNotFound:
      return "The relationship table's service was not found, so ";
    case TableUnused::CouldNotBeHad:
      return "The relationship table could not be had, so ";
    case TableUnused::DescribesNoMachine:
      return "The relationship table describes no machine, so ";
    case TableUnused::NotSaid:
      break;
  }
  return "";
}

const char* relationshipName(uint32_t relationship) {
  switch (relationship) {
    case kRelationProcessorCore:
      return "core";
    case kRelationNumaNode:
      return "NUMA node";
    case kRelationCache:
      return "cache";
    case kRelationProcessorPackage:
      return "package";
    case kRelationGroup:
      return "group";
    default:
      return nullptr;
  }
}

// An identifier's bits 7 to 0, with the bits outside `mask` shown as dots.
std::string bitsIn(uint8_t value, uint8_t mask) {
  std::string text;
  for (uint32_t bit = 8; bit-- > 0;) {
    text += !isBitSet(mask, bit) ? '.' : isBitSet(value, bit) ? '1' : '0';
  }
  return text;
}

const char* const kMethodNames[] = {"the relationship table", "the APIC identifiers",
                                    "the operating system's processor count"};

// The steps, told line by line. Each tell function returns false where the reading of a log
// that is not this run's went out of step: the words stop there.
class Steps {
 public:
  explicit Steps(const ReplayModel& model)
      : m_(model), linux_(model.recordedOn == RecordedOn::Linux) {}

  bool tell();
  const std::string& text() const { return text_; }

 private:
  void say(const char* text) {
    text_ += text;
    text_ += '\n';
  }
  template <typename... Arguments>
  void say(const char* format, Arguments... arguments) {
    char line[512];
    std::snprintf(line, sizeof line, format, arguments...);
    say(line);
  }
  // Starts the next numbered step, after an empty line.
  void heading(const char* title) {
    say("");
    say("%d. %s", ++step_, title);
  }
  bool stopsAt(ReadingStop part) const { return m_.stop == part; }

  bool tellVersionGate();
  bool tellTable(bool& found);
  void tellTableCall(int round, const TableCall& call);
  bool tellApicIdentifiers(bool& found);
  bool tellLastResort();
  void tellProbes(const ProbesFound& probes);
  void tellRow(const std::string values[3]);

  const ReplayModel& m_;
  const bool linux_;
  std::string text_;
  int step_ = 0;
};

bool Steps::tell() {
  say("How the report was reached, step by step, from the answers the machine gave.");
  if (!tellVersionGate()) {
    return false;
  }
  bool found = false;
  if (m_.tableTried && !tellTable(found)) {
    return false;
  }
  if (!found && !tellApicIdentifiers(found)) {
    return false;
  }
  if (!found && !tellLastResort()) {
    return false;
  }
  const CpuTopology& s = m_.topology;
  say("");
  say("Result: %u logical %s, %u %s, %u physical %s, %s.", unsignedCount(s.logicalCpus),
      plural(unsignedCount(s.logicalCpus), "CPU", "CPUs"), unsignedCount(s.cores),
      plural(unsignedCount(s.cores), "core", "cores"), unsignedCount(s.physicalPackages),
      plural(unsignedCount(s.physicalPackages), "package", "packages"),
      configurationName(s.configuration));
  say("Method: %s.", kMethodNames[static_cast<int>(m_.method)]);
  return true;
}

bool Steps::tellVersionGate() {
  const VersionFound& v = m_.version;
  heading(linux_ ? "The version query" : "Windows version");
  if (stopsAt(ReadingStop::VersionQuery)) {
    return false;
  }
  if (linux_ && v.succeeded && v.tableAsked) {
    say("  Recorded on Linux, whose qcpu answers the version query as Windows 7 (%u.%u), as",
        v.major, v.minor);
    say("  it serves the relationship table. The relationship table is asked for.");
  } else if (!v.succeeded) {
    say("  The version query failed.");
    say("  The relationship table is not asked for.");
  } else if (v.tableAsked) {
    say("  The version query answered %u.%u: major version 6 or later.", v.major, v.minor);
    say("  The relationship table is asked for.");
  } else {
    say("  The version query answered %u.%u: major version below 6 (Windows XP or earlier).",
        v.major, v.minor);
    say("  The relationship table is not asked for.");
  }
  if (!v.tableAsked) {
    return true;
  }
  if (stopsAt(ReadingStop::TableService)) {
    return false;
  }
  if (v.serviceFound && linux_) {
    say("  The table is built from the kernel's topology in sysfs (/sys/devices/system/cpu).");
  } else if (v.serviceFound) {
    say("  GetLogicalProcessorInformation is found in kernel32.");
  } else if (v.kernel32Found) {
    say("  GetLogicalProcessorInformation is not found in kernel32, so the table cannot be had.");
  } else {
    say("  kernel32's handle is null, so the lookup of GetLogicalProcessorInformation finds");
    say("  nothing and the table cannot be had.");
  }
  return true;
}

void Steps::tellTableCall(int round, const TableCall& call) {
  char given[64];
  if (call.buffer) {
    std::snprintf(given, sizeof given, "buffer of %u bytes", call.length);
  } else {
    std::snprintf(given, sizeof given, "no buffer, length %u", call.length);
  }
  const uint32_t error = call.lastError;
  if (call.succeeded && call.buffer) {
    say("  Call %d, %s: succeeded with %u bytes.", round, given, call.reported);
  } else if (linux_ && !call.succeeded && error == kErrorInsufficientBuffer) {
    say("  Call %d, %s: the table takes %u bytes.", round, given, call.reported);
  } else if (linux_ && !call.succeeded) {
    say("  Call %d, %s: the topology in sysfs could not be read.", round, given);
  } else if (call.succeeded) {
    say("  Call %d, %s: reported success without a buffer; last error %u.", round, given, error);
  } else if (error == kErrorInsufficientBuffer) {
    say("  Call %d, %s: failed, last error 122 (buffer too small), %u bytes needed.", round, given,
        call.reported);
  } else {
    say("  Call %d, %s: failed, last error %u.", round, given, error);
  }
}

bool Steps::tellTable(bool& found) {
  const TableFound& t = m_.table;
  heading(linux_ ? "The relationship table (from sysfs)"
                 : "The relationship table (GetLogicalProcessorInformation)");
  int round = 0;
  for (const TableCall& call : t.calls) {
    tellTableCall(++round, call);
    switch (call.then) {
      case TableCall::Then::Unknown:
        return false;
      case TableCall::Then::Table:
        break;
      case TableCall::Then::Ended:
        if (linux_ && call.lastError != kErrorInsufficientBuffer) {
          say("  That ends the calls.");
        } else {
          say(call.lastError != kErrorInsufficientBuffer
                  ? "  An error other than 122 (buffer too small) ends the calls."
                  : "  A required length of 0 bytes names no table.");
        }
        say("  The table cannot be had.");
        return true;
      case TableCall::Then::NotGrown:
        say("  A buffer of %u bytes could not be allocated.", call.size);
        say("  The table cannot be had.");
        return true;
      case TableCall::Then::Grown:
        say("  A buffer of %u bytes is allocated for the next call.", call.size);
        break;
    }
  }
  if (stopsAt(ReadingStop::TableCalls) || !t.read) {
    return false;
  }

  std::string kindList;
  for (const auto& kind : t.byRelationship) {
    char item[64];
    const char* name = relationshipName(kind.first);
    const char* noun = plural(kind.second, "record", "records");
    if (name != nullptr) {
      std::snprintf(item, sizeof item, "%u %s %s", kind.second, name, noun);
    } else {
      std::snprintf(item, sizeof item, "%u %s of relationship %u", kind.second, noun, kind.first);
    }
    kindList += (kindList.empty() ? "" : ", ") + std::string(item);
  }
  const auto records = static_cast<uint32_t>(t.records.size());
  say("  It holds %u %s of 24 bytes%s%s.", records, plural(records, "record", "records"),
      kindList.empty() ? "" : ": ", kindList.c_str());
  if (t.trailingBytes != 0) {
    say("  The last %u bytes make no whole record and are not read.", t.trailingBytes);
  }
  const uint64_t cores = t.counts.cores;
  const uint64_t logical = t.counts.logicalCpus;
  const uint64_t packages = t.counts.physicalPackages;
  say("  Counted: %llu %s (the core records), %llu logical %s (the bits set in their masks),",
      static_cast<unsigned long long>(cores), plural(cores, "core", "cores"),
      static_cast<unsigned long long>(logical), plural(logical, "processor", "processors"));
  say("  %llu %s (the package records).", static_cast<unsigned long long>(packages),
      plural(packages, "package", "packages"));
  if (t.counts.smtSeen) {
    say("  A core record is marked as shared (Flags 1): SMT is in use.");
  } else {
    say("  No core record is marked as shared (Flags 1).");
  }
  if (!t.usable) {
    say("  A table that names no package, no core or no logical processor, or whose counts");
    say("  do not fit the summary's 32-bit fields, describes no machine: it is not used.");
    return true;
  }

  heading("CPUID probes, for the threads-per-core quotient");
  if (stopsAt(ReadingStop::TableProbes)) {
    return false;
  }
  tellProbes(m_.tableProbes);

  heading("Classification by the relationship table's rule");
  const std::string values[3] = {
      counted(cores, "core", "cores") + ", " + counted(packages, "package", "packages"), "",
      std::to_string(m_.tableProbes.quotient)};
  tellRow(values);
  found = true;
  return true;
}

void Steps::tellProbes(const ProbesFound& p) {
  if (!p.inStep) {
    return;
  }
  say("  Asked on processor %u. Vendor \"%s\" (leaf 0 EBX, EDX, ECX): %s.", p.processor,
      vendorString(p.leaf0).c_str(),
      p.intel ? "Intel"
      : p.amd ? "AMD"
              : "neither Intel nor AMD");
  const uint32_t cores = p.coresPerPackage;
  switch (p.coresFrom) {
    case ProbesFound::CoresFrom::AmdLeaf80000008:
      say("  maxCoresPerPackage = %u: leaf 0x80000008 ECX[7:0] + 1 (ECX = 0x%08X).", cores,
          p.coresRegister);
      break;
    case ProbesFound::CoresFrom::AmdNoLeaf80000008:
      say("  maxCoresPerPackage = %u: AMD's highest extended leaf (leaf 0x80000000 EAX) is", cores);
      say("  0x%08X, below 0x80000008.", p.coresRegister);
      break;
    case ProbesFound::CoresFrom::IntelLeaf4:
      say("  maxCoresPerPackage = %u: leaf 4 EAX[31:26] + 1 (EAX = 0x%08X), Intel with HTT.", cores,
          p.coresRegister);
      break;
    case ProbesFound::CoresFrom::IntelLowLeaf:
      say("  maxCoresPerPackage = %u: Intel with HTT, but the highest basic leaf (leaf 0 EAX) is",
          cores);
      say("  %u, below 4.", p.leaf0.eax);
      break;
    case ProbesFound::CoresFrom::IntelNoHtt:
      say("  maxCoresPerPackage = %u: Intel without HTT (leaf 1 EDX bit 28 clear, EDX = 0x%08X).",
          cores, p.coresRegister);
      break;
    case ProbesFound::CoresFrom::OtherVendor:
      say("  maxCoresPerPackage = %u: a vendor other than Intel or AMD.", cores);
      break;
  }
  if (p.logicalIntelNoHtt) {
    say("  maxLogicalPerPackage = %u: Intel without HTT (leaf 1 EDX bit 28 clear).",
        p.logicalPerPackage);
  } else {
    say("  maxLogicalPerPackage = %u: leaf 1 EBX[23:16] (EBX = 0x%08X).", p.logicalPerPackage,
        p.logicalEbx);
  }
  say("  Threads-per-core quotient: %u / %u = %u, %s.", p.logicalPerPackage, cores, p.quotient,
      p.quotient == 1 ? "exactly 1: not SMT capable" : "other than 1: SMT capable");
}

void Steps::tellRow(const std::string values[3]) {
  if (m_.rule == nullptr || m_.row == nullptr) {
    return;
  }
  say("  The row that applies, its columns from left to right:");
  for (int i = 0; i < 3; ++i) {
    const std::string& value = values[i];
    say("    %-28s %s%s%s%s", m_.rule->labels[i], columnText(m_.row->columns[i]),
        value.empty() ? "" : " (", value.c_str(), value.empty() ? "" : ")");
  }
  say("    %-28s %s (%d)", "configuration", configurationName(m_.topology.configuration),
      static_cast<int>(m_.topology.configuration));
}

bool Steps::tellApicIdentifiers(bool& found) {
  const ApicFound& a = m_.apic;
  heading("The APIC identifiers: affinity and processor generation");
  if (stopsAt(ReadingStop::Affinity)) {
    return false;
  }
  if (!a.affinityRead) {
    say("  The affinity query failed: no processor can be visited.");
    return true;
  }
  say("  Process mask 0x%08X, system mask 0x%08X.", a.processMask, a.systemMask);
  if (linux_) {
    say("  (On Linux: the thread's affinity, and the online processors 0 to 31.)");
  }
  if (stopsAt(ReadingStop::Generation)) {
    return false;
  }
  if (a.legacy) {
    say("  Leaf 1 EAX = 0x%08X: a processor from before multi-core and SMT (family 4 or 5,",
        a.signature);
    say("  or family 6 up to model 0x0B). No processor is visited: each processor of the");
    say("  system mask counts as a package of one core, not SMT capable.");
    if (!a.legacyCounted) {
      say("  The system mask names no processor: no result.");
      return true;
    }
    const auto processors = static_cast<uint32_t>(a.legacyProcessors.size());
    say("  Counted: %u %s in the system mask.", processors,
        plural(processors, "processor", "processors"));
    say("  Configuration: %s (%d), whatever the counts.",
        configurationName(m_.topology.configuration), static_cast<int>(m_.topology.configuration));
    found = true;
    return true;
  }
  say("  Leaf 1 EAX = 0x%08X: not a processor from before multi-core and SMT.", a.signature);
  if (a.widening && !a.widened) {
    say("  The process mask differs from the system mask, and widening the process to");
    say("  0x%08X is refused: no processor can be visited.", a.widenedTo);
    return true;
  }
  if (a.widened) {
    say("  The process mask differs from the system mask: the process is widened to");
    say("  0x%08X for the visit.", a.widenedTo);
  } else {
    say("  The process mask is the system mask: the process is not widened.");
  }

  heading("CPUID probes, for the threads-per-core quotient, before the visit");
  if (stopsAt(ReadingStop::ApicProbes)) {
    return false;
  }
  tellProbes(a.probes);
  const uint32_t quotient = a.probes.quotient;

  heading("Visiting each processor");
  say("  Each bit position up to the highest bit of the system mask is pinned in turn; after the");
  say("  yield, leaf 1 EBX[31:24] is the identifier of the processor reached. The SMT width");
  say("  s = %u comes from the quotient %u. Each processor's own maxLogicalPerPackage and",
      a.smtWidth, quotient);
  say("  maxCoresPerPackage (logical/cores) give its package shift p and its core width c (from");
  say("  the low 8 bits). Each field stays in place, a dot marking a bit outside it; the core key");
  say("  is the package field OR the core field.");
  say("");
  say("    bit  identifier     logical/cores  c  p  package field    core field       SMT field "
      " key");
  for (const ApicVisit& visit : a.visits) {
    if (!visit.reached) {
      say("    %3u  %s", visit.bit,
          !visit.inSystemMask ? "not in the system mask: the pin is refused"
                              : "the pin is refused: no processor visited");
      continue;
    }
    const uint8_t id = visit.sample.apicId;
    const ApicIdFields& f = visit.fields;
    char probes[24];
    std::snprintf(probes, sizeof probes, "%u/%u", visit.sample.logicalPerPackage,
                  visit.sample.coresPerPackage);
    say("    %3u  0x%02X %s  %-13s %2u %2u  %s = 0x%02X  %s = 0x%02X  %s   0x%02X", visit.bit, id,
        bitsIn(id, 0xFF).c_str(), probes, f.coreWidth, f.packageShift,
        bitsIn(id, f.packageMask).c_str(), f.packageField, bitsIn(id, f.coreMask).c_str(),
        f.coreField, bitsIn(id, f.smtMask).c_str(), f.coreKey);
  }
  if (stopsAt(ReadingStop::Visit)) {
    return false;
  }
  say("");
  say("  The thread is left on 0x%08X.", a.threadLeftOn);
  if (stopsAt(ReadingStop::SetBack)) {
    return false;
  }
  if (a.widened) {
    say("  The process mask is set back to 0x%08X.", a.setBackTo);
  }
  if (a.visited == 0) {
    say("  No processor could be visited: no result.");
    return true;
  }
  if (stopsAt(ReadingStop::TooManyVisits)) {
    return false;
  }
  const uint32_t logical = unsignedCount(m_.topology.logicalCpus);
  const uint32_t cores = unsignedCount(m_.topology.cores);
  const uint32_t packages = unsignedCount(m_.topology.physicalPackages);
  say("  Counted: %u logical %s (the processors visited), %u %s (distinct core keys),", logical,
      plural(logical, "processor", "processors"), cores, plural(cores, "core", "cores"));
  say("  %u %s (distinct package fields).", packages, plural(packages, "package", "packages"));

  heading("Classification by the APIC identifiers' rule");
  const std::string values[3] = {
      counted(cores, "core", "cores") + ", " + counted(packages, "package", "packages"),
      std::to_string(quotient),
      std::to_string(logical) + " logical, " + counted(cores, "core", "cores")};
  tellRow(values);
  found = true;
  return true;
}

bool Steps::tellLastResort() {
  heading("The last resort: the operating system's processor count");
  if (stopsAt(ReadingStop::ProcessorCount)) {
    return false;
  }
  say("  Neither method gave a result. The processor count, %u, is taken as the number of",
      m_.processorCount);
  say("  logical CPUs, of cores and of packages, and the configuration is %s (0).",
      configurationName(Undetermined));
  return true;
}

// "384 logical processors in 192 cores and 2 packages".
std::string totalsInWords(const MachineTotals& t) {
  return counted(t.logicalCpus, "logical processor", "logical processors") + " in " +
         counted(t.cores, "core", "cores") + " and " + counted(t.packages, "package", "packages");
}

// "processors 3 and 35".
std::string processorPair(const Reason& r) {
  return "processors " + std::to_string(r.cpus[0]) + " and " + std::to_string(r.cpus[1]);
}

// "logical processors, cores and SMT".
std::string fieldList(const std::vector<MachineField>& fields) {
  static const char* const kNames[] = {"logical processors", "cores", "packages", "SMT"};
  std::vector<std::string> names;
  for (const MachineField field : fields) {
    names.emplace_back(kNames[static_cast<int>(field)]);
  }
  return listed(names);
}

// The whole machine beside the server's count, as a small table; the report's SMT in the
// report's words.
std::string comparisonTable(const Comparison& c, TopologyConfiguration configuration) {
  const char* smtWords = "unknown";
  switch (configuration) {
    case SingleCoreSmtEnabled:
    case MultiCoreSmtEnabled:
      smtWords = "enabled";
      break;
    case SingleCoreSmtDisabled:
    case MultiCoreSmtDisabled:
      smtWords = "disabled";
      break;
    case SingleCoreNotSmtCapable:
    case MultiCoreNotSmtCapable:
      smtWords = "not capable";
      break;
    default:
      break;
  }
  const auto row = [](const char* name, const MachineTotals& t, const char* smt) {
    char line[128];
    std::snprintf(line, sizeof line, "    %-20s %18u %8u %10u   %s\n", name, t.logicalCpus, t.cores,
                  t.packages, smt);
    return std::string(line);
  };
  char heading[128];
  std::snprintf(heading, sizeof heading, "    %-20s %18s %8s %10s   %s\n", "", "logical processors",
                "cores", "packages", "SMT");
  return heading + row("the server's count", c.report, smtWords) +
         row("the whole machine", c.machine, c.machine.smt ? "in use" : "not in use");
}

// The server's count beside the whole machine, and why they differ; or that they agree.
std::string wholeInWords(const ReplayModel& m) {
  const Comparison& c = m.comparison;
  const std::string source = sourceName(*m.whole.machine());
  if (!c.differs()) {
    return wrapWords("The whole machine agrees: " + source + " gives the same " +
                         totalsInWords(c.machine) + (c.machine.smt ? ", with SMT in use." : "."),
                     "  ");
  }
  std::string text =
      wrapWords("The whole machine is not what the server counts. " + source + " gives " +
                    totalsInWords(c.machine) + (c.machine.smt ? ", with SMT in use" : "") + ":",
                "  ");
  text += "\n" + comparisonTable(c, m.topology.configuration) + "\n";
  text += wrapWords(c.reasons.empty() ? "qcpu found no reason for the difference in the data."
                                      : "Why they differ, as the data show:",
                    "  ");
  for (const Reason& reason : c.reasons) {
    text += wrapWords(reasonText(m, reason), "    ").replace(0, 4, "  - ");
  }
  if (!c.reasons.empty() && !c.unexplained.empty()) {
    text += wrapWords("No reason for the difference in the " + fieldList(c.unexplained) +
                          " was found in the data.",
                      "    ")
                .replace(0, 4, "  - ");
  }
  return text;
}

// What the notes below or the comparison say of the licence count, after the count itself.
std::string hedge(const ReplayModel& m) {
  const Comparison& c = m.comparison;
  if (c.machineKnown && c.packagesDiffer()) {
    return std::string(" The whole machine has ") + std::to_string(c.machine.packages) +
           ", so this count is too " + (c.machine.packages > c.report.packages ? "low" : "high") +
           ": see below.";
  }
  for (const NoteFound& note : m.notes) {
    switch (note.effect) {
      case CountEffect::MayBeLow:
        return " A note below says why this count may be too low.";
      case CountEffect::MayBeHigh:
        return " A note below says why this count is likely too high.";
      case CountEffect::Uncertain:
        return " A note below says why this count may not hold.";
      case CountEffect::Unchanged:
        break;
    }
  }
  return "";
}

// The summary in plain words, before the steps.
std::string inShortText(const ReplayModel& m) {
  const uint32_t packages = unsignedCount(m.topology.physicalPackages);
  const uint32_t cores = unsignedCount(m.topology.cores);
  const uint32_t logical = unsignedCount(m.topology.logicalCpus);
  std::string text = "In short\n";
  text += wrapWords(
      "The Quorvantel Server counts physical packages: the processor chips, each in a "
      "socket of its own. qcpu reports " +
          std::to_string(packages) + " package" + plural(packages, "", "s") +
          " for this machine, so the server will count " + std::to_string(packages) + " CPU" +
          plural(packages, "", "s") + "." + hedge(m),
      "  ");
  text += "\n";
  if (m.comparison.machineKnown) {
    text += wholeInWords(m) + "\n";
  }
  if (m.method == DetectionMethod::ProcessorCount) {
    return text + wrapWords(std::string(kNoStructure) +
                                ". Its counts are the operating system's plain count of logical "
                                "processors (what the operating system runs programs on), " +
                                std::to_string(logical) + ", " + kEachItsOwn,
                            "  ");
  }
  std::string smt;
  switch (m.topology.configuration) {
    case SingleCoreSmtEnabled:
    case MultiCoreSmtEnabled:
      smt = " A core runs more than one logical processor: SMT is in use (\"SMT enabled\").";
      break;
    case SingleCoreSmtDisabled:
    case MultiCoreSmtDisabled:
      smt =
          " No core runs more than one logical processor, but the processor's CPUID counts "
          "say that it could (\"SMT disabled\").";
      break;
    default:
      smt =
          " The processor's CPUID counts say that a core runs one logical processor only "
          "(\"not SMT capable\").";
      break;
  }
  text += wrapWords(
      "A package holds cores, its processing units; each core runs one logical "
      "processor (what the operating system runs programs on), or two or more where "
      "simultaneous multi-threading (SMT) is in use. qcpu found " +
          std::to_string(logical) + " logical processor" + plural(logical, "", "s") + " in " +
          std::to_string(cores) + " core" + plural(cores, "", "s") + "." + smt,
      "  ");
  return text + "\n" + wrapWords(methodInWords(m), "  ");
}

// Each source of the whole machine and what it found, and where the sources disagree.
std::string sourcesInWords(const ReplayModel& m) {
  const MachineCount& whole = m.whole;
  std::string text = "The whole machine\n";
  text += wrapWords(
      "Beside what qcpu sees, the profile holds the whole machine, every logical processor, as " +
          std::string(whole.sources.size() == 1 ? "one source tells"
                                                : "each of its sources tells") +
          " it" + (whole.machine() == nullptr ? "; none could count it." : ":"),
      "  ");
  for (const SourceCount& source : whole.sources) {
    text += wrapWords(sourceName(source) + ": " + sourceText(source), "    ").replace(0, 4, "  - ");
  }
  for (const SourceDisagreement& d : whole.disagreements) {
    const auto nameOf = [&whole](MachineSource s) {
      const auto named =
          std::find_if(whole.sources.begin(), whole.sources.end(),
                       [s](const SourceCount& source) { return source.source == s; });
      return named != whole.sources.end() ? sourceName(*named) : std::string();
    };
    std::string words = "The sources disagree: " + nameOf(d.first) + " and " + nameOf(d.second);
    if (!d.fields.empty()) {
      words += " count different " + fieldList(d.fields);
    }
    if (d.placement) {
      words += std::string(d.fields.empty() ? "" : ", and") + " put processor " +
               std::to_string(d.cpu) + " in different cores or packages";
    }
    text += wrapWords(words + ". The first is the one used.", "  ");
  }
  return text;
}

}  // namespace

std::string sourceName(const SourceCount& source) {
  switch (source.source) {
    case MachineSource::ExtendedTable:
      return source.foldedMasks
                 ? "Windows' GetLogicalProcessorInformationEx, as a 32-bit program receives it"
                 : "Windows' GetLogicalProcessorInformationEx";
    case MachineSource::Sysfs:
      return "the Linux kernel's topology in sysfs";
    case MachineSource::TopologyLeaves:
      break;
  }
  const char* leaf = nullptr;
  switch (source.leaves) {
    case PlaceSource::Leaf1F:
      leaf = "leaf 0x1F";
      break;
    case PlaceSource::Leaf0B:
      leaf = "leaf 0xB";
      break;
    case PlaceSource::Leaf80000026:
      leaf = "leaf 0x80000026";
      break;
    case PlaceSource::Leaf8000001E:
      leaf = "leaf 0x8000001E";
      break;
    case PlaceSource::OlderFields:
    case PlaceSource::AmdOlderFields:
      leaf = "the older fields of leaf 1";
      break;
    case PlaceSource::None:
      break;
  }
  return std::string("the processors' own topology leaves (CPUID") + (leaf != nullptr ? ", " : "") +
         (leaf != nullptr ? leaf : "") + ")";
}

std::string sourceText(const SourceCount& s) {
  const std::string a = std::to_string(s.cpus[0]);
  const std::string b = std::to_string(s.cpus[1]);
  switch (s.fault) {
    case SourceFault::None:
      return totalsInWords(s.totals) + (s.totals.smt ? ", with SMT in use." : ", no SMT.") +
             (s.foldedMasks ? " Its masks are folded onto 32 bits, so which processor each bit "
                              "names, and so each processor's core and package, is unknown."
                            : "");
    case SourceFault::Absent:
      return "the function is not found (Windows XP or Vista): nothing to count.";
    case SourceFault::Failed:
      return "the call failed with error " + std::to_string(s.error) + ": nothing to count.";
    case SourceFault::Empty:
      return "it names no processor, no core or no package: nothing to count.";
    case SourceFault::InTwo:
      return "processor " + a +
             " lies in two core records or two package records: plainly "
             "wrong, so it is not counted.";
    case SourceFault::Unplaced:
      return "processor " + a +
             " lies in no core or no package record, or in no active group: "
             "plainly wrong, so it is not counted.";
    case SourceFault::CoreAcross:
      return "processors " + a + " and " + b +
             " of one core lie in two packages: plainly wrong, so it is not counted.";
    case SourceFault::SiblingsDisagree:
      return s.cpus[0] == s.cpus[1]
                 ? "processor " + a +
                       " is not among its own thread siblings: plainly wrong, so "
                       "it is not counted."
                 : "processors " + a + " and " + b +
                       " do not name the same thread siblings: plainly wrong, so it is not "
                       "counted.";
    case SourceFault::IdsDisagree:
      return "thread siblings " + a + " and " + b +
             " give different package, die or core numbers: plainly wrong, so it is not counted.";
    case SourceFault::NoPlace:
      return "processor " + a + "'s leaves do not say where it lies: not counted.";
    case SourceFault::LeavesDiffer:
      return "processors " + a + " and " + b +
             " describe themselves by different leaves or field widths: plainly wrong, so they "
             "are not counted.";
    case SourceFault::SameIdentifier:
      break;
  }
  return "processors " + a + " and " + b +
         " answer one identifier between them, as a recording that could not move onto each "
         "processor leaves: plainly wrong, so they are not counted.";
}

std::string reasonText(const ReplayModel& m, const Reason& r) {
  const Comparison& c = m.comparison;
  switch (r.key) {
    case ReasonKey::BeyondView: {
      std::string text =
          "Only the first 32 logical processors are seen: a processor mask has 32 bits, so "
          "qcpu, as the server does, counts " +
          counted(r.seen, "processor", "processors") + " and not the machine's other " +
          std::to_string(r.unseen);
      if (!r.restrictedKnown) {
        return text + ". Which packages those lie in cannot be told from this source.";
      }
      text += " (" + std::string(r.unseen == 1 ? "processor " : "processors ") +
              std::to_string(r.firstUnseen) +
              (r.unseen == 1 ? "" : " to " + std::to_string(r.lastUnseen)) +
              "). Counted over the processors seen, the machine has " +
              totalsInWords(r.restricted) + (r.restricted.smt ? ", with SMT in use" : "") + ".";
      if (!r.fields.empty()) {
        text += " That accounts for the difference in " + fieldList(r.fields) + ".";
      }
      if (r.packagesUnseen > 0) {
        text += " " + counted(r.packagesUnseen, "package", "packages") + " of the machine's " +
                std::to_string(c.machine.packages) + " " +
                plural(r.packagesUnseen, "holds", "hold") +
                " none of them: the server's count is too low by " +
                std::to_string(r.packagesUnseen) + ".";
      } else {
        text += " Every package holds some of them, so the licence count is right.";
      }
      return text;
    }
    case ReasonKey::ThreadsAsCores:
      if (r.hasCpus && m.method == DetectionMethod::ApicIdentifiers &&
          r.fields != std::vector<MachineField>{MachineField::Smt}) {
        return "The method reads SMT threads as cores on this processor: " + processorPair(r) +
               " are two threads of one core in the machine, but their APIC identifiers give "
               "two cores, since the processor's counts of cores and of logical processors per "
               "package make a threads-per-core quotient of " +
               std::to_string(r.quotient) +
               ". The core count is too high and SMT is not seen; the packages are not changed.";
      }
      return std::string("The machine has SMT") +
             (r.hasCpus ? " (" + processorPair(r) + " are two threads of one core)" : "") +
             ", but the report says \"not SMT capable\": the processor's own count of cores "
             "per package counts its threads" +
             (r.vendor == "AuthenticAMD" ? " (as on AMD since Zen)" : "") +
             ", so qcpu reads one thread a core. Only the SMT words are wrong; the packages are "
             "not changed.";
    case ReasonKey::CoresAsThreads:
      return "The method reads cores as SMT threads of one core: " + processorPair(r) +
             " lie in two cores of the machine, but their APIC identifiers give one core, since "
             "the processor's counts make a threads-per-core quotient of " +
             std::to_string(r.quotient) +
             ", wider than its threads. The core count is too low, and \"SMT enabled\" is "
             "wrong where the machine has none.";
    case ReasonKey::PackageSplit:
      return "Gaps in the identifiers make one package look like two: " + processorPair(r) +
             " lie in one package of the machine, but their APIC identifiers fall in two "
             "package fields. The server's count is too high.";
    case ReasonKey::PackagesJoined:
      return processorPair(r).replace(0, 1, "P") +
             " lie in two packages of the machine, but their APIC identifiers fall in one "
             "package field. The server's count is too low.";
    case ReasonKey::UnknownVendor:
      return "The processor's vendor, \"" + r.vendor +
             "\", is neither Intel nor AMD, whose counts the probes know: qcpu takes one core "
             "per package for it, which is what misreads the cores above.";
    case ReasonKey::EachAPackage:
      return std::string(
                 "The processor reads as one from before multi-core and SMT (its CPUID "
                 "signature), so each processor is taken as a package of one core") +
             (r.hasCpus ? ": " + processorPair(r) + " lie in one package of the machine" : "") +
             ". The server's count is too high.";
    case ReasonKey::LastResort:
      return "No method found how the processors are built, so the operating system's count of "
             "processors, " +
             std::to_string(r.processorCount) +
             ", is taken for the logical processors, the cores and the packages alike.";
    case ReasonKey::TableDiffers:
      break;
  }
  return "The system's 32-bit relationship table groups " + processorPair(r) +
         " otherwise than its whole view of the same processors does: the system contradicts "
         "itself (an emulation such as Wine can). The report follows the 32-bit table.";
}

std::string reasonInBrief(const Reason& r) {
  switch (r.key) {
    case ReasonKey::BeyondView:
      return "only " + std::to_string(r.seen) + " of " + std::to_string(r.seen + r.unseen) +
             " logical processors seen (32-bit masks)";
    case ReasonKey::ThreadsAsCores:
      return r.fields == std::vector<MachineField>{MachineField::Smt}
                 ? "SMT not seen: the count of cores counts threads"
                 : "SMT threads read as cores";
    case ReasonKey::CoresAsThreads:
      return "cores read as SMT threads";
    case ReasonKey::PackageSplit:
      return "gaps in the APIC identifiers split a package in two";
    case ReasonKey::PackagesJoined:
      return "two packages read as one";
    case ReasonKey::UnknownVendor:
      return "vendor \"" + r.vendor + "\" unknown: one core a package taken";
    case ReasonKey::EachAPackage:
      return "an old processor: each processor taken as a package";
    case ReasonKey::LastResort:
      return "no structure found: the processor count taken for every count";
    case ReasonKey::TableDiffers:
      break;
  }
  return "the 32-bit table groups the processors otherwise than the whole view";
}

std::string differencesInBrief(const Comparison& c) {
  static const char* const kNames[] = {"logical processors", "cores", "packages", "SMT"};
  const auto value = [](MachineField field, uint32_t n) {
    return field == MachineField::Smt ? std::string(n != 0 ? "on" : "off") : std::to_string(n);
  };
  std::string text;
  for (size_t i = 0; i < c.differences.size(); ++i) {
    const Difference& d = c.differences[i];
    text += (i == 0                          ? ""
             : i + 1 == c.differences.size() ? " and "
                                             : ", ") +
            std::string(kNames[static_cast<int>(d.field)]) + " " + value(d.field, d.report) +
            " (machine " + value(d.field, d.machine) + ")";
  }
  return text;
}

std::string reasonsInBrief(const Comparison& c) {
  std::string text;
  for (const Reason& reason : c.reasons) {
    text += (text.empty() ? "" : "; ") + reasonInBrief(reason);
  }
  if (!c.unexplained.empty()) {
    text += (text.empty() ? "" : "; ") + std::string("no reason found for the ") +
            fieldList(c.unexplained);
  }
  return text;
}

std::string noteText(const ReplayModel& m, const NoteFound& found) {
  const bool apic = m.method == DetectionMethod::ApicIdentifiers;
  const ProbesFound& p = m.probesUsed();
  std::string text;
  switch (found.note) {
    case Note::BeyondMaskLastResort:
      text = "This machine has " + std::to_string(m.processors) +
             " logical processors, more than the 32 that a processor mask names: the counts of "
             "the last resort are the operating system's plain count, not processors that qcpu "
             "has seen.";
      break;
    case Note::BeyondMask:
      text = "This machine has " + std::to_string(m.processors) +
             " logical processors. A processor mask has 32 bits, so qcpu sees only the first 32 "
             "of them and counts only those: packages that hold none of the first 32 are not in "
             "the count.";
      break;
    case Note::Hypervisor: {
      text =
          "The processor says that it runs under a hypervisor: this is a virtual machine. A "
          "virtual machine's CPUID may describe the host's processor rather than the virtual "
          "processors, so the SMT words in the report may not be this machine's: ";
      switch (m.topology.configuration) {
        case SingleCoreSmtEnabled:
        case MultiCoreSmtEnabled:
          text += "\"SMT enabled\" says only that qcpu found virtual processors sharing a core.";
          break;
        case SingleCoreSmtDisabled:
        case MultiCoreSmtDisabled:
          text += "\"SMT disabled\" can mean only that its virtual processors do not share cores.";
          break;
        default:
          text += "\"not SMT capable\" may describe the host's processor.";
          break;
      }
      if (apic) {
        text +=
            " The APIC identifiers are handed out by the hypervisor, and some hypervisors "
            "give identifiers that do not say how the virtual processors are grouped.";
      }
      break;
    }
    case Note::ThreadsAsCores:
      text = std::string(
                 "On AMD processors since Zen, the processor's own count of cores per package "
                 "counts its threads, so qcpu reads one thread a core and the report says \"not "
                 "SMT capable\" even where the processor has SMT.") +
             (apic ? " The APIC identifiers then read each thread as a core of its own: the "
                     "core count may be twice the real one."
                   : " The cores and packages come from the table and are not changed.");
      break;
    case Note::UnknownVendor:
      text = "The processor's vendor, \"" + vendorString(p.leaf0) +
             "\", is neither Intel nor AMD, whose CPUID counts qcpu reads: it takes one core per "
             "package for it." +
             (apic ? " The APIC identifiers then read every logical processor of a package as a "
                     "thread of a single core: the report's " +
                         counted(unsignedCount(m.topology.cores), "core is", "cores are") +
                         " not to be trusted, nor is \"SMT enabled\"."
                   : " Here that only decides whether SMT is possible: the " +
                         counted(unsignedCount(m.topology.cores), "core", "cores") +
                         " come from the table.");
      break;
  }
  switch (found.effect) {
    case CountEffect::Unchanged:
      return text + " It does not change the licence count.";
    case CountEffect::MayBeLow:
      return text + " The licence count may be too low.";
    case CountEffect::MayBeHigh:
      return text + " The licence count is likely too high.";
    case CountEffect::Uncertain:
      break;
  }
  return text +
         " The licence count rests on them: check it against the virtual machine's "
         "settings.";
}

const char kLogNotFollowed[] = "The log of calls does not follow";
const char kUnchecked[] =
    "This profile has no end statement: it was written by an older qcpu-record or by hand, so a "
    "cut in it cannot be found.";

std::string methodInWords(const ReplayModel& m) {
  switch (m.method) {
    case DetectionMethod::RelationshipTable:
      return std::string(
                 "qcpu counted them in the operating system's table of which logical processors "
                 "share a core and a package (") +
             tableSource(m.recordedOn) + ").";
    case DetectionMethod::ApicIdentifiers:
      if (m.apic.legacy) {
        return "The processor is of a generation from before multi-core and SMT (leaf 1 of "
               "CPUID, the instruction by which a processor describes itself), so qcpu counted "
               "each processor that the operating system names as a package of one core.";
      }
      return std::string(whyNotTableText(m.whyNotTable)) +
             "qcpu counted them from the APIC identifiers: it ran on each logical processor in "
             "turn and read its initial APIC identifier, a number that each processor gives for "
             "itself through the CPUID instruction, whose bits say which package, core and "
             "thread it is.";
    case DetectionMethod::ProcessorCount:
      break;
  }
  return std::string(kNoStructure) +
         ", so it reported the operating system's plain count of logical processors, " +
         kEachItsOwn;
}

std::string explanationText(const ReplayModel& model) {
  // First, since everything below rests on a profile that may have been cut.
  std::string text = model.checked ? "" : wrapWords(kUnchecked, "") + "\n";
  Steps steps(model);
  steps.tell();
  if (!model.complete) {
    // Not this run's log: nothing is said in its summary, and the steps stop where the reading
    // went out of step.
    return text + steps.text() + kLogNotFollowed +
           " these steps from here on; the report below is the program's own.\n";
  }
  text += inShortText(model);
  if (!model.notes.empty()) {
    text += "\nNotes\n";
    for (const NoteFound& note : model.notes) {
      text += wrapWords(noteText(model, note), "    ").replace(0, 4, "  - ");
    }
  }
  if (!model.whole.sources.empty()) {
    text += "\n" + sourcesInWords(model);
  }
  return text + "\n" + steps.text();
}

}  // namespace qcpu
