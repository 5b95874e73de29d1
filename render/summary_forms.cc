/*
 * Turns a summary's rows and totals into an aligned text table, one JSON object, or CSV. The table
 * is returned as one string, since its widths depend on every row: a first pass builds the cells
 * and measures them, a second lays them out, and the sentences of summaryLines follow below. JSON
 * and CSV need no measuring and go to `out` piece by piece. A row that could not be read stays in
 * all three forms, with its error in place of its figures.
 */
#include "render/summary_forms.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "output/json_writer.h"
#include "render/words.h"

namespace qcpu {
namespace {

// --- The table.

enum TableColumn : size_t {
  // The order from left to right. These values index kColumns, Cells and Widths alike, so a column
  // added here needs its entry at the same place in kColumns; kTableColumns stays last, as the
  // count.
  kHost,
  kRecorded,
  kSystem,
  kCpus,
  kCores,
  kPackages,
  kConfiguration,
  kServer,
  kMachinePackages,
  kMachineCores,
  kMachineCpus,
  kSame,
  kTableColumns,
};

struct Column {
  const char* header;
  bool right;  // numbers stand to the right
};

constexpr Column kColumns[kTableColumns] = {
    {"host", false}, {"recorded", false}, {"system", false},        {"cpus", true},
    {"cores", true}, {"pkgs", true},      {"configuration", false}, {"server", true},
    {"pkgs", true},  {"cores", true},     {"cpus", true},           {"same", false},
};

// The groups over the columns: the report's, from its logical processors to the server's count,
// and the whole machine's.
constexpr char kReportGroup[] = "report";
constexpr char kMachineGroup[] = "whole machine";

using Cells = std::array<std::string, kTableColumns>;
using Widths = std::array<size_t, kTableColumns>;

// The gap after a column: one space within the groups of three counts, two elsewhere.
size_t gapAfter(size_t column) {
  // The gap after the last column is written too, and tableLine trims it off again.
  return column == kCpus || column == kCores || column == kMachinePackages ||
                 column == kMachineCores
             ? 1
             : 2;
}

std::string orDash(const std::string& text) { return text.empty() ? "-" : text; }

// A host recorded more than once is marked in each of its rows.
std::string nameCell(const SummaryRow& row) {
  // `repeat` is kNoRow for a host recorded once.
  return rowName(row) + (row.repeat != kNoRow ? " *" : "");
}

// Meant for a row that was read: summaryTable skips the others before it calls this.
Cells cellsOf(const SummaryRow& row) {
  Cells cells;
  cells[kHost] = nameCell(row);
  // An empty date is fine here: substr from 0 of an empty string is empty, and orDash makes it
  // '-'. "2026-12-14T09:30:00Z" gives "2026-12-14".
  cells[kRecorded] = orDash(row.date.substr(0, 10));  // the day: YYYY-MM-DD
  cells[kSystem] = orDash(systemWord(row.system));
  cells[kCpus] = std::to_string(row.logicalCpus);
  cells[kCores] = std::to_string(row.cores);
  cells[kPackages] = std::to_string(row.physicalPackages);
  cells[kConfiguration] = configurationWords(row.configuration);
  // The server's count is the report's number of packages, so 2 packages show as "2" in a counted
  // row and as "(2)" in one left out.
  const std::string server = std::to_string(row.physicalPackages);
  cells[kServer] = row.counted ? server : "(" + server + ")";  // left out of the totals
  if (row.machineKnown) {
    cells[kMachinePackages] = std::to_string(row.machinePackages);
    cells[kMachineCores] = std::to_string(row.machineCores);
    cells[kMachineCpus] = std::to_string(row.machineLogicalCpus);
    cells[kSame] = row.machineAgrees ? "yes" : "no";
  } else {
    cells[kMachinePackages] = cells[kMachineCores] = cells[kMachineCpus] = cells[kSame] = "-";
  }
  return cells;
}

std::string trimmedEnd(std::string text) {
  // For a text that is empty or all spaces, find_last_not_of returns npos, and npos + 1 wraps
  // round to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The cells in their columns.
std::string tableLine(const Cells& cells, const Widths& widths) {
  std::string text;
  for (size_t i = 0; i < kTableColumns; ++i) {
    // The sizes are unsigned: without the min, a cell longer than its width would wrap round to a
    // huge padding. With it, such a cell gets none.
    const std::string padding(widths[i] - std::min(widths[i], cells[i].size()), ' ');
    text += kColumns[i].right ? padding + cells[i] : cells[i] + padding;
    text += std::string(gapAfter(i), ' ');
  }
  return trimmedEnd(text) + "\n";
}

// Where each column starts.
Widths columnStarts(const Widths& widths) {
  // Adds up widths and gaps as tableLine writes them, so both must use gapAfter. With widths of 4
  // and 8 for the first two columns, the starts are 0, 6 (4 + 2) and 16 (6 + 8 + 2).
  Widths starts{};
  size_t at = 0;
  for (size_t i = 0; i < kTableColumns; ++i) {
    starts[i] = at;
    at += widths[i] + gapAfter(i);
  }
  return starts;
}

std::string totalsName(const SummaryTotals& totals) {
  return counted(totals.machines, "machine", "machines");
}

// "a.profile (2026-12-14T09:30:00Z)": a recording of a repeated host.
std::string recording(const SummaryRow& row) {
  return row.file + " (" + (row.date.empty() ? "no date" : row.date) + ")";
}

// --- CSV.

// A CSV field: quoted where it holds a comma, a quote or a line end; after an apostrophe where
// a spreadsheet would take it for a formula.
std::string csvText(const std::string& text) {
  std::string field = text;
  // The apostrophe goes in before the quoting, so that it lands inside the quotes: =1,2 becomes
  // "'=1,2". A quote within the text is doubled below: a"b becomes "a""b".
  if (!field.empty() && std::string("=+-@\t\r").find(field[0]) != std::string::npos) {
    field.insert(0, "'");
  }
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    return field;
  }
  std::string quoted = "\"";
  for (const char c : field) {
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  return quoted + "\"";
}

std::string csvBoolean(bool value) { return value ? "true" : "false"; }

}  // namespace

// The lines come in a fixed order: repeated hosts, machines that differ, the total, then the
// unread profiles. summaryTable tells the first two kinds by their opening "* " and "- ", so these
// marks must change in both places.
std::vector<std::string> summaryLines(const Summary& summary) {
  const std::vector<SummaryRow>& rows = summary.rows();
  const SummaryTotals& totals = summary.totals();
  std::vector<std::string> lines;
  for (const RepeatedHost& host : summary.repeats()) {
    const SummaryRow& kept = rows[host.counted];
    std::string left;
    // `host.rows` and `host.counted` are indexes into the summary's rows; every recording but the
    // counted one is listed as left out.
    for (const size_t i : host.rows) {
      if (i != host.counted) {
        left += (left.empty() ? "" : ", ") + recording(rows[i]);
      }
    }
    lines.push_back("* " + kept.host + ": recorded " + std::to_string(host.rows.size()) +
                    " times, counted once, from the later recording, " + recording(kept) +
                    "; left out: " + left + ".");
  }
  for (const SummaryRow& row : rows) {
    // Asking for `counted` keeps a repeated host from being told once more for a recording left
    // out of the totals.
    if (row.counted && row.machineKnown && !row.machineAgrees) {
      const std::string reasons = reasonsInBrief(row.comparison);
      lines.push_back("- " + rowName(row) + " differs from its whole machine in " +
                      differencesInBrief(row.comparison) + (reasons.empty() ? "" : ": " + reasons) +
                      ".");
    }
  }
  std::string total = totalsName(totals) + ": the Quorvantel Server will count " +
                      counted(totals.serverCpus, "CPU", "CPUs") + ".";
  // With no whole machine known there is nothing to compare, and the sentence is dropped. With 3
  // known and 1 differing it ends "; on 1 of them it differs from the report."
  if (totals.machineKnown > 0) {
    total += " The whole machine is known for " + std::to_string(totals.machineKnown) + " of " +
             plural(totals.machines, "it", "them") + (totals.differing == 0 ? ", and agrees" : "") +
             (totals.differing == 0 ? " with the report on each."
                                    : "; on " + std::to_string(totals.differing) +
                                          " of them it differs from the report.");
  }
  lines.push_back(total);
  if (totals.unread > 0) {
    lines.push_back(
        counted(totals.unread, "profile", "profiles") + " of " + std::to_string(totals.profiles) +
        " could not be read: " + plural(totals.unread, "its row says", "their rows say") + " why.");
  }
  return lines;
}

std::string summaryTable(const Summary& summary) {
  const SummaryTotals& totals = summary.totals();
  std::vector<Cells> cells;
  Widths widths{};
  for (size_t i = 0; i < kTableColumns; ++i) {
    widths[i] = std::string(kColumns[i].header).size();
  }
  // The totals' name stands in the host column too, so it counts towards the width.
  widths[kHost] = std::max(widths[kHost], totalsName(totals).size());
  for (const SummaryRow& row : summary.rows()) {
    if (!row.read()) {
      // The second pass pads an unread file's name up to the start of the next column by an
      // unsigned subtraction, which holds only because the host column is at least as wide as that
      // name.
      widths[kHost] = std::max(widths[kHost], row.file.size());
      continue;
    }
    cells.push_back(cellsOf(row));
    for (size_t i = 0; i < kTableColumns; ++i) {
      widths[i] = std::max(widths[i], cells.back()[i].size());
    }
  }
  // Cells not set here stay empty, and the totals row is blank under those columns.
  Cells totalCells;
  totalCells[kHost] = totalsName(totals);
  totalCells[kServer] = std::to_string(totals.serverCpus);
  totalCells[kMachinePackages] =
      totals.machinePackagesKnown ? std::to_string(totals.machinePackages) : "-";
  // The totals can be wider than any row's figure, as 12 is over rows of 4. They have to be
  // measured before columnStarts fixes the positions.
  widths[kServer] = std::max(widths[kServer], totalCells[kServer].size());
  widths[kMachinePackages] =
      std::max(widths[kMachinePackages], totalCells[kMachinePackages].size());

  const Widths starts = columnStarts(widths);
  // The line is filled with spaces up to the whole machine's first column. "report" then
  // overwrites as many spaces as it has letters, so the length stays and the second heading,
  // appended, starts right over its column.
  std::string groups(starts[kMachinePackages], ' ');
  groups.replace(starts[kCpus], std::string(kReportGroup).size(), kReportGroup);
  groups += kMachineGroup;
  Cells headers;
  Cells rules;
  for (size_t i = 0; i < kTableColumns; ++i) {
    headers[i] = kColumns[i].header;
    rules[i] = std::string(widths[i], '-');
  }
  std::string text = groups + "\n" + tableLine(headers, widths) + tableLine(rules, widths);
  // `cells` holds the rows that were read and no others, so it needs an index of its own, moved on
  // only for those.
  size_t next = 0;
  for (const SummaryRow& row : summary.rows()) {
    if (row.read()) {
      text += tableLine(cells[next++], widths);
    } else {
      // The error starts where the recorded column does and runs on across the others, neither cut
      // nor measured for the widths.
      text += row.file + std::string(starts[kRecorded] - row.file.size(), ' ') + row.error + "\n";
    }
  }
  text += tableLine(rules, widths) + tableLine(totalCells, widths) + "\n";
  // A line of a repeated host or of a machine that differs hangs under its mark, which stays
  // beside the name however long that is.
  for (const std::string& line : summaryLines(summary)) {
    const bool marked = line.compare(0, 2, "* ") == 0 || line.compare(0, 2, "- ") == 0;
    // The text without its mark is wrapped under an indent of two spaces, and the mark then
    // replaces the first line's indent.
    text += marked ? wrapWords(line.substr(2), "  ", 100).replace(0, 2, line.substr(0, 2))
                   : wrapWords(line, "", 100);
  }
  return text;
}

void writeSummaryJson(const Summary& summary, const TextOut& out) {
  // An array of one item a line; the brackets stand alone around its items.
  bool any = false;
  // `any` tells whether the current array has an item yet: the first follows a line feed, later
  // ones a comma and a line feed. An array without items closes as [] on the same line.
  const auto item = [&out, &any](const JsonObject& object) {
    out((any ? ",\n" : "\n") + object.json());
    any = true;
  };
  out("{\"machines\": [");
  for (const SummaryRow& row : summary.rows()) {
    if (row.read()) {
      // The profile's own members are put between the file's name and the two flags.
      item(JsonObject()
               .text("file", row.file)
               .members(row.json)
               .boolean("countedInTotals", row.counted)
               .boolean("repeatedHost", row.repeat != kNoRow));
    }
  }
  const SummaryTotals& totals = summary.totals();
  JsonObject sums;
  sums.number("machines", static_cast<int64_t>(totals.machines))
      .number("serverCpus", static_cast<int64_t>(totals.serverCpus));
  // An unknown sum is written as null, so the key is present in either case.
  if (totals.machinePackagesKnown) {
    sums.number("machinePackages", static_cast<int64_t>(totals.machinePackages));
  } else {
    sums.null("machinePackages");
  }
  out(std::string(any ? "\n" : "") + "], \"totals\": " + sums.json() + ", \"errors\": [");
  // The second array starts afresh; without this its first item would open with a comma.
  any = false;
  for (const SummaryRow& row : summary.rows()) {
    if (!row.read()) {
      item(JsonObject().text("file", row.file).text("message", row.error));
    }
  }
  out(std::string(any ? "\n" : "") + "]}\n");
}

// Each name must stand at the index under which writeSummaryCsv fills its field, or the header
// would name the wrong column.
const char* const kSummaryCsvColumns[kCsvColumns] = {
    "file",
    "host",
    "date",
    "system",
    "logicalCpus",
    "cores",
    "physicalPackages",
    "configuration",
    "method",
    "serverCpus",
    "machineLogicalCpus",
    "machineCores",
    "machinePackages",
    "machineAgrees",
    "machineReasons",
    "repeatedHost",
    "machines",
    "error",
};

void writeSummaryCsv(const Summary& summary, const TextOut& out) {
  using Fields = std::array<std::string, kCsvColumns>;
  // Each line writes all the fields, empty ones included, so the commas always match the header's.
  // The fields are joined as they are: free text has to pass through csvText first.
  const auto line = [&out](const Fields& fields) {
    std::string text;
    for (size_t i = 0; i < kCsvColumns; ++i) {
      text += (i == 0 ? "" : ",") + fields[i];
    }
    out(text + "\r\n");
  };
  Fields header;
  std::transform(std::begin(kSummaryCsvColumns), std::end(kSummaryCsvColumns), header.begin(),
                 [](const char* name) { return std::string(name); });
  line(header);
  for (const SummaryRow& row : summary.rows()) {
    Fields fields;
    fields[kCsvFile] = csvText(row.file);
    fields[kCsvMachines] = row.counted ? "1" : "0";
    // An unread row keeps its file, its "machines" and its error; the other fields stay empty
    // strings.
    if (!row.read()) {
      fields[kCsvError] = csvText(row.error);
      line(fields);
      continue;
    }
    fields[kCsvHost] = csvText(row.host);
    fields[kCsvDate] = csvText(row.date);
    fields[kCsvSystem] = csvText(systemWord(row.system));
    fields[kCsvLogicalCpus] = std::to_string(row.logicalCpus);
    fields[kCsvCores] = std::to_string(row.cores);
    fields[kCsvPhysicalPackages] = std::to_string(row.physicalPackages);
    fields[kCsvConfiguration] = csvText(configurationName(row.configuration));
    fields[kCsvMethod] = csvText(namesOf(row.method).key);
    fields[kCsvServerCpus] = std::to_string(row.physicalPackages);
    // Where the whole machine is unknown its fields stay empty, which keeps unknown apart from a
    // count of 0 or from "false".
    if (row.machineKnown) {
      fields[kCsvMachineLogicalCpus] = std::to_string(row.machineLogicalCpus);
      fields[kCsvMachineCores] = std::to_string(row.machineCores);
      fields[kCsvMachinePackages] = std::to_string(row.machinePackages);
      fields[kCsvMachineAgrees] = csvBoolean(row.machineAgrees);
      fields[kCsvMachineReasons] = csvText(row.machineAgrees ? "" : reasonsInBrief(row.comparison));
    }
    fields[kCsvRepeatedHost] = csvBoolean(row.repeat != kNoRow);
    line(fields);
  }
  const SummaryTotals& totals = summary.totals();
  Fields sums;
  sums[kCsvFile] = "TOTAL";
  sums[kCsvServerCpus] = std::to_string(totals.serverCpus);
  // Left empty where the sum is not known, as in the rows.
  if (totals.machinePackagesKnown) {
    sums[kCsvMachinePackages] = std::to_string(totals.machinePackages);
  }
  sums[kCsvMachines] = std::to_string(totals.machines);
  line(sums);
}

}  // namespace qcpu
