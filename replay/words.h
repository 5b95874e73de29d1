// The explanation of a replay in plain words (qcpu-replay --explain), and the sentences that the
// other renderers share with it.
#ifndef QCPU_REPLAY_WORDS_H_
#define QCPU_REPLAY_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>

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

// What a source of the whole machine is, in a few words ("Windows'
// GetLogicalProcessorInformationEx").
std::string sourceName(const SourceCount& source);

// What a source found: its counts, or why it could not count.
std::string sourceText(const SourceCount& source);

// How a sentence about a log that is not this run's starts: "The log of calls does not follow".
extern const char kLogNotFollowed[];

// Words filled into lines of at most `width` characters, each line starting with `indent` and
// ending with a line feed.
std::string wrapWords(const std::string& words, const std::string& indent, size_t width = 94);

// `one` for a count of 1, else `many`.
inline const char* plural(uint64_t n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

// "1 core", "2 cores".
inline std::string counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + plural(n, one, many);
}

}  // namespace qcpu

#endif  // QCPU_REPLAY_WORDS_H_
