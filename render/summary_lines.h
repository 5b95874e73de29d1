// The lines in words that follow a summary's table, as data: each of what kind it is and its
// sentence, so that the text table marks them and the page lists them, each in its own way.
#ifndef QCPU_RENDER_SUMMARY_LINES_H_
#define QCPU_RENDER_SUMMARY_LINES_H_

#include <string>
#include <vector>

#include "summary/summary.h"

namespace qcpu {

enum class SummaryLineKind {
  RepeatedHost,  // a host recorded more than once: the recording counted and those left out
  Differs,       // a machine counted whose report differs from its whole machine
  Totals,        // the totals in words
  Unread,        // how many profiles could not be read
};

struct SummaryLine {
  SummaryLineKind kind;
  std::string text;  // one sentence or two, unwrapped and unmarked
};

// The lines in order: each repeated host, with the recording counted and those left out; each
// machine counted whose report differs from its whole machine, the fields with both values and
// the reasons in a few words; the totals in words; and, where any, how many profiles could not
// be read.
std::vector<SummaryLine> summaryLines(const Summary& summary);

// What a row's difference does to the count, in words: "The server's count misses 1 package.",
// "The server's count counts 2 packages twice."; empty where the count is the whole machine's.
std::string countDifferenceInWords(const SummaryRow& row);

// The whole machines' packages in words: "75 packages", or, where some machines counted lack
// their whole machine, "at least 75 packages, 2 machines not known"; empty when none has it.
std::string machinePackagesInWords(const SummaryTotals& totals);

}  // namespace qcpu

#endif  // QCPU_RENDER_SUMMARY_LINES_H_
