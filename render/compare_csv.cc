/*
 * Writes the comparison as CSV rows, handing each to `out` as soon as it is built: the header,
 * then the comparison's machines in their order, then the scope's names with no profile. A
 * machine's cells are looked up through its old and new row numbers, where kNoRow means that side
 * has no row. Header and rows are built apart, so a column added to one must be added at the same
 * place in the other.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "output/csv.h"
#include "render/compare_forms.h"
#include "render/names.h"

namespace qcpu {
namespace {

// Joins the cells as they stand: {"a", "", "b"} gives "a,,b" and CRLF. Nothing is quoted here, so
// free text must have passed through csvText before.
std::string line(const std::vector<std::string>& fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) {
    text += (i > 0 ? "," : "") + fields[i];
  }
  return text + "\r\n";
}

// A number's cell as it is (a spreadsheet reads "-14" as a number, not a formula).
std::string number(int64_t n) { return std::to_string(n); }

// A field's cell of a row: its value, or empty where the row is not there or does not know it.
std::string fieldCell(uint32_t bit, const std::vector<SummaryRow>& rows, size_t row) {
  if (row == kNoRow) {
    return "";
  }
  const std::string value = fieldValue(bit, rows[row]);
  // fieldValue would say "unknown" here, a word in a column of numbers.
  if ((bit == 1 || bit == 2) && !rows[row].machineKnown) {
    return "";  // the whole machine's packages and cores, not known
  }
  if (bit == 6 && rows[row].processorName.empty()) {
    return "";
  }
  if (bit == 4) {
    return namesOf(rows[row].role).key;  // metal, virtualMachine, hypervisorRoot, as --json
  }
  // Bits 0 to 2 are counts and go in bare; the others are text.
  return bit < 3 ? value : csvText(value);
}

}  // namespace

void writeCompareCsv(const EstateComparison& comparison, const CompareSide& before,
                     const CompareSide& after, const ScopeView& scope, const TextOut& out) {
  const std::vector<SummaryRow>& old = *before.rows;
  const std::vector<SummaryRow>& now = *after.rows;
  std::vector<std::string> header = {"change",  "matchedBy", "renamed", "host",
                                     "oldHost", "file",      "oldFile", "changes"};
  for (uint32_t bit = 0; bit < kChangedFieldCount; ++bit) {
    std::string key = changedFieldKey(bit);
    // Needs a key that begins with a lower-case ASCII letter: "serverCpus" gives the column
    // "oldServerCpus".
    key[0] = static_cast<char>(key[0] - 'a' + 'A');
    header.push_back("old" + key);
    header.emplace_back(changedFieldKey(bit));
  }
  header.emplace_back("serverCpusMoved");
  header.emplace_back("machinePackagesMoved");
  if (scope.scope != nullptr) {
    header.emplace_back("inScope");
  }
  out(line(header));
  const auto text = [](const std::vector<SummaryRow>& rows, size_t row, bool file) {
    if (row == kNoRow) {
      return std::string();
    }
    return csvText(file ? rows[row].file : rows[row].host);
  };
  for (const MachineChange& m : comparison.machines) {
    std::string changes;
    for (uint32_t bit = 0; bit < kChangedFieldCount; ++bit) {
      // Fields of 5 (binary 101) puts the keys of bits 0 and 2 in one cell, a blank between them.
      if (((m.fields >> bit) & 1U) != 0) {
        changes += (changes.empty() ? "" : " ") + std::string(changedFieldKey(bit));
      }
    }
    std::vector<std::string> fields = {changeKey(m.change),          matchedByKey(m.matchedBy),
                                       m.renamed ? "true" : "false", text(now, m.newRow, false),
                                       text(old, m.oldRow, false),   text(now, m.newRow, true),
                                       text(old, m.oldRow, true),    changes};
    for (uint32_t bit = 0; bit < kChangedFieldCount; ++bit) {
      fields.push_back(fieldCell(bit, old, m.oldRow));
      fields.push_back(fieldCell(bit, now, m.newRow));
    }
    fields.push_back(number(m.serverCpus));
    fields.push_back(number(m.machinePackages));
    if (scope.scope != nullptr) {
      // inScope is indexed by the new side's rows, so a removed machine has no entry to read.
      fields.emplace_back(m.newRow == kNoRow               ? ""
                          : scope.check->inScope[m.newRow] ? "true"
                                                           : "false");
    }
    out(line(fields));
  }
  if (scope.scope != nullptr) {
    // The machines in scope with no profile: a row each, moving nothing.
    for (const size_t s : scope.check->missing) {
      // As many empty cells as the header has, so that the columns line up. The scope is given
      // here, so inScope is last and the two moved counts stand just before it.
      std::vector<std::string> fields(header.size());
      fields[0] = "missing";
      fields[3] = csvText(scope.scope->names[s].name);
      fields[2] = "false";
      fields.back() = "true";
      fields[fields.size() - 3] = "0";
      fields[fields.size() - 2] = "0";
      out(line(fields));
    }
  }
}

}  // namespace qcpu
