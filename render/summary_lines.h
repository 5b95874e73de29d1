// The lines in words that follow a summary's table, as data: each of what kind it is and its
// sentence, so that the text table marks them and the page lists them, each in its own way.
#ifndef QCPU_RENDER_SUMMARY_LINES_H_
#define QCPU_RENDER_SUMMARY_LINES_H_

#include <string>
#include <vector>

#include "summary/summary.h"

namespace qcpu {

enum class SummaryLineKind {
  RepeatedHost,  // a machine recorded more than once: the recording counted and those left out
  Conflict,      // one firmware UUID on machines of other shapes and names
  PossiblySame,  // a short name and a full one that may be one machine
  Heading,       // over the machines that differ: those whose count differs, then the others
  Differs,       // a machine counted whose report differs from its whole machine
  Totals,        // the totals in words
  Kinds,         // the totals apart: physical machines, virtual machines, hypervisor roots
  Unchecked,     // how many of the machines counted rest on profiles that may have been cut
  Unread,        // how many profiles could not be read
};

struct SummaryLine {
  SummaryLineKind kind;
  std::string text;  // one sentence or two, unwrapped and unmarked
};

// The lines in order: each machine recorded more than once, with why its rows are one, the
// recording counted and those left out; each UUID in conflict; each pair of names that may be one
// machine; the machines counted whose report differs from their whole machine, those whose
// server's count differs first, under a heading, then those that differ in cores or SMT alone,
// each with the fields with both values and the reasons in a few words; the totals in words; the
// totals apart by kind; how many machines rest on profiles not checked; and, where any, how many
// profiles could not be read.
std::vector<SummaryLine> summaryLines(const Summary& summary);

// What a row's difference does to the count, in words: "The server's count misses 1 package.",
// "The server's count counts 2 packages twice."; empty where the count is the whole machine's.
std::string countDifferenceInWords(const SummaryRow& row);

// The whole machines' packages in words: "75 packages", or, where some machines counted lack
// their whole machine, "at least 75 packages, 2 machines not known"; empty when none has it.
std::string machinePackagesInWords(const KindTotals& totals);

}  // namespace qcpu

#endif  // QCPU_RENDER_SUMMARY_LINES_H_
