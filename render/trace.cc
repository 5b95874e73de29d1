/*
 * Turns the model of a replayed log into numbered lines of plain text. traceText makes one Steps,
 * whose tell function walks the path the program took: the version gate, the relationship table if
 * it was tried, the APIC identifiers if the table gave no result, the processor count if neither
 * did, then the result. Each part appends to the same text, so the order of the calls is the order
 * of the words. A part's return value says whether the telling may go on, and its found flag says
 * whether its method gave the result. The counts and the classification are read from the model,
 * not worked out again here.
 */
#include "render/trace.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "cpuid/bits.h"
#include "cpuid/vendor.h"
#include "output/text.h"
#include "platform/platform.h"
#include "render/names.h"
#include "topology/classification.h"

namespace qcpu {
namespace {

// Null for a relationship without a name here; tellTable then prints its number instead.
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
  // With value 0x05 and mask 0x0E the text is "....010.": bits 3 to 1 are inside the mask and read
  // 0, 1, 0, while bit 0 is set but outside it and so a dot. The text is 8 characters whatever the
  // mask, which keeps the visit table's columns aligned.
  std::string text;
  // The test comes before the decrement, so the body sees 7 down to 0 and the unsigned counter is
  // not used after it wraps.
  for (uint32_t bit = 8; bit-- > 0;) {
    text += !isBitSet(mask, bit) ? '.' : isBitSet(value, bit) ? '1' : '0';
  }
  return text;
}

// The steps, told line by line. Each tell function returns false where the reading of a log
// that is not this run's went out of step: the words stop there.
class Steps {
 public:
  explicit Steps(const ReplayModel& model)
      : m_(model), linux_(model.recordedOn == RecordedOn::Linux) {}

  bool tell();
  const std::string& text() const { return text_; }

 private:
  // Appends the text as it is, so a percent sign in it is literal. Overload resolution prefers
  // this one to the template when there are no further arguments.
  void say(const char* text) {
    text_ += text;
    text_ += '\n';
  }
  template <typename... Arguments>
  void say(const char* format, Arguments... arguments) {
    // snprintf ends the text within these 512 bytes, so a longer line is cut rather than overrun.
    char line[512];
    std::snprintf(line, sizeof line, format, arguments...);
    // Picks the plain overload above, not this template again, so the formatted line is not read
    // as a format a second time.
    say(line);
  }
  // Starts the next numbered step, after an empty line.
  void heading(const char* title) {
    // Numbers are given as headings are reached: a step that is skipped leaves no gap, and the
    // same heading may have another number for another log.
    say("");
    say("%d. %s", ++step_, title);
  }
  // Asked just before the words that need a part of the log, so that nothing is told from a part
  // the reading did not get through.
  bool stopsAt(ReadingStop part) const { return m_.stop == part; }

  bool tellVersionGate();
  // Sets found only when the table gave the counts. A true return with found still false means
  // that the table was of no use and the next method is to be told.
  bool tellTable(bool& found);
  void tellTableCall(int round, const TableCall& call);
  bool tellApicIdentifiers(bool& found);
  bool tellLastResort();
  void tellProbes(const ProbesFound& probes);
  void tellRow(const std::string values[3]);

  // Held by reference: the model must outlive this object.
  const ReplayModel& m_;
  // Chooses the wording: what is a Windows call in one log is an answer built from sysfs in the
  // other.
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
  // Where the table was not tried, found stays false and the APIC identifiers are told next.
  if (m_.tableTried && !tellTable(found)) {
    return false;
  }
  if (!found && !tellApicIdentifiers(found)) {
    return false;
  }
  if (!found && !tellLastResort()) {
    return false;
  }
  // Reached only when no part went out of step, so a log that stopped early ends without a result
  // or a method.
  const CpuTopology& s = m_.topology;
  say("");
  say("Result: %u logical %s, %u %s, %u physical %s, %s.", unsignedCount(s.logicalCpus),
      plural(unsignedCount(s.logicalCpus), "CPU", "CPUs"), unsignedCount(s.cores),
      plural(unsignedCount(s.cores), "core", "cores"), unsignedCount(s.physicalPackages),
      plural(unsignedCount(s.physicalPackages), "package", "packages"),
      configurationName(s.configuration));
  say("Method: %s.", namesOf(m_.method).words);
  return true;
}

// Returns true also where the table is not asked for or not to be had: that is an ordinary course
// of the program, and tell goes on to the next method. Only a reading out of step gives false.
bool Steps::tellVersionGate() {
  const VersionFound& v = m_.version;
  heading(linux_ ? "The version query" : "Windows version");
  if (stopsAt(ReadingStop::VersionQuery)) {
    return false;
  }
  // Tested first, because on Linux the version number is qcpu's own answer and must not be told as
  // that of a Windows system.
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
  // Without a request for the table there was no lookup of its service, so the words about it
  // would have nothing behind them.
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

// The order of the cases matters. Success with a buffer is taken first, so a later success is one
// without a buffer; both kinds of failure on Linux are taken next, so the last two cases, which
// quote the Windows error, are left to Windows logs.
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

// Goes through the calls that fetch the table, then its contents, then the probes and the
// classification. It returns true with found unset where no table could be had or the table is
// unusable.
bool Steps::tellTable(bool& found) {
  const TableFound& t = m_.table;
  heading(linux_ ? "The relationship table (from sysfs)"
                 : "The relationship table (GetLogicalProcessorInformation)");
  int round = 0;
  for (const TableCall& call : t.calls) {
    tellTableCall(++round, call);
    // What followed the call decides: Table and Grown go on with the loop, Ended and NotGrown
    // finish this method without a result, and Unknown stops the whole telling.
    switch (call.then) {
      case TableCall::Then::Unknown:
        return false;
      case TableCall::Then::Table:
        break;
      case TableCall::Then::Ended:
        // An error of insufficient buffer that still ended the calls is told as a required length
        // of 0, on either system; other errors get words of their own for each system.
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
  // The calls may also run out with no table read; there are then no records to describe.
  if (stopsAt(ReadingStop::TableCalls) || !t.read) {
    return false;
  }

  // Builds a list such as "4 core records, 1 package record"; a kind without a name reads "2
  // records of relationship 9".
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
  // For example, 100 bytes hold 4 records of 24 bytes and leave 4 over.
  if (t.trailingBytes != 0) {
    say("  The last %u bytes make no whole record and are not read.", t.trailingBytes);
  }
  // Kept in 64 bits, since the counts may be too large for the summary's fields, which is one of
  // the reasons for refusing the table below. The casts make them match %llu where uint64_t is
  // another type.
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
  // Comes before the probes: an unusable table is not classified, and with found unset the APIC
  // identifiers are told next.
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
  // One value for each column of the rule, in the order of its labels. The empty one makes tellRow
  // print that column without brackets.
  const std::string values[3] = {
      counted(cores, "core", "cores") + ", " + counted(packages, "package", "packages"), "",
      std::to_string(m_.tableProbes.quotient)};
  tellRow(values);
  found = true;
  return true;
}

// Shared by both methods. Prints nothing where the probes were out of step.
void Steps::tellProbes(const ProbesFound& p) {
  if (!p.inStep) {
    return;
  }
  say("  Asked on processor %u. Vendor \"%s\" (leaf 0 EBX, EDX, ECX): %s.", p.processor,
      vendorString(p.leaf0).c_str(),
      p.intel ? "Intel"
      : p.amd ? "AMD"
              : "neither Intel nor AMD");
  // coresRegister holds a different register for each source: ECX of leaf 0x80000008, EAX of leaf
  // 0x80000000, EAX of leaf 4 or EDX of leaf 1. It may be printed only under the case it belongs
  // to.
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
    // For example, EAX = 0x0C000000 has 3 in bits 31 to 26, which gives 4 cores.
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
    // For example, EBX = 0x00100800 has 0x10 in bits 23 to 16, which gives 16.
    say("  maxLogicalPerPackage = %u: leaf 1 EBX[23:16] (EBX = 0x%08X).", p.logicalPerPackage,
        p.logicalEbx);
  }
  // 16 / 8 = 2 is told as SMT capable and 8 / 8 = 1 as not. The test is for exactly 1, so a
  // quotient of 0 gets the same words as 2.
  say("  Threads-per-core quotient: %u / %u = %u, %s.", p.logicalPerPackage, cores, p.quotient,
      p.quotient == 1 ? "exactly 1: not SMT capable" : "other than 1: SMT capable");
}

// The array runs parallel to the rule's labels and the row's columns, so all three must keep one
// order. With no rule or no row in the model, nothing is printed.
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
  // The configuration is the row's outcome, not one of its three columns, and is taken from the
  // model's topology.
  say("    %-28s %s (%d)", "configuration", configurationName(m_.topology.configuration),
      static_cast<int>(m_.topology.configuration));
}

// Several endings return true with found unset: a failed affinity query, an empty system mask on
// an old processor, a refused widening, and a visit that reached nobody. Each leads tell to the
// last resort.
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
  // An old processor is counted from the mask alone, so this branch finishes the method without
  // probes, visits or a classification row.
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
  // Widening is needed only where the masks differ; needed but not done means it was refused.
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
  // The headings are spaced by hand to the widths in the row format below; change the two
  // together.
  say("    bit  identifier     logical/cores  c  p  package field    core field       SMT field "
      " key");
  // With masks 0xF0, 0x0E and 0x01, identifier 0x1B prints a package field "0001....", a core
  // field "....101." and an SMT field ".......1". The fields are 0x10 and 0x0A, so the key is
  // 0x1A. The SMT bits stay out of the key, which is how two threads of one core come to share it.
  for (const ApicVisit& visit : a.visits) {
    if (!visit.reached) {
      say("    %3u  %s", visit.bit,
          !visit.inSystemMask ? "not in the system mask: the pin is refused"
                              : "the pin is refused: no processor visited");
      continue;
    }
    const uint8_t id = visit.sample.apicId;
    const ApicIdFields& f = visit.fields;
    // Room for two 10-digit numbers, the slash and the terminator. The pair is joined first so
    // that it can be padded as one column.
    char probes[24];
    std::snprintf(probes, sizeof probes, "%u/%u", visit.sample.logicalPerPackage,
                  visit.sample.coresPerPackage);
    say("    %3u  0x%02X %s  %-13s %2u %2u  %s = 0x%02X  %s = 0x%02X  %s   0x%02X", visit.bit, id,
        bitsIn(id, 0xFF).c_str(), probes, f.coreWidth, f.packageShift,
        bitsIn(id, f.packageMask).c_str(), f.packageField, bitsIn(id, f.coreMask).c_str(),
        f.coreField, bitsIn(id, f.smtMask).c_str(), f.coreKey);
  }
  // Asked after the rows, so the visits made before the reading went out of step are still shown.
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
  // Told after the masks, since they are left or set back whether or not a processor was reached.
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

// Has no found flag: nothing follows this method, so its answer stands.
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

}  // namespace

// The return value of tell is not needed: where the telling stopped early, the text so far is the
// answer.
std::string traceText(const ReplayModel& model) {
  Steps steps(model);
  steps.tell();
  return steps.text();
}

}  // namespace qcpu
