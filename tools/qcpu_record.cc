// qcpu-record: writes the machine profile of this machine to standard output or to a file (-o),
// that is what the platform answers to every question that qcpu's detection asks
// (profile/recorder.h).
// Replaying the profile with qcpu-replay gives the report that qcpu prints here.
// The 32-bit Windows program, on 64-bit Windows, first runs the 64-bit one beside it in its
// place (record_handover.h).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "files/whole_file.h"
#include "platform/platform.h"
#include "platform/whole_machine.h"
#include "profile/recorder.h"
#include "profile/statements.h"
#include "tools/command_line.h"
#include "tools/record_handover.h"
#include "tools/tool_output.h"

namespace {

// What a 32-bit recording on 64-bit Windows cannot hold, when the 64-bit recorder did not make
// it: said once the profile is written.
std::string noteAfterRecording;

const char kUsage[] =
    "Usage: qcpu-record [-o FILE]\n"
    "Writes this machine's profile to standard output, or to FILE: the version, the\n"
    "relationship table, the affinity masks, the processor count and each processor's CPUID\n"
    "answers, as qcpu asks for them; then the whole machine, every processor, as the system\n"
    "tells it and as its CPUID answers. qcpu-replay prints the report that qcpu would print\n"
    "from it.\n"
    "\n"
    "  -o FILE, --output FILE\n"
    "             write the profile to FILE ('-': standard output), whole or not at all,\n"
    "             as plain text; in PowerShell use it, not '>', which saves UTF-16\n"
    "  --help     show this help and exit (also -h)\n"
    "  --version  show the version and exit\n"
    "\n"
    "On 64-bit Windows the 32-bit qcpu-record.exe runs x64\\qcpu-record.exe from its own\n"
    "folder in its place, with the same arguments, and ends with its status: a 32-bit\n"
    "program reaches at most 32 processors of each processor group. Without it, it records\n"
    "by itself and says on standard error what the profile lacks. QCPU_RECORD_NO_HANDOVER=1\n"
    "in the environment keeps it from handing over.\n"
    "\n"
    "Exit status: 0 with the profile written; 1 when the machine could not be recorded or its\n"
    "affinity could not be set back; 2 for a bad command line; 3 when standard output or FILE\n"
    "cannot be written.\n";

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

// Writes the profile, in one piece once everything is known, to standard output (whose loss
// runTool tells) or to the file given; a recording without a profile leaves the file alone.
// False when the file cannot be written, said on standard error.
bool writeProfile(const std::string& profile, const qcpu::Argument* file) {
  if (file == nullptr || file->text == "-") {
    std::fputs(profile.c_str(), stdout);
    return true;
  }
  std::string reason;
  if (profile.empty() || qcpu::writeFileWhole(*file, profile, &reason)) {
    return true;
  }
  std::fprintf(stderr, "qcpu-record: cannot write '%s': %s\n", file->text.c_str(), reason.c_str());
  return false;
}

int record(const std::vector<qcpu::Argument>& arguments) {
  const qcpu::CommandLine line = qcpu::readCommandLine(arguments, {}, {{"--output", "-o"}});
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
  const std::string host = hostName();
  const qcpu::Recording recording =
      qcpu::recordMachine(qcpu::nativePlatform(), qcpu::nativeWholeMachine(),
                          {host, "qcpu-record " QCPU_VERSION, utcNow(), system});
  // A profile is ASCII: a host name that is not is recorded with '?' in its place, said here so
  // that the name in a summary is not a surprise.
  const std::string field = qcpu::hostField(host);
  if (field != host && !field.empty() && field.size() <= qcpu::kMaxHostName) {
    std::fprintf(stderr,
                 "qcpu-record: the host name holds characters a profile cannot: recorded as '%s'\n",
                 field.c_str());
  }
  const bool written = writeProfile(recording.profile, line.value("--output"));
  if (written && !recording.profile.empty()) {
    std::fputs(noteAfterRecording.c_str(), stderr);
  }
  int status = 1;
  switch (recording.outcome) {
    case qcpu::RecordingOutcome::Recorded:
      status = 0;
      break;
    case qcpu::RecordingOutcome::NotSetBack:
      std::fputs("qcpu-record: the affinity could not be set back as it was found\n", stderr);
      break;
    case qcpu::RecordingOutcome::NoMemory:
      std::fputs("qcpu-record: no memory for the relationship table\n", stderr);
      break;
  }
  return written ? status : qcpu::kOutputLost;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#ifdef QCPU_RECORD_HANDOVER
  const qcpu::Handover handover =
      qcpu::handOverToX64(std::vector<std::wstring>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (handover.ran) {
    return handover.status;
  }
  noteAfterRecording = handover.note;
#endif
  return qcpu::runTool("qcpu-record", 1, record, qcpu::argumentsOf(argc, argv));
}
#else
int main(int argc, char** argv) {
  return qcpu::runTool("qcpu-record", 1, record, qcpu::argumentsOf(argc, argv));
}
#endif
