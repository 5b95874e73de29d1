#include "render/summary_page.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "cpuid/identity.h"
#include "output/svg.h"
#include "output/text.h"
#include "render/names.h"
#include "render/summary_columns.h"
#include "render/summary_lines.h"
#include "render/words.h"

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
    "style-src 'unsafe-inline'\">\n"
    "<meta name=\"generator\" content=\"qcpu-replay " QCPU_VERSION "\">\n";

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
    "p.made code { background: #F4F4F4; }\n"
    "section.machine { margin-top: 24px; }\n"
    "section.machine h2 { margin-bottom: 4px; }\n"
    "section.machine p, div.difference ul { margin: 4px 0; }\n"
    "p.problem { color: #A33333; }\n"
    "figure.shape { margin: 8px 0; }\n"
    "figure.shape svg { max-width: 100%; height: auto; border: 1px solid #DDDDDD; }\n"
    "</style>\n"
    "</head>\n";

// A text of the page, escaped, and shown as text: a control byte of a file's name, which HTML
// does not allow, as its escape (\x1b), as in the table for a terminal; UTF-8 as it is.
std::string pageText(const std::string& text) { return escaped(shownAsText(text)); }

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
  return cellStart(column, cell) + pageText(shownText(cell)) + pageText(cell.mark) + "</td>";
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
  std::string text = "<tr" + attribute("class", "machine") +
                     attribute("data-file", shownAsText(row.file)) +
                     (row.sha256.empty() ? "" : attribute("data-sha256", row.sha256)) + ">";
  for (size_t i = 0; i < kShownColumnCount; ++i) {
    const SummaryColumn& column = shownColumn(i);
    const SummaryCell shown = summaryCell(column, row, SummaryForm::Page);
    text += column.id == kNameColumn
                ? cellStart(column, shown) + "<a" + attribute("href", "#" + anchor(index)) + ">" +
                      pageText(shown.text) + "</a>" + pageText(shown.mark) + "</td>"
                : pageCell(column, shown);
  }
  return text + "</tr>\n";
}

// A row that could not be read: its name, then why, across the other columns.
std::string unreadLine(const SummaryRow& row) {
  const SummaryColumn& names = shownColumn(0);
  const SummaryColumn& errors = kSummaryColumns[kErrorColumn];
  return "<tr" + attribute("class", "unread") + attribute("data-file", shownAsText(row.file)) +
         ">" + pageCell(names, summaryCell(names, row, SummaryForm::Page)) + "<td" +
         attribute("data-column", errors.name) +
         attribute("colspan", static_cast<int>(kShownColumnCount - 1)) + ">" +
         pageText(summaryCell(errors, row, SummaryForm::Page).text) + "</td></tr>\n";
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

// Where the page came from: when, by which version, from which operands (shown as text, each in
// a code element).
std::string madeLine(const PageSource& source) {
  std::vector<std::string> operands(source.operands.size());
  std::transform(source.operands.begin(), source.operands.end(), operands.begin(),
                 [](const std::string& operand) {
                   return "<code>" + pageText(operand) + "</code>" +
                          (operand == "-" ? " (standard input)" : "");
                 });
  return "<p" + attribute("class", "made") + ">Made by qcpu-replay " QCPU_VERSION +
         (source.made.empty() ? ""
                              : " at <time" + attribute("datetime", source.made) + ">" +
                                    pageText(source.made) + "</time>") +
         (operands.empty() ? "" : " from " + listed(operands)) + ".</p>\n";
}

// How the server's count stands beside the whole machine, in words: not known, agreeing, or
// where they differ and why, as the picture of one machine alone says it.
std::string differenceOf(const SummaryRow& row) {
  const Comparison& c = row.comparison;
  std::string text = "<div" + attribute("class", "difference") + "><p>";
  if (!row.machineKnown) {
    return text + "The profile does not hold the whole machine: only the server's count is known." +
           "</p></div>\n";
  }
  const std::string machine = totalsInWords(c.machine) + (c.machine.smt ? ", with SMT in use" : "");
  if (row.machineAgrees) {
    return text + pageText("The server's count agrees with the whole machine: " + machine + ".") +
           "</p></div>\n";
  }
  const std::string count = countDifferenceInWords(row);
  text += pageText("The server's count differs from the whole machine (" + machine + ") in " +
                   differencesInBrief(c) + "." + (count.empty() ? "" : " " + count)) +
          "</p>\n";
  const std::vector<std::string> why = whyTheyDiffer(c);
  if (!why.empty()) {
    text += "<ul>\n";
    for (const std::string& line : why) {
      text += "<li>" + pageText(line) + "</li>\n";
    }
    text += "</ul>\n";
  }
  return text + "</div>\n";
}

// A drawing's fingerprint: FNV-1a over its bytes (64 bits), with its length; only the
// fingerprint is held, not the drawing. Two drawings of one fingerprint would share the first's
// figure: among n distinct drawings the odds are about n * n / 2^65, one in 10^13 for a
// thousand. The table and each section's words come from the rows, not from the drawing.
using Fingerprint = std::pair<uint64_t, size_t>;

Fingerprint fingerprintOf(const std::string& text) {
  const uint64_t hash = std::accumulate(
      text.begin(), text.end(), uint64_t{0xCBF29CE484222325ULL}, [](uint64_t sum, char c) {
        return (sum ^ static_cast<unsigned char>(c)) * uint64_t{0x100000001B3ULL};
      });
  return {hash, text.size()};
}

// A shape drawn: its number (from 1), and the row of the first machine of it.
struct Shape {
  size_t number;
  size_t firstRow;
};

std::string shapeAnchor(size_t number) { return "shape-" + std::to_string(number); }

}  // namespace

void writeSummaryPage(const Summary& summary, const PageSource& source, const PictureOf& picture,
                      const TextOut& out) {
  const SummaryTotals& totals = summary.totals();
  // Both totals in the heading: the server's, and the whole machines'.
  const std::string packages = machinePackagesInWords(totals.all());
  const auto heading = [&totals, &packages](const std::string& server) {
    return counted(totals.machines, "machine", "machines") + ", " +
           counted(totals.serverCpus, "CPU", "CPUs") + " for the " + server +
           (packages.empty() ? "" : ", " + packages + " in the whole machines");
  };
  out(std::string(kHead) + "<title>" + pageText("qcpu-replay --summary: " + heading("server")) +
      "</title>\n" + kStyle + "<body>\n<h1>" + pageText(heading("Quorvantel Server")) + "</h1>\n" +
      madeLine(source));
  // The counts before the names: the lines in words (the machines that are one, those whose
  // count differs, the totals, apart too), then the table of every machine.
  std::string lines = "<ul" + attribute("class", "lines") + ">\n";
  for (const SummaryLine& line : summaryLines(summary)) {
    lines += "<li>" + pageText(line.text) + "</li>\n";
  }
  out(lines + "</ul>\n");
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
  std::map<Fingerprint, Shape> shapes;  // each drawing seen, by its fingerprint
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].read()) {
      continue;
    }
    const SummaryRow& row = rows[i];
    std::string about = row.file;
    about += row.date.empty() ? ", no date" : ", recorded " + row.date;
    const std::string system = systemWord(row.system);
    about += system.empty() ? "" : " on " + system;
    about += row.processorName.empty() ? "." : ". Processor: " + row.processorName + ".";
    // Which machine it is, as its processor and firmware say.
    if (row.virtualMachine) {
      about += " A virtual machine under " +
               hypervisorInWords(row.hypervisor, row.hypervisorSignature, row.hypervisorLeafHeld) +
               ".";
    }
    about += row.uuid.empty() ? "" : " Firmware UUID " + row.uuid + ".";
    about += row.sha256.empty() ? "" : " The file's SHA-256: " + row.sha256 + ".";
    about += row.checked ? ""
                         : " Not checked: the profile has no end statement, so a cut one would "
                           "not be told.";
    std::string section = "<section" + attribute("class", "machine") + attribute("id", anchor(i)) +
                          ">\n<h2>" + pageText(rowName(row)) + "</h2>\n<p" +
                          attribute("class", "about") + ">" + pageText(about) + "</p>\n" +
                          differenceOf(row);
    const PagePicture drawn = picture(i);
    if (!drawn.problem.empty()) {
      section += "<p" + attribute("class", "problem") + ">" + pageText(drawn.problem) + "</p>\n";
    } else {
      const auto [seen, first] =
          shapes.emplace(fingerprintOf(drawn.svg), Shape{shapes.size() + 1, i});
      const Shape& shape = seen->second;
      const std::string link = "<a" + attribute("href", "#" + shapeAnchor(shape.number)) +
                               ">shape " + std::to_string(shape.number) + "</a>";
      section +=
          "<p" + attribute("class", "shape") + ">Its picture is " + link +
          (first ? ", drawn here once for every machine of its shape.</p>\n<figure" +
                       attribute("class", "shape") + attribute("id", shapeAnchor(shape.number)) +
                       ">\n" + inlined(drawn.svg) + "</figure>\n"
                 : ", drawn once for every machine of its shape, under " +
                       pageText(rowName(rows[shape.firstRow])) + " above.</p>\n");
    }
    out(section + "</section>\n");
  }
  out("</body>\n</html>\n");
}

}  // namespace qcpu
