// The forms of a comparison of two years (qcpu-replay --compare OLD NEW): text for a terminal
// (compare_text.cc), one JSON object (compare_json.cc) and CSV (compare_csv.cc); and what a
// scope (--scope) found, in the same three forms, beside a summary or a comparison. They read
// compare/compare.h and compare/scope.h and never compute.
#ifndef QCPU_RENDER_COMPARE_FORMS_H_
#define QCPU_RENDER_COMPARE_FORMS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/scope.h"
#include "output/json_writer.h"
#include "output/text.h"
#include "render/names.h"

namespace qcpu {

// A field's value on a row as the text and the JSON give it ("unknown" where the row does not
// know it); the comparison's keys and words are in render/names.h.
std::string fieldValue(uint32_t bit, const SummaryRow& row);

// A scope and what it found, where one was given.
struct ScopeView {
  const Scope* scope = nullptr;
  const ScopeCheck* check = nullptr;
};

// Text within `width` columns: both sides, then how last year's totals became this year's (the
// server's count, then the whole machines' packages), each kind of change with its machines and
// what they move; then the machines added, removed and changed, each with what changed (old
// and new), the machines renamed and otherwise unchanged; the profiles that could not be read;
// the scope's lines where one was given. Every name shown as text (shownAsText).
std::string compareText(const EstateComparison& comparison, const CompareSide& before,
                        const CompareSide& after, const ScopeView& scope, size_t width);

// One JSON object: "format" (of the comparison's JSON), "qcpuReplay", "old" and "new" (each
// its operand, whether it was a summary's JSON, and its totals), "machines" (each with "change",
// "matchedBy", "renamed", "name" and "oldName", "file" and "oldFile", "changes", "old" and
// "new", "serverCpus" and "machinePackages" moved, and "inScope" where a scope was given),
// "totals" (how each total became the other, by kind), "errors" (each side's profiles not read)
// and "scope" where one was given. A machine a line.
void writeCompareJson(const EstateComparison& comparison, const CompareSide& before,
                      const CompareSide& after, const ScopeView& scope, const TextOut& out);

// CSV: a header, a row a machine, and, where a scope was given, a row for each of its names
// with no profile. Numbers as numbers, "+" on no change; empty where unknown.
void writeCompareCsv(const EstateComparison& comparison, const CompareSide& before,
                     const CompareSide& after, const ScopeView& scope, const TextOut& out);

// The scope's lines under a summary's table or a comparison: its names matched, the machines in
// scope with no profile (each named), the machines counted outside the scope (each named), the
// names matched by more than one machine, and the names given twice or rows without a name that
// were left out.
std::string scopeText(const ScopeView& view, const std::vector<SummaryRow>& rows, size_t width);

// The scope in the JSON: {"file", "column", "names", "matched", "machinesInScope", "missing":
// [{"name", "line"}], "outside": [files], "matchedByMany": [{"name", "files"}], "repeated":
// [{"name", "line"}], "emptyRows": [lines]}.
JsonObject scopeJson(const ScopeView& view, const std::vector<SummaryRow>& rows);

}  // namespace qcpu

#endif  // QCPU_RENDER_COMPARE_FORMS_H_
