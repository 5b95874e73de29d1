#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "output/text.h"
#include "render/summary_columns.h"
#include "render/summary_forms.h"
#include "render/summary_lines.h"

namespace qcpu {
namespace {

using Cells = std::array<std::string, kShownColumnCount>;
using Widths = std::array<size_t, kShownColumnCount>;

const SummaryColumn& shownColumn(size_t place) { return kSummaryColumns[kShownColumns[place]]; }

// The gap after a column: the counts of a group stand close, one space between two numbers side
// by side in one group; two spaces elsewhere.
size_t gapAfter(size_t place) {
  if (place + 1 == kShownColumnCount) {
    return 0;
  }
  const SummaryColumn& column = shownColumn(place);
  const SummaryColumn& next = shownColumn(place + 1);
  return column.number && next.number && column.group != SummaryGroup::None &&
                 column.group == next.group
             ? 1
             : 2;
}

Cells cellsOf(const SummaryRow& row) {
  Cells cells;
  for (size_t i = 0; i < kShownColumnCount; ++i) {
    const SummaryCell cell = summaryCell(shownColumn(i), row, SummaryForm::Table);
    cells[i] = shownAsText(shownText(cell)) + cell.mark;
  }
  return cells;
}

// The totals row: the machines in words under the names, then each column's total, if it has
// one, under it.
Cells totalCells(const SummaryTotals& totals) {
  Cells cells;
  cells[0] = kSummaryColumns[kMachinesColumn].total(totals, SummaryForm::Table).text;
  for (size_t i = 1; i < kShownColumnCount; ++i) {
    const SummaryColumn& column = shownColumn(i);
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

// The cells in their columns.
std::string tableLine(const Cells& cells, const Widths& widths) {
  std::string text;
  for (size_t i = 0; i < kShownColumnCount; ++i) {
    const std::string padding(widths[i] - std::min(widths[i], textColumns(cells[i])), ' ');
    text += shownColumn(i).number ? padding + cells[i] : cells[i] + padding;
    text += std::string(gapAfter(i), ' ');
  }
  return trimmedEnd(text) + "\n";
}

// Where each column starts.
Widths columnStarts(const Widths& widths) {
  Widths starts{};
  size_t at = 0;
  for (size_t i = 0; i < kShownColumnCount; ++i) {
    starts[i] = at;
    at += widths[i] + gapAfter(i);
  }
  return starts;
}

void widen(Widths* widths, const Cells& cells) {
  for (size_t i = 0; i < kShownColumnCount; ++i) {
    (*widths)[i] = std::max((*widths)[i], textColumns(cells[i]));
  }
}

// The line over the headings: each group's heading from where its first column starts.
std::string groupsLine(const Widths& starts) {
  std::string text;
  for (size_t i = 0; i < kShownColumnCount; ++i) {
    const SummaryGroup group = shownColumn(i).group;
    if (group != SummaryGroup::None && (i == 0 || shownColumn(i - 1).group != group)) {
      text += std::string(starts[i] - std::min(starts[i], text.size()), ' ') + groupHeading(group);
    }
  }
  return text + "\n";
}

// The mark before a line that follows the table: "* " a repeated host, "- " a machine that
// differs from its whole machine; none before the totals.
const char* lineMark(SummaryLineKind kind) {
  switch (kind) {
    case SummaryLineKind::RepeatedHost:
      return "* ";
    case SummaryLineKind::Differs:
      return "- ";
    case SummaryLineKind::Totals:
    case SummaryLineKind::Unread:
      break;
  }
  return "";
}

}  // namespace

std::string summaryTable(const Summary& summary) {
  const SummaryColumn& names = shownColumn(0);
  const SummaryColumn& errors = kSummaryColumns[kErrorColumn];
  Cells headings;
  Cells rules;
  Widths widths{};
  for (size_t i = 0; i < kShownColumnCount; ++i) {
    headings[i] = shownColumn(i).heading;
    widths[i] = headings[i].size();
  }
  // A row that could not be read says why after its name, across the other columns. A name
  // or a message is shown as text and aligned by its characters: a terminal's control in a
  // file's name neither acts nor splits its row.
  std::vector<Cells> cells;
  for (const SummaryRow& row : summary.rows()) {
    if (row.read()) {
      cells.push_back(cellsOf(row));
      widen(&widths, cells.back());
    } else {
      widths[0] = std::max(
          widths[0], textColumns(shownAsText(summaryCell(names, row, SummaryForm::Table).text)));
    }
  }
  const Cells totals = totalCells(summary.totals());
  widen(&widths, totals);
  for (size_t i = 0; i < kShownColumnCount; ++i) {
    rules[i] = std::string(widths[i], '-');
  }

  const Widths starts = columnStarts(widths);
  std::string text = groupsLine(starts) + tableLine(headings, widths) + tableLine(rules, widths);
  size_t next = 0;
  for (const SummaryRow& row : summary.rows()) {
    if (row.read()) {
      text += tableLine(cells[next++], widths);
    } else {
      const std::string name = shownAsText(summaryCell(names, row, SummaryForm::Table).text);
      text += name + std::string(starts[1] - textColumns(name), ' ') +
              shownAsText(summaryCell(errors, row, SummaryForm::Table).text) + "\n";
    }
  }
  text += tableLine(rules, widths) + tableLine(totals, widths) + "\n";
  // A line of a repeated host or of a machine that differs hangs under its mark, which stays
  // beside the name however long that is.
  for (const SummaryLine& line : summaryLines(summary)) {
    const char* mark = lineMark(line.kind);
    const std::string words = shownAsText(line.text);
    text += mark[0] == '\0' ? wrapWords(words, "", 100)
                            : wrapWords(words, "  ", 100).replace(0, 2, mark);
  }
  return text;
}

}  // namespace qcpu
