/*
 * Retells a detection run in prose by walking its log of calls through the same steps, one
 * expected call at a time. LogReader hands out the calls and also poses as the CPUID source, so
 * the probe functions run over logged answers; Narrator takes the calls, adds numbered lines to
 * its text and collects summary, method and findings. The relationship table is tried first, then
 * the APIC identifiers, then the processor count. Takes must follow the log's order exactly: the
 * first mismatch puts the reader out of step for good, and the text is cut there. The plain
 * summary and notes are composed last, though they are printed first.
 */
#include "tools/explain.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cpuid/bits.h"
#include "cpuid/probes.h"
#include "platform/relationship_record.h"
#include "topology/classification.h"

namespace qcpu {
namespace {

// The four answers of a logged CPUID call stand in the order EAX, EBX, ECX, EDX; the indexes used
// further down, such as answered[2] for ECX and answered[3] for EDX, rest on that order.
CpuidRegs registersOf(const LoggedCall& call) {
  return CpuidRegs{call.answered[0], call.answered[1], call.answered[2], call.answered[3]};
}

// Reads the log in order, one expected call at a time. As a CPUID source it answers each query
// with the next logged CPUID call, so that a probe run over it takes exactly the calls that the
// probe took during the detection, and gets the answers that the processor gave then.
class LogReader final : public CpuidSource {
 public:
  // Only a reference to the log is kept, and pointers into it are handed out, so the log must
  // outlive the reader and stay unchanged meanwhile.
  explicit LogReader(const std::vector<LoggedCall>& log) : log_(log) {}

  bool inStep() const { return inStep_; }
  bool atEnd() const { return next_ == log_.size(); }
  // Peeks without consuming. The narration picks many of its branches by what the log holds next,
  // and since the answer is false once out of step, loops that wait on it come to an end.
  bool nextIs(Operation operation) const {
    return inStep_ && next_ < log_.size() && log_[next_].operation == operation;
  }

  // The next call, which must be of this operation; once out of step, a blank call.
  const LoggedCall& take(Operation operation) {
    // Running past the end of the log counts as a mismatch too. Nothing sets inStep_ back to true,
    // so one mismatch makes every later take return the blank call, and next_ stays where it was.
    if (!nextIs(operation)) {
      inStep_ = false;
      return blank_;
    }
    return log_[next_++];
  }

  CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override {
    const LoggedCall& call = take(Operation::Cpuid);
    // The call has been consumed by now, so a wrong leaf or subleaf cannot be retried: the reader
    // is out of step from here. After a failed take this compares against the blank call, which
    // changes nothing, as inStep_ is already false.
    if (call.given[0] != leaf || call.given[1] != subleaf) {
      inStep_ = false;
    }
    if (!inStep_) {
      return CpuidRegs{0, 0, 0, 0};
    }
    // Only calls that matched the query are remembered, as pointers into the log, so that the
    // narrator can later quote the raw registers behind a probe's result.
    asked_.push_back(&call);
    return registersOf(call);
  }

  // Marks the log as not following the steps, for a log that cannot be this run's.
  void markLost() { inStep_ = false; }

  // The CPUID calls answered since the last time this was asked, in order.
  std::vector<const LoggedCall*> takeAsked() {
    std::vector<const LoggedCall*> asked;
    // The swap leaves asked_ empty, so the next batch holds only what is asked from now on.
    // Callers also use this just to throw away an earlier batch.
    asked.swap(asked_);
    return asked;
  }

 private:
  const std::vector<LoggedCall>& log_;
  size_t next_ = 0;
  bool inStep_ = true;
  LoggedCall blank_;
  std::vector<const LoggedCall*> asked_;
};

// The row of the rule that yields the configuration.
const ClassificationRow* rowOf(const ClassificationRule& rule,
                               TopologyConfiguration configuration) {
  // The first matching row wins. Null means that no row yields the configuration, and tellRow then
  // says nothing.
  for (size_t i = 0; i < rule.rowCount; ++i) {
    if (rule.rows[i].configuration == configuration) {
      return &rule.rows[i];
    }
  }
  return nullptr;
}

// Null for a relationship without a name here; tellTable then prints its number instead.
const char* relationshipName(uint32_t relationship) {
  switch (relationship) {
    case kRelationProcessorCore:
      return "core";
    case 1:
      return "NUMA node";
    case 2:
      return "cache";
    case kRelationProcessorPackage:
      return "package";
    case 4:
      return "group";
    default:
      return nullptr;
  }
}

// The twelve characters of leaf 0's vendor string, EBX, EDX, ECX, lowest byte first.
std::string vendorString(const CpuidRegs& leaf0) {
  // For the vendor "GenuineIntel", EBX is 0x756E6547: its lowest byte 0x47 gives 'G', then 0x65
  // 'e', 0x6E 'n' and 0x75 'u'. EDX goes before ECX because the vendor string is laid out that
  // way.
  std::string text;
  for (const uint32_t word : {leaf0.ebx, leaf0.edx, leaf0.ecx}) {
    for (uint32_t byte = 0; byte < 4; ++byte) {
      const auto c = static_cast<char>((word >> (8 * byte)) & 0xFF);
      // A byte outside printable ASCII becomes '?', so the text keeps its twelve characters and
      // cannot disturb the line it is printed in. Bytes from 0x80 fail one of the two comparisons
      // whether char is signed or not.
      text += c >= ' ' && c <= '~' ? c : '?';
    }
  }
  return text;
}

// An identifier's bits 7 to 0, with the bits outside `mask` shown as dots.
std::string bitsIn(uint8_t value, uint8_t mask) {
  // For example, value 0x05 with mask 0x06 gives ".....10.": only bits 2 and 1 lie in the field,
  // and they are 1 and 0.
  std::string text;
  for (int bit = 7; bit >= 0; --bit) {
    const bool inField = ((mask >> bit) & 1) != 0;
    text += !inField ? '.' : ((value >> bit) & 1) != 0 ? '1' : '0';
  }
  return text;
}

// Finds the first call to the leaf, whatever its subleaf, or null. Whether a leaf was asked at all
// shows which way a probe went, which is how tellProbes explains it.
const LoggedCall* findLeaf(const std::vector<const LoggedCall*>& asked, uint32_t leaf) {
  const auto found = std::find_if(asked.begin(), asked.end(), [leaf](const LoggedCall* call) {
    return call->given[0] == leaf;
  });
  return found == asked.end() ? nullptr : *found;
}

// The system whose answers a profile holds, as the explanation names what was read.
struct Source {
  RecordedOn system;
  // False for an unknown system as well, so such a profile is told in the Windows wording; only
  // table() names both systems for it.
  bool linux() const { return system == RecordedOn::Linux; }
  // What the relationship table is, in a few words.
  const char* table() const {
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
};

// Serves for one telling: tell() uses up the reader and appends to text_, so a second call would
// start at the log's end. It holds references to the log and the machine, which must outlive it.
class Narrator {
 public:
  Narrator(const std::vector<LoggedCall>& log, const MachineConfig& machine)
      : reader_(log), machine_(machine), source_{machine.recordedOn} {
    // The whole log is scanned ahead of the telling and without touching the reader, so the steps
    // still find each call in its place. One processor with the bit set is enough.
    for (const LoggedCall& call : log) {
      // Leaf 1 ECX bit 31: the processor runs under a hypervisor.
      hypervisor_ = hypervisor_ || (call.operation == Operation::Cpuid && call.given[0] == 1 &&
                                    isBitSet(call.answered[2], 31));
    }
  }

  Explanation tell();

 private:
  // Starts the next numbered step, after an empty line.
  void heading(const char* title);
  // Appends one line; lines said after the log went out of step are dropped.
  void say(const char* text);
  // Appends one line formatted as by printf, from numbers and C strings.
  template <typename... Arguments>
  void say(const char* format, Arguments... arguments) {
    // A line longer than 511 characters is cut, not overrun. The finished line goes to the plain
    // overload, which copies it as it is, so a percent sign inside an argument is not read as a
    // format again.
    char line[512];
    std::snprintf(line, sizeof line, format, arguments...);
    say(line);
  }

  void tellVersionGate();
  // True means that the method gave a result, with summary_, method_ and found_.methodInWords all
  // set; false sends tell() on to the next method.
  bool tellTable();
  bool tellApicIdentifiers();
  void tellLastResort();
  // The two per-package counts asked for the quotient; returns the quotient.
  uint32_t tellProbes();
  void tellRow(const ClassificationRule& rule, const std::string values[3]);
  // The summary in plain words, and the notes that apply, before the steps.
  std::string summaryInWords() const;
  std::vector<std::string> notes() const;

  LogReader reader_;
  const MachineConfig& machine_;
  const Source source_;
  std::string text_;
  // Where in text_ the first line said after the loss begins; npos as long as no such line was
  // said.
  size_t lostAt_ = std::string::npos;
  int step_ = 0;
  CpuTopology summary_{0, 0, 0, Undetermined};
  DetectionMethod method_ = DetectionMethod::ProcessorCount;
  Explanation found_{};  // what the steps read, beside the words
  // What the probes answered, for the notes: the vendor, the family, the quotient.
  bool probed_ = false;
  bool intel_ = false;
  bool amd_ = false;
  std::string vendor_;
  uint32_t family_ = 0;
  bool hypervisor_ = false;  // some processor's leaf 1 ECX bit 31
  // Why the relationship table gave no result, as the start of a sentence; empty when it
  // was not asked for a reason of its own.
  std::string whyNotTable_;
};

void Narrator::say(const char* text) {
  // Later lines are still appended here; it is tell() that cuts them off at lostAt_. Only the
  // first line after the loss may set the mark, or the cut would come too late.
  if (!reader_.inStep() && lostAt_ == std::string::npos) {
    lostAt_ = text_.size();
  }
  text_ += text;
  text_ += '\n';
}

void Narrator::heading(const char* title) {
  say("");
  say("%d. %s", ++step_, title);
}

// Runs the methods in their order of preference and then puts the explanation together. An
// out-of-step log still goes through the remaining calls, which is harmless: takes give blank
// calls and the text is cut at the end.
Explanation Narrator::tell() {
  say("How the report was reached, step by step, from the answers the machine gave.");
  tellVersionGate();
  bool found = false;
  // The log decides whether the table was asked for, not a second check of the version. A table
  // that gave no result falls through to the APIC identifiers.
  if (reader_.nextIs(Operation::Table)) {
    found = tellTable();
  }
  if (!found) {
    found = tellApicIdentifiers();
  }
  if (!found) {
    tellLastResort();
  }
  // Indexed by the value of method_, so the order here must follow that of DetectionMethod's
  // enumerators.
  const char* methods[] = {"the relationship table", "the APIC identifiers",
                           "the operating system's processor count"};
  say("");
  say("Result: %u logical %s, %u %s, %u physical %s, %s.", unsignedCount(summary_.logicalCpus),
      plural(unsignedCount(summary_.logicalCpus), "CPU", "CPUs"), unsignedCount(summary_.cores),
      plural(unsignedCount(summary_.cores), "core", "cores"),
      unsignedCount(summary_.physicalPackages),
      plural(unsignedCount(summary_.physicalPackages), "package", "packages"),
      configurationName(summary_.configuration));
  say("Method: %s.", methods[static_cast<int>(method_)]);

  Explanation explanation = found_;
  explanation.method = method_;
  explanation.summary = summary_;
  // Both conditions are needed: a log can match every step and still hold calls left over, and
  // that is not this run's log either.
  explanation.complete = reader_.inStep() && reader_.atEnd();
  // With calls left over but no mismatch, lostAt_ is still npos and the whole text is kept, its
  // result lines included. After a mismatch the result lines said above guarantee that lostAt_ is
  // set, so they are cut off.
  if (!explanation.complete) {
    // The log is not this run's: nothing is said in its summary, and the steps stop where the
    // log went out of step.
    explanation.text = text_.substr(0, lostAt_ == std::string::npos ? text_.size() : lostAt_);
    explanation.text +=
        "The log of calls does not follow these steps from here on; the report below is the "
        "program's own.\n";
    return explanation;
  }
  // The words can only be written now, since they depend on the summary, the method and the probe
  // findings that the steps have just filled in.
  explanation.text = summaryInWords();
  const std::vector<std::string> said = notes();
  if (!said.empty()) {
    explanation.text += "\nNotes\n";
    for (const std::string& note : said) {
      // The note is wrapped with a four-space indent, and the first four characters then become
      // the bullet, so that the following lines align under the note's text.
      explanation.text += wrapWords(note, "    ").replace(0, 4, "  - ");
    }
  }
  explanation.text += "\n" + text_;
  return explanation;
}

// Needs summary_, method_ and found_.methodInWords as the steps leave them, so it may run only
// after a complete telling.
std::string Narrator::summaryInWords() const {
  const uint32_t packages = unsignedCount(summary_.physicalPackages);
  const uint32_t cores = unsignedCount(summary_.cores);
  const uint32_t logical = unsignedCount(summary_.logicalCpus);
  std::string text = "In short\n";
  text += wrapWords(
      "The Quorvantel Server counts physical packages: the processor chips, each in a "
      "socket of its own. qcpu reports " +
          std::to_string(packages) + " package" + plural(packages, "", "s") +
          " for this machine, so the server will count " + std::to_string(packages) + " CPU" +
          plural(packages, "", "s") + ".",
      "  ");
  text += "\n";
  // Returns early because the last resort learns nothing about cores or SMT: its configuration is
  // Undetermined and it leaves methodInWords empty, so the paragraphs below would have nothing
  // true to say.
  if (method_ == DetectionMethod::ProcessorCount) {
    return text + wrapWords(
                      "qcpu could not find out how the processors are built. Its counts are "
                      "the operating system's plain count of logical processors (what the "
                      "operating system runs programs on), " +
                          std::to_string(logical) +
                          ", each taken as a core and a package of its own: the server's "
                          "count is then likely too high.",
                      "  ");
  }
  std::string smt;
  // Single-core and multi-core cases share their wording, as only the SMT part of the
  // configuration matters here. The default takes the configurations that are not SMT capable; the
  // last resort's Undetermined has returned above.
  switch (summary_.configuration) {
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
  return text + "\n" + wrapWords(found_.methodInWords, "  ");
}

std::vector<std::string> Narrator::notes() const {
  std::vector<std::string> said;
  const uint32_t processors = machine_.processorCount;
  // The narrower test must come first, or the last resort would get the other note. With 40
  // processors, the last resort counts all 40 but has seen none of them, while the other two
  // methods work on at most the 32 that a mask can name. The texts spell out 32, so they must
  // change together with kMaxProcessors.
  if (processors > kMaxProcessors && method_ == DetectionMethod::ProcessorCount) {
    said.push_back("This machine has " + std::to_string(processors) +
                   " logical processors, more than the 32 that a processor mask names: the "
                   "counts of the last resort are the operating system's plain count, not "
                   "processors that qcpu has seen.");
  } else if (processors > kMaxProcessors) {
    said.push_back("This machine has " + std::to_string(processors) +
                   " logical processors. A processor mask has 32 bits, so qcpu sees only the "
                   "first 32 of them and counts only those: packages that hold none of the "
                   "first 32 are not in the count.");
  }
  if (hypervisor_) {
    said.emplace_back(
        "The processor says that it runs under a hypervisor (CPUID leaf 1 ECX bit 31): this "
        "is a virtual machine. A virtual machine's CPUID may describe the host's processor "
        "rather than the virtual processors, so the SMT capability in the report may not be "
        "this machine's: \"SMT disabled\" can mean only that its virtual processors do not "
        "share cores.");
  }
  // A quotient of 1 is the visible sign of leaf 0x80000008 having counted threads: 16 logical over
  // 16 counted gives 1, even where two threads share each core.
  if (probed_ && amd_ && family_ >= 0x17 && found_.quotient == 1) {
    std::string note =
        "On AMD processors since family 0x17 (Zen), leaf 0x80000008 counts the package's "
        "threads, not its cores, so the threads-per-core quotient is 1 and the processor reads "
        "as not SMT capable even where it has SMT.";
    if (method_ == DetectionMethod::ApicIdentifiers) {
      note += " The APIC identifiers then read each thread as a core of its own.";
    }
    said.push_back(note);
  }
  // Without the probed_ test this note would also appear for runs that made no probes, such as a
  // legacy processor's, because intel_ and amd_ start out false and vendor_ empty.
  if (probed_ && !intel_ && !amd_) {
    std::string note = "The processor's vendor, \"" + vendor_ +
                       "\", is neither Intel nor AMD, whose CPUID counts qcpu reads: it takes "
                       "one core per package for it.";
    if (method_ == DetectionMethod::ApicIdentifiers) {
      note +=
          " The APIC identifiers then read every logical processor of a package as a "
          "thread of a single core.";
    }
    said.push_back(note);
  }
  return said;
}

void Narrator::tellVersionGate() {
  heading(source_.linux() ? "The version query" : "Windows version");
  const LoggedCall& version = reader_.take(Operation::Version);
  // Whether the gate was passed is read from what the run did next, not worked out again from the
  // version number. It can be asked only after the version call is taken, as nextIs looks at one
  // call ahead.
  const bool gatePassed = reader_.nextIs(Operation::Kernel32);
  if (source_.linux() && version.succeeded && gatePassed) {
    say("  Recorded on Linux, whose qcpu answers the version query as Windows 7 (%u.%u), as",
        version.answered[0], version.answered[1]);
    say("  it serves the relationship table. The relationship table is asked for.");
  } else if (!version.succeeded) {
    say("  The version query failed.");
    say("  The relationship table is not asked for.");
  } else if (gatePassed) {
    say("  The version query answered %u.%u: major version 6 or later.", version.answered[0],
        version.answered[1]);
    say("  The relationship table is asked for.");
  } else {
    say("  The version query answered %u.%u: major version below 6 (Windows XP or earlier).",
        version.answered[0], version.answered[1]);
    say("  The relationship table is not asked for.");
  }
  if (!gatePassed) {
    // These reasons end in "so " because tellApicIdentifiers puts them straight in front of "qcpu
    // counted them from the APIC identifiers".
    whyNotTable_ = "Only Windows Vista and later have the relationship table, so ";
    return;
  }
  // Both calls are taken even when the handle is null: the lookup is expected in the log in that
  // case too, and skipping it would put the reader out of step.
  const LoggedCall& kernel32 = reader_.take(Operation::Kernel32);
  const LoggedCall& lookup = reader_.take(Operation::Lookup);
  if (lookup.succeeded && source_.linux()) {
    say("  The table is built from the kernel's topology in sysfs (/sys/devices/system/cpu).");
  } else if (lookup.succeeded) {
    say("  GetLogicalProcessorInformation is found in kernel32.");
  } else if (kernel32.succeeded) {
    whyNotTable_ = "The relationship table's service was not found, so ";
    say("  GetLogicalProcessorInformation is not found in kernel32, so the table cannot be had.");
  } else {
    whyNotTable_ = "The relationship table's service was not found, so ";
    say("  kernel32's handle is null, so the lookup of GetLogicalProcessorInformation finds");
    say("  nothing and the table cannot be had.");
  }
}

// Follows the run's calls for the table, growing the buffer between them, then counts the records,
// reads the probes and names the rule's row. Each early return leaves the log just before the
// first call of the APIC method.
bool Narrator::tellTable() {
  heading(source_.linux() ? "The relationship table (from sysfs)"
                          : "The relationship table (GetLogicalProcessorInformation)");
  const LoggedCall* table = nullptr;
  // The inStep test is what ends the loop for a log that leaves the steps; otherwise it would go
  // on taking blank calls.
  for (int round = 1; reader_.inStep(); ++round) {
    const LoggedCall& call = reader_.take(Operation::Table);
    char given[64];
    if (call.given[1] != 0) {
      std::snprintf(given, sizeof given, "buffer of %u bytes", call.given[0]);
    } else {
      std::snprintf(given, sizeof given, "no buffer, length %u", call.given[0]);
    }
    // Only success with a buffer yields a table. Success without one is handled like a failure:
    // its last error is taken next, and the log then shows whether the run went on.
    if (call.succeeded && call.given[1] != 0) {
      say("  Call %d, %s: succeeded with %u bytes.", round, given, call.answered[0]);
      table = &call;
      break;
    }
    // The log holds a last-error query after every call that did not deliver a table, so it is
    // taken before the cases are told apart.
    const uint32_t error = reader_.take(Operation::LastError).answered[0];
    if (source_.linux() && !call.succeeded && error == kErrorInsufficientBuffer) {
      say("  Call %d, %s: the table takes %u bytes.", round, given, call.answered[0]);
    } else if (source_.linux() && !call.succeeded) {
      say("  Call %d, %s: the topology in sysfs could not be read.", round, given);
    } else if (call.succeeded) {
      say("  Call %d, %s: reported success without a buffer; last error %u.", round, given, error);
    } else if (error == kErrorInsufficientBuffer) {
      say("  Call %d, %s: failed, last error 122 (buffer too small), %u bytes needed.", round,
          given, call.answered[0]);
    } else {
      say("  Call %d, %s: failed, last error %u.", round, given, error);
    }
    // A release straight after the error means that the run gave up; otherwise a reallocation must
    // follow, and the loop goes round again with the larger buffer.
    if (reader_.nextIs(Operation::Release)) {
      reader_.take(Operation::Release);
      if (source_.linux() && error != kErrorInsufficientBuffer) {
        say("  That ends the calls.");
      } else {
        say(error != kErrorInsufficientBuffer
                ? "  An error other than 122 (buffer too small) ends the calls."
                : "  A required length of 0 bytes names no table.");
      }
      say("  The table cannot be had.");
      whyNotTable_ = "The relationship table could not be had, so ";
      return false;
    }
    const LoggedCall& grown = reader_.take(Operation::Reallocate);
    if (!grown.succeeded) {
      // A failed reallocation leaves the old buffer allocated, so the run still released it, and
      // that call has to be taken here.
      reader_.take(Operation::Release);
      say("  A buffer of %u bytes could not be allocated.", grown.given[0]);
      say("  The table cannot be had.");
      whyNotTable_ = "The relationship table could not be had, so ";
      return false;
    }
    say("  A buffer of %u bytes is allocated for the next call.", grown.given[0]);
  }
  // The successful way out releases the buffer as well. The table's bytes can still be read
  // afterwards, because they are in the log and not in the run's buffer.
  reader_.take(Operation::Release);
  // Null only when the loop ended because the log went out of step, as the failures inside it
  // return by themselves.
  if (table == nullptr) {
    return false;
  }

  const std::vector<uint8_t>& bytes = table->bytes;
  const auto length = static_cast<uint32_t>(bytes.size());
  // The map keeps the kinds sorted by relationship number, so the list comes out in the same order
  // however the records are mixed. It serves the listing only; the counts come from
  // walkRelationshipTable.
  std::map<uint32_t, int> kinds;
  const uint32_t records = wholeRecords(length);
  for (uint32_t i = 0; i < records; ++i) {
    found_.records.push_back(readRecord(bytes.data() + recordOffset(i)));
    ++kinds[found_.records.back().relationship];
  }
  std::string kindList;
  for (const auto& kind : kinds) {
    char item[64];
    const char* name = relationshipName(kind.first);
    const char* noun = kind.second == 1 ? "record" : "records";
    if (name != nullptr) {
      std::snprintf(item, sizeof item, "%d %s %s", kind.second, name, noun);
    } else {
      std::snprintf(item, sizeof item, "%d %s of relationship %u", kind.second, noun, kind.first);
    }
    kindList += (kindList.empty() ? "" : ", ") + std::string(item);
  }
  say("  It holds %u %s of 24 bytes%s%s.", records, records == 1 ? "record" : "records",
      kindList.empty() ? "" : ": ", kindList.c_str());
  // Records are 24 bytes long, so a table of 100 bytes would hold 4 whole records, 96 bytes, and
  // leave 4 bytes unread.
  if (length - records * kRecordSize != 0) {
    say("  The last %u bytes make no whole record and are not read.",
        length - records * kRecordSize);
  }
  const TableCounts counts = walkRelationshipTable(bytes.data(), length);
  found_.tableCounts = counts;
  const uint64_t cores = counts.cores;
  const uint64_t logical = counts.logicalCpus;
  const uint64_t packages = counts.physicalPackages;
  say("  Counted: %lld %s (the core records), %lld logical %s (the bits set in their masks),",
      static_cast<long long>(cores), plural(cores, "core", "cores"),
      static_cast<long long>(logical), plural(logical, "processor", "processors"));
  say("  %lld %s (the package records).", static_cast<long long>(packages),
      plural(packages, "package", "packages"));
  if (counts.smtSeen) {
    say("  A core record is marked as shared (Flags 1): SMT is in use.");
  } else {
    say("  No core record is marked as shared (Flags 1).");
  }
  // Returns before the probes, since the run makes none for an unusable table: the log continues
  // with the affinity query.
  if (!isUsableTable(counts)) {
    say("  A table that names no package, no core or no logical processor, or whose counts");
    say("  do not fit the summary's 32-bit fields, describes no machine: it is not used.");
    whyNotTable_ = "The relationship table describes no machine, so ";
    return false;
  }

  heading("CPUID probes, for the threads-per-core quotient");
  const uint32_t quotient = tellProbes();
  found_.quotient = quotient;

  heading("Classification by the relationship table's rule");
  const TopologyConfiguration configuration = classifyTable(counts, quotient);
  // One value for each column of the rule. The empty second one makes tellRow print that column
  // without brackets.
  const std::string values[3] = {std::to_string(cores) + " " + plural(cores, "core", "cores") +
                                     ", " + std::to_string(packages) + " " +
                                     plural(packages, "package", "packages"),
                                 "", std::to_string(quotient)};
  // Each count fits: the table is usable.
  summary_ = CpuTopology{static_cast<int32_t>(logical), static_cast<int32_t>(cores),
                         static_cast<int32_t>(packages), configuration};
  // summary_ must be set before this call, because tellRow looks up its row by
  // summary_.configuration.
  tellRow(kTableRule, values);
  method_ = DetectionMethod::RelationshipTable;
  found_.methodInWords = std::string(
                             "qcpu counted them in the operating system's table of which "
                             "logical processors share a core and a package (") +
                         source_.table() + ").";
  return true;
}

// Reruns the two probes over the log and then explains them from the calls they asked. The cores
// probe has to come first, as it did in the run, or the first CPUID answer would not match.
uint32_t Narrator::tellProbes() {
  // Clears out earlier calls. The two batches are then taken apart, so that a leaf which both
  // probes ask is quoted from the right one.
  reader_.takeAsked();
  const uint32_t cores = maxCoresPerPackage(reader_);
  const std::vector<const LoggedCall*> coreCalls = reader_.takeAsked();
  const uint32_t logical = maxLogicalPerPackage(reader_);
  const std::vector<const LoggedCall*> logicalCalls = reader_.takeAsked();
  const uint32_t quotient = threadsPerCoreQuotient(logical, cores);
  // Also guards the accesses below, which need one call from the cores probe and two from the
  // logical probe.
  if (!reader_.inStep() || coreCalls.empty() || logicalCalls.size() < 2) {
    return quotient;  // the log went out of step: nothing more is said
  }
  // The cores probe asks leaf 0 first; the logical probe asks leaf 1 first and leaf 0 second. The
  // fixed positions used here and below depend on that order.
  const CpuidRegs leaf0 = registersOf(*coreCalls.front());
  const bool intel = isGenuineIntelVendor(leaf0);
  const bool amd = isAuthenticAmdVendor(leaf0);
  const CpuidRegs signature = registersOf(*logicalCalls.front());  // leaf 1
  probed_ = true;
  intel_ = intel;
  amd_ = amd;
  vendor_ = vendorString(leaf0);
  // Base family plus extended family: a leaf 1 EAX of 0x00800F11 gives 0xF + 0x08 = 0x17, the
  // first family that the note on Zen is about.
  family_ = bits(signature.eax, 11, 8) + bits(signature.eax, 27, 20);
  say("  Asked on processor %u. Vendor \"%s\" (leaf 0 EBX, EDX, ECX): %s.",
      coreCalls.front()->processor, vendorString(leaf0).c_str(),
      intel ? "Intel"
      : amd ? "AMD"
            : "neither Intel nor AMD");

  const LoggedCall* amdLeaf = findLeaf(coreCalls, 0x80000008);
  const LoggedCall* intelLeaf = findLeaf(coreCalls, 4);
  const LoggedCall* leaf1 = findLeaf(coreCalls, 1);
  // The branches are told apart by which leaves the cores probe asked, so they must mirror its
  // decisions. An AMD processor without leaf 0x80000008 in the batch was stopped by its highest
  // extended leaf, which is why leaf 0x80000000 is expected there.
  if (amdLeaf != nullptr) {
    say("  maxCoresPerPackage = %u: leaf 0x80000008 ECX[7:0] + 1 (ECX = 0x%08X).", cores,
        amdLeaf->answered[2]);
  } else if (amd) {
    say("  maxCoresPerPackage = %u: AMD's highest extended leaf (leaf 0x80000000 EAX) is", cores);
    say("  0x%08X, below 0x80000008.", findLeaf(coreCalls, 0x80000000)->answered[0]);
  } else if (intelLeaf != nullptr) {
    // For instance, an EAX of 0x1C004121 has 7 in bits 31 to 26, which stands for 8 cores.
    say("  maxCoresPerPackage = %u: leaf 4 EAX[31:26] + 1 (EAX = 0x%08X), Intel with HTT.", cores,
        intelLeaf->answered[0]);
  } else if (leaf1 != nullptr && hasHttBit(registersOf(*leaf1))) {
    say("  maxCoresPerPackage = %u: Intel with HTT, but the highest basic leaf (leaf 0 EAX) is",
        cores);
    say("  %u, below 4.", leaf0.eax);
  } else if (leaf1 != nullptr) {
    say("  maxCoresPerPackage = %u: Intel without HTT (leaf 1 EDX bit 28 clear, EDX = 0x%08X).",
        cores, leaf1->answered[3]);
  } else {
    say("  maxCoresPerPackage = %u: a vendor other than Intel or AMD.", cores);
  }

  const CpuidRegs logicalLeaf1 = registersOf(*logicalCalls.front());
  // The vendor is taken from the logical probe's own second call, so the line explains that probe
  // by the answers it really used.
  if (isGenuineIntelVendor(registersOf(*logicalCalls[1])) && !hasHttBit(logicalLeaf1)) {
    say("  maxLogicalPerPackage = %u: Intel without HTT (leaf 1 EDX bit 28 clear).", logical);
  } else {
    say("  maxLogicalPerPackage = %u: leaf 1 EBX[23:16] (EBX = 0x%08X).", logical,
        logicalLeaf1.ebx);
  }
  // The test is for exactly 1: 16 / 8 = 2 reads as SMT capable, 16 / 16 = 1 does not, and a
  // quotient of 0 would count as capable too.
  say("  Threads-per-core quotient: %u / %u = %u, %s.", logical, cores, quotient,
      quotient == 1 ? "exactly 1: not SMT capable" : "other than 1: SMT capable");
  return quotient;
}

// Prints the rule's row with the machine's own values beside its conditions. `values` must point
// to three strings, one for each column, and summary_ must already hold the configuration.
void Narrator::tellRow(const ClassificationRule& rule, const std::string values[3]) {
  const ClassificationRow* row = rowOf(rule, summary_.configuration);
  if (row == nullptr) {
    return;
  }
  say("  The row that applies, its columns from left to right:");
  for (int i = 0; i < 3; ++i) {
    const std::string& value = values[i];
    // Labels are padded to 28 characters to line up the columns, and an empty value drops its
    // brackets along with it.
    say("    %-28s %s%s%s%s", rule.labels[i], columnText(row->columns[i]),
        value.empty() ? "" : " (", value.c_str(), value.empty() ? "" : ")");
  }
  say("    %-28s %s (%d)", "configuration", configurationName(summary_.configuration),
      static_cast<int>(summary_.configuration));
}

// Retells the visit of the processors, or the shortcut for a legacy processor. Apart from the
// samples' final count, each branch is chosen by the answers or by which call the log holds next.
bool Narrator::tellApicIdentifiers() {
  heading("The APIC identifiers: affinity and processor generation");
  const LoggedCall& affinity = reader_.take(Operation::ProcessAffinity);
  if (!affinity.succeeded) {
    say("  The affinity query failed: no processor can be visited.");
    return false;
  }
  const uint32_t process = affinity.answered[0];
  const uint32_t system = affinity.answered[1];
  found_.processMask = process;
  found_.systemMask = system;
  say("  Process mask 0x%08X, system mask 0x%08X.", process, system);
  if (source_.linux()) {
    say("  (On Linux: the thread's affinity, and the online processors 0 to 31.)");
  }

  reader_.takeAsked();
  // The check runs over the reader and so takes its CPUID call from the log; the batch taken right
  // after it gives the raw EAX to quote.
  const bool legacy = isLegacyProcessor(reader_);
  const std::vector<const LoggedCall*> signature = reader_.takeAsked();
  // The batch is empty only if the log did not match; the 0 then shows up only in lines that are
  // cut off anyway.
  const uint32_t eax = signature.empty() ? 0 : signature.front()->answered[0];
  if (legacy) {
    say("  Leaf 1 EAX = 0x%08X: a processor from before multi-core and SMT (family 4 or 5,", eax);
    say("  or family 6 up to model 0x0B). No processor is visited: each processor of the");
    say("  system mask counts as a package of one core, not SMT capable.");
    const int32_t processors = countBits(system);
    found_.legacy = true;
    // A processor-count query here means that the run went on to the last resort. It is only
    // peeked at, so that tellLastResort can take it.
    if (reader_.nextIs(Operation::ProcessorCount)) {
      say("  The system mask names no processor: no result.");
      return false;
    }
    say("  Counted: %u %s in the system mask.", unsignedCount(processors),
        plural(unsignedCount(processors), "processor", "processors"));
    // Every processor is a package of one core, so the three counts are equal: a system mask of
    // 0x0000000F gives 4, 4 and 4.
    summary_ = CpuTopology{processors, processors, processors, SingleCoreNotSmtCapable};
    say("  Configuration: %s (%d), whatever the counts.", configurationName(summary_.configuration),
        static_cast<int>(summary_.configuration));
    method_ = DetectionMethod::ApicIdentifiers;
    found_.methodInWords =
        "The processor is of a generation from before multi-core and SMT (leaf 1 of CPUID, the "
        "instruction by which a processor describes itself), so qcpu counted each processor "
        "that the operating system names as a package of one core.";
    return true;
  }
  say("  Leaf 1 EAX = 0x%08X: not a processor from before multi-core and SMT.", eax);
  // The log shows whether the process was widened, which happens before the probes. The flag is
  // needed again after the visit, when the mask is set back.
  const bool widened = reader_.nextIs(Operation::SetProcessAffinity);
  if (widened) {
    const LoggedCall& widen = reader_.take(Operation::SetProcessAffinity);
    if (!widen.succeeded) {
      say("  The process mask differs from the system mask, and widening the process to");
      say("  0x%08X is refused: no processor can be visited.", widen.given[0]);
      return false;
    }
    found_.widened = true;
    say("  The process mask differs from the system mask: the process is widened to");
    say("  0x%08X for the visit.", widen.given[0]);
  } else {
    say("  The process mask is the system mask: the process is not widened.");
  }

  heading("CPUID probes, for the threads-per-core quotient, before the visit");
  // This quotient and the SMT width from it hold for the whole visit, while the core and package
  // widths come from each processor's own probes.
  const uint32_t quotient = tellProbes();
  const uint32_t smtWidth = fieldWidth(quotient);
  found_.quotient = quotient;

  heading("Visiting each processor");
  say("  Each bit position up to the highest bit of the system mask is pinned in turn; after the");
  say("  yield, leaf 1 EBX[31:24] is the identifier of the processor reached. The SMT width");
  say("  s = %u comes from the quotient %u. Each processor's own maxLogicalPerPackage and",
      smtWidth, quotient);
  say("  maxCoresPerPackage (logical/cores) give its package shift p and its core width c (from");
  say("  the low 8 bits). Each field stays in place, a dot marking a bit outside it; the core key");
  say("  is the package field OR the core field.");
  say("");
  say("    bit  identifier     logical/cores  c  p  package field    core field       SMT field "
      " key");
  std::vector<ApicSample> samples;
  LoggedCall last;
  // Each round takes one pin. A refused pin stands alone, a visited processor adds a yield and
  // CPUID calls, and a yield without CPUID calls marks the thread being put back.
  while (reader_.nextIs(Operation::SetThreadAffinity)) {
    const LoggedCall& pin = reader_.take(Operation::SetThreadAffinity);
    const uint32_t bit = lowestBit(pin.given[0]);
    // The yield decides, not the result alone: a failed call that is followed by a yield is no
    // refused visit, but may be the last call, which puts the thread back.
    if (!pin.succeeded && !reader_.nextIs(Operation::Yield)) {
      found_.visits.push_back(ApicVisit{bit, false, {}, {}});
      say("    %3u  %s", bit,
          (pin.given[0] & system) == 0 ? "not in the system mask: the pin is refused"
                                       : "the pin is refused: no processor visited");
      continue;
    }
    reader_.take(Operation::Yield);
    if (!reader_.nextIs(Operation::Cpuid)) {
      last = pin;  // the thread left on the system mask, after the visit
      break;
    }
    // Drops the calls of the previous processor; the visit prints the probes' results and not
    // their raw registers.
    reader_.takeAsked();
    // These three reads each consume the next calls of the log, so they must keep this order:
    // identifier, cores, logical.
    const uint8_t id = initialApicId(reader_.cpuid(1, 0));
    const uint32_t cores = maxCoresPerPackage(reader_);
    const uint32_t logical = maxLogicalPerPackage(reader_);
    const ApicSample sample{id, cores, logical};
    samples.push_back(sample);
    const ApicIdFields f = splitApicId(sample, smtWidth);
    found_.visits.push_back(ApicVisit{bit, true, sample, f});
    // Large enough for two full 32-bit numbers: ten digits each, the slash and the end mark make
    // 22 characters.
    char probes[24];
    std::snprintf(probes, sizeof probes, "%u/%u", logical, cores);
    // The strings made by bitsIn live until the end of this statement, so their C strings stay
    // valid while the line is formatted.
    say("    %3u  0x%02X %s  %-13s %2u %2u  %s = 0x%02X  %s = 0x%02X  %s   0x%02X", bit, id,
        bitsIn(id, 0xFF).c_str(), probes, f.coreWidth, f.packageShift,
        bitsIn(id, f.packageMask).c_str(), f.packageField, bitsIn(id, f.coreMask).c_str(),
        f.coreField, bitsIn(id, f.smtMask).c_str(), f.coreKey);
  }
  say("");
  say("  The thread is left on 0x%08X.", last.given[0]);
  // Must come before the return for an empty visit: the run set its mask back in that case too,
  // and the call has to be out of the way for the last resort.
  if (widened) {
    say("  The process mask is set back to 0x%08X.",
        reader_.take(Operation::SetProcessAffinity).given[0]);
  }
  if (samples.empty()) {
    say("  No processor could be visited: no result.");
    return false;
  }
  // Checked before the samples are summed up. No mismatch has shown so far, so the loss is marked
  // by hand, and the text is cut after the lines on the thread and the process mask.
  if (samples.size() > kMaxSamples) {
    reader_.markLost();  // more visits than bit positions: not this run's log
    return false;
  }
  CpuTopology counted{};
  // Logical processors are the samples, cores the distinct core keys, and packages the distinct
  // package fields.
  counted.summarizeApicSamples(quotient, samples.data(), samples.size());
  summary_ = counted;
  const uint32_t logical = unsignedCount(counted.logicalCpus);
  const uint32_t cores = unsignedCount(counted.cores);
  const uint32_t packages = unsignedCount(counted.physicalPackages);
  say("  Counted: %u logical %s (the processors visited), %u %s (distinct core keys),", logical,
      plural(logical, "processor", "processors"), cores, plural(cores, "core", "cores"));
  say("  %u %s (distinct package fields).", packages, plural(packages, "package", "packages"));

  heading("Classification by the APIC identifiers' rule");
  // In the order of the rule's columns: cores and packages, the quotient, then logical processors
  // against cores.
  const std::string values[3] = {std::to_string(cores) + " " + plural(cores, "core", "cores") +
                                     ", " + std::to_string(packages) + " " +
                                     plural(packages, "package", "packages"),
                                 std::to_string(quotient),
                                 std::to_string(logical) + " logical, " + std::to_string(cores) +
                                     " " + plural(cores, "core", "cores")};
  tellRow(kApicRule, values);
  method_ = DetectionMethod::ApicIdentifiers;
  // With no reason recorded the sentence simply starts at "qcpu".
  found_.methodInWords =
      whyNotTable_ +
      "qcpu counted them from the APIC identifiers: it ran on each logical processor in turn and "
      "read its initial APIC identifier, a number that each processor gives for itself "
      "through the CPUID instruction, whose bits say which package, core and thread it is.";
  return true;
}

// Reached when both methods gave no result. It leaves methodInWords empty, as summaryInWords has a
// paragraph of its own for this method.
void Narrator::tellLastResort() {
  heading("The last resort: the operating system's processor count");
  const uint32_t count = reader_.take(Operation::ProcessorCount).answered[0];
  const auto processors = static_cast<int32_t>(count);
  found_.processorCount = count;
  say("  Neither method gave a result. The processor count, %u, is taken as the number of", count);
  say("  logical CPUs, of cores and of packages, and the configuration is %s (0).",
      configurationName(Undetermined));
  // A count of 8 becomes 8 logical CPUs, 8 cores and 8 packages. found_ keeps the count as the
  // unsigned number that was answered.
  summary_ = CpuTopology{processors, processors, processors, Undetermined};
  method_ = DetectionMethod::ProcessorCount;
}

}  // namespace

// Fills lines greedily up to `width` characters, indent included, and ends the text with a line
// break. With width 10 and a two-space indent, "aaaa bbb cc" gives "  aaaa bbb", exactly 10
// characters, and then "  cc". Empty words give a line with just the indent.
std::string wrapWords(const std::string& words, const std::string& indent, size_t width) {
  std::string text;
  std::string line = indent;
  size_t at = 0;
  while (at < words.size()) {
    // For the last word find returns npos, and the minimum turns that into the end of the text;
    // `at` then moves past it and the loop stops.
    const size_t end = std::min(words.find(' ', at), words.size());
    const std::string word = words.substr(at, end - at);
    at = end + 1;
    // The first test keeps a word that is too long by itself from leaving an empty line before it:
    // such a word gets a line of its own and is not broken.
    if (line.size() > indent.size() && line.size() + 1 + word.size() > width) {
      text += line + "\n";
      line = indent;
    }
    line += (line.size() > indent.size() ? " " : "") + word;
  }
  return text + line + "\n";
}

// The narrator lives only for this call, so its references to the log and the machine do not
// outlast the arguments.
Explanation explainDetection(const std::vector<LoggedCall>& log, const MachineConfig& machine) {
  Narrator narrator(log, machine);
  return narrator.tell();
}

// The switch has no default, so a compiler can warn when a new method has no key. ProcessorCount
// leaves the switch for the final return, which also answers for a value outside the enumeration.
const char* methodKey(DetectionMethod method) {
  switch (method) {
    case DetectionMethod::RelationshipTable:
      return "relationshipTable";
    case DetectionMethod::ApicIdentifiers:
      return "apicIdentifiers";
    case DetectionMethod::ProcessorCount:
      break;
  }
  return "processorCount";
}

// The names go in without escaping, so a configuration name or method key must contain no quotes
// or backslashes.
std::string summaryJson(const CpuTopology& topology, DetectionMethod method) {
  // A longer text would be cut by snprintf and no longer be valid JSON, so the buffer has to grow
  // along with new fields or longer names.
  char json[256];
  std::snprintf(json, sizeof json,
                "{\"logicalCpus\": %u, \"cores\": %u, \"physicalPackages\": %u, "
                "\"configuration\": %d, \"configurationName\": \"%s\", \"method\": \"%s\"}\n",
                unsignedCount(topology.logicalCpus), unsignedCount(topology.cores),
                unsignedCount(topology.physicalPackages), static_cast<int>(topology.configuration),
                configurationName(topology.configuration), methodKey(method));
  return json;
}

}  // namespace qcpu
