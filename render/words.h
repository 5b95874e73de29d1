// The explanation of a replay in plain words (qcpu-replay --explain), and the sentences that the
// other renderers share with it. Its parts are told by a file each: the summary, the notes and
// the method (words.cc), the whole machine beside the server's count and why they differ
// (reason_words.cc), the whole machine's sources (source_words.cc), and the steps (trace.h).
#ifndef QCPU_RENDER_WORDS_H_
#define QCPU_RENDER_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "output/text.h"
#include "render/names.h"
#include "replay/model.h"

namespace qcpu {

// What --explain prints before the report: a summary in plain words, the notes that apply,
// then each step that the program took. For a log that is not this run's, the steps only, up
// to where the reading went out of step, and a sentence that says so.
std::string explanationText(const ReplayModel& model);

// The method that filled the summary and what it looked at, in a sentence or two.
std::string methodInWords(const ReplayModel& model);

// A note in an administrator's words, ending with what it means for the licence count.
std::string noteText(const ReplayModel& model, const NoteFound& found);

// A reason of the comparison with the whole machine, in an administrator's words.
std::string reasonText(const Comparison& comparison, const Reason& reason);

// Why the report differs from the whole machine, a sentence each: each reason (reasonText), then,
// where some fields differ for no reason found, that no reason for them was found.
std::vector<std::string> whyTheyDiffer(const Comparison& comparison);

// A reason of the comparison in a few words, for a line of a summary's table: "only 32 of 384
// logical processors seen".
std::string reasonInBrief(const Reason& reason);

// The fields in which the report differs from the whole machine, each with both values:
// "packages 1 (machine 2) and cores 32 (machine 192)"; SMT as "on" or "off".
std::string differencesInBrief(const Comparison& comparison);

// The reasons of the comparison in a few words, "; " between them, and the fields that no
// reason accounts for: "no reason found for the cores".
std::string reasonsInBrief(const Comparison& comparison);

// What a source of the whole machine is, in a few words ("Windows'
// GetLogicalProcessorInformationEx").
std::string sourceName(const SourceCount& source);

// What a source found: its counts, or why it could not count.
std::string sourceText(const SourceCount& source);

// How a sentence about a log that is not this run's starts: "The log of calls does not follow".
extern const char kLogNotFollowed[];

// --- The parts that the explanation puts together.

// The server's count beside the whole machine, as a small table where they differ, and why.
std::string wholeInWords(const ReplayModel& model);

// Each source of the whole machine and what it found, and where the sources disagree.
std::string sourcesInWords(const ReplayModel& model);

// "384 logical processors in 192 cores and 2 packages".
std::string totalsInWords(const MachineTotals& totals);

// "logical processors, cores and SMT".
std::string fieldList(const std::vector<MachineField>& fields);

// A hypervisor as the words name it: "KVM", "Hyper-V"; for one that no table knows, what CPUID's
// signature (shown with its quotes and backslashes escaped) says of it: "a hypervisor that names
// itself "ABC", a name qcpu does not know"; without one, "a hypervisor that does not name
// itself" where the profile holds the leaf that would name it (`leafHeld`), else "a hypervisor
// whose name the profile does not hold".
std::string hypervisorInWords(Hypervisor hypervisor, const std::string& signature, bool leafHeld);

// Which machine the profile is about: its host and date, the processor's name, whether it is a
// virtual machine and under which hypervisor, the firmware's maker, product and UUID, a line
// each; empty for a profile that holds none of them beyond the host and date.
std::string identityText(const ReplayModel& model);

}  // namespace qcpu

#endif  // QCPU_RENDER_WORDS_H_
