// The explanation of a replay in plain words (qcpu-replay --explain), and the sentences that the
// other renderers share with it.
#ifndef QCPU_RENDER_WORDS_H_
#define QCPU_RENDER_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>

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
std::string reasonText(const ReplayModel& model, const Reason& reason);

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

}  // namespace qcpu

#endif  // QCPU_RENDER_WORDS_H_
