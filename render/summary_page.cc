#include "render/summary_page.h"

#include <string>
#include <vector>

#include "output/svg.h"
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

// A cell: its column's name (the CSV's), its classes, its text.
std::string cell(const char* column, const std::string& text, const char* classes = "") {
  return "<td" + attribute("data-column", column) +
         (classes[0] == '\0' ? "" : attribute("class", classes)) + ">" + escaped(text) + "</td>";
}

std::string numberCell(const char* column, uint64_t value) {
  return cell(column, std::to_string(value), "number");
}

std::string anchor(size_t row) { return "machine-" + std::to_string(row + 1); }

std::string header() {
  return "<thead>\n"
         "<tr><th colspan=\"3\"></th><th class=\"group\" colspan=\"5\">report</th>"
         "<th class=\"group\" colspan=\"4\">whole machine</th></tr>\n"
         "<tr><th>host</th><th>recorded</th><th>system</th><th>cpus</th><th>cores</th>"
         "<th>pkgs</th><th>configuration</th><th>server</th><th>pkgs</th><th>cores</th>"
         "<th>cpus</th><th>same</th></tr>\n"
         "</thead>\n";
}

std::string machineRow(const SummaryRow& row, size_t index) {
  std::string text = "<tr" + attribute("class", "machine") + attribute("data-file", row.file) + ">";
  text += "<td" + attribute("data-column", "name") + "><a" +
          attribute("href", "#" + anchor(index)) + ">" + escaped(rowName(row)) + "</a>" +
          (row.repeat != kNoRow ? " *" : "") + "</td>";
  text += cell("date", row.date.empty() ? "-" : row.date);
  const std::string system = systemWord(row.system);
  text += cell("system", system.empty() ? "-" : system);
  text += numberCell("logicalCpus", row.logicalCpus);
  text += numberCell("cores", row.cores);
  text += numberCell("physicalPackages", row.physicalPackages);
  text += cell("configuration", configurationWords(row.configuration));
  // A recording left out of the totals shows its count in parentheses, as the text table does.
  const std::string server = std::to_string(row.physicalPackages);
  text += row.counted ? numberCell("serverCpus", row.physicalPackages)
                      : cell("serverCpus", "(" + server + ")", "number left-out");
  if (row.machineKnown) {
    text += numberCell("machinePackages", row.machinePackages);
    text += numberCell("machineCores", row.machineCores);
    text += numberCell("machineLogicalCpus", row.machineLogicalCpus);
    text += cell("machineAgrees", row.machineAgrees ? "yes" : "no");
  } else {
    text += cell("machinePackages", "-", "number") + cell("machineCores", "-", "number") +
            cell("machineLogicalCpus", "-", "number") + cell("machineAgrees", "-");
  }
  return text + "</tr>\n";
}

std::string unreadLine(const SummaryRow& row) {
  return "<tr" + attribute("class", "unread") + attribute("data-file", row.file) + ">" +
         cell("name", row.file) + "<td" + attribute("data-column", "error") +
         attribute("colspan", 11) + ">" + escaped(row.error) + "</td></tr>\n";
}

std::string totalsRow(const SummaryTotals& totals) {
  return "<tfoot>\n<tr" + attribute("class", "totals") + ">" +
         cell("machines", counted(totals.machines, "machine", "machines")) +
         "<td colspan=\"6\"></td>" + numberCell("serverCpus", totals.serverCpus) +
         (totals.machinePackagesKnown ? numberCell("machinePackages", totals.machinePackages)
                                      : cell("machinePackages", "-", "number")) +
         "<td colspan=\"3\"></td></tr>\n</tfoot>\n";
}

// The picture as an element of the page: the document without its XML declaration.
std::string inlined(const std::string& svg) {
  const size_t root = svg.find("<svg");
  return root == std::string::npos ? "" : svg.substr(root);
}

}  // namespace

void writeSummaryPage(const Summary& summary, const PictureOf& picture, const TextOut& out) {
  const SummaryTotals& totals = summary.totals();
  const std::string title =
      "qcpu-replay --summary: " + counted(totals.machines, "machine", "machines") + ", " +
      counted(totals.serverCpus, "CPU", "CPUs") + " for the server";
  out(std::string(kHead) + "<title>" + escaped(title) + "</title>\n" + kStyle + "<body>\n<h1>" +
      escaped(counted(totals.machines, "machine", "machines") + ", " +
              counted(totals.serverCpus, "CPU", "CPUs") + " for the Quorvantel Server") +
      "</h1>\n");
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
