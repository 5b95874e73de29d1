#include <string>

#include "output/text.h"
#include "render/summary_columns.h"
#include "render/summary_forms.h"

namespace qcpu {
namespace {

// A CSV field: quoted where it holds a comma, a quote or a line end; after an apostrophe where
// a spreadsheet would take it for a formula.
std::string csvText(const std::string& text) {
  std::string field = text;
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

// A line of the CSV's columns, each field as `field` gives it for the column.
template <typename Field>
std::string csvLine(const Field& field) {
  std::string text;
  const char* separator = "";
  for (const SummaryColumn& column : kSummaryColumns) {
    if (column.inCsv) {
      text += separator + csvText(field(column));
      separator = ",";
    }
  }
  return text + "\r\n";
}

}  // namespace

void writeSummaryCsv(const Summary& summary, const TextOut& out) {
  out(csvLine([](const SummaryColumn& column) { return std::string(column.name); }));
  for (const SummaryRow& row : summary.rows()) {
    out(csvLine([&row](const SummaryColumn& column) {
      return summaryCell(column, row, SummaryForm::Csv).text;
    }));
  }
}

}  // namespace qcpu
