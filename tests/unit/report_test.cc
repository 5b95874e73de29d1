/*
 * Checks the text of the report against whole expected strings. A sink collects what writeReport
 * sends, both as separate writes and as joined text, so the tests can see the wording and also how
 * many pieces it came in. The formatter beneath the report is tried directly for number limits and
 * for a buffer too small for the result.
 */
#include "app/report.h"

#include <gtest/gtest.h>

#include <string>

#include "app/report_text.h"

namespace qcpu {
namespace {

// Each report begins with this text, blank line included, so the cases list only what follows it.
const wchar_t kBanner[] = L"Quorvantel CPU Counting Utility 2.0\n\n";

// The report as one string, for tests that do not care how it was split into writes.
std::wstring reportOf(const CpuTopology& t) {
  TextSink sink;
  writeReport(t, sink);
  return sink.text();
}

TEST(Report, EachCodeHasItsLine) {
  const struct {
    int32_t code;
    const wchar_t* line;
  } cases[] = {
      {0, L"Unable to detect single/multi-core status and SMT configuration.\n"},
      {1, L"This system is single-core and SMT enabled.\n"},
      {2, L"This system is single-core and SMT disabled.\n"},
      {3, L"This system is single-core and not SMT capable.\n"},
      {4, L"This system is multi-core and not SMT capable.\n"},
      {5, L"This system is multi-core and SMT enabled.\n"},
      {6, L"This system is multi-core and SMT disabled.\n"},
      {7, L""},
      {-1, L""},
      {0x7FFFFFFF, L""},
  };
  // Codes outside 0 to 6 are cast to the enumeration on purpose: the classification line is then
  // left out, while the banner and the counts still appear.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    TextSink sink;
    writeReport({1, 1, 1, static_cast<TopologyConfiguration>(c.code)}, sink);
    // A code without a line costs one write less; an empty write in its place would make the count
    // 3 and fail.
    EXPECT_EQ(sink.writes.size(), c.line[0] == L'\0' ? 2U : 3U);
    EXPECT_EQ(sink.text(), std::wstring(kBanner) + c.line +
                               L"Logical CPUs = 1, cores = 1, physical packages = 1\n"
                               L"The Quorvantel Server will consider this system to have 1 CPU.\n");
  }
}

// The whole report (the banner, then these lines), its plurals and its numbers at their limits.
TEST(Report, CountsAndPlural) {
  const struct {
    CpuTopology topology;
    const wchar_t* lines;  // the classification line and the counts
  } cases[] = {
      {{16, 8, 2, MultiCoreSmtEnabled},
       L"This system is multi-core and SMT enabled.\n"
       L"Logical CPUs = 16, cores = 8, physical packages = 2\n"
       L"The Quorvantel Server will consider this system to have 2 CPUs.\n"},
      {{8, 8, 8, Undetermined},
       L"Unable to detect single/multi-core status and SMT configuration.\n"
       L"Logical CPUs = 8, cores = 8, physical packages = 8\n"
       L"The Quorvantel Server will consider this system to have 8 CPUs.\n"},
      {{0, 0, 0, Undetermined},
       L"Unable to detect single/multi-core status and SMT configuration.\n"
       L"Logical CPUs = 0, cores = 0, physical packages = 0\n"
       L"The Quorvantel Server will consider this system to have 0 CPU.\n"},
      {{0, 1, 1, SingleCoreSmtDisabled},
       L"This system is single-core and SMT disabled.\n"
       L"Logical CPUs = 0, cores = 1, physical packages = 1\n"
       L"The Quorvantel Server will consider this system to have 1 CPU.\n"},
      {{2147483647, 1000000000, 4294967, MultiCoreSmtEnabled},
       L"This system is multi-core and SMT enabled.\n"
       L"Logical CPUs = 2147483647, cores = 1000000000, physical packages = 4294967\n"
       L"The Quorvantel Server will consider this system to have 4294967 CPUs.\n"},
  };
  // The number of CPUs in the last line is that of the physical packages: 16 logical CPUs and 8
  // cores in 2 packages give "2 CPUs". The plural starts at 2, so 0 is written "0 CPU".
  for (const auto& c : cases) {
    EXPECT_EQ(reportOf(c.topology), std::wstring(kBanner) + c.lines);
  }
}

TEST(Report, FormatsUnsignedDecimalsAndText) {
  wchar_t out[64];
  const uint32_t numbers[] = {0, 4294967295U, 7};
  // Each %u takes the next entry of the array, whose length is the argument after it, and %s takes
  // the text at the end.
  formatText(out, 64, L"[%u|%u|%u%s]", numbers, 3, L"ok");
  EXPECT_EQ(std::wstring(out), L"[0|4294967295|7ok]");
  // The size counts the terminator: 6 characters of room hold the first five digits of 4294967295
  // and the null.
  formatText(out, 6, L"%u%s", numbers + 1, 1, L"");
  EXPECT_EQ(std::wstring(out), L"42949") << "cut to the room there is, terminated";
}

}  // namespace
}  // namespace qcpu
