#include "render/summary_page.h"

#include <cstddef>
#include <string>
#include <vector>

#include "output/svg.h"
#include "output/text.h"
#include "render/summary_columns.h"
#include "render/summary_lines.h"

namespace qcpu {
namespace {

// Nothing runs and nothing is fetched, whatever a profile manages to put in the page: the
// page's own style is all it may use.
const char kHead[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "style-src 'unsafe-inline'\">\n";

const char kStyle[] =
    "<style>\n"
    "body { font-family: sans-serif; color: #222222; margin: 16px; }\n"
    "table { border-collapse: collapse; }\n"
    "th, td { padding: 2px 8px; text-align: left; white-space: nowrap; }\n"
    "thead th { border-bottom: 1px solid #555555; }\n"
    "th.group { text-align: center; border-bottom: 1px solid #999999; }\n"
    "td.number { text-align: right; font-variant-numeric: tabular-nums; }\n"
    "tbody tr:nth-child(even) { background: #F4F4F4; }\n"
    "tr.unread td { color: #A33333; white-space: normal; }\n"
    "td.left-out { color: #777777; }\n"
    "tfoot td { font-weight: bold; border-top: 2px solid #555555; }\n"
    "section.picture { margin-top: 24px; }\n"
    "section.picture svg { max-width: 100%; height: auto; border: 1px solid #DDDDDD; }\n"
    "</style>\n"
    "</head>\n";

const SummaryColumn& shownColumn(size_t place) { return kSummaryColumns[kShownColumns[place]]; }

// A cell's start tag: its column's name (the CSV's), and its classes.
std::string cellStart(const SummaryColumn& column, const SummaryCell& cell) {
  std::string classes = column.number ? "number" : "";
  if (cell.leftOut) {
    classes += classes.empty() ? "left-out" : " left-out";
  }
  return "<td" + attribute("data-column", column.name) +
         (classes.empty() ? "" : attribute("class", classes)) + ">";
}

// A cell as the page shows it.
std::string pageCell(const SummaryColumn& column, const SummaryCell& cell) {
  return cellStart(column, cell) + escaped(shownText(cell)) + escaped(cell.mark) + "</td>";
}

std::string anchor(size_t row) { return "machine-" + std::to_string(row + 1); }

// The groups' headings over the columns' headings.
std::string header() {
  std::string groups = "<tr>";
  for (size_t i = 0; i < kShownColumnCount;) {
    const SummaryGroup group = shownColumn(i).group;
    int span = 0;
    for (; i < kShownColumnCount && shownColumn(i).group == group; ++i) {
      ++span;
    }
    groups += "<th" + (group == SummaryGroup::None ? "" : attribute("class", "group")) +
              attribute("colspan", span) + ">" + groupHeading(group) + "</th>";
  }
  std::string headings = "<tr>";
  for (size_t i = 0; i < kShownColumnCount; ++i) {
    headings += std::string("<th>") + shownColumn(i).heading + "</th>";
  }
  return "<thead>\n" + groups + "</tr>\n" + headings + "</tr>\n</thead>\n";
}

// A machine's row: its name links to its picture.
std::string machineRow(const SummaryRow& row, size_t index) {
  std::string text = "<tr" + attribute("class", "machine") + attribute("data-file", row.file) + ">";
  for (size_t i = 0; i < kShownColumnCount; ++i) {
    const SummaryColumn& column = shownColumn(i);
    const SummaryCell shown = summaryCell(column, row, SummaryForm::Page);
    text += column.id == kNameColumn
                ? cellStart(column, shown) + "<a" + attribute("href", "#" + anchor(index)) + ">" +
                      escaped(shown.text) + "</a>" + escaped(shown.mark) + "</td>"
                : pageCell(column, shown);
  }
  return text + "</tr>\n";
}

// A row that could not be read: its name, then why, across the other columns.
std::string unreadLine(const SummaryRow& row) {
  const SummaryColumn& names = shownColumn(0);
  const SummaryColumn& errors = kSummaryColumns[kErrorColumn];
  return "<tr" + attribute("class", "unread") + attribute("data-file", row.file) + ">" +
         pageCell(names, summaryCell(names, row, SummaryForm::Page)) + "<td" +
         attribute("data-column", errors.name) +
         attribute("colspan", static_cast<int>(kShownColumnCount - 1)) + ">" +
         escaped(summaryCell(errors, row, SummaryForm::Page).text) + "</td></tr>\n";
}

// The machines in words under the names, then each column's total under it, the columns without
// one spanned by an empty cell.
std::string totalsRow(const SummaryTotals& totals) {
  const SummaryColumn& machines = kSummaryColumns[kMachinesColumn];
  std::string text = "<tfoot>\n<tr" + attribute("class", "totals") + ">" +
                     pageCell(machines, machines.total(totals, SummaryForm::Page));
  int blank = 0;  // columns without a total since the last cell written
  const auto spanBlank = [&text, &blank] {
    if (blank > 0) {
      text += "<td" + attribute("colspan", blank) + "></td>";
      blank = 0;
    }
  };
  for (size_t i = 1; i < kShownColumnCount; ++i) {
    const SummaryColumn& column = shownColumn(i);
    if (column.total == nullptr) {
      ++blank;
      continue;
    }
    spanBlank();
    text += pageCell(column, column.total(totals, SummaryForm::Page));
  }
  spanBlank();
  return text + "</tr>\n</tfoot>\n";
}

// The picture as an element of the page: the document without its XML declaration.
std::string inlined(const std::string& svg) {
  const size_t root = svg.find("<svg");
  return root == std::string::npos ? "" : svg.substr(root);
}

}  // namespace

void writeSummaryPage(const Summary& summary, const PictureOf& picture, const TextOut& out) {
  const SummaryTotals& totals = summary.totals();
  // Both totals in the heading: the server's, and the whole machines'.
  const std::string packages = machinePackagesInWords(totals);
  const auto heading = [&totals, &packages](const std::string& server) {
    return counted(totals.machines, "machine", "machines") + ", " +
           counted(totals.serverCpus, "CPU", "CPUs") + " for the " + server +
           (packages.empty() ? "" : ", " + packages + " in the whole machines");
  };
  out(std::string(kHead) + "<title>" + escaped("qcpu-replay --summary: " + heading("server")) +
      "</title>\n" + kStyle + "<body>\n<h1>" + escaped(heading("Quorvantel Server")) + "</h1>\n");
  std::string table = "<table" + attribute("class", "summary") + ">\n" + header() + "<tbody>\n";
  const std::vector<SummaryRow>& rows = summary.rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    table += rows[i].read() ? machineRow(rows[i], i) : unreadLine(rows[i]);
    if (table.size() > 65536) {
      out(table);
      table.clear();
    }
  }
  out(table + "</tbody>\n" + totalsRow(totals) + "</table>\n");
  std::string lines = "<ul" + attribute("class", "lines") + ">\n";
  for (const SummaryLine& line : summaryLines(summary)) {
    lines += "<li>" + escaped(line.text) + "</li>\n";
  }
  out(lines + "</ul>\n");
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].read()) {
      continue;
    }
    const SummaryRow& row = rows[i];
    std::string about = row.file;
    about += row.date.empty() ? ", no date" : ", recorded " + row.date;
    const std::string system = systemWord(row.system);
    about += system.empty() ? "" : " on " + system;
    const PagePicture drawn = picture(i);
    out("<section" + attribute("class", "picture") + attribute("id", anchor(i)) + ">\n<h2>" +
        escaped(rowName(row)) + "</h2>\n<p>" + escaped(about) + "</p>\n" +
        (drawn.problem.empty()
             ? inlined(drawn.svg)
             : "<p" + attribute("class", "problem") + ">" + escaped(drawn.problem) + "</p>\n") +
        "</section>\n");
  }
  out("</body>\n</html>\n");
}

}  // namespace qcpu
