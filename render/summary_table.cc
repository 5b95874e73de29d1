#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "output/text.h"
#include "render/names.h"
#include "render/summary_columns.h"
#include "render/summary_forms.h"
#include "render/summary_lines.h"

namespace qcpu {
namespace {

// The table's columns: the name, the report's counts with the CPUs the server counts, the whole
// machine's counts with whether they agree, and whether the machine is a virtual one. The rest
// of a row stands in words under it.
constexpr SummaryColumnId kTableColumns[] = {
    kNameColumn,
    kLogicalCpusColumn,
    kCoresColumn,
    kServerCpusColumn,
    kMachinePackagesColumn,
    kMachineCoresColumn,
    kMachineLogicalCpusColumn,
    kMachineAgreesColumn,
    kFirmwareSocketsColumn,
    kVirtualMachineColumn,
    kCheckedColumn,
};
constexpr size_t kTableColumnCount = sizeof kTableColumns / sizeof kTableColumns[0];

// The names' column is never narrower than this, however narrow the width: a name wider than
// its column stands on a line of its own above its row.
constexpr size_t kNarrowestNames = 12;

using Cells = std::array<std::string, kTableColumnCount>;
using Widths = std::array<size_t, kTableColumnCount>;

const SummaryColumn& tableColumn(size_t place) { return kSummaryColumns[kTableColumns[place]]; }

// The gap after a column: the counts of a group stand close, one space between two numbers side
// by side in one group; two spaces elsewhere.
size_t gapAfter(size_t place) {
  if (place + 1 == kTableColumnCount) {
    return 0;
  }
  const SummaryColumn& column = tableColumn(place);
  const SummaryColumn& next = tableColumn(place + 1);
  return column.number && next.number && column.group != SummaryGroup::None &&
                 column.group == next.group
             ? 1
             : 2;
}

Cells cellsOf(const SummaryRow& row) {
  Cells cells;
  for (size_t i = 0; i < kTableColumnCount; ++i) {
    const SummaryCell cell = summaryCell(tableColumn(i), row, SummaryForm::Table);
    cells[i] = shownAsText(shownText(cell)) + cell.mark;
  }
  return cells;
}

// The totals row: the machines in words under the names, then each column's total, if it has
// one, under it.
Cells totalCells(const SummaryTotals& totals) {
  Cells cells;
  cells[0] = kSummaryColumns[kMachinesColumn].total(totals, SummaryForm::Table).text;
  for (size_t i = 1; i < kTableColumnCount; ++i) {
    const SummaryColumn& column = tableColumn(i);
    if (column.total != nullptr) {
      cells[i] = shownText(column.total(totals, SummaryForm::Table));
    }
  }
  return cells;
}

std::string trimmedEnd(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The cells in their columns. A name wider than its column stands alone on the line above.
std::string tableLine(Cells cells, const Widths& widths) {
  std::string text;
  if (textColumns(cells[0]) > widths[0]) {
    text = cells[0] + "\n";
    cells[0].clear();
  }
  std::string line;
  for (size_t i = 0; i < kTableColumnCount; ++i) {
    const std::string padding(widths[i] - std::min(widths[i], textColumns(cells[i])), ' ');
    line += tableColumn(i).number ? padding + cells[i] : cells[i] + padding;
    line += std::string(gapAfter(i), ' ');
  }
  return text + trimmedEnd(line) + "\n";
}

// Where each column starts.
Widths columnStarts(const Widths& widths) {
  Widths starts{};
  size_t at = 0;
  for (size_t i = 0; i < kTableColumnCount; ++i) {
    starts[i] = at;
    at += widths[i] + gapAfter(i);
  }
  return starts;
}

// Each column as wide as its widest cell, the names' as far as the width leaves room for.
void widen(Widths* widths, const Cells& cells) {
  for (size_t i = 0; i < kTableColumnCount; ++i) {
    (*widths)[i] = std::max((*widths)[i], textColumns(cells[i]));
  }
}

// The line over the headings: each group's heading from where its first column starts.
std::string groupsLine(const Widths& starts) {
  std::string text;
  for (size_t i = 0; i < kTableColumnCount; ++i) {
    const SummaryGroup group = tableColumn(i).group;
    if (group != SummaryGroup::None && (i == 0 || tableColumn(i - 1).group != group)) {
      text += std::string(starts[i] - std::min(starts[i], text.size()), ' ') + groupHeading(group);
    }
  }
  return text + "\n";
}

// The rest of a read row, in words under it: when and where it was recorded, the configuration
// the report names, the processor, and, where another machine has the same host name, its UUID.
std::string rowInWords(const SummaryRow& row) {
  std::string text = row.date.empty() ? "no date" : "recorded " + row.date;
  const std::string system = systemWord(row.system);
  text += system.empty() ? "" : " on " + system;
  text += "; " + configurationWords(row.configuration);
  text += "; " + (row.processorName.empty() ? std::string("processor not named")
                                            : shownAsText(row.processorName));
  if (row.nameShared) {
    text += "; " + (row.uuid.empty() ? std::string("no UUID") : "UUID " + shownAsText(row.uuid));
  }
  return text;
}

// Words under a row, within the width: two spaces in, four on the lines that follow.
std::string underRow(const std::string& words, size_t width) {
  return wrapWords(words, "    ", width).replace(0, 4, "  ");
}

// The mark before a line that follows the table: "* " a repeated host, "- " a machine that
// differs from its whole machine; none before the totals.
const char* lineMark(SummaryLineKind kind) {
  switch (kind) {
    case SummaryLineKind::RepeatedHost:
      return "* ";
    case SummaryLineKind::Conflict:
    case SummaryLineKind::PossiblySame:
      return "? ";
    case SummaryLineKind::Differs:
      return "- ";
    case SummaryLineKind::Heading:
    case SummaryLineKind::Totals:
    case SummaryLineKind::Kinds:
    case SummaryLineKind::Unchecked:
    case SummaryLineKind::Unread:
      break;
  }
  return "";
}

}  // namespace

std::string summaryTable(const Summary& summary, size_t width) {
  const SummaryColumn& names = tableColumn(0);
  const SummaryColumn& errors = kSummaryColumns[kErrorColumn];
  Cells headings;
  Cells rules;
  Widths widths{};
  for (size_t i = 0; i < kTableColumnCount; ++i) {
    headings[i] = tableColumn(i).heading;
    widths[i] = headings[i].size();
  }
  // A name or a message is shown as text and aligned by its characters: a terminal's control
  // in a file's name neither acts nor splits its row.
  std::vector<Cells> cells;
  for (const SummaryRow& row : summary.rows()) {
    if (row.read()) {
      cells.push_back(cellsOf(row));
      widen(&widths, cells.back());
    }
  }
  const Cells totals = totalCells(summary.totals());
  widen(&widths, totals);
  // The names take what the other columns leave of the width.
  size_t others = 0;
  for (size_t i = 1; i < kTableColumnCount; ++i) {
    others += gapAfter(i - 1) + widths[i];
  }
  widths[0] = std::min(widths[0], std::max(kNarrowestNames, width - std::min(width, others)));
  for (size_t i = 0; i < kTableColumnCount; ++i) {
    rules[i] = std::string(widths[i], '-');
  }

  const Widths starts = columnStarts(widths);
  std::string text = groupsLine(starts) + tableLine(headings, widths) + tableLine(rules, widths);
  size_t next = 0;
  for (const SummaryRow& row : summary.rows()) {
    if (row.read()) {
      text += tableLine(cells[next++], widths) + underRow(rowInWords(row), width);
    } else {
      // A row that could not be read: its name, and under it why.
      text += shownAsText(summaryCell(names, row, SummaryForm::Table).text) + "\n" +
              underRow(shownAsText(summaryCell(errors, row, SummaryForm::Table).text), width);
    }
  }
  text += tableLine(rules, widths) + tableLine(totals, widths) + "\n";
  // A line of a repeated host or of a machine that differs hangs under its mark, which stays
  // beside the name however long that is.
  for (const SummaryLine& line : summaryLines(summary)) {
    const char* mark = lineMark(line.kind);
    const std::string words = shownAsText(line.text);
    text += mark[0] == '\0' ? wrapWords(words, "", width)
                            : wrapWords(words, "  ", width).replace(0, 2, mark);
  }
  return text;
}

}  // namespace qcpu
