// A small JSON reader for the files that the tools wrote themselves (the summary's JSON, kept
// from one year to the next): the whole text read into a tree of values, or the place where it
// stops being JSON (RFC 8259), by line and column. Numbers are kept as their text, so that a
// count is read exactly whatever its size.
#ifndef QCPU_OUTPUT_JSON_READER_H_
#define QCPU_OUTPUT_JSON_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qcpu {

struct JsonValue {
  enum class Kind : uint8_t { Null, Boolean, Number, Text, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's characters (UTF-8), or a number as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;  // in the order written
  size_t offset = 0;  // where the value starts in the text, in bytes

  // The member of that name (the last, where it is given twice); nullptr for none, or when this
  // is no object.
  const JsonValue* member(const std::string& name) const;
  bool isNull() const { return kind == Kind::Null; }
  // A number that is a whole number from 0 to 2^64 - 1, into *value; false otherwise.
  bool unsignedNumber(uint64_t* value) const;
};

// Where a text stops being JSON: its line and column (both from 1; the column counts bytes),
// its byte offset, and what was found.
struct JsonError {
  size_t line = 0;
  size_t column = 0;
  size_t offset = 0;
  std::string what;
};

// A text's bytes as the UTF-8 text that readJson reads: a UTF-8 byte-order mark left out, a
// UTF-16 text (after its mark) as UTF-8. False, with where, at an odd byte or a lone surrogate.
bool decodeJsonText(const std::string& bytes, std::string* text, JsonError* error);

// Takes each item of the array streamed, as it is read (see below).
using JsonItemSink = std::function<void(const JsonValue& item)>;

// The value that a decoded text is (as decodeJsonText gives it); the items of the array that is
// the member `streamed` of the top object go to `sink` one at a time, as each is read, and are
// not kept (that array is left empty), so that a file of many machines is never held as a
// tree. Lines, columns and offsets count in the decoded text.
bool readJson(const std::string& text, JsonValue* value, JsonError* error,
              const std::string& streamed, const JsonItemSink& sink);

// The value that the whole text is. A byte-order mark at the start is read as it names the
// encoding (UTF-8; UTF-16 little- or big-endian, as PowerShell's ">" saves a program's output):
// a UTF-16 text is read as its UTF-8, and lines, columns and offsets count in that. Strings are
// kept as UTF-8 (escapes decoded, a lone surrogate refused). Values nest at most 64 deep.
bool readJson(const std::string& bytes, JsonValue* value, JsonError* error);

// The line (from 1) and column (from 1, in bytes) of a byte offset of a text.
void lineAndColumn(const std::string& text, size_t offset, size_t* line, size_t* column);

}  // namespace qcpu

#endif  // QCPU_OUTPUT_JSON_READER_H_
