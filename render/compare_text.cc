/*
 * Builds the comparison and the scope's findings as text wrapped to `width`, and gives the field
 * values that the CSV form uses too. compareText appends paragraphs to one string in reading
 * order: the two sides, the totals and their moves, the doubts, a section for each kind of change,
 * the profiles not read, and last the scope. Its local lambdas share that string, so the order of
 * their calls is the order of the output. Names, operands and messages pass through shownAsText
 * before they are put into a line.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cpuid/identity.h"
#include "output/text.h"
#include "render/compare_forms.h"
#include "render/names.h"

namespace qcpu {

// `bit` is a field's number, and the shift turns it into the mask that the constants hold: bit 2
// gives 4. The default case takes the processor's name, so a new field needs a case of its own or
// it would show that name.
std::string fieldValue(uint32_t bit, const SummaryRow& row) {
  switch (1U << bit) {
    case kServerCpusChanged:
      return std::to_string(row.physicalPackages);
    case kMachinePackagesChanged:
      return row.machineKnown ? std::to_string(row.machinePackages) : "unknown";
    case kMachineCoresChanged:
      return row.machineKnown ? std::to_string(row.machineCores) : "unknown";
    case kSmtChanged:
      return namesOf(rowSmt(row)).state;
    case kRoleChanged:
      return namesOf(row.role).words;
    case kHypervisorChanged:
      return hypervisorName(row.hypervisor);
    default:
      return row.processorName.empty() ? "not named" : row.processorName;
  }
}

namespace {

// Only the plus has to be added, since to_string writes the minus itself: 46 gives "+46", -14
// gives "-14" and 0 gives "+0".
std::string signedText(int64_t n) { return (n < 0 ? "" : "+") + std::to_string(n); }

std::string nameOf(const SummaryRow& row) { return shownAsText(rowName(row)); }

// "40 machines added, +46"
std::string moved(const ChangeTotals& kind, const char* word, bool packages) {
  // `packages` picks the total that the move belongs to: the whole machines' packages when true,
  // the server's count when false. The number of machines is the same for both.
  return counted(kind.machines, "machine", "machines") + " " + word + ", " +
         signedText(packages ? kind.machinePackages : kind.serverCpus);
}

// `side` and `totals` must be of the same year: the first gives the operand, the second the
// counts.
std::string sideWords(const char* year, const CompareSide& side, const SideTotals& totals) {
  return std::string(year) + ": '" + shownAsText(side.operand) + "' (" +
         (side.fromJson ? "a summary's JSON, " : "") +
         counted(totals.profiles, "profile", "profiles") + ", " +
         counted(totals.machines, "machine", "machines") + " counted)";
}

}  // namespace

std::string compareText(const EstateComparison& comparison, const CompareSide& before,
                        const CompareSide& after, const ScopeView& scope, size_t width) {
  const CompareTotals& t = comparison.totals;
  const std::vector<SummaryRow>& old = *before.rows;
  const std::vector<SummaryRow>& now = *after.rows;
  std::string text;
  text += wrapWords(sideWords("Last year", before, t.before), "", width);
  text += wrapWords(sideWords("This year", after, t.after), "", width);
  text += "\n";
  // Unchanged machines are given as a count without a move, unlike the other three kinds.
  text += wrapWords("The server's count: " + std::to_string(t.before.serverCpus) + " became " +
                        std::to_string(t.after.serverCpus) + ": " + moved(t.added, "added", false) +
                        "; " + moved(t.removed, "removed", false) + "; " +
                        moved(t.changed, "changed", false) + "; " +
                        counted(t.unchanged.machines, "machine", "machines") + " unchanged.",
                    "", width);
  std::string packages =
      "The whole machines' packages: " + std::to_string(t.before.machinePackages) + " became " +
      std::to_string(t.after.machinePackages) + ": " + moved(t.added, "added", true) + "; " +
      moved(t.removed, "removed", true) + "; " + moved(t.changed, "changed", true) + ".";
  // Said when either side has a machine whose whole machine is unknown, because the totals then
  // leave packages out: one that is unknown last year and has 2 packages this year moves the total
  // by +2, though no hardware need have changed.
  if (t.before.machineUnknown > 0 || t.after.machineUnknown > 0) {
    packages += " Each is over the machines whose whole machine is known: " +
                counted(t.before.machineUnknown, "machine", "machines") + " last year and " +
                std::to_string(t.after.machineUnknown) +
                " this year have none, so each total is at least that many, and a machine whose "
                "whole machine became known or unknown moves it by all its packages.";
  }
  text += wrapWords(packages, "", width);
  // Adds nothing for a side where both counts are 0; when one is above 0, the sentence gives both.
  const auto doubts = [&](const char* year, const SideTotals& side) {
    if (side.uuidConflicts + side.possiblySame > 0) {
      text +=
          wrapWords(std::string(year) + ": " + counted(side.uuidConflicts, "machine", "machines") +
                        " whose firmware UUID a machine of another shape and name gives too, " +
                        std::to_string(side.possiblySame) +
                        " that may be one machine with another (a short name and a full "
                        "one): each counted apart and matched as such (--summary names them).",
                    "", width);
    }
  };
  doubts("Last year", t.before);
  doubts("This year", t.after);
  if (t.renamed > 0) {
    text += wrapWords(counted(t.renamed, "machine", "machines") +
                          " matched under another name (by the firmware UUID, or a short name "
                          "and a full one): each is told renamed.",
                      "", width);
  }
  // Goes over all the machines once for each section and keeps those of its kind, in the
  // comparison's order. The lines are collected apart because the title, which stands before them,
  // needs their number.
  const auto section = [&](Change change, const char* title) {
    std::string lines;
    uint64_t n = 0;
    for (const MachineChange& m : comparison.machines) {
      // For Unchanged only the renamed machines are listed; the others are told by their count
      // above.
      const bool shown = change == Change::Unchanged ? m.change == Change::Unchanged && m.renamed
                                                     : m.change == change;
      if (!shown) {
        continue;
      }
      ++n;
      // A machine is shown by its new row where it has one, so only a removed machine is shown by
      // its old row.
      const SummaryRow& row = m.newRow == kNoRow ? old[m.oldRow] : now[m.newRow];
      std::string line = nameOf(row);
      // Reads the old row without a test, so a machine marked renamed must have one.
      if (m.renamed) {
        line += " (renamed: last year " + nameOf(old[m.oldRow]) + ")";
      }
      if (change == Change::Added || change == Change::Removed) {
        line += ": server " + std::to_string(row.physicalPackages) + ", whole machine " +
                (row.machineKnown ? counted(row.machinePackages, "package", "packages")
                                  : std::string("unknown")) +
                "; " + shownAsText(row.file);
      } else if (change == Change::Changed) {
        // A changed machine must have both rows, as each value is read from the two sides. Each
        // set bit gives one entry, the old value before the arrow and the new one after it.
        std::vector<std::string> what;
        for (uint32_t bit = 0; bit < kChangedFieldCount; ++bit) {
          if (((m.fields >> bit) & 1U) != 0) {
            what.push_back(std::string(changedFieldWords(bit)) + " " +
                           shownAsText(fieldValue(bit, old[m.oldRow])) + " -> " +
                           shownAsText(fieldValue(bit, now[m.newRow])));
          }
        }
        line += ": " + listed(what);
      }
      lines += wrapWords(line, "  ", width);
    }
    // A kind with no machines gets no title either.
    if (n > 0) {
      text += "\n" + std::string(title) + " (" + std::to_string(n) + "):\n" + lines;
    }
  };
  section(Change::Added, "Added");
  section(Change::Removed, "Removed");
  section(Change::Changed, "Changed");
  section(Change::Unchanged, "Renamed, otherwise unchanged");
  // The message used is errorBesideFile, as the line has already named the file.
  const auto unread = [&](const char* year, const std::vector<SummaryRow>& rows) {
    for (const SummaryRow& row : rows) {
      if (!row.read()) {
        text += wrapWords(std::string(year) + " " + shownAsText(row.file) +
                              " could not be read: " + shownAsText(row.errorBesideFile),
                          "", width);
      }
    }
  };
  // One blank line goes before the unread profiles of both sides together, and none when there are
  // none.
  if (t.before.unread + t.after.unread > 0) {
    text += "\n";
    unread("Last year's", old);
    unread("This year's", now);
  }
  if (scope.scope != nullptr) {
    text += "\n" + scopeText(scope, now, width);
  }
  return text;
}

// Needs both pointers of the view, and the rows that the check was made over, since `outside` and
// `many` hold positions in them. The first paragraph is always written; each of the others appears
// only when its list has entries.
std::string scopeText(const ScopeView& view, const std::vector<SummaryRow>& rows, size_t width) {
  const Scope& scope = *view.scope;
  const ScopeCheck& check = *view.check;
  std::string text;
  // The column is named only for a CSV scope. The counts of names and of machines are kept apart
  // because they can differ: a name that two machines match is one name.
  std::string head =
      "The scope '" + shownAsText(scope.file) + "'" +
      (scope.csv ? " (its column '" + shownAsText(scope.column) + "')" : "") + ": " +
      counted(check.names, "name", "names") + ", " + std::to_string(check.matched) +
      " matched by a profile; " + counted(check.machinesInScope, "machine", "machines") +
      " counted in scope, " + std::to_string(check.outside.size()) + " outside it; " +
      counted(check.missing.size(), "machine", "machines") + " in scope with no profile.";
  text += wrapWords(head, "", width);
  if (!check.missing.empty()) {
    std::vector<std::string> names;
    // `s` is a position in scope.names; the line shown is the one kept with the name, so that it
    // can be found in the scope's file.
    for (const size_t s : check.missing) {
      names.push_back(shownAsText(scope.names[s].name) + " (line " +
                      std::to_string(scope.names[s].line) + ")");
    }
    text += wrapWords("In scope, with no profile: " + listed(names) + ".", "", width);
  }
  if (!check.outside.empty()) {
    std::vector<std::string> names;
    for (const size_t i : check.outside) {
      names.push_back(shownAsText(rowName(rows[i])));
    }
    text += wrapWords("Counted, outside the scope: " + listed(names) + ".", "", width);
  }
  // A paragraph for each such name, listing the machines that match it so that a reader can tell
  // them apart.
  for (const ScopeMany& many : check.many) {
    std::vector<std::string> names;
    for (const size_t i : many.rows) {
      names.push_back(shownAsText(rowName(rows[i])));
    }
    text += wrapWords("The scope's " + shownAsText(scope.names[many.name].name) + " matches " +
                          counted(many.rows.size(), "machine", "machines") +
                          " counted apart: " + listed(names) +
                          "; the scope counts it once, and no profile says which is it.",
                      "", width);
  }
  // Only the line numbers are listed, not the names that stand on them.
  if (!scope.repeated.empty()) {
    std::vector<std::string> lines;
    for (const ScopeName& name : scope.repeated) {
      lines.push_back(std::to_string(name.line));
    }
    text += wrapWords("Names given again, read once: lines " + listed(lines) + ".", "", width);
  }
  if (!scope.emptyRows.empty()) {
    std::vector<std::string> lines;
    for (const uint64_t line : scope.emptyRows) {
      lines.push_back(std::to_string(line));
    }
    text += wrapWords("Rows without a name in the column, left out: lines " + listed(lines) + ".",
                      "", width);
  }
  return text;
}

}  // namespace qcpu
