// qcpu-replay FILE: prints the report that qcpu would print on the machine a profile describes,
// running the same detection and report code on a simulated machine built from the profile.
// --explain tells before it how the report was reached; --json prints the result as JSON;
// --svg draws the machine as the method saw it, under the report.
// Exit status 0 after the report; 2 for a malformed profile, an unreadable file or a bad
// command line, with nothing on standard output; 3 when standard output could not be written.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "app/report.h"
#include "app/stdout_sink.h"
#include "platform/simulated_machine.h"
#include "profile/profile_reader.h"
#include "tools/command_line.h"
#include "tools/explain.h"
#include "tools/machine_picture.h"
#include "tools/tool_output.h"
#include "topology/cpu_topology.h"

namespace {

using qcpu::Argument;
using qcpu::kBadInput;

const char kUsage[] =
    "Usage: qcpu-replay [--explain | --json | --svg] FILE\n"
    "Prints the report that qcpu would print on the machine that the profile FILE describes\n"
    "(as written by qcpu-record). With FILE '-', the profile is read from standard input.\n"
    "\n"
    "  --explain  before the report, tell step by step how it was reached: the version\n"
    "             query, the relationship table, the CPUID probes, each processor's APIC\n"
    "             identifier split into its fields, and the classification that applied\n"
    "  --json     in place of the report, one JSON object: logicalCpus, cores,\n"
    "             physicalPackages, configuration, configurationName and method\n"
    "  --svg      in place of the report, an SVG picture of the machine as the method\n"
    "             saw it: its packages, cores and logical processors, each APIC\n"
    "             identifier's fields, under the report's lines\n"
    "  --help     show this help and exit (also -h)\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after the report; 2 for a bad command line, or a profile that is\n"
    "malformed or cannot be read; 3 when standard output cannot be written.\n";

FILE* openFile(const Argument& argument) {
#ifdef _WIN32
  return _wfopen(argument.wide.c_str(), L"rb");
#else
  return std::fopen(argument.text.c_str(), "rb");
#endif
}

// Hands the stream to the reader line by line (a long line in pieces) until its end or the
// first malformed line, after which nothing more is read; false on a read error, with errno's
// description in *reason.
bool readLines(FILE* file, qcpu::ProfileReader& reader, std::string* reason) {
  char piece[256];
  size_t n = 0;
  int c = 0;
  errno = 0;
  while ((c = std::getc(file)) != EOF) {
    piece[n++] = static_cast<char>(c);
    if (c == '\n' || n == sizeof piece) {
      if (!reader.read(piece, n)) {
        return true;
      }
      n = 0;
    }
  }
  if (std::ferror(file) != 0) {
    *reason = errno != 0 ? std::strerror(errno) : "read error";
    return false;
  }
  reader.read(piece, n);
  return true;
}

// What is printed after a successful replay, and the option that asks for each but the report.
enum class Output { Report, Explanation, Json, Svg };

struct OutputOption {
  const char* name;
  Output output;
};

const OutputOption kOutputOptions[] = {
    {"--explain", Output::Explanation},
    {"--json", Output::Json},
    {"--svg", Output::Svg},
};

std::vector<std::string> outputOptionNames() {
  std::vector<std::string> names(std::size(kOutputOptions));
  std::transform(std::begin(kOutputOptions), std::end(kOutputOptions), names.begin(),
                 [](const OutputOption& option) { return option.name; });
  return names;
}

// "give only one of --explain, --json and --svg", whatever the options are.
std::string onlyOneOf() {
  const std::vector<std::string> names = outputOptionNames();
  std::string text = "give only one of " + names.front();
  for (size_t i = 1; i < names.size(); ++i) {
    text += (i + 1 < names.size() ? ", " : " and ") + names[i];
  }
  return text;
}

// The report, the explanation then the report, the JSON object, or the picture, told from the
// machine's log of the detection that gave `topology`.
void printResult(const qcpu::CpuTopology& topology, const qcpu::SimulatedMachine& machine,
                 Output output) {
  const qcpu::Explanation explanation = qcpu::explainDetection(machine.callLog(), machine.config());
  if (output == Output::Json) {
    std::fputs(qcpu::summaryJson(topology, explanation.method).c_str(), stdout);
    return;
  }
  if (output == Output::Svg) {
    std::fputs(qcpu::drawMachine(explanation, topology).c_str(), stdout);
    return;
  }
  if (output == Output::Explanation) {
    std::fputs(explanation.text.c_str(), stdout);
    std::fputs("\n", stdout);
  }
  qcpu::StdoutSink sink;
  qcpu::writeReport(topology, sink);
}

int replay(const Argument& file, Output output) {
  const bool fromStdin = file.text == "-";
  const std::string name = fromStdin ? "<stdin>" : file.text;
  qcpu::ProfileReader reader;
  std::string reason;
  if (fromStdin) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);  // line numbers and CR LF handled by the reader
#endif
    if (!readLines(stdin, reader, &reason)) {
      std::fprintf(stderr, "qcpu-replay: cannot read standard input: %s\n", reason.c_str());
      return kBadInput;
    }
  } else {
    errno = 0;
    FILE* stream = openFile(file);
    if (stream == nullptr) {
      std::fprintf(stderr, "qcpu-replay: cannot open '%s': %s\n", name.c_str(),
                   errno != 0 ? std::strerror(errno) : "unknown error");
      return kBadInput;
    }
    const bool read = readLines(stream, reader, &reason);
    std::fclose(stream);
    if (!read) {
      std::fprintf(stderr, "qcpu-replay: cannot read '%s': %s\n", name.c_str(), reason.c_str());
      return kBadInput;
    }
  }

  // The whole profile is checked before anything is printed.
  qcpu::SimulatedMachine machine;
  if (!reader.finish(machine)) {
    std::fprintf(stderr, "%s\n", qcpu::describeProfileError(name, reader.error()).c_str());
    return kBadInput;
  }
  qcpu::CpuTopology topology;  // written on every path by detect()
  topology.detect(machine);
  printResult(topology, machine, output);
  return 0;
}

int replayCommand(const std::vector<Argument>& arguments) {
  const qcpu::CommandLine line = qcpu::readCommandLine(arguments, outputOptionNames());
  if (qcpu::answerHelpOrVersion(line, "qcpu-replay", QCPU_VERSION, kUsage)) {
    return 0;
  }
  if (!line.error.empty()) {
    return qcpu::refuseCommandLine("qcpu-replay", line.error, kUsage);
  }
  if (line.options.size() > 1) {
    return qcpu::refuseCommandLine("qcpu-replay", onlyOneOf(), kUsage);
  }
  if (line.operands.size() != 1) {
    return qcpu::refuseCommandLine("qcpu-replay", "expected one profile FILE (or '-')", kUsage);
  }
  const auto* const chosen = std::find_if(
      std::begin(kOutputOptions), std::end(kOutputOptions), [&line](const OutputOption& option) {
        return !line.options.empty() && line.options[0] == option.name;
      });
  return replay(line.operands[0],
                chosen == std::end(kOutputOptions) ? Output::Report : chosen->output);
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
