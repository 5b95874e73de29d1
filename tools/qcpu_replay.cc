// qcpu-replay FILE: prints the report that qcpu would print on the machine a profile describes,
// running the same detection and report code on a simulated machine built from the profile.
// --explain tells before it how the report was reached; --json prints the result as JSON;
// --svg draws the machine as the method saw it, under the report.
// Exit status 0 after the report; 2 for a malformed profile, an unreadable file or a bad
// command line, with nothing on standard output; 3 when standard output could not be written.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/report.h"
#include "app/stdout_sink.h"
#include "platform/simulated_machine.h"
#include "profile/profile_file.h"
#include "replay/json.h"
#include "replay/machine_picture.h"
#include "replay/model.h"
#include "replay/words.h"
#include "tools/command_line.h"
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
    "  --explain  before the report, say what the server counts beside the whole\n"
    "             machine and why they differ, the notes that apply, then step by step\n"
    "             how the report was reached: the version query, the relationship table,\n"
    "             the CPUID probes, each processor's APIC identifier split into its\n"
    "             fields, and the classification that applied\n"
    "  --json     in place of the report, one JSON object: the report's counts and\n"
    "             method, the whole machine and its sources, the differences and their\n"
    "             reasons, the notes, and qcpuReplay (the version)\n"
    "  --svg      in place of the report, an SVG picture of the machine as the method\n"
    "             saw it (its packages, cores and logical processors, each APIC\n"
    "             identifier's fields) under the report's lines, and every processor of\n"
    "             the whole machine, those the server's count saw set apart\n"
    "  --help     show this help and exit (also -h)\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after the report; 2 for a bad command line, or a profile that is\n"
    "malformed or cannot be read; 3 when standard output cannot be written.\n";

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

int replay(const Argument& file, Output output) {
  qcpu::ProfileSource source;
  source.name = file.text;
#ifdef _WIN32
  source.wide = file.wide;
#endif
  qcpu::MachineConfig config;
  qcpu::ProfileFileError error;
  if (!qcpu::readProfileFile(source, config, error)) {
    std::fprintf(stderr, "%s%s\n", error.unreadable ? "qcpu-replay: " : "", error.message.c_str());
    return kBadInput;
  }
  // The machine takes the configuration: a whole machine's answers are not copied.
  qcpu::SimulatedMachine machine(std::move(config));
  qcpu::CpuTopology topology;  // written on every path by detect()
  const qcpu::DetectionMethod method = topology.detect(machine);
  if (output == Output::Report) {
    qcpu::StdoutSink sink;
    qcpu::writeReport(topology, sink);
    return 0;
  }
  const qcpu::ReplayModel model =
      qcpu::readReplay(machine.callLog(), machine.config(), qcpu::Detection{topology, method});
  switch (output) {
    case Output::Json:
      std::fputs((qcpu::replayJson(model).json() + "\n").c_str(), stdout);
      break;
    case Output::Svg:
      std::fputs(qcpu::drawMachine(model).c_str(), stdout);
      break;
    case Output::Explanation:
    case Output::Report: {
      std::fputs((qcpu::explanationText(model) + "\n").c_str(), stdout);
      qcpu::StdoutSink sink;
      qcpu::writeReport(topology, sink);
      break;
    }
  }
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
