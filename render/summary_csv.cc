/*
 * Writes the summary as CSV by walking kSummaryColumns for each line, so the header, the rows and
 * the rows of unmatched scope names keep the same columns in the same order. A scope adds one more
 * field, which each line brings ready made.
 */
#include <string>

#include "output/csv.h"
#include "output/text.h"
#include "render/summary_columns.h"
#include "render/summary_forms.h"

namespace qcpu {
namespace {

// A line of the CSV's columns, each field as `field` gives it for the column.
template <typename Field>
std::string csvLine(const Field& field, const std::string& last = std::string()) {
  // The separator turns into a comma only once a field is written, so a column outside the CSV
  // leaves no empty field. `last` goes out as it is and must bring its own comma.
  std::string text;
  const char* separator = "";
  for (const SummaryColumn& column : kSummaryColumns) {
    if (column.inCsv) {
      text += separator + csvText(field(column));
      separator = ",";
    }
  }
  return text + last + "\r\n";
}

}  // namespace

void writeSummaryCsv(const Summary& summary, const TextOut& out, const ScopeView& scope) {
  const bool scoped = scope.scope != nullptr;
  out(csvLine([](const SummaryColumn& column) { return std::string(column.name); },
              scoped ? ",inScope" : ""));
  for (size_t i = 0; i < summary.rows().size(); ++i) {
    const SummaryRow& row = summary.rows()[i];
    // A row that was not read still gets its comma, which keeps its field count equal to the
    // header's. `inScope` is indexed like the summary's rows.
    const std::string inScope = !scoped                   ? ""
                                : !row.read()             ? ","
                                : scope.check->inScope[i] ? ",true"
                                                          : ",false";
    out(csvLine(
        [&row](const SummaryColumn& column) {
          return summaryCell(column, row, SummaryForm::Csv).text;
        },
        inScope));
  }
  if (scoped) {
    for (const size_t s : scope.check->missing) {
      const std::string& name = scope.scope->names[s].name;
      out(csvLine(
          [&name](const SummaryColumn& column) {
            return column.id == kHostColumn       ? name
                   : column.id == kMachinesColumn ? std::string("0")
                   : column.id == kErrorColumn    ? std::string("in the scope, no profile")
                                                  : std::string();
          },
          ",true"));
    }
  }
}

}  // namespace qcpu
