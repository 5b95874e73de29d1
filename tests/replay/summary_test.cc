// The summary of many machines: which recording of a host counts, what the totals add up, and
// each form of a small summary as it is written (the table, the JSON, the CSV with its quoting,
// the page with each shape drawn once). qcpu-replay's own summaries of the real machines are
// checked by summary_replay.sh, and its page in a browser by summary_browser.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "output/text.h"
#include "render/summary_columns.h"
#include "render/summary_forms.h"
#include "render/summary_lines.h"
#include "render/summary_page.h"
#include "summary/summary.h"

namespace qcpu {
namespace {

// A row as a profile that was read gives it: its file, host, date and the server's count.
SummaryRow machineRow(const std::string& file, const std::string& host, const std::string& date,
                      uint32_t packages = 1) {
  SummaryRow row;
  row.file = file;
  row.host = host;
  row.date = date;
  row.system = RecordedOn::Windows;
  row.logicalCpus = 8 * packages;
  row.cores = 4 * packages;
  row.physicalPackages = packages;
  row.configuration = MultiCoreSmtEnabled;
  row.method = DetectionMethod::RelationshipTable;
  return row;
}

// The row with the whole machine's counts.
SummaryRow withMachine(SummaryRow row, uint32_t packages, uint32_t cores, uint32_t logical) {
  row.machineKnown = true;
  row.machinePackages = packages;
  row.machineCores = cores;
  row.machineLogicalCpus = logical;
  row.machineAgrees =
      packages == row.physicalPackages && cores == row.cores && logical == row.logicalCpus;
  row.comparison.machineKnown = true;
  row.comparison.machine = {logical, cores, packages, logical > cores};
  // As the verdict would find it.
  row.shortfall = packages > row.physicalPackages ? packages - row.physicalPackages : 0;
  row.overcount = packages < row.physicalPackages ? row.physicalPackages - packages : 0;
  if (!row.machineAgrees) {  // as the comparison would find it (replay_model_test tests that)
    row.comparison.differences = {{MachineField::Packages, row.physicalPackages, packages}};
    Reason unseen;
    unseen.key = ReasonKey::BeyondView;
    unseen.fields = {MachineField::Packages};
    unseen.seen = 32;
    unseen.unseen = logical - 32;
    row.comparison.reasons = {unseen};
  }
  return row;
}

// The row of a profile without its end statement, which may have been cut.
SummaryRow unchecked(SummaryRow row) {
  row.checked = false;
  return row;
}

Summary summaryOf(const std::vector<SummaryRow>& rows) {
  Summary summary;
  for (const SummaryRow& row : rows) {
    summary.add(row);
  }
  summary.finish();
  return summary;
}

// Which rows are counted, one character a row: '+' counted, '-' left out.
std::string countedRows(const Summary& summary) {
  std::string marks;
  for (const SummaryRow& row : summary.rows()) {
    marks += row.counted ? '+' : '-';
  }
  return marks;
}

constexpr char kUuid1[] = "4c4c4544-0042-3510-8052-b4c04f4a4e32";
constexpr char kUuid2[] = "4c4c4544-0042-3510-8052-b4c04f4a4e33";
constexpr char kNovember[] = "2026-11-02T08:00:00Z";
constexpr char kDecember[] = "2026-12-14T09:30:00Z";
constexpr char kDecemberLater[] = "2026-12-14T09:30:01Z";

TEST(Summary, AHostRecordedMoreThanOnceCountsOnceFromItsLaterRecording) {
  struct Case {
    const char* name;
    std::vector<SummaryRow> rows;
    const char* counted;
  };
  const SummaryRow unread = unreadRow("db.profile", "db.profile:3: unknown statement 'x'",
                                      "line 3: unknown statement 'x'");
  // clang-format off
  const Case cases[] = {
    {"the later date, whatever the order",
     {machineRow("a", "sv-01", kDecember), machineRow("b", "sv-01", kNovember)}, "+-"},
    {"a second later",
     {machineRow("a", "sv-01", kDecemberLater), machineRow("b", "sv-01", kDecember)}, "+-"},
    {"names compare without regard to case",
     {machineRow("a", "SV-01", kNovember), machineRow("b", "sv-01", kDecember)}, "-+"},
    {"the same date: the one given later",
     {machineRow("a", "sv-01", kDecember), machineRow("b", "sv-01", kDecember)}, "-+"},
    {"a date is later than none",
     {machineRow("a", "sv-01", kNovember), machineRow("b", "sv-01", "")}, "+-"},
    {"no dates: the one given later",
     {machineRow("a", "sv-01", ""), machineRow("b", "sv-01", "")}, "-+"},
    {"each host on its own",
     {machineRow("a", "sv-01", kNovember), machineRow("b", "sv-02", kNovember),
      machineRow("c", "sv-01", kDecemberLater), machineRow("d", "sv-01", kDecember),
      machineRow("e", "sv-02", "")}, "-++--"},
    {"profiles that name no host are never the same",
     {machineRow("a", "", kDecember), machineRow("b", "", kDecember)}, "++"},
    {"a profile that could not be read is no recording",
     {unread, machineRow("b", "sv-01", kNovember)}, "-+"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Summary summary = summaryOf(c.rows);
    EXPECT_EQ(countedRows(summary), c.counted);
    // Each repeated host's rows point to the one counted; the others to none.
    for (const RepeatedHost& host : summary.repeats()) {
      ASSERT_GE(host.rows.size(), 2U);
      for (const size_t i : host.rows) {
        EXPECT_EQ(summary.rows()[i].countedRow, host.counted);
        EXPECT_EQ(summary.rows()[i].counted, i == host.counted);
      }
    }
    for (const SummaryRow& row : summary.rows()) {
      EXPECT_EQ(row.repeat == kNoRow, row.countedRow == kNoRow);
    }
  }
}

TEST(Summary, TotalsAddUpTheMachinesCounted) {
  const Summary summary = summaryOf({
      withMachine(machineRow("a", "sv-01", kNovember, 4294967295U), 2, 8, 16),
      withMachine(machineRow("b", "sv-02", kNovember, 4294967295U), 4294967295U, 4, 8),
      machineRow("c", "sv-01", "", 7),  // left out: sv-01's undated recording
      unreadRow("d", "cannot open 'd': No such file or directory",
                "cannot open: No such file or directory"),
  });
  const SummaryTotals& totals = summary.totals();
  EXPECT_EQ(totals.profiles, 4U);
  EXPECT_EQ(totals.unread, 1U);
  EXPECT_EQ(totals.machines, 2U);
  EXPECT_EQ(totals.serverCpus, 2 * 4294967295ULL);  // beyond 32 bits
  EXPECT_TRUE(totals.machinePackagesKnown);         // the left-out row's lack does not count
  EXPECT_EQ(totals.machinePackages, 2 + 4294967295ULL);
  EXPECT_EQ(totals.machineKnown, 2U);
  EXPECT_EQ(totals.differing, 2U);
  EXPECT_EQ(totals.countDiffering, 1U);  // b differs in its cores alone
  EXPECT_EQ(totals.shortfall, 0U);
  EXPECT_EQ(totals.overcount, 4294967295ULL - 2);  // a's machine has fewer than its report

  // One machine without its whole machine leaves the other's packages as a lower bound; a
  // difference in the cores alone is no difference in the count.
  const Summary partly = summaryOf({withMachine(machineRow("a", "", ""), 1, 2, 8),
                                    machineRow("b", "", ""), machineRow("c", "", "")});
  EXPECT_FALSE(partly.totals().machinePackagesKnown);
  EXPECT_EQ(partly.totals().machinePackages, 1U);
  EXPECT_EQ(partly.totals().machineUnknown(), 2U);
  EXPECT_EQ(partly.totals().differing, 1U);
  EXPECT_EQ(partly.totals().countDiffering, 0U);
  EXPECT_EQ(summaryLines(partly).back().text,
            "3 machines: the Quorvantel Server will count 3 CPUs; the whole machines have at least "
            "1 package, 2 machines not known. The whole machine is known for 1 of 3 machines; the "
            "report differs from it on 1: in the server's count on 0, in cores or SMT alone on "
            "1.");
  const Summary one = summaryOf({withMachine(machineRow("a", "", ""), 1, 4, 8)});
  EXPECT_EQ(summaryLines(one).back().text,
            "1 machine: the Quorvantel Server will count 1 CPU; the whole machine has 1 package. "
            "The whole machine is known for 1 of 1 machine, and agrees with the report.");
}

// A small estate: a host recorded twice, a profile that could not be read, one without a host,
// and one whose whole machine differs from its report.
Summary smallEstate() {
  return summaryOf({
      machineRow("share/app-01-dec.profile", "SV-APP-01", kDecember, 2),
      unreadRow("share/db-01.profile",
                "share/db-01.profile:5: cpuid: CPU 9000 is out of range "
                "0..8191",
                "line 5: cpuid: CPU 9000 is out of range 0..8191"),
      machineRow("share/app-01-nov.profile", "sv-app-01", kNovember),
      withMachine(machineRow("share/big.profile", "sv-big-01", kDecember), 2, 192, 384),
      unchecked(machineRow("old.profile", "", "")),
  });
}

TEST(SummaryForms, TheTableForATerminal) {
  // clang-format off
  EXPECT_EQ(
      summaryTable(smallEstate(), 80),
      "             report             whole machine\n"
      "host         cpus cores server  pkgs cores cpus  same   fw  vm  checked\n"
      "-----------  ---- ----- ------  ---- ----- ----  -----  --  --  -------\n"
      "SV-APP-01 *    16     8      2     -     -    -  -       -  no  yes\n"
      "  recorded 2026-12-14T09:30:00Z on windows; multi-core, SMT on; processor not\n"
      "    named\n"
      "share/db-01.profile\n"
      "  line 5: cpuid: CPU 9000 is out of range 0..8191\n"
      "sv-app-01 *     8     4    (1)     -     -    -  -       -  no  yes\n"
      "  recorded 2026-11-02T08:00:00Z on windows; multi-core, SMT on; processor not\n"
      "    named\n"
      "sv-big-01       8     4      1     2   192  384  count   -  no  yes\n"
      "  recorded 2026-12-14T09:30:00Z on windows; multi-core, SMT on; processor not\n"
      "    named\n"
      "old.profile     8     4      1     -     -    -  -       -  no  no\n"
      "  no date on windows; multi-core, SMT on; processor not named\n"
      "-----------  ---- ----- ------  ---- ----- ----  -----  --  --  -------\n"
      "3 machines                   4    2+                     -      1 no\n"
      "\n"
      "* SV-APP-01: recorded 2 times (the same host name), counted once, from the later\n"
      "  recording, share/app-01-dec.profile (2026-12-14T09:30:00Z); left out:\n"
      "  share/app-01-nov.profile (2026-11-02T08:00:00Z).\n"
      "The server's count differs from the whole machine on 1 machine:\n"
      "- sv-big-01 differs from its whole machine in packages 1 (machine 2): only 32 of\n"
      "  384 logical processors seen (32-bit masks). The server's count misses 1\n"
      "  package.\n"
      "3 machines: the Quorvantel Server will count 4 CPUs; the whole machines have at\n"
      "least 2 packages, 2 machines not known. The whole machine is known for 1 of 3\n"
      "machines; the report differs from it on 1: in the server's count on 1, in cores\n"
      "or SMT alone on 0. The server's count misses 1 package.\n"
      "The totals rest on 1 profile not checked (no end statement, so a cut one would\n"
      "not be told): its row says checked: no, and --require-checked refuses such\n"
      "profiles.\n"
      "1 profile of 5 could not be read: its row says why.\n");
  // clang-format on
}

// The table keeps within the width it is given: the names' column takes what the counts leave
// (a longer name stands alone above its row), and the words under a row are filled into it.
// Two machines of one host name are told apart by their UUIDs.
TEST(SummaryForms, TheTableKeepsWithinItsWidth) {
  SummaryRow vm = withMachine(machineRow("vm.profile", "sql01", kDecember, 2), 2, 8, 16);
  vm.processorName = "Intel(R) Xeon(R) Platinum 8380 CPU @ 2.30GHz";
  vm.virtualMachine = true;
  vm.hypervisor = Hypervisor::HyperV;
  vm.uuid = "4c4c4544-0042-3510-8052-b4c04f4a4e32";
  SummaryRow other = machineRow("b/sql01.profile", "SQL01", kNovember);
  other.uuid = "4c4c4544-0042-3510-8052-b4c04f4a4e33";
  const Summary summary = summaryOf({
      vm,
      other,
      machineRow("long.profile", "a-host-name-of-forty-characters.example", kDecember),
      unreadRow("x.profile", "x.profile:3: " + std::string(150, 'x'),
                "line 3: " + std::string(150, 'x')),
  });
  for (const size_t width : {80U, 120U}) {
    SCOPED_TRACE(width);
    const std::string table = summaryTable(summary, width);
    size_t longest = 0;
    for (size_t at = 0; at < table.size();) {
      const size_t end = table.find('\n', at);
      const std::string line = table.substr(at, end - at);
      // A word longer than the width has a line of its own; nothing else passes it.
      if (line.find(std::string(150, 'x')) == std::string::npos) {
        longest = std::max(longest, textColumns(line));
      }
      at = end + 1;
    }
    EXPECT_LE(longest, width) << table;
    EXPECT_NE(table.find("  Hyper-V  yes\n"), std::string::npos) << table;
    EXPECT_NE(table.find("4c4c4544-0042-3510-8052-b4c04f4a4e32"), std::string::npos);
    EXPECT_NE(table.find("4c4c4544-0042-3510-8052-b4c04f4a4e33"), std::string::npos);
    // The 40 characters' name stands alone at 80 columns, in its column at 120.
    EXPECT_EQ(table.find("a-host-name-of-forty-characters.example\n") != std::string::npos,
              width == 80)
        << table;
  }
}

// A name is shown as text: a control as its bytes, never acting on the terminal; UTF-8 as it is,
// and what is not UTF-8 escaped, since a terminal may read a stray byte as a control.
TEST(SummaryForms, NamesShownAsText) {
  const struct {
    const char* text;
    const char* shown;
    size_t columns;
  } cases[] = {
      {"sv-01", "sv-01", 5},
      {"\x1b]0;owned\x07sv", R"(\x1b]0;owned\x07sv)", 18},
      {"two\nlines\r\x7f", R"(two\x0alines\x0d\x7f)", 20},
      {"K\xc3\xbchlraum-\xe6\x9c\x8d\xe5\x8b\x99", "K\xc3\xbchlraum-\xe6\x9c\x8d\xe5\x8b\x99", 11},
      {"csi\xc2\x9b"
       "31m",
       R"(csi\xc2\x9b31m)", 14},                                        // U+009B, a C1 control
      {"bad\xff\xc3", "bad\\xff\\xc3", 11},                             // not UTF-8
      {"over\xc0\xaf\xed\xa0\x80", R"(over\xc0\xaf\xed\xa0\x80)", 24},  // overlong, surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shownAsText(c.text), c.shown) << c.text;
    EXPECT_EQ(textColumns(shownAsText(c.text)), c.columns) << c.text;
  }
}

// In the table, such names keep their rows whole and their columns aligned by characters; so
// does a processor's name, which is the processor's own bytes.
TEST(SummaryForms, TheTableShowsNamesAsText) {
  SummaryRow controlled = machineRow("a", "\x1b[2Jsv-01", kDecember);
  controlled.processorName = "Xeon\r\x1b[31m";
  const std::string table =
      summaryTable(summaryOf({
                       controlled,
                       machineRow("b", "K\xc3\xbchlraum", kDecember),
                       unreadRow("bad\nname.profile",
                                 "cannot open 'bad\nname.profile': No such file or directory",
                                 "cannot open: No such file or directory"),
                   }),
                   120);
  EXPECT_EQ(table.find('\x1b'), std::string::npos);
  std::vector<std::string> lines;
  for (size_t at = 0; at < table.size();) {
    const size_t end = table.find('\n', at);
    lines.push_back(table.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(lines.size(), 10U);
  // The counts stand in one column, after the widest name (12 characters shown).
  EXPECT_EQ(lines[3], "\\x1b[2Jsv-01     8     4      1     -     -    -  -      -  no  yes");
  EXPECT_EQ(lines[5], "K\xc3\xbchlraum         8     4      1     -     -    -  -      -  no  yes");
  EXPECT_EQ(lines[4],
            "  recorded 2026-12-14T09:30:00Z on windows; multi-core, SMT on; Xeon\\x0d\\x1b[31m");
  EXPECT_EQ(lines[7], "bad\\x0aname.profile");
  EXPECT_EQ(lines[8], "  cannot open: No such file or directory");
  EXPECT_EQ(lines[9].substr(0, 3), "---");  // no row was split
}

// One JSON object: its format and what made it, each machine with its file's SHA-256, the totals
// with those apart by kind (a count not known is null), and the errors.
TEST(SummaryForms, OneJsonObject) {
  SummaryRow vm = withMachine(machineRow("vm.profile", "sv-02", kNovember), 1, 4, 8);
  vm.virtualMachine = true;
  vm.role = MachineRole::VirtualMachine;
  vm.hypervisor = Hypervisor::Kvm;
  vm.sha256 = std::string(64, 'a');
  std::string json;
  writeSummaryJson(summaryOf({machineRow("a.profile", "sv-01", kNovember), vm,
                              unreadRow("b.profile",
                                        "b.profile: the profile is empty (no "
                                        "statement)",
                                        "the profile is empty (no statement)")}),
                   SummarySource{"", {"a.profile", "vm.profile", "b.profile"}},
                   [&json](const std::string& text) { json += text; });
  // The machines' own --json objects are kept only by the tool (summaryRow); here they are empty.
  const std::string sha = std::string(64, 'a');
  EXPECT_EQ(
      json,
      "{\"format\": 2, \"qcpuReplay\": \"" QCPU_VERSION
      "\", "
      "\"operands\": [\"a.profile\", \"vm.profile\", \"b.profile\"], \"machines\": [\n"
      "{\"file\": \"a.profile\", \"sha256\": null, \"serverCpus\": 1, \"shortfall\": null, "
      "\"overcount\": null, \"firmwareSockets\": null, \"countedInTotals\": true, "
      "\"repeatedHost\": false},\n"
      "{\"file\": \"vm.profile\", \"sha256\": \"" +
          sha +
          "\", \"serverCpus\": 1, "
          "\"shortfall\": 0, \"overcount\": 0, \"firmwareSockets\": null, \"countedInTotals\": "
          "true, \"repeatedHost\": "
          "false}\n"
          "], \"totals\": {\"machines\": 2, \"serverCpus\": 2, \"machinePackages\": 1, "
          "\"machinesNotKnown\": 1, \"shortfall\": 0, \"overcount\": 0, \"unchecked\": 0, "
          "\"physical\": {\"machines\": 1, \"serverCpus\": 1, \"machinePackages\": null, "
          "\"machinesNotKnown\": 1}, "
          "\"virtual\": {\"machines\": 1, \"serverCpus\": 1, \"machinePackages\": 1, "
          "\"machinesNotKnown\": 0, \"byHypervisor\": [{\"hypervisor\": \"KVM\", \"machines\": 1, "
          "\"serverCpus\": 1, \"machinePackages\": 1, \"machinesNotKnown\": 0}]}, "
          "\"hypervisorRoot\": {\"machines\": 0, \"serverCpus\": 0, \"machinePackages\": 0, "
          "\"machinesNotKnown\": 0}}, "
          "\"errors\": [\n"
          "{\"file\": \"b.profile\", \"message\": \"b.profile: the profile is empty (no "
          "statement)\"}\n"
          "], \"conflicts\": [], \"possiblySame\": []}\n");
  json.clear();
  writeSummaryJson(summaryOf({}), SummarySource{},
                   [&json](const std::string& text) { json += text; });
  EXPECT_EQ(json,
            "{\"format\": 2, \"qcpuReplay\": \"" QCPU_VERSION
            "\", \"operands\": [], "
            "\"machines\": [], \"totals\": {\"machines\": 0, \"serverCpus\": 0, "
            "\"machinePackages\": 0, \"machinesNotKnown\": 0, \"shortfall\": 0, \"overcount\": 0, "
            "\"unchecked\": 0, "
            "\"physical\": {\"machines\": 0, \"serverCpus\": 0, \"machinePackages\": 0, "
            "\"machinesNotKnown\": 0}, "
            "\"virtual\": {\"machines\": 0, \"serverCpus\": 0, \"machinePackages\": 0, "
            "\"machinesNotKnown\": 0, \"byHypervisor\": []}, "
            "\"hypervisorRoot\": {\"machines\": 0, \"serverCpus\": 0, \"machinePackages\": 0, "
            "\"machinesNotKnown\": 0}}, "
            "\"errors\": [], \"conflicts\": [], \"possiblySame\": []}\n");
}

// Two machines of one host name are one host only where the firmware does not tell them apart:
// two UUIDs are two machines (two domains' SQL01), one UUID or none is the host recorded twice.
TEST(Summary, OneHostNameOnTwoMachinesByTheirUuids) {
  struct Case {
    const char* name;
    const char* firstUuid;
    const char* secondUuid;
    const char* counted;
  };
  // clang-format off
  const Case cases[] = {
      {"two UUIDs",        kUuid1, kUuid2, "++"},
      {"one UUID",         kUuid1, kUuid1, "-+"},
      {"no UUID",          "",              "",              "-+"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SummaryRow first = machineRow("a/sql01.profile", "SQL01", kNovember);
    SummaryRow second = machineRow("b/sql01.profile", "sql01", kDecember);
    first.uuid = c.firstUuid;
    second.uuid = c.secondUuid;
    EXPECT_EQ(countedRows(summaryOf({first, second})), c.counted);
  }
}

// Which rows are one machine: one firmware UUID whatever the names (a short and a full name, a
// rename), unless the UUID is a placeholder or the rows differ in shape and in name (a conflict,
// each counted); byte-identical files; and, where no UUID tells, a short name and a full one
// named as possibly one, each counted.
TEST(Summary, OneMachineCountedOnce) {
  struct Case {
    const char* name;
    std::vector<SummaryRow> rows;
    const char* counted;
    size_t repeats;
    size_t conflicts;
    size_t possiblySame;
  };
  const auto with = [](SummaryRow row, const char* uuid, const std::string& sha = "") {
    row.uuid = uuid;
    row.sha256 = sha;
    return row;
  };
  const auto bigger = [](SummaryRow row) {
    row.logicalCpus *= 2;
    row.cores *= 2;
    return row;
  };
  const std::string sha(64, 'c');
  // clang-format off
  const Case cases[] = {
    {"a short and a full name of one UUID",
     {with(machineRow("a", "lon-web-07", kNovember), kUuid1),
      with(machineRow("b", "lon-web-07.corp.example.com", kDecember), kUuid1)}, "-+", 1, 0, 0},
    {"renamed between two recordings",
     {with(machineRow("a", "old-name", kDecember), kUuid1),
      with(machineRow("b", "new-name", kNovember), kUuid1)}, "+-", 1, 0, 0},
    {"one UUID, one name, a new shape: the machine changed",
     {with(machineRow("a", "sv-01", kNovember), kUuid1),
      with(bigger(machineRow("b", "SV-01", kDecember)), kUuid1)}, "-+", 1, 0, 0},
    {"one UUID, another shape and another name: a conflict, each counted",
     {with(machineRow("a", "vm-a", kNovember), kUuid1),
      with(bigger(machineRow("b", "vm-b", kDecember)), kUuid1)}, "++", 0, 1, 0},
    {"all zeros joins no machines",
     {with(machineRow("a", "sv-a", kNovember), "00000000-0000-0000-0000-000000000000"),
      with(machineRow("b", "sv-b", kNovember), "00000000-0000-0000-0000-000000000000")},
     "++", 0, 0, 0},
    {"all ones joins no machines",
     {with(machineRow("a", "sv-a", kNovember), "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"),
      with(machineRow("b", "sv-b", kNovember), "ffffffff-ffff-ffff-ffff-ffffffffffff")},
     "++", 0, 0, 0},
    {"the boards' placeholder, in either byte order",
     {with(machineRow("a", "sv-a", kNovember), "03000200-0400-0500-0006-000700080009"),
      with(machineRow("b", "sv-b", kNovember), "03000200-0400-0500-0006-000700080009"),
      with(machineRow("c", "sv-c", kNovember), "00020003-0004-0005-0006-000700080009"),
      with(machineRow("d", "sv-d", kNovember), "00020003-0004-0005-0006-000700080009")},
     "++++", 0, 0, 0},
    {"a placeholder leaves the host name to tell",
     {with(machineRow("a", "sv-a", kNovember), "00000000-0000-0000-0000-000000000000"),
      with(machineRow("b", "SV-A", kDecember), "00000000-0000-0000-0000-000000000000")},
     "-+", 1, 0, 0},
    {"byte-identical files, whatever they name",
     {with(machineRow("FRAAPP33 (1).profile", "", kNovember), "", sha),
      with(machineRow("FRAAPP33.profile", "", kNovember), "", sha)}, "-+", 1, 0, 0},
    {"a short and a full name, no UUID: possibly one",
     {machineRow("a", "lon-web-07.corp.example.com", kNovember),
      machineRow("b", "LON-WEB-07", kNovember)}, "++", 0, 0, 1},
    {"a short and a full name whose UUIDs differ: two machines",
     {with(machineRow("a", "lon-web-07.corp.example.com", kNovember), kUuid1),
      with(machineRow("b", "lon-web-07", kNovember), kUuid2)}, "++", 0, 0, 0},
    {"a name that only begins alike is another",
     {machineRow("a", "lon-web-07x.corp.example.com", kNovember),
      machineRow("b", "lon-web-07", kNovember)}, "++", 0, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Summary summary = summaryOf(c.rows);
    EXPECT_EQ(countedRows(summary), c.counted);
    EXPECT_EQ(summary.repeats().size(), c.repeats);
    EXPECT_EQ(summary.conflicts().size(), c.conflicts);
    EXPECT_EQ(summary.possiblySame().size(), c.possiblySame);
  }
  // Each is said: why the rows are one, with their names; the conflict; the pair.
  const Summary renamed = summaryOf(cases[1].rows);
  EXPECT_EQ(summaryLines(renamed)[0].text,
            "old-name: recorded 2 times (one firmware UUID), counted once, from the later "
            "recording, a (old-name, 2026-12-14T09:30:00Z); left out: b (new-name, "
            "2026-11-02T08:00:00Z).");
  EXPECT_EQ(summaryLines(summaryOf(cases[8].rows))[0].text,
            "FRAAPP33.profile: recorded 2 times (identical files), counted once, from the later "
            "recording, FRAAPP33.profile (2026-11-02T08:00:00Z); left out: FRAAPP33 (1).profile "
            "(2026-11-02T08:00:00Z).");
  EXPECT_EQ(summaryLines(summaryOf(cases[3].rows))[0].text,
            "Firmware UUID 4c4c4544-0042-3510-8052-b4c04f4a4e32 is given by 2 machines of other "
            "shapes and other names, vm-a (a) and vm-b (b): the UUID does not tell whether they "
            "are one, so each is counted.");
  EXPECT_EQ(summaryLines(summaryOf(cases[9].rows))[0].text,
            "LON-WEB-07 (b) and lon-web-07.corp.example.com (a) may be one machine, by a short "
            "name and a full one; no firmware UUID tells, so each is counted.");
}

// The totals apart: the physical machines, the virtual ones by hypervisor, the hypervisors'
// roots; and how many machines rest on profiles not checked.
TEST(Summary, TotalsApartByKind) {
  const auto as = [](SummaryRow row, MachineRole role, Hypervisor hypervisor) {
    row.role = role;
    row.virtualMachine = role == MachineRole::VirtualMachine;
    row.hypervisor = hypervisor;
    return row;
  };
  const Summary summary = summaryOf({
      withMachine(machineRow("a", "metal-1", kNovember, 2), 2, 8, 16),
      unchecked(machineRow("b", "metal-2", kNovember, 1)),
      as(machineRow("c", "vm-1", kNovember, 1), MachineRole::VirtualMachine, Hypervisor::VMware),
      as(machineRow("d", "vm-2", kNovember, 1), MachineRole::VirtualMachine, Hypervisor::HyperV),
      as(unchecked(machineRow("e", "vm-3", kNovember, 4)), MachineRole::VirtualMachine,
         Hypervisor::HyperV),
      as(withMachine(machineRow("f", "root-1", kNovember, 2), 2, 8, 16),
         MachineRole::HypervisorRoot, Hypervisor::HyperV),
  });
  const SummaryTotals& totals = summary.totals();
  EXPECT_EQ(totals.serverCpus, 11U);
  EXPECT_EQ(totals.unchecked, 2U);
  EXPECT_EQ(totals.physical.machines, 2U);
  EXPECT_EQ(totals.physical.serverCpus, 3U);
  EXPECT_EQ(totals.virtualMachines.machines, 3U);
  EXPECT_EQ(totals.virtualMachines.serverCpus, 6U);
  ASSERT_EQ(totals.byHypervisor.size(), 2U);
  EXPECT_EQ(totals.byHypervisor[0].totals.serverCpus + totals.byHypervisor[1].totals.serverCpus,
            6U);
  EXPECT_EQ(totals.roots.machines, 1U);
  EXPECT_EQ(totals.roots.machinePackages, 2U);
  std::string words;
  for (const SummaryLine& line : summaryLines(summary)) {
    words += line.text + "\n";
  }
  EXPECT_NE(words.find("Apart: 2 physical machines, 3 CPUs for the server, at least 2 packages, "
                       "1 machine not known in the whole machines; "),
            std::string::npos)
      << words;
  EXPECT_NE(words.find("; 1 hypervisor root (a physical machine), 2 CPUs for the server, 2 "
                       "packages in the whole machines."),
            std::string::npos)
      << words;
  EXPECT_NE(words.find("The totals rest on 2 profiles not checked"), std::string::npos) << words;
}

// The firmware's sockets beside the counts: a column in every form, summed where known, and a
// machine on the metal whose firmware lists more sockets than the server counts stands among
// the differences that matter, its count not certain.
TEST(SummaryForms, TheFirmwaresSocketsBesideTheCounts) {
  SummaryRow inventory = withMachine(machineRow("db.profile", "sv-db-01", kDecember), 1, 4, 8);
  inventory.firmwareKnown = true;
  inventory.firmwareSockets = 4;
  inventory.firmwareDiffers = true;
  SummaryRow agrees = withMachine(machineRow("app.profile", "sv-app-01", kDecember), 1, 4, 8);
  agrees.firmwareKnown = true;
  agrees.firmwareSockets = 1;
  const Summary summary =
      summaryOf({inventory, agrees, machineRow("old.profile", "sv-old-01", kNovember)});
  EXPECT_EQ(summary.totals().firmwareSockets, 5U);
  EXPECT_EQ(summary.totals().firmwareKnown, 2U);
  EXPECT_EQ(summary.totals().firmwareDiffering, 1U);
  const std::string table = summaryTable(summary, 80);
  EXPECT_NE(table.find("sv-db-01  "), std::string::npos) << table;
  EXPECT_NE(table.find("  4!  no"), std::string::npos) << table;
  EXPECT_NE(table.find("     5+  "), std::string::npos) << table;
  EXPECT_NE(table.find("The firmware lists other populated sockets than the server counts, on 1 "
                       "machine\non the metal (an inventory counts the firmware's):\n"
                       "- sv-db-01: the firmware lists 4 sockets, the server counts 1 CPU.\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("(1 without them)."), std::string::npos) << table;
  std::string csv;
  writeSummaryCsv(summary, [&csv](const std::string& text) { csv += text; });
  EXPECT_NE(csv.find(",machineAgrees,firmwareSockets,"), std::string::npos);
  EXPECT_NE(csv.find(",true,4,0,0,"), std::string::npos) << csv;  // no mark for a program
  std::string json;
  writeSummaryJson(summary, SummarySource{}, [&json](const std::string& text) { json += text; });
  EXPECT_NE(json.find("\"firmwareSockets\": 4,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"firmwareSockets\": null,"), std::string::npos) << json;
}

// The CSV has no totals row: a spreadsheet's SUM over a count column is the total, since the
// recording left out of the totals (sv-app-01's November one) has its counts empty.
TEST(SummaryForms, CsvAsRfc4180WhoseSumsAreTheTotals) {
  const Summary summary = smallEstate();
  std::string csv;
  writeSummaryCsv(summary, [&csv](const std::string& text) { csv += text; });
  EXPECT_EQ(csv,
            "file,host,date,system,logicalCpus,cores,physicalPackages,configuration,method,"
            "serverCpus,machineKnown,machineLogicalCpus,machineCores,machinePackages,machineAgrees,"
            "firmwareSockets,shortfall,overcount,machineReasons,repeatedHost,processorName,"
            "virtualMachine,"
            "hypervisor,uuid,role,checked,sha256,"
            "machines,error\r\n"
            "share/app-01-dec.profile,SV-APP-01,2026-12-14T09:30:00Z,windows,16,8,2,"
            "MultiCoreSmtEnabled,relationshipTable,2,0,,,,,,,,,true,,false,,,metal,true,,1,\r\n"
            "share/db-01.profile,,,,,,,,,,,,,,,,,,,,,,,,,,,0,"
            "share/db-01.profile:5: cpuid: CPU 9000 is out of range 0..8191\r\n"
            "share/app-01-nov.profile,sv-app-01,2026-11-02T08:00:00Z,windows,,,,"
            "MultiCoreSmtEnabled,relationshipTable,,,,,,,,,,,true,,false,,,metal,true,,0,\r\n"
            "share/big.profile,sv-big-01,2026-12-14T09:30:00Z,windows,8,4,1,"
            "MultiCoreSmtEnabled,relationshipTable,1,1,384,192,2,false,,1,0,"
            "only 32 of 384 logical processors seen (32-bit masks),false,,false,,,metal,true,,1,"
            "\r\n"
            "old.profile,,,windows,8,4,1,MultiCoreSmtEnabled,relationshipTable,1,0,,,,,,,,,false,,"
            "false,,,metal,false,,1,\r\n");
  // The SUM of each column that has a total, as a spreadsheet adds it.
  std::vector<std::string> lines;
  for (size_t at = 0; at < csv.size();) {
    const size_t end = csv.find("\r\n", at);
    lines.push_back(csv.substr(at, end - at));
    at = end + 2;
  }
  const auto field = [](const std::string& line, size_t place) {
    size_t start = 0;
    for (size_t i = 0; i < place; ++i) {
      start = line.find(',', start) + 1;
    }
    return line.substr(start, line.find(',', start) - start);
  };
  const SummaryTotals& totals = summary.totals();
  const struct {
    SummaryColumnId column;
    uint64_t total;
  } sums[] = {
      {kServerCpusColumn, totals.serverCpus},     {kMachinePackagesColumn, totals.machinePackages},
      {kMachineKnownColumn, totals.machineKnown}, {kShortfallColumn, totals.shortfall},
      {kOvercountColumn, totals.overcount},       {kMachinesColumn, totals.machines},
  };
  for (const auto& sum : sums) {
    size_t place = 0;
    for (size_t i = 0; i < sum.column; ++i) {
      place += kSummaryColumns[i].inCsv ? 1 : 0;
    }
    EXPECT_EQ(field(lines[0], place), kSummaryColumns[sum.column].name);
    uint64_t added = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::string cell = field(lines[i], place);
      added += cell.empty() ? 0 : std::stoull(cell);
    }
    EXPECT_EQ(added, sum.total) << kSummaryColumns[sum.column].name;
  }
}

// A field with a comma, a quote or a line end is quoted, its quotes doubled; a text that a
// spreadsheet would take for a formula starts with an apostrophe.
TEST(SummaryForms, CsvFieldsQuotedAndNeverAFormula) {
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> cases = {
    {"sv-01",           "sv-01"},
    {"db,01",           "\"db,01\""},
    {R"(say"hi")",      R"("say""hi""")"},
    {"two\r\nlines",    "\"two\r\nlines\""},
    {"=SUM(A1:A9)",     "'=SUM(A1:A9)"},
    {"+1",              "'+1"},
    {"-1+2",            "'-1+2"},
    {"@cmd",            "'@cmd"},
    {"\tx",             "'\tx"},
    {R"(=HYPERLINK("a","b"))", R"x("'=HYPERLINK(""a"",""b"")")x"},
    {"a=b",             "a=b"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    std::string csv;
    writeSummaryCsv(summaryOf({machineRow("m.profile", c.first, "")}),
                    [&csv](const std::string& text) { csv += text; });
    const size_t row = csv.find("\r\n") + 2;
    EXPECT_EQ(csv.substr(row, csv.find(",,", row) - row), "m.profile," + c.second);
  }
}

// --- The page.

// The page of a summary, each row's picture from `pictures` (by row), and the rows asked for.
struct Page {
  std::string html;
  std::vector<size_t> asked;
};

Page pageOf(const Summary& summary, const std::vector<PagePicture>& pictures,
            const PageSource& source = {}) {
  Page page;
  writeSummaryPage(
      summary, source,
      [&](size_t row) {
        page.asked.push_back(row);
        return pictures.at(row);
      },
      [&page](const std::string& text) { page.html += text; });
  return page;
}

// A machine's section of the page, from its start tag to its end; empty where there is none.
std::string sectionOf(const std::string& html, const std::string& id) {
  const size_t start = html.find(R"(<section class="machine" id=")" + id + "\">");
  return start == std::string::npos ? ""
                                    : html.substr(start, html.find("</section>", start) - start);
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A drawing as drawShape writes it: an XML declaration, then the SVG element.
PagePicture drawing(const std::string& mark) {
  return {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg data-shape=\"" + mark + "\"></svg>\n",
          ""};
}

// Machines of one shape share its drawing, placed in the first one's section after its words on
// the whole machine; a machine of another shape gets its own; one whose picture cannot be drawn
// says why, and one that could not be read is not asked for a picture. Each section says how the
// server's count stands beside the whole machine: not known, agreeing, or differing and why.
TEST(SummaryPage, MachinesOfOneShapeShareOneDrawing) {
  const Summary summary = summaryOf({
      machineRow("a.profile", "sv-a", kDecember),
      unreadRow("bad.profile", "bad.profile:5: cpuid: CPU 9000 is out of range 0..8191",
                "line 5: cpuid: CPU 9000 is out of range 0..8191"),
      withMachine(machineRow("big.profile", "sv-big", kDecember), 2, 192, 384),
      machineRow("b.profile", "sv-b", kDecember),
      machineRow("changed.profile", "sv-c", kDecember),
      withMachine(machineRow("d.profile", "sv-d", kDecember), 1, 4, 8),
  });
  const PagePicture changed{"",
                            "The profile changed while it was summarised: its picture is "
                            "left out."};
  const Page page =
      pageOf(summary, {drawing("a"), {}, drawing("big"), drawing("a"), changed, drawing("big")});
  const std::string& html = page.html;
  EXPECT_EQ(page.asked, (std::vector<size_t>{0, 2, 3, 4, 5}));
  EXPECT_EQ(occurrences(html, "<svg"), 2U);
  EXPECT_EQ(occurrences(html, "<figure"), 2U);
  EXPECT_EQ(html.find("<?xml"), std::string::npos);
  EXPECT_EQ(sectionOf(html, "machine-2"), "");  // the unread row: its message is in the table

  const struct {
    const char* section;
    const char* shape;     // the drawing it links to
    bool drawnHere;        // its figure is in this section
    const char* standing;  // how the server's count stands beside the whole machine
  } cases[] = {
      {"machine-1", "shape-1", true, "does not hold the whole machine"},
      {"machine-3", "shape-2", true,
       "differs from the whole machine (384 logical processors in 192 cores and 2 packages, with "
       "SMT in use) in packages 1 (machine 2). The server&apos;s count misses 1 package.</p>\n"
       "<ul>\n<li>Only the first 32 logical processors are seen"},
      {"machine-4", "shape-1", false, "does not hold the whole machine"},
      {"machine-6", "shape-2", false,
       "agrees with the whole machine: 8 logical processors in 4 cores and 1 package, with SMT "
       "in use."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    const std::string section = sectionOf(html, c.section);
    const std::string figure = R"(<figure class="shape" id=")" + std::string(c.shape) + "\">";
    EXPECT_EQ(occurrences(section, "<a href=\"#" + std::string(c.shape) + "\">"), 1U);
    EXPECT_EQ(occurrences(section, "href=\"#shape-"), 1U);
    EXPECT_EQ(section.find(figure) != std::string::npos, c.drawnHere);
    const size_t standing = section.find(c.standing);
    EXPECT_NE(standing, std::string::npos);
    // The words on the whole machine stand above the picture, and the link to it too.
    EXPECT_LT(section.find("<div class=\"difference\">"), standing);
    EXPECT_LT(standing, section.find("<p class=\"shape\">"));
    if (c.drawnHere) {
      EXPECT_LT(section.find("<p class=\"shape\">"), section.find(figure));
    }
  }
  EXPECT_NE(sectionOf(html, "machine-4").find("under sv-a above"), std::string::npos);
  const std::string unchanged = sectionOf(html, "machine-5");
  EXPECT_NE(unchanged.find("<p class=\"problem\">The profile changed while it was summarised"),
            std::string::npos);
  EXPECT_EQ(unchanged.find("shape"), std::string::npos);
}

// The page says where it came from: when (UTC), the version that made it, and each operand as
// given, shown as text; and every name in it, from a profile, a file or an operand, is text.
TEST(SummaryPage, TheHeadSaysWhenByWhatAndFromWhat) {
  SummaryRow evil = machineRow("<img src=x onerror=alert(1)>\a\x1b[2J.profile",
                               "<script>alert(1)</script>", kDecember);
  evil.processorName = "Xeon</p><b>&amp;";
  evil.virtualMachine = true;
  evil.hypervisor = Hypervisor::Unknown;  // its signature is shown, as text
  evil.hypervisorSignature = "<i>\"Hv";
  evil.uuid = "<u>";
  const Summary summary = summaryOf({
      evil,
      unreadRow("\"><i>.profile", "cannot open '\"><i>.profile': No such file or directory",
                "cannot open: No such file or directory"),
  });
  const Page page = pageOf(summary, {drawing("a"), {}},
                           {"2026-12-14T09:00:00Z", {"share/", "-", "<b>&\"\x1b[2J\".profile"}});
  const std::string& html = page.html;
  EXPECT_NE(html.find("<meta name=\"generator\" content=\"qcpu-replay 2.0\">\n"),
            std::string::npos);
  EXPECT_NE(html.find("<p class=\"made\">Made by qcpu-replay 2.0 at <time "
                      "datetime=\"2026-12-14T09:00:00Z\">2026-12-14T09:00:00Z</time> from "
                      "<code>share/</code>, <code>-</code> (standard input) and "
                      "<code>&lt;b&gt;&amp;&quot;\\x1b[2J&quot;.profile</code>.</p>\n"),
            std::string::npos);
  EXPECT_LT(html.find("<p class=\"made\">"), html.find("<table"));
  // Nor a control byte of a file's name, which HTML does not allow: shown as its escape.
  for (const char* markup : {"<img", "<script", "<i>", "<b>", "</p><b>", "\x1b", "\a"}) {
    EXPECT_EQ(html.find(markup), std::string::npos) << markup;
  }
  EXPECT_NE(
      sectionOf(html, "machine-1")
          .find("<h2>&lt;script&gt;alert(1)&lt;/script&gt;</h2>\n<p class=\"about\">&lt;img "
                "src=x onerror=alert(1)&gt;\\x07\\x1b[2J.profile, recorded 2026-12-14T09:30:00Z on "
                "windows. Processor: Xeon&lt;/p&gt;&lt;b&gt;&amp;amp;. A virtual machine under a "
                "hypervisor that names itself &quot;&lt;i&gt;\\&quot;Hv&quot;, a name qcpu does "
                "not know. Firmware UUID &lt;u&gt;.</p>"),
      std::string::npos);

  // Without a time or an operand, the head says what it knows.
  EXPECT_NE(pageOf(summaryOf({}), {}).html.find("<p class=\"made\">Made by qcpu-replay 2.0.</p>"),
            std::string::npos);
}

// The page's date, as ISO 8601 in UTC, across leap days and centuries, to the last second it
// writes.
TEST(SummaryPage, DatesInUtc) {
  const struct {
    uint64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},          {946684799, "1999-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},  // 2000 is a leap year
      {951868800, "2000-03-01T00:00:00Z"},  {1797238800, "2026-12-14T09:00:00Z"},
      {4107542399, "2100-02-28T23:59:59Z"},  // 2100 is not
      {4107542400, "2100-03-01T00:00:00Z"}, {kLastUtcSecond, "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utcText(c.seconds), c.text) << c.seconds;
  }
}

}  // namespace
}  // namespace qcpu
