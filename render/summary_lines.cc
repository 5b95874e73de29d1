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
      lines.push_back(
          {SummaryLineKind::Differs, rowName(row) + " differs from its whole machine in " +
                                         differencesInBrief(row.comparison) +
                                         (reasons.empty() ? "" : ": " + reasons) + "."});
    }
  }
  std::string total = counted(totals.machines, "machine", "machines") +
                      ": the Quorvantel Server will count " +
                      counted(totals.serverCpus, "CPU", "CPUs") + ".";
  if (totals.machineKnown > 0) {
    total += " The whole machine is known for " + std::to_string(totals.machineKnown) + " of " +
             plural(totals.machines, "it", "them") + (totals.differing == 0 ? ", and agrees" : "") +
             (totals.differing == 0 ? " with the report on each."
                                    : "; on " + std::to_string(totals.differing) +
                                          " of them it differs from the report.");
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

}  // namespace qcpu
