#include "render/summary_lines.h"

#include <cstddef>
#include <string>
#include <vector>

#include "output/text.h"
#include "render/words.h"

namespace qcpu {
namespace {

// "a.profile (2026-12-14T09:30:00Z)": a recording of a repeated host.
std::string recording(const SummaryRow& row) {
  return row.file + " (" + (row.date.empty() ? "no date" : row.date) + ")";
}

}  // namespace

std::string countDifferenceInWords(const SummaryRow& row) {
  if (row.shortfall > 0) {
    return "The server's count misses " + counted(row.shortfall, "package", "packages") + ".";
  }
  if (row.overcount > 0) {
    return "The server's count counts " + counted(row.overcount, "package", "packages") + " twice.";
  }
  return "";
}

std::vector<SummaryLine> summaryLines(const Summary& summary) {
  const std::vector<SummaryRow>& rows = summary.rows();
  const SummaryTotals& totals = summary.totals();
  std::vector<SummaryLine> lines;
  for (const RepeatedHost& host : summary.repeats()) {
    const SummaryRow& kept = rows[host.counted];
    std::string left;
    for (const size_t i : host.rows) {
      if (i != host.counted) {
        left += (left.empty() ? "" : ", ") + recording(rows[i]);
      }
    }
    lines.push_back({SummaryLineKind::RepeatedHost,
                     kept.host + ": recorded " + std::to_string(host.rows.size()) +
                         " times, counted once, from the later recording, " + recording(kept) +
                         "; left out: " + left + "."});
  }
  for (const SummaryRow& row : rows) {
    if (row.counted && row.machineKnown && !row.machineAgrees) {
      const std::string reasons = reasonsInBrief(row.comparison);
      const std::string count = countDifferenceInWords(row);
      std::string line = rowName(row);
      line += " differs from its whole machine in ";
      line += differencesInBrief(row.comparison);
      line += reasons.empty() ? "" : ": " + reasons;
      line += ".";
      line += count.empty() ? "" : " " + count;
      lines.push_back({SummaryLineKind::Differs, line});
    }
  }
  // Both totals side by side: which of them is owed is for the licence terms to say.
  std::string total = counted(totals.machines, "machine", "machines") +
                      ": the Quorvantel Server will count " +
                      counted(totals.serverCpus, "CPU", "CPUs");
  const std::string packages = machinePackagesInWords(totals);
  if (totals.machines > 0) {
    total += packages.empty()
                 ? plural(totals.machines, "; the whole machine is not known",
                          "; no whole machine is known")
                 : "; the whole " +
                       std::string(plural(totals.machines, "machine has ", "machines have ")) +
                       packages;
  }
  total += ".";
  if (totals.machineKnown > 0) {
    total += " The whole machine is known for " + std::to_string(totals.machineKnown) + " of " +
             counted(totals.machines, "machine", "machines");
    if (totals.differing == 0) {
      total += totals.machineKnown == 1 ? ", and agrees with the report."
                                        : ", and agrees with the report on each.";
    } else {
      total += "; the report differs from it on " + std::to_string(totals.differing) +
               ": in the server's count on " + std::to_string(totals.countDiffering) +
               ", in cores or SMT alone on " +
               std::to_string(totals.differing - totals.countDiffering) + ".";
    }
    if (totals.countDiffering > 0) {
      std::string count;
      if (totals.shortfall > 0) {
        count = " misses " + counted(totals.shortfall, "package", "packages");
      }
      if (totals.overcount > 0) {
        count += std::string(count.empty() ? "" : " and") + " counts " +
                 counted(totals.overcount, "package", "packages") + " twice";
      }
      total += " The server's count" + count + ".";
    }
  }
  lines.push_back({SummaryLineKind::Totals, total});
  if (totals.unread > 0) {
    lines.push_back({SummaryLineKind::Unread,
                     counted(totals.unread, "profile", "profiles") + " of " +
                         std::to_string(totals.profiles) + " could not be read: " +
                         plural(totals.unread, "its row says", "their rows say") + " why."});
  }
  return lines;
}

std::string machinePackagesInWords(const SummaryTotals& totals) {
  if (totals.machineKnown == 0 && totals.machines > 0) {
    return "";
  }
  std::string packages = counted(totals.machinePackages, "package", "packages");
  if (totals.machinePackagesKnown) {
    return packages;
  }
  return "at least " + packages + ", " + counted(totals.machineUnknown(), "machine", "machines") +
         " not known";
}

}  // namespace qcpu
