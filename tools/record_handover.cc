/*
 * Decides whether the 32-bit recorder hands over, and builds the strings that go with that choice.
 * Nothing here keeps state or calls the system: results depend on the arguments and the header's
 * two constants. The command line is assembled by passing each argument through the quoting
 * function, while the target path is derived from the running program's own path.
 */
#include "tools/record_handover.h"

#include "output/text.h"

namespace qcpu {

HandoverStep handoverStep(const HandoverFacts& facts) {
  if (!facts.wow64) {
    return HandoverStep::Record;
  }
  // Declining wins even when the recorder is found. Both reasons give the same step, so the note's
  // wording needs a separate RecordedAlone value.
  return facts.found && !facts.declined ? HandoverStep::HandOver : HandoverStep::RecordWithNote;
}

std::string recordedAloneNote(RecordedAlone why) {
  const std::string target = kHandoverTarget;
  const std::string variable = kNoHandoverVariable;
  std::string lead;
  std::string advice;
  // Each case must fill both lead and advice, as the paragraph below joins them unconditionally.
  switch (why) {
    case RecordedAlone::Declined:
      lead = variable + " is set, so this 32-bit program did not hand over to " + target +
             " and recorded 64-bit Windows by itself";
      advice =
          "For the full recording, run " + target + ", or this program without " + variable + ".";
      break;
    case RecordedAlone::Missing:
      lead = target + " is not beside this program, so this 32-bit program recorded 64-bit " +
             "Windows by itself";
      advice = "For the full recording, put the 64-bit recorder of the Windows package at " +
               target + " beside this program, as the package has it.";
      break;
    case RecordedAlone::NotStarted:
      lead = target + " could not be started, so this 32-bit program recorded 64-bit Windows " +
             "by itself";
      advice = "For the full recording, run " + target + " where it can start.";
      break;
  }
  // What the recorder does in a 32-bit process: the system's table with pointer-wide masks, and
  // each processor that the group record's masks name pinned in turn.
  return wrapWords("qcpu-record: " + lead +
                       ". A 32-bit program reaches processors 0 to 31 of each processor group "
                       "only: the profile holds no CPUID answers of processors 32 to 63 of a "
                       "group, and the system's table (GetLogicalProcessorInformationEx) only "
                       "with its masks folded onto 32 bits, whose counts hold but not which "
                       "processor each bit names. On a machine with more than 32 logical "
                       "processors in a group, the whole machine is so only partly recorded. " +
                       advice,
                   "", 80);
}

std::string notStartedText(const std::string& target, uint32_t error, const std::string& reason) {
  // The system's words name the program as "%1" ("%1 is not a valid Win32 application").
  std::string words = reason;
  const size_t insert = words.find("%1");
  // Without this check, replace at npos would throw std::out_of_range. Only the first "%1" is
  // filled in.
  if (insert != std::string::npos) {
    words.replace(insert, 2, target);
  }
  return "qcpu-record: cannot start " + target + (words.empty() ? "" : ": " + words) + " (error " +
         std::to_string(error) + "); recording as a 32-bit program\n";
}

std::wstring handoverTarget(const std::wstring& program) {
  const size_t folder = program.find_last_of(L"\\/");
  if (folder == std::wstring::npos) {
    return L"";
  }
  const std::string target = kHandoverTarget;
  // Keeping the separator turns C:\tools\qcpu-record.exe (last one at index 8, so 9 characters
  // kept) into C:\tools\x64\qcpu-record.exe. Widening char by char works because the constant is
  // plain ASCII.
  return program.substr(0, folder + 1) + std::wstring(target.begin(), target.end());
}

std::wstring quotedArgument(const std::wstring& argument) {
  // An empty argument needs quotes or it would vanish from the command line. Backslashes alone
  // need none: a\b passes unchanged.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    // A run of backslashes is held back until the next character shows how to write it: one before
    // a quote becomes three, then the quote.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each stands for two.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(2 * backslashes, L'\\');  // before the closing quote
  return quoted + L"\"";
}

std::wstring handoverCommandLine(const std::wstring& target,
                                 const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"" + target + L"\"";
  for (const std::wstring& argument : arguments) {
    line += L" " + quotedArgument(argument);
  }
  return line;
}

}  // namespace qcpu
