// qcpu-replay FILE: prints the report that qcpu would print on the machine a profile describes,
// running the same detection and report code on a simulated machine built from the profile.
// --explain tells before it how the report was reached; --json prints the result as JSON;
// --svg draws the machine as the method saw it, under the report. --summary FILE... replays many
// profiles into one table, or its JSON, CSV or HTML page; --compare OLD NEW sets two years'
// machines side by side; --scope checks either against the machines that must be counted.
// Exit status 0 after the report; 2 for a malformed profile, an unreadable file or a bad
// command line, with nothing on standard output (with --summary, after the whole table, a row
// of which says what is wrong); 3 when standard output could not be written.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "app/report.h"
#include "app/stdout_sink.h"
#include "compare/compare.h"
#include "compare/scope.h"
#include "compare/summary_reader.h"
#include "files/profile_files.h"
#include "files/sha256.h"
#include "output/text.h"
#include "profile/profile_file.h"
#include "render/compare_forms.h"
#include "render/json.h"
#include "render/machine_picture.h"
#include "render/summary_forms.h"
#include "render/summary_page.h"
#include "render/words.h"
#include "replay/model.h"
#include "simulated/simulated_machine.h"
#include "summary/summary.h"
#include "tools/command_line.h"
#include "tools/terminal_width.h"
#include "tools/tool_output.h"
#include "topology/cpu_topology.h"

namespace {

using qcpu::Argument;
using qcpu::kBadInput;

const char kUsage[] =
    "Usage: qcpu-replay [--explain | --json | --svg] FILE\n"
    "       qcpu-replay --summary [--json | --csv | --html] [--require-checked]\n"
    "                   [--scope SCOPE [--scope-column NAME]] FILE|FOLDER...\n"
    "       qcpu-replay --compare [--json | --csv] [--scope SCOPE [--scope-column NAME]]\n"
    "                   OLD NEW\n"
    "Prints the report that qcpu would print on the machine that the profile FILE describes\n"
    "(as written by qcpu-record). With FILE '-', the profile is read from standard input.\n"
    "\n"
    "  --explain  before the report, say what the server counts beside the whole\n"
    "             machine and why they differ, the notes that apply, then step by step\n"
    "             how the report was reached: the version query, the relationship table,\n"
    "             the CPUID probes, each processor's APIC identifier split into its\n"
    "             fields, and the classification that applied\n"
    "  --json     in place of the report, one JSON object: the file, the report's\n"
    "             counts and method, the host and date, the processor's name, the\n"
    "             hypervisor and the firmware, the whole machine and its sources, the\n"
    "             differences and their reasons, the notes, the verdict on the server's\n"
    "             count, whether the profile was checked whole, and qcpuReplay (the version)\n"
    "  --svg      in place of the report, an SVG picture of the machine as the method\n"
    "             saw it (its packages, cores and logical processors, each APIC\n"
    "             identifier's fields) under the report's lines, and every processor of\n"
    "             the whole machine, those the server's count saw set apart\n"
    "  --summary  replay many profiles, in the order given, into one table: a row for each\n"
    "             (its host, the report's counts, the CPUs the server counts, the whole\n"
    "             machine's counts where the profile holds it; same: yes, count where the\n"
    "             server's count differs from the whole machine's packages, other where\n"
    "             only the cores or SMT do; fw: the populated sockets the firmware lists,\n"
    "             with ! on the metal where they are not the server's count; vm: the\n"
    "             hypervisor, or no; checked: no for a\n"
    "             profile without its end statement, whose cut would not be told), and\n"
    "             under it when and on which system it was recorded, its configuration\n"
    "             and processor; the table keeps within COLUMNS, or the terminal's width,\n"
    "             or 80 columns (a longer name stands alone, whole). Then the lines: the\n"
    "             machines recorded more than once and those that may be one, the\n"
    "             machines whose server's count differs from the whole machine, then\n"
    "             those that differ in cores or SMT alone, and the totals. The totals are\n"
    "             two: server, the CPUs the server counts, and the whole machines'\n"
    "             packages (at least that many, N+, where some profiles lack the whole\n"
    "             machine); the licence terms, not this tool, say which one is owed. They\n"
    "             are said apart too for physical machines, virtual machines by\n"
    "             hypervisor and hypervisor roots, with the profiles not checked that\n"
    "             they rest on. A FOLDER gives its entries named *.profile in any case,\n"
    "             in name order without regard to case, not what its subfolders hold (on\n"
    "             Windows, *.profile itself may be given); '-' (standard input) may be\n"
    "             given once. One machine counts once, from its later recording: the\n"
    "             profiles of one firmware UUID whatever their names (a placeholder UUID,\n"
    "             such as all zeros, joins none; one UUID on machines of other shapes and\n"
    "             names is a conflict, each counted and said), byte-identical files, and\n"
    "             where no UUID tells, one host name (a short name and a full one that\n"
    "             begins with it are said to be possibly one, each counted); a file given\n"
    "             twice (by two names, or by name and through its folder) is read once,\n"
    "             said on standard error. A profile that cannot be read gets a row that\n"
    "             says why, as does an entry or operand that is no regular file (a\n"
    "             dangling link, a link that loops, a FIFO, a device, a folder named\n"
    "             *.profile; none is opened). With --json, one JSON object (format,\n"
    "             qcpuReplay, operands; machines: each profile's --json object with its\n"
    "             file and sha256; totals, and apart physical, virtual, hypervisorRoot;\n"
    "             errors; conflicts; possiblySame); with --csv, CSV (RFC 4180; each row\n"
    "             its file's sha256, checked and role; no totals row: a SUM over a count\n"
    "             column is its total); with --html, one HTML page: when it was made\n"
    "             (UTC; SOURCE_DATE_EPOCH's time where set), by which version, from which\n"
    "             FILEs and FOLDERs; the table; then a section for each machine (its\n"
    "             file's SHA-256, its whole machine in words, and its picture, each shape\n"
    "             of machine drawn once and linked to by the machines of that shape)\n"
    "  --compare  set last year's machines (OLD) beside this year's (NEW): each a FOLDER\n"
    "             or FILE of profiles, or the file that --summary --json wrote (a file\n"
    "             whose text starts with '{'; its format must be 2). Each side counts\n"
    "             its machines as --summary does, and only those counted take part.\n"
    "             Machines are matched by their firmware UUID (one that names one\n"
    "             machine, on one machine of each side), then by host name (without\n"
    "             regard to case, unless the two give two UUIDs: then they are two\n"
    "             machines, one removed and one added), then a short name with a full\n"
    "             one that begins with it where that pairs one machine of each side.\n"
    "             Each machine is added, removed, changed or unchanged, and renamed\n"
    "             where its names differ; a change names what changed: the server's\n"
    "             count, the whole machine's packages or cores, SMT (as the report\n"
    "             says it), virtual machine or metal, the hypervisor, the processor.\n"
    "             Then how last year's totals became this year's: the server's count\n"
    "             and the whole machines' packages, each kind of change with its\n"
    "             machines and what they move, so that last year's total and the\n"
    "             moves add up to this year's. With --json, one JSON object (format 1:\n"
    "             old, new, machines, totals, errors, scope); with --csv, a row a\n"
    "             machine, its fields old and new\n"
    "  --scope SCOPE\n"
    "             with --summary or --compare (this year's side): the machines that\n"
    "             must be counted, one host name a line (blank lines and lines that\n"
    "             start with # ignored), or, when its first line holds a comma, a CSV\n"
    "             whose header names the column: host, name, dnshostname or\n"
    "             computername (the first of these found, in any case). Names match\n"
    "             without regard to case, a short name its full domain name either\n"
    "             way round. The machines in scope with no profile and those counted\n"
    "             outside it are named in every form (in the JSON, each machine's\n"
    "             inScope and the scope's missing), with how many; a machine in scope\n"
    "             with no profile ends the run with status 2, after the whole output.\n"
    "             Not with --html\n"
    "  --scope-column NAME\n"
    "             read SCOPE as CSV and take the column NAME (in any case)\n"
    "  --require-checked\n"
    "             with --summary: refuse profiles without their end statement (each\n"
    "             named on standard error, nothing on standard output, status 2)\n"
    "  --help     show this help and exit (also -h)\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after the report; 2 for a bad command line, or a profile that is\n"
    "malformed or cannot be read (with --summary and --compare, after the whole table;\n"
    "with --require-checked, a profile not checked, before anything is written), a\n"
    "machine of --scope with no profile (after the whole output), a summary's JSON or\n"
    "a scope that cannot be read (before anything is written); 3 when standard output\n"
    "cannot be written.\n";

// What is printed after a successful replay, and the option that asks for each but the report.
enum class Output { Report, Explanation, Json, Svg, Csv, Html };

struct OutputOption {
  const char* name;
  Output output;
};

// The forms of the output, of which one may be given.
const OutputOption kOutputOptions[] = {
    {"--explain", Output::Explanation},
    {"--json", Output::Json},
    {"--svg", Output::Svg},
    {"--csv", Output::Csv},
    {"--html", Output::Html},
};

const char kSummaryOption[] = "--summary";
const char kCompareOption[] = "--compare";
const char kRequireCheckedOption[] = "--require-checked";
const char kScopeOption[] = "--scope";
const char kScopeColumnOption[] = "--scope-column";

std::vector<std::string> optionNames() {
  std::vector<std::string> names(std::size(kOutputOptions));
  std::transform(std::begin(kOutputOptions), std::end(kOutputOptions), names.begin(),
                 [](const OutputOption& option) { return option.name; });
  names.emplace_back(kSummaryOption);
  names.emplace_back(kCompareOption);
  names.emplace_back(kRequireCheckedOption);
  return names;
}

// "give only one of --explain, --json, --svg, --csv and --html", whatever the options are.
std::string onlyOneOf() {
  std::string text = std::string("give only one of ") + kOutputOptions[0].name;
  for (size_t i = 1; i < std::size(kOutputOptions); ++i) {
    text +=
        (i + 1 < std::size(kOutputOptions) ? ", " : " and ") + std::string(kOutputOptions[i].name);
  }
  return text;
}

// A profile replayed: what the detection reported on the machine it describes, and, when asked
// for, the model of the replay.
struct Replayed {
  qcpu::CpuTopology topology;
  qcpu::DetectionMethod method = qcpu::DetectionMethod::ProcessorCount;
  qcpu::ReplayModel model;
};

// Reads one profile. In a summary the file must be a regular one, looked at before anything of
// it is read: a FIFO or a device among many operands would hold the run for ever. Alone, it is
// whatever its name opens, so that a shell's <(...) replays.
// The SHA-256 of its bytes, where the whole file was read, is left in `sha256`.
bool readConfig(const Argument& file, bool regularOnly, qcpu::MachineConfig* config,
                qcpu::ProfileFileError* error, std::string* sha256) {
  qcpu::Sha256 hash;
  const qcpu::BytesSeen seen = [&hash](const char* bytes, size_t size) { hash.add(bytes, size); };
  bool read = false;
  if (!regularOnly || file.text == "-") {
    qcpu::ProfileSource source;
    source.name = file.text;
#ifdef _WIN32
    source.wide = file.wide;
#endif
    read = qcpu::readProfileFile(source, *config, *error, seen);
  } else {
    qcpu::OpenRefusal refusal;
    FILE* stream = qcpu::openRegularFile(file, &refusal);
    if (stream == nullptr) {
      *error = refusal.opened ? qcpu::ProfileFileError{true, refusal.reason, refusal.reason}
                              : qcpu::cannotOpenProfile(file.text, refusal.reason);
      return false;
    }
    read = qcpu::readProfileStream(stream, file.text, *config, *error, seen);
    std::fclose(stream);
  }
  // A profile whose reading stopped at a malformed line was not read to its end.
  *sha256 = read ? hash.hex() : "";
  return read;
}

// Reads and replays one profile; false with why (the message that the replay of it alone
// prints: "FILE:LINE: what is wrong", or "cannot open 'FILE': ..." for a file that cannot be
// read, which that replay says after the program's name).
bool replayProfile(const Argument& file, bool inSummary, bool withModel, Replayed* replayed,
                   qcpu::ProfileFileError* error, std::string* sha256) {
  qcpu::MachineConfig config;
  if (!readConfig(file, inSummary, &config, error, sha256)) {
    return false;
  }
  // The machine takes the configuration: a whole machine's answers are not copied.
  qcpu::SimulatedMachine machine(std::move(config));
  replayed->method = replayed->topology.detect(machine);  // written on every path by detect()
  if (withModel) {
    replayed->model = qcpu::readReplay(machine.callLog(), machine.config(),
                                       qcpu::Detection{replayed->topology, replayed->method});
  }
  return true;
}

int replay(const Argument& file, Output output) {
  Replayed replayed;
  qcpu::ProfileFileError error;
  std::string sha256;
  if (!replayProfile(file, false, output != Output::Report, &replayed, &error, &sha256)) {
    std::fprintf(stderr, "%s%s\n", error.unreadable ? "qcpu-replay: " : "", error.message.c_str());
    return kBadInput;
  }
  const qcpu::ReplayModel& model = replayed.model;
  switch (output) {
    case Output::Json:
      std::fputs(
          (qcpu::replayJson(file.text == "-" ? qcpu::kStdinName : file.text, model).json() + "\n")
              .c_str(),
          stdout);
      break;
    case Output::Svg:
      std::fputs(qcpu::drawMachine(model).c_str(), stdout);
      break;
    case Output::Explanation:
      std::fputs((qcpu::explanationText(model) + "\n").c_str(), stdout);
      [[fallthrough]];
    case Output::Report:
    case Output::Csv:
    case Output::Html: {
      qcpu::StdoutSink sink;
      qcpu::writeReport(replayed.topology, sink);
      break;
    }
  }
  return 0;
}

void writeOut(const std::string& text) { std::fputs(text.c_str(), stdout); }

// When the page is made, as it says at its head: SOURCE_DATE_EPOCH where it is set and not empty
// (the date a reproducible build gives what it makes, so that two runs write the same page),
// else now; empty when the clock cannot say. False, with why, for a SOURCE_DATE_EPOCH that is no
// number of seconds since 1970 up to the end of the year 9999.
bool pageDate(std::string* made, std::string* problem) {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr || *epoch == '\0') {
    const std::time_t now = std::time(nullptr);
    *made = now < 0 ? "" : qcpu::utcText(static_cast<uint64_t>(now));
    return true;
  }
  const std::string text = epoch;
  uint64_t seconds = 0;
  bool number = text.size() <= 12;  // kLastUtcSecond has 12 digits
  for (const char c : text) {
    number = number && c >= '0' && c <= '9';
    seconds = number ? seconds * 10 + static_cast<uint64_t>(c - '0') : 0;
  }
  if (!number || seconds > qcpu::kLastUtcSecond) {
    *problem = "SOURCE_DATE_EPOCH is '" + qcpu::shownAsText(text) +
               "', not a number of seconds since 1970 (up to the year 9999)";
    return false;
  }
  *made = qcpu::utcText(seconds);
  return true;
}

// The summary of the profiles that the operands give, each read, replayed and let go in turn,
// leaving its row (with its --json object where `keepJson`); the drawing of standard input's
// profile, which cannot be read twice, kept where `drawStdin`. Not yet finished.
qcpu::Summary summaryOf(const qcpu::ProfileOperands& walked, bool keepJson, bool drawStdin,
                        std::string* stdinPicture) {
  qcpu::Summary summary;
  for (const qcpu::ProfileOperand& profile : walked.profiles) {
    const bool fromStdin = profile.file.text == "-";
    const std::string name = fromStdin ? qcpu::kStdinName : profile.file.text;
    if (!profile.problem.empty()) {
      summary.add(qcpu::unreadRow(name, profile.problem, profile.problem));
      continue;
    }
    Replayed replayed;
    qcpu::ProfileFileError error;
    std::string sha256;
    if (!replayProfile(profile.file, true, true, &replayed, &error, &sha256)) {
      summary.add(qcpu::unreadRow(name, error.message, error.besideFile));
      continue;
    }
    qcpu::SummaryRow row = qcpu::summaryRow(name, replayed.model);
    row.sha256 = sha256;
    if (keepJson) {
      row.json = qcpu::replayJson(replayed.model);
    }
    summary.add(std::move(row));
    if (drawStdin && fromStdin) {
      *stdinPicture = qcpu::drawShape(replayed.model);
    }
  }
  return summary;
}

// The files given again, said on standard error: a repeat is harmless and leaves the status as
// it is (the file was read, once). A folder given again is one line, however many profiles it
// holds.
void sayRepeats(const qcpu::ProfileOperands& walked) {
  for (const qcpu::RepeatedFile& repeat : walked.repeats) {
    // Names shown as text on a terminal, as in the table.
    const std::string file = qcpu::shownAsText(repeat.file.text);
    const std::string first = qcpu::shownAsText(repeat.first.text);
    if (repeat.count > 1) {
      std::fprintf(stderr, "qcpu-replay: '%s' given again: its %s read once\n", file.c_str(),
                   qcpu::counted(repeat.count, "profile", "profiles").c_str());
    } else {
      std::fprintf(stderr, "qcpu-replay: '%s'%s given again: read once\n", file.c_str(),
                   file == first ? "" : (" is '" + first + "'").c_str());
    }
  }
}

// The scope asked for with --scope (and --scope-column), read; false with why said on standard
// error.
bool readScopeFile(const Argument& file, const std::string& column, qcpu::Scope* scope) {
  std::string bytes;
  qcpu::OpenRefusal refusal;
  if (!qcpu::readRegularFile(file, &bytes, &refusal)) {
    std::fprintf(stderr, "qcpu-replay: the scope '%s': %s\n", qcpu::shownAsText(file.text).c_str(),
                 refusal.reason.c_str());
    return false;
  }
  std::string error;
  if (!qcpu::readScope(bytes, file.text, column, scope, &error)) {
    std::fprintf(stderr, "qcpu-replay: %s\n", error.c_str());
    return false;
  }
  return true;
}

// The scope's machines with no profile, said on standard error after the output; true when
// there is one.
bool sayMissing(const qcpu::ScopeView& scope) {
  if (scope.scope == nullptr || scope.check->missing.empty()) {
    return false;
  }
  std::fprintf(stderr, "qcpu-replay: %s of the scope with no profile (%s)\n",
               qcpu::counted(scope.check->missing.size(), "machine", "machines").c_str(),
               scope.check->missing.size() == 1 ? "named above" : "each named above");
  return true;
}

// --summary: each profile read, replayed and let go in turn, leaving its row; then the form
// asked for. The page draws each machine's shape as it reaches it, from a second reading of its
// file, so that no more than one drawing is held; the profile of standard input, which cannot be
// read twice, keeps its drawing from the first.
int summarise(const std::vector<Argument>& operands, Output output, bool requireChecked,
              const qcpu::Scope* scope) {
  qcpu::PageSource source;
  if (output == Output::Html) {
    std::string problem;
    if (!pageDate(&source.made, &problem)) {
      std::fprintf(stderr, "qcpu-replay: %s\n", problem.c_str());
      return kBadInput;
    }
  }
  std::transform(operands.begin(), operands.end(), std::back_inserter(source.operands),
                 [](const Argument& operand) { return operand.text; });
  const qcpu::ProfileOperands walked = qcpu::profileOperands(operands);
  const std::vector<qcpu::ProfileOperand>& profiles = walked.profiles;
  std::string stdinPicture;
  qcpu::Summary summary =
      summaryOf(walked, output == Output::Json, output == Output::Html, &stdinPicture);
  summary.finish();
  // Profiles that may have been cut, refused before anything is written: each named.
  if (requireChecked && summary.totals().uncheckedRead > 0) {
    for (const qcpu::SummaryRow& row : summary.rows()) {
      if (row.read() && !row.checked) {
        std::fprintf(stderr,
                     "qcpu-replay: %s: no end statement, so it may have been cut (refused by "
                     "--require-checked)\n",
                     qcpu::shownAsText(row.file).c_str());
      }
    }
    std::fprintf(stderr, "qcpu-replay: %s of %llu not checked: nothing summarised\n",
                 qcpu::counted(summary.totals().uncheckedRead, "profile", "profiles").c_str(),
                 static_cast<unsigned long long>(summary.totals().profiles));
    return kBadInput;
  }
  qcpu::ScopeCheck scopeCheck;
  qcpu::ScopeView scopeView;
  if (scope != nullptr) {
    scopeCheck = qcpu::checkScope(*scope, summary.rows());
    scopeView = qcpu::ScopeView{scope, &scopeCheck};
  }

  bool changed = false;  // a profile read otherwise the second time, for its picture
  switch (output) {
    case Output::Json:
      qcpu::writeSummaryJson(summary, source, writeOut, scopeView);
      break;
    case Output::Csv:
#ifdef _WIN32
      _setmode(_fileno(stdout), _O_BINARY);  // the CSV's own CR LF, not doubled
#endif
      qcpu::writeSummaryCsv(summary, writeOut, scopeView);
      break;
    case Output::Html: {
      const auto picture = [&](size_t row) {
        const Argument& file = profiles[row].file;
        if (file.text == "-") {
          return qcpu::PagePicture{stdinPicture, ""};
        }
        Replayed replayed;
        qcpu::ProfileFileError error;
        std::string sha256;
        const qcpu::SummaryRow& seen = summary.rows()[row];
        if (!replayProfile(file, true, true, &replayed, &error, &sha256)) {
          changed = true;
          return qcpu::PagePicture{"", "The profile could not be read again: " + error.message};
        }
        const qcpu::SummaryRow again = qcpu::summaryRow(seen.file, replayed.model);
        if (sha256 != seen.sha256 || again.host != seen.host || again.date != seen.date ||
            again.logicalCpus != seen.logicalCpus || again.cores != seen.cores ||
            again.physicalPackages != seen.physicalPackages) {
          changed = true;
          return qcpu::PagePicture{"",
                                   "The profile changed while it was summarised: its "
                                   "picture is left out."};
        }
        return qcpu::PagePicture{qcpu::drawShape(replayed.model), ""};
      };
      qcpu::writeSummaryPage(summary, source, picture, writeOut);
      break;
    }
    case Output::Report:
    case Output::Explanation:
    case Output::Svg:
      writeOut(qcpu::summaryTable(summary, qcpu::terminalWidth()));
      if (scope != nullptr) {
        writeOut("\n" + qcpu::scopeText(scopeView, summary.rows(), qcpu::terminalWidth()));
      }
      break;
  }
  sayRepeats(walked);
  const qcpu::SummaryTotals& totals = summary.totals();
  if (totals.unread > 0) {
    std::fprintf(stderr, "qcpu-replay: %s of %llu could not be read (%s)\n",
                 qcpu::counted(totals.unread, "profile", "profiles").c_str(),
                 static_cast<unsigned long long>(totals.profiles),
                 totals.unread == 1 ? "its row says why" : "their rows say why");
  }
  if (changed) {
    std::fputs("qcpu-replay: a profile changed while it was summarised (its section says so)\n",
               stderr);
  }
  const bool missing = sayMissing(scopeView);
  return totals.unread > 0 || changed || missing ? kBadInput : 0;
}

// One side of --compare: a summary's JSON (a regular file whose text starts with '{'), read
// back; or the profiles that the operand gives, summarised. False, with why said on standard
// error, for a summary's JSON that cannot be read.
bool compareSide(const Argument& operand, qcpu::Summary* summary,
                 std::vector<qcpu::SummaryRow>* fromJson, qcpu::CompareSide* side) {
  side->operand = operand.text;
  std::string bytes;
  qcpu::OpenRefusal refusal;
  if (qcpu::readRegularFile(operand, &bytes, &refusal) && qcpu::looksLikeJson(bytes)) {
    std::string error;
    if (!qcpu::readSummaryJson(bytes, operand.text, fromJson, &error)) {
      std::fprintf(stderr, "qcpu-replay: %s\n", error.c_str());
      return false;
    }
    side->fromJson = true;
    side->rows = fromJson;
    return true;
  }
  bytes = std::string();
  const qcpu::ProfileOperands walked = qcpu::profileOperands({operand});
  std::string unused;
  *summary = summaryOf(walked, false, false, &unused);
  summary->finish();
  sayRepeats(walked);
  side->rows = &summary->rows();
  return true;
}

// --compare OLD NEW: each side summarised or read back, the machines matched, then the form
// asked for.
int compare(const Argument& before, const Argument& after, Output output,
            const qcpu::Scope* scope) {
  qcpu::Summary oldSummary;
  qcpu::Summary newSummary;
  std::vector<qcpu::SummaryRow> oldJson;
  std::vector<qcpu::SummaryRow> newJson;
  qcpu::CompareSide oldSide;
  qcpu::CompareSide newSide;
  if (!compareSide(before, &oldSummary, &oldJson, &oldSide) ||
      !compareSide(after, &newSummary, &newJson, &newSide)) {
    return kBadInput;
  }
  const qcpu::EstateComparison comparison = qcpu::compareEstates(*oldSide.rows, *newSide.rows);
  qcpu::ScopeCheck scopeCheck;
  qcpu::ScopeView scopeView;
  if (scope != nullptr) {
    scopeCheck = qcpu::checkScope(*scope, *newSide.rows);
    scopeView = qcpu::ScopeView{scope, &scopeCheck};
  }
  switch (output) {
    case Output::Json:
      qcpu::writeCompareJson(comparison, oldSide, newSide, scopeView, writeOut);
      break;
    case Output::Csv:
#ifdef _WIN32
      _setmode(_fileno(stdout), _O_BINARY);  // the CSV's own CR LF, not doubled
#endif
      qcpu::writeCompareCsv(comparison, oldSide, newSide, scopeView, writeOut);
      break;
    default:
      writeOut(qcpu::compareText(comparison, oldSide, newSide, scopeView, qcpu::terminalWidth()));
      break;
  }
  const uint64_t unread = comparison.totals.before.unread + comparison.totals.after.unread;
  if (unread > 0) {
    std::fprintf(stderr, "qcpu-replay: %s could not be read (each named above)\n",
                 qcpu::counted(unread, "profile", "profiles").c_str());
  }
  const bool missing = sayMissing(scopeView);
  return unread > 0 || missing ? kBadInput : 0;
}

int replayCommand(const std::vector<Argument>& arguments) {
  const qcpu::CommandLine line = qcpu::readCommandLine(
      arguments, optionNames(), {{kScopeOption, ""}, {kScopeColumnOption, ""}});
  if (qcpu::answerHelpOrVersion(line, "qcpu-replay", QCPU_VERSION, kUsage)) {
    return 0;
  }
  if (!line.error.empty()) {
    return qcpu::refuseCommandLine("qcpu-replay", line.error, kUsage);
  }
  const auto given = [&line](const char* option) {
    return std::find(line.options.begin(), line.options.end(), option) != line.options.end();
  };
  const bool summary = given(kSummaryOption);
  const bool comparing = given(kCompareOption);
  const bool requireChecked = given(kRequireCheckedOption);
  const Argument* scopeFile = line.value(kScopeOption);
  const Argument* scopeColumn = line.value(kScopeColumnOption);
  if (summary && comparing) {
    return qcpu::refuseCommandLine("qcpu-replay", "give only one of --summary and --compare",
                                   kUsage);
  }
  if (scopeFile != nullptr && !summary && !comparing) {
    return qcpu::refuseCommandLine(
        "qcpu-replay", "--scope is for --summary and --compare: give one of them too", kUsage);
  }
  if (scopeColumn != nullptr && scopeFile == nullptr) {
    return qcpu::refuseCommandLine("qcpu-replay",
                                   "--scope-column names a column of --scope's file: give "
                                   "--scope too",
                                   kUsage);
  }
  if (requireChecked && !summary) {
    return qcpu::refuseCommandLine(
        "qcpu-replay", std::string(kRequireCheckedOption) + " is for --summary: give --summary too",
        kUsage);
  }
  std::vector<const OutputOption*> forms;
  for (const OutputOption& option : kOutputOptions) {
    if (std::find(line.options.begin(), line.options.end(), option.name) != line.options.end()) {
      forms.push_back(&option);
    }
  }
  if (forms.size() > 1) {
    return qcpu::refuseCommandLine("qcpu-replay", onlyOneOf(), kUsage);
  }
  const Output output = forms.empty() ? Output::Report : forms[0]->output;
  if ((summary || comparing) && scopeFile != nullptr && output == Output::Html) {
    return qcpu::refuseCommandLine(
        "qcpu-replay", "--scope is not shown on the page: give --json, --csv or no form", kUsage);
  }
  qcpu::Scope scope;
  if (scopeFile != nullptr && (summary || comparing) &&
      !readScopeFile(*scopeFile, scopeColumn == nullptr ? "" : scopeColumn->text, &scope)) {
    return kBadInput;
  }
  const qcpu::Scope* scoped = scopeFile == nullptr ? nullptr : &scope;
  if (comparing) {
    if (output == Output::Explanation || output == Output::Svg || output == Output::Html) {
      return qcpu::refuseCommandLine(
          "qcpu-replay",
          std::string(forms[0]->name) + " is not a form of --compare: it takes --json or --csv",
          kUsage);
    }
    if (line.operands.size() != 2) {
      return qcpu::refuseCommandLine(
          "qcpu-replay",
          "--compare takes two operands, OLD and NEW: each a FOLDER or FILE of profiles, or "
          "the JSON of --summary --json",
          kUsage);
    }
    if (line.operands[0].text == "-" || line.operands[1].text == "-") {
      return qcpu::refuseCommandLine(
          "qcpu-replay", "--compare reads files and folders, not standard input", kUsage);
    }
    return compare(line.operands[0], line.operands[1], output, scoped);
  }
  if (summary) {
    if (output == Output::Explanation || output == Output::Svg) {
      return qcpu::refuseCommandLine(
          "qcpu-replay",
          std::string(forms[0]->name) +
              " is for one profile: --summary takes --json, --csv or --html",
          kUsage);
    }
    if (line.operands.empty()) {
      return qcpu::refuseCommandLine(
          "qcpu-replay", "expected one or more profile FILEs or FOLDERs (or '-')", kUsage);
    }
    if (std::count_if(line.operands.begin(), line.operands.end(),
                      [](const Argument& operand) { return operand.text == "-"; }) > 1) {
      return qcpu::refuseCommandLine("qcpu-replay", "'-' (standard input) given more than once",
                                     kUsage);
    }
    return summarise(line.operands, output, requireChecked, scoped);
  }
  if (output == Output::Csv || output == Output::Html) {
    return qcpu::refuseCommandLine(
        "qcpu-replay", std::string(forms[0]->name) + " is a form of --summary: give --summary too",
        kUsage);
  }
  if (line.operands.size() != 1) {
    return qcpu::refuseCommandLine("qcpu-replay", "expected one profile FILE (or '-')", kUsage);
  }
  return replay(line.operands[0], output);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return qcpu::runTool("qcpu-replay", kBadInput, replayCommand, qcpu::argumentsOf(argc, argv));
}
#else
int main(int argc, char** argv) {
  return qcpu::runTool("qcpu-replay", kBadInput, replayCommand, qcpu::argumentsOf(argc, argv));
}
#endif
