#include "tools/record_handover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace qcpu {
namespace {

TEST(RecordHandover, HandsOverOnlyOn64BitWindowsWhenFoundAndNotDeclined) {
  struct Case {
    bool wow64, declined, found;
    HandoverStep step;
  };
  const Case cases[] = {
      {false, false, false, HandoverStep::Record},
      {false, false, true, HandoverStep::Record},  // 32-bit Windows: nothing to hand over to
      {false, true, true, HandoverStep::Record},
      {true, false, true, HandoverStep::HandOver},
      {true, false, false, HandoverStep::RecordWithNote},
      {true, true, true, HandoverStep::RecordWithNote},  // declined, or the mark of a child
      {true, true, false, HandoverStep::RecordWithNote},
  };
  for (const Case& c : cases) {
    HandoverFacts facts;
    facts.wow64 = c.wow64;
    facts.declined = c.declined;
    facts.found = c.found;
    EXPECT_EQ(handoverStep(facts), c.step)
        << "wow64 " << c.wow64 << ", declined " << c.declined << ", found " << c.found;
  }
}

TEST(RecordHandover, TargetIsX64InTheProgramsOwnFolder) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\qcpu\\qcpu-record.exe", L"C:\\qcpu\\x64\\qcpu-record.exe"},
      {L"C:\\qcpu-record.exe", L"C:\\x64\\qcpu-record.exe"},
      {L"\\\\?\\C:\\Program Files\\q\\QCPU-RECORD.EXE",
       L"\\\\?\\C:\\Program Files\\q\\x64\\qcpu-record.exe"},
      {L"\\\\files\\tools\\qcpu-record.exe", L"\\\\files\\tools\\x64\\qcpu-record.exe"},
      {L"Z:/home/qcpu/qcpu-record.exe", L"Z:/home/qcpu/x64\\qcpu-record.exe"},
      {L"C:\\a.b\\renamed.exe", L"C:\\a.b\\x64\\qcpu-record.exe"},
      {L"qcpu-record.exe", L""},  // no folder to look in
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(handoverTarget(c.first), c.second);
  }
}

// A command line read back as the C runtime's wmain and CommandLineToArgvW read it: the
// program's name up to the next quote when it starts with one (no escapes), else to the first
// blank; then each argument, where quotes group and vanish, 2n backslashes before a quote are n
// and the quote groups, 2n + 1 are n and a literal quote, and other backslashes are literal.
std::vector<std::wstring> readBack(const std::wstring& line) {
  std::vector<std::wstring> argv(1);
  size_t i = 0;
  if (!line.empty() && line[0] == L'"') {
    const size_t end = line.find(L'"', 1);
    argv[0] = line.substr(1, end - 1);
    i = end == std::wstring::npos ? line.size() : end + 1;
  } else {
    while (i < line.size() && line[i] != L' ' && line[i] != L'\t') {
      argv[0] += line[i++];
    }
  }
  for (;;) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) {
      ++i;
    }
    if (i == line.size()) {
      return argv;
    }
    std::wstring argument;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == L'"') {
        argument.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          argument += L'"';
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(backslashes, L'\\');
        if (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
          argument += line[i++];
        }
      }
    }
    argv.push_back(argument);
  }
}

std::string narrow(const std::wstring& text) {
  std::ostringstream out;
  for (const wchar_t c : text) {
    out << (c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  return out.str();
}

TEST(RecordHandover, CommandLineGivesTheChildTheSameArguments) {
  const std::wstring target = L"C:\\Program Files\\qcpu\\x64\\qcpu-record.exe";
  const std::vector<std::wstring> arguments = {
      L"-o",
      L"C:\\out dir\\machine.profile",
      L"",
      L"a\"b",
      L"\"",
      L"trailing\\",
      L"space and trailing\\",
      L"\\\\server\\share\\",
      L"\\\"",
      L"x\\\\\"y z",
      L"tab\there",
      L"new\nline",
      L"--output=\\\\files\\qcpu\\%COMPUTERNAME%.profile",
      L"caf\u00e9 \u2603",
  };
  // Each alone, then all together.
  for (const std::wstring& argument : arguments) {
    const std::vector<std::wstring> expected = {target, argument};
    EXPECT_EQ(readBack(handoverCommandLine(target, {argument})), expected)
        << "'" << narrow(argument) << "' as '" << narrow(quotedArgument(argument)) << "'";
  }
  std::vector<std::wstring> expected = {target};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(readBack(handoverCommandLine(target, arguments)), expected);
  EXPECT_EQ(readBack(handoverCommandLine(target, {})), std::vector<std::wstring>{target});
}

TEST(RecordHandover, QuotesOnlyWhatNeedsIt) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"-o", L"-o"},
      {L"C:\\dir\\m.profile", L"C:\\dir\\m.profile"},  // backslashes without a quote: as they are
      {L"", L"\"\""},
      {L"a b", L"\"a b\""},
      {L"a b\\", L"\"a b\\\\\""},      // the last backslash doubled before the closing quote
      {L"a\"b", L"\"a\\\"b\""},        // the quote escaped
      {L"a\\\"b", L"\"a\\\\\\\"b\""},  // a backslash before a quote: two, then the escape
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quotedArgument(c.first), c.second) << narrow(c.first);
  }
}

TEST(RecordHandover, NoteSaysWhatIsMissingWhyAndHowToGetIt) {
  const std::pair<RecordedAlone, std::string> cases[] = {
      {RecordedAlone::Missing, "x64\\qcpu-record.exe is not beside this program"},
      {RecordedAlone::Declined, "QCPU_RECORD_NO_HANDOVER is set"},
      {RecordedAlone::NotStarted, "x64\\qcpu-record.exe could not be started"},
  };
  for (const auto& c : cases) {
    const std::string note = recordedAloneNote(c.first);
    std::string flat = note;  // the words, wherever the lines break
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    EXPECT_EQ(flat.rfind("qcpu-record: " + c.second, 0), 0U) << note;
    for (const char* fact :
         {"processors 0 to 31 of each processor group only",
          "no CPUID answers of processors 32 to 63 of a group", "masks folded onto 32 bits",
          "more than 32 logical processors", "For the full recording"}) {
      EXPECT_NE(flat.find(fact), std::string::npos) << fact << " in:\n" << note;
    }
    // Lines for a console: none wider than 80 characters, each ended.
    ASSERT_FALSE(note.empty());
    EXPECT_EQ(note.back(), '\n');
    std::istringstream lines(note);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80U) << line;
    }
  }
  EXPECT_NE(recordedAloneNote(RecordedAlone::Missing).find("as the package has it"),
            std::string::npos);
}

TEST(RecordHandover, NotStartedSaysWhyAndWhatFollows) {
  EXPECT_EQ(notStartedText("x64\\qcpu-record.exe", 193, "%1 is not a valid Win32 application"),
            "qcpu-record: cannot start x64\\qcpu-record.exe: x64\\qcpu-record.exe is not a valid "
            "Win32 application (error 193); recording as a 32-bit program\n");
  EXPECT_EQ(notStartedText("x64\\qcpu-record.exe", 5, ""),
            "qcpu-record: cannot start x64\\qcpu-record.exe (error 5); recording as a 32-bit "
            "program\n");
}

}  // namespace
}  // namespace qcpu
