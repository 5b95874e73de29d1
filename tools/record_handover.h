// The 32-bit qcpu-record on 64-bit Windows hands the recording over to the 64-bit recorder that
// the Windows package puts beside it, x64\qcpu-record.exe, as a 32-bit process reaches
// processors 0 to 31 of each processor group only. Here is what is decided, without asking the
// system, so that the native tests cover it: whether to hand over, the 64-bit recorder's path
// and command line, and the words said when the 32-bit program records by itself.
// record_handover_windows.cc asks Windows the facts and runs the 64-bit recorder; the build
// compiles it into the 32-bit qcpu-record.exe alone.
#ifndef QCPU_TOOLS_RECORD_HANDOVER_H_
#define QCPU_TOOLS_RECORD_HANDOVER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace qcpu {

// Set to anything but empty, the 32-bit recorder records by itself: a user's way to keep it
// from handing over, and the mark that it gives the 64-bit recorder it runs, so that whatever
// stands at x64\qcpu-record.exe never hands over in turn.
constexpr char kNoHandoverVariable[] = "QCPU_RECORD_NO_HANDOVER";

// Where the 64-bit recorder stands, from the folder of the 32-bit one.
constexpr char kHandoverTarget[] = "x64\\qcpu-record.exe";

struct HandoverFacts {
  bool wow64 = false;     // a 32-bit process on 64-bit Windows (IsWow64Process said so)
  bool declined = false;  // kNoHandoverVariable is set
  bool found = false;     // the 64-bit recorder is a file at its place
};

enum class HandoverStep {
  Record,          // 32-bit Windows (or XP before SP2, which cannot tell): the recording is whole
  HandOver,        // run the 64-bit recorder in this program's place
  RecordWithNote,  // record, then say what the recording cannot hold
};

HandoverStep handoverStep(const HandoverFacts& facts);

// Why a 32-bit recording on 64-bit Windows was made by the 32-bit program.
enum class RecordedAlone {
  Declined,    // kNoHandoverVariable is set
  Missing,     // no 64-bit recorder at its place
  NotStarted,  // it is there, but could not be started
};

// What a 32-bit recording on 64-bit Windows cannot hold, why it was made so and how to make the
// full one: a paragraph for standard error, said once, after the recording, lines ending in
// '\n'.
std::string recordedAloneNote(RecordedAlone why);

// The line said when the 64-bit recorder `target` is there but cannot be started: the system's
// error number and its words (empty when it has none), whose "%1" stands for the program.
std::string notStartedText(const std::string& target, uint32_t error, const std::string& reason);

// The 64-bit recorder's path: the folder of `program` (the running program's full path, up to its
// last '\' or '/', that included) followed by kHandoverTarget; empty when `program` names no
// folder.
std::wstring handoverTarget(const std::wstring& program);

// One argument as the C runtime and CommandLineToArgvW read it back: as it is when it holds no
// space, tab, newline, vertical tab or double quote and is not empty; else in double quotes, each
// quote escaped by a backslash and the backslashes before a quote, or before the closing quote,
// doubled.
std::wstring quotedArgument(const std::wstring& argument);

// The 64-bit recorder's command line: its path in double quotes (a Windows path holds none),
// then each argument of this program, quoted, after a space; so that it reads the arguments
// that this program was given, whatever they hold.
std::wstring handoverCommandLine(const std::wstring& target,
                                 const std::vector<std::wstring>& arguments);

#ifdef _WIN32
// What the 32-bit recorder does at its start (record_handover_windows.cc).
struct Handover {
  bool ran = false;  // the 64-bit recorder ran in this program's place
  int status = 0;    // then its exit status, this program's
  std::string note;  // else what to say after recording (recordedAloneNote); empty for nothing
};

// On 64-bit Windows, unless declined, runs the 64-bit recorder beside this program with
// `arguments` (argv after the program's name), its standard handles this program's, waits for it
// and gives its status. Where it is missing, or cannot be started (said at once on standard
// error), the note to say once the 32-bit recording is written.
Handover handOverToX64(const std::vector<std::wstring>& arguments);
#endif

}  // namespace qcpu

#endif  // QCPU_TOOLS_RECORD_HANDOVER_H_
