// The forms of a summary of many machines (qcpu-replay --summary): the table of text
// (summary_table.cc), one JSON object (summary_json.cc), and CSV (summary_csv.cc). The table and
// the CSV write the columns of summary_columns.h.
#ifndef QCPU_RENDER_SUMMARY_FORMS_H_
#define QCPU_RENDER_SUMMARY_FORMS_H_

#include <cstddef>
#include <string>

#include "render/compare_forms.h"
#include "summary/summary.h"

namespace qcpu {

// The table for a terminal, plain text, laid out within `width` columns: every name and message
// shown as text (shownAsText: no control reaches the terminal, no line feed splits a row) and
// aligned by its characters. A header; for each profile in order a row (host or file, the
// report's logical processors and cores, the CPUs the server counts, the whole machine's
// packages, cores and logical processors with whether the report agrees: "yes", "count" where
// the server's count differs, "other" where the cores or SMT alone do; and the hypervisor of a
// virtual machine, "no" on the metal; '-' where unknown) and under it, in words, when and on
// which system it was recorded, the configuration the report names, the processor's name, and
// the UUID where another machine has the same host name; a row that could not be read has its
// name and, under it, why. Then the totals row (the whole machines' packages marked "+" where
// some machines lack them). A repeated host is marked '*' in its rows, and the server's count of
// a recording left out of the totals is in parentheses. The names' column takes what the others
// leave of the width (at least 12 characters): a longer name stands on a line of its own above
// its row. Then the summary's lines (summary_lines.h), filled into the width, a repeated host
// marked "* " and a machine that differs from its whole machine "- ".
std::string summaryTable(const Summary& summary, size_t width);

// One JSON object: "machines", the --json object of each profile read, in order, each with
// "file" first and "countedInTotals" and "repeatedHost" last; "totals", with "machines",
// "serverCpus" (the server's total), "machinePackages" (the whole machines' total, over those
// known: at least that many where "machinesNotKnown" is not 0), "shortfall" and "overcount"
// (the packages the server's count misses, and those it counts twice); and "errors", a {"file",
// "message"} for each profile that could not be read. A machine or an error a line.
// With a scope, each machine's object ends with "inScope", and "scope" (scopeJson) follows
// "possiblySame".
void writeSummaryJson(const Summary& summary, const SummarySource& source, const TextOut& out,
                      const ScopeView& scope = ScopeView());

// RFC 4180: a header line, a row for each profile in order (one that could not be read with its
// file, "machines" 0 and its message in "error"), and the totals as a last row whose file is
// TOTAL; CR LF line ends, and a field quoted where it holds a comma, a quote or a line end.
// Numbers as the report prints them; true and false; empty where unknown. A text that a
// spreadsheet would take for a formula (starting with =, +, -, @, a tab or a carriage return)
// is written after an apostrophe, which the spreadsheet then shows as part of the text.
// With a scope, a last column "inScope" (true, false; empty for a row not read), and a row for
// each of the scope's names with no profile: its host, "machines" 0, "inScope" true and the
// error "in the scope, no profile".
void writeSummaryCsv(const Summary& summary, const TextOut& out,
                     const ScopeView& scope = ScopeView());

}  // namespace qcpu

#endif  // QCPU_RENDER_SUMMARY_FORMS_H_
