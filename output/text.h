// The text helpers that every output shares: counts with their nouns, lists in words, words
// filled into lines, and where an output writes its text.
#ifndef QCPU_OUTPUT_TEXT_H_
#define QCPU_OUTPUT_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qcpu {

// `one` for a count of 1, else `many`.
inline const char* plural(uint64_t n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

// "1 core", "2 cores".
inline std::string counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + plural(n, one, many);
}

// Items as a list in words: "a", "a and b", "a, b and c"; empty for none.
std::string listed(const std::vector<std::string>& items);

// `text` with each {name} in it replaced by the value named: filled("processor {a}", {{"a",
// "3"}}) is "processor 3". A name without a value stays as it is.
std::string filled(const std::string& text,
                   const std::vector<std::pair<std::string, std::string>>& values);

// Words filled into lines of at most `width` characters (textColumns), each line starting with
// `indent` and ending with a line feed.
std::string wrapWords(const std::string& words, const std::string& indent, size_t width = 94);

// A text taken from outside (a file's or a host's name, a message that quotes one) as a
// terminal shows it as text, never as a control: each byte of a control character (below 0x20,
// 0x7F, and the C1 controls U+0080 to U+009F) and of what is not UTF-8 written as "\x1b", so
// that no escape sequence reaches the terminal and no line feed splits a line. UTF-8 stays.
std::string shownAsText(const std::string& text);

// The columns a text takes on a terminal: one a character (a code point of UTF-8), not a byte.
size_t textColumns(const std::string& text);

// The latest second that utcText writes: 9999-12-31T23:59:59Z.
constexpr uint64_t kLastUtcSecond = 253402300799ULL;

// A time in seconds since 1970-01-01T00:00:00Z as ISO 8601 in UTC, as a profile's date is
// written: "2026-12-14T09:00:00Z". Worked out here, not by the C library, so that every platform
// writes the same text; at most kLastUtcSecond.
std::string utcText(uint64_t seconds);

// Where an output writes its text, a piece at a time.
using TextOut = std::function<void(const std::string&)>;

}  // namespace qcpu

#endif  // QCPU_OUTPUT_TEXT_H_
