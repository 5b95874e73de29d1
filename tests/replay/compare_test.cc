// The comparison of two years, the summary's JSON read back, the JSON reader under it, and the
// scope: read from plain lines and CSV, and checked against a summary's rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/scope.h"
#include "compare/summary_reader.h"
#include "output/json_reader.h"

namespace qcpu {
namespace {

// The tests feed literal text or hand-built rows to one stage at a time and compare the result, or
// the exact place and wording of a refusal. Most text cases sit in tables run by one loop, with
// the text printed on failure so that the case can be found. The comparison and scope tests take
// their rows from row() rather than from JSON, so a fault in the readers cannot disturb them. No
// test depends on another having run.
TEST(JsonReader, ReadsValuesAndEscapes) {
  JsonValue value;
  JsonError error;
  ASSERT_TRUE(readJson(
      " {\"a\": [1, -2.5e3, true, null], \"b\": \"x\\u00e9\\ud83d\\ude00\\n\", \"a\": 7}\n", &value,
      &error))
      << error.what;
  uint64_t n = 0;
  ASSERT_NE(value.member("a"), nullptr);
  EXPECT_TRUE(value.member("a")->unsignedNumber(&n));  // the last of a name given twice
  EXPECT_EQ(n, 7U);
  EXPECT_EQ(value.member("b")->text, "x\xC3\xA9\xF0\x9F\x98\x80\n");
  // Builds a Number straight from its text, past the parser, so that unsignedNumber alone is
  // judged at the limits of 64 bits.
  const auto number = [](const char* text) {
    JsonValue v;
    v.kind = JsonValue::Kind::Number;
    v.text = text;
    return v;
  };
  EXPECT_FALSE(number("-2").unsignedNumber(&n));
  // This is 2^64, one more than a uint64_t holds; it must be refused rather than wrap to 0.
  EXPECT_FALSE(number("18446744073709551616").unsignedNumber(&n));
  EXPECT_TRUE(number("18446744073709551615").unsignedNumber(&n));
  // UTF-16 as PowerShell's ">" saves it.
  const std::string utf16le("\xFF\xFE{\0\"\0k\0\"\0:\0 \0\xE9\0\"\0}\0", 20);
  ASSERT_FALSE(readJson(utf16le, &value, &error));  // é outside a string
  // The length is given because the text holds zero bytes, at which a plain C string would end: a
  // 2-byte mark and nine 2-byte units make 20.
  const std::string good("\xFF\xFE{\0\"\0k\0\"\0:\0\"\0\xE9\0\"\0}\0", 20);
  ASSERT_TRUE(readJson(good, &value, &error)) << error.what;
  EXPECT_EQ(value.member("k")->text, "\xC3\xA9");
}

// Lines and columns count from 1. In the first case the '}' is the seventh character of the second
// line; where the text ends too early, the column is one past its last character, as 8 for seven
// characters.
TEST(JsonReader, SaysWhereTheTextStopsBeingJson) {
  const struct {
    const char* text;
    size_t line;
    size_t column;
    const char* what;
  } cases[] = {
      {"{\"a\": 1,\n \"b\": }", 2, 7, "not a JSON value"},
      {"{\"a\": 1", 1, 8, "expected ',' or '}' in an object"},
      {"[1, 2]\n x", 2, 2, "more after the JSON value's end"},
      {"\"a\tb\"", 1, 3, "a control character inside a string"},
      {R"("\ud800x")", 1, 2, R"(a lone surrogate in a \u escape)"},
      {"01", 1, 1, "not a JSON value"},
      {"[1.]", 1, 4, "a number without digits after its point"},
      {"", 1, 1, "the text ends where a value should be"},
      {"{\"a\" 1}", 1, 6, "expected ':' after a member's name"},
  };
  for (const auto& c : cases) {
    JsonValue value;
    JsonError error;
    EXPECT_FALSE(readJson(c.text, &value, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.column, c.column) << c.text;
    EXPECT_EQ(error.what, c.what) << c.text;
  }
  JsonValue value;
  JsonError error;
  // The brackets balance, so depth is the one reason to refuse this text.
  EXPECT_FALSE(readJson(std::string(100, '[') + std::string(100, ']'), &value, &error));
  EXPECT_EQ(error.what, "nested more than 64 deep");
}

TEST(SummaryReader, RefusesWhatIsNoSummaryOfItsFormat) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[]", "f.json:1:1: not the JSON of qcpu-replay --summary --json"},
      {R"({"machines": [], "totals": {}})", R"(f.json:1:1: a summary's JSON without "format")"},
      {R"({"format": 3, "machines": [], "totals": {}})",
       "f.json:1:12: a summary's JSON of format 3, which this version does not read"},
      {"{\"format\": 2, \"machines\": [\n{\"file\": 1}], \"totals\": {}}",
       "f.json:2:10: \"file\" is not a string"},
      {R"({"format": 2, "machines": [], "totals": {"machines": 1, "serverCpus": 0}})",
       R"(f.json:1:54: the totals' "machines" is not the number of machines counted in them (0))"},
  };
  for (const auto& c : cases) {
    std::vector<SummaryRow> rows;
    std::string error;
    EXPECT_FALSE(readSummaryJson(c.text, "f.json", &rows, &error));
    // rfind from position 0 can match only at the start, so this is a prefix test: the message may
    // go on after the expected words.
    EXPECT_EQ(error.rfind(c.error, 0), 0U) << error << " | " << c.text;
  }
  // A byte order mark and white space may stand before the opening brace; a brace further on, as
  // in the profile below, does not make a text JSON.
  EXPECT_TRUE(looksLikeJson("\xEF\xBB\xBF \n{"));
  EXPECT_FALSE(looksLikeJson("# a profile\nhost {x}\n"));
}

// A row counts as a machine of its own unless the test clears counted afterwards.
SummaryRow row(const std::string& host, const std::string& uuid, uint32_t packages) {
  SummaryRow r;
  r.file = host + ".profile";
  r.host = host;
  r.uuid = uuid;
  r.physicalPackages = packages;
  r.counted = true;
  return r;
}

const char kU1[] = "4c4c4544-0042-3510-8052-b4c04f4a4e31";
const char kU2[] = "4c4c4544-0042-3510-8052-b4c04f4a4e32";

TEST(CompareEstates, MatchesByUuidThenNameAndAddsUp) {
  std::vector<SummaryRow> before = {
      row("a", kU1, 2),     // renamed to b, its UUID kept
      row("c", kU1, 2),     // counted apart (a conflict): the UUID matches neither
      row("same", kU2, 1),  // replaced under its name: two UUIDs, two machines
      row("short", "", 2),  // its full name next year
      row("gone", "", 4),
  };
  // Takes back the UUID given above, so that only "a" holds kU1: "a" pairs with "b" by UUID, and
  // "c" is left to pair by name.
  before[1].uuid = "";
  std::vector<SummaryRow> after = {
      row("b", kU1, 4),
      row("c", "", 2),
      row("same", "4c4c4544-0042-3510-8052-b4c04f4a4e33", 1),
      row("SHORT.corp.example.com", "", 2),
      row("new", "", 3),
  };
  // Its 9 packages would raise the later total from 12 to 21 if the row were counted.
  after.push_back(row("left-out", "", 9));
  after.back().counted = false;  // an earlier recording: not a machine of its own
  const EstateComparison c = compareEstates(before, after);
  std::vector<std::string> seen;
  for (const MachineChange& m : c.machines) {
    // The change is written as its enumerator's number, so reordering the enum breaks these
    // literals: 0 added, 1 removed, 2 changed, 3 unchanged.
    seen.push_back(std::string(m.newRow == kNoRow ? before[m.oldRow].host : after[m.newRow].host) +
                   ":" + std::to_string(static_cast<int>(m.change)) +
                   (m.renamed ? ":renamed" : "") + ":" + std::to_string(m.serverCpus));
  }
  // Machines of the later year come first, in their rows' order, then the removed ones in the
  // order of the earlier rows.
  EXPECT_EQ(seen, (std::vector<std::string>{"b:2:renamed:2", "c:3:0", "same:0:1",
                                            "SHORT.corp.example.com:3:renamed:0", "new:0:3",
                                            "same:1:-1", "gone:1:-4"}));
  const CompareTotals& t = c.totals;
  EXPECT_EQ(t.before.serverCpus, 11U);
  EXPECT_EQ(t.after.serverCpus, 12U);
  // The differences are signed, hence the casts: 11 + 4 added - 5 removed + 2 changed + 0
  // unchanged = 12.
  EXPECT_EQ(static_cast<int64_t>(t.before.serverCpus) + t.added.serverCpus + t.removed.serverCpus +
                t.changed.serverCpus + t.unchanged.serverCpus,
            static_cast<int64_t>(t.after.serverCpus));
  EXPECT_EQ(t.renamed, 2U);
}

// Names that differ only in case are kept once, in the first spelling. In CSV an empty cell gives
// no name, and a column that is not recognised by itself, such as serial, has to be asked for.
TEST(Scope, ReadsPlainLinesAndCsv) {
  const struct {
    const char* text;
    const char* column;
    std::vector<std::string> names;
    const char* error;
  } cases[] = {
      {"# estate\n\n  web-01 \r\nWEB-01\ndb-02\n", "", {"web-01", "db-02"}, ""},
      // unreachable.txt of the fleet's playbook: one host a line.
      {"web-01.corp.example.com\n", "", {"web-01.corp.example.com"}, ""},
      {"Name,DNSHostName\r\n\"a\",a.x\r\n\"b,c\",\r\n", "", {"a", "b,c"}, ""},
      {"os,ComputerName\nx,\"pc\"\"1\"\n", "", {"pc\"1"}, ""},
      {"os,ComputerName\nx,pc-1\nx,\nx,pc-2\n", "", {"pc-1", "pc-2"}, ""},
      {"serial,os\n1,x\n", "", {}, "s.txt:1: no column named host"},
      {"serial,os\n1,x\n", "serial", {"1"}, ""},
      {"os,host\na\n", "", {}, "s.txt:2: a row of 1 cell, without the column 'host'"},
      {"host,os\n\"a,x\n", "", {}, "s.txt:2: a quote opened and not closed"},
      {"web 01\n", "", {}, "s.txt:1: the host name 'web 01' holds a space"},
      {"# nothing\n", "", {}, "s.txt:1: no host name in the scope"},
  };
  for (const auto& c : cases) {
    Scope scope;
    std::string error;
    const bool read = readScope(c.text, "s.txt", c.column, &scope, &error);
    // A case without an error text is one that must be read.
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(read) << c.text << error;
      std::vector<std::string> names;
      for (const ScopeName& name : scope.names) {
        names.push_back(name.name);
      }
      EXPECT_EQ(names, c.names) << c.text;
    } else if (!read) {
      EXPECT_EQ(error.rfind(c.error, 0), 0U) << error << " | " << c.text;
    } else {
      ADD_FAILURE() << "read: " << c.text << " | " << scope.names.size();
    }
  }
}

TEST(Scope, MatchesShortAndFullNamesAndCountsOneMachineOnce) {
  Scope scope;
  std::string error;
  ASSERT_TRUE(
      readScope("web-01\ndb-02.corp.example.com\nlon\nmissing-9\n", "s", "", &scope, &error));
  std::vector<SummaryRow> rows = {
      row("WEB-01.corp.example.com", "", 1),  // a short name in scope, the full one recorded
      row("db-02", "", 1),                    // the other way round
      row("old-name", "", 1),                 // the earlier recording of web-01 (by its UUID)
      row("lon.a.example", "", 1),            // lon: matched by two machines counted apart
      row("lon.b.example", "", 1),
      row("other", "", 1),
  };
  rows[2].counted = false;
  // Ties the earlier recording to row 0, which brings it into scope although "old-name" is not in
  // the list.
  rows[2].countedRow = 0;
  rows[0].countedRow = 0;
  const ScopeCheck check = checkScope(scope, rows);
  EXPECT_EQ(check.inScope, (std::vector<bool>{true, true, true, true, true, false}));
  // Missing holds positions in the scope's names, while outside holds positions in the rows.
  EXPECT_EQ(check.missing, std::vector<size_t>{3});
  EXPECT_EQ(check.outside, std::vector<size_t>{5});
  ASSERT_EQ(check.many.size(), 1U);
  EXPECT_EQ(check.many[0].rows, (std::vector<size_t>{3, 4}));
  // Rows 0, 1, 3 and 4 are the machines; row 2 is in scope but not counted again.
  EXPECT_EQ(check.machinesInScope, 4U);
  // Names are counted here, not machines: "lon" adds one although two machines answer to it.
  EXPECT_EQ(check.matched, 3U);
}

}  // namespace
}  // namespace qcpu
