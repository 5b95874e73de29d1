// qcpu-record: writes the machine profile of this machine to standard output, that is what
// the platform answers to every question that qcpu's detection asks (profile/recorder.h).
// Replaying the profile with qcpu-replay gives the report that qcpu prints here.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "platform/whole_machine.h"
#include "profile/recorder.h"
#include "tools/command_line.h"

namespace {

const char kUsage[] =
    "Usage: qcpu-record\n"
    "Writes this machine's profile to standard output: the version, the relationship table,\n"
    "the affinity masks, the processor count and each processor's CPUID answers, as qcpu\n"
    "asks for them; then the whole machine, every processor, as the system tells it and as\n"
    "its CPUID answers. qcpu-replay prints the report that qcpu would print from it.\n"
    "\n"
    "  --help     show this help and exit (also -h)\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 with the profile written; 1 when the machine could not be recorded or its\n"
    "affinity could not be set back; 2 for a bad command line; 3 when standard output cannot\n"
    "be written.\n";

// The machine's name; empty when the system does not say it.
std::string hostName() {
#ifdef _WIN32
  const char* computer = std::getenv("COMPUTERNAME");
  return computer != nullptr ? computer : "";
#else
  char buffer[256] = {};
  return gethostname(buffer, sizeof buffer - 1) == 0 ? buffer : "";
#endif
}

// Now in UTC, as the date statement writes it; empty when the clock cannot say.
std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  const std::tm* utc = std::gmtime(&now);
  char text[32] = "";
  if (utc != nullptr) {
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
  }
  return text;
}

int record(const std::vector<qcpu::Argument>& arguments) {
  const qcpu::CommandLine line = qcpu::readCommandLine(arguments, {});
  if (qcpu::answerHelpOrVersion(line, "qcpu-record", QCPU_VERSION, kUsage)) {
    return 0;
  }
  if (!line.error.empty()) {
    return qcpu::refuseCommandLine("qcpu-record", line.error, kUsage);
  }
  if (!line.operands.empty()) {
    return qcpu::refuseCommandLine("qcpu-record", "takes no arguments", kUsage);
  }
#ifdef _WIN32
  const qcpu::RecordedOn system = qcpu::RecordedOn::Windows;
#else
  const qcpu::RecordedOn system = qcpu::RecordedOn::Linux;
#endif
  const qcpu::Recording recording =
      qcpu::recordMachine(qcpu::nativePlatform(), qcpu::nativeWholeMachine(),
                          {hostName(), "qcpu-record " QCPU_VERSION, utcNow(), system});
  // Written in one piece once everything is known, so a failure leaves no partial profile.
  std::fputs(recording.profile.c_str(), stdout);
  switch (recording.outcome) {
    case qcpu::RecordingOutcome::Recorded:
      return 0;
    case qcpu::RecordingOutcome::NotSetBack:
      std::fputs("qcpu-record: the affinity could not be set back as it was found\n", stderr);
      return 1;
    case qcpu::RecordingOutcome::NoMemory:
      std::fputs("qcpu-record: no memory for the relationship table\n", stderr);
      return 1;
  }
  return 1;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return qcpu::runTool("qcpu-record", 1, record, qcpu::argumentsOf(argc, argv));
}
#else
int main(int argc, char** argv) {
  return qcpu::runTool("qcpu-record", 1, record, qcpu::argumentsOf(argc, argv));
}
#endif
