/*
 * Turns JSON bytes into a tree of values in two steps: decodeJsonText settles the encoding, then a
 * Reader walks the UTF-8 text once by recursive descent. The functions that read a value share the
 * cursor at_: each starts at the value's first character and, when it succeeds, leaves the cursor
 * just after the last one, while blanks are skipped by whoever calls it. A failure is recorded
 * once through fail, and its false is handed up through the callers, so reading stops there. By
 * then the tree may be partly filled and the sink may already have taken items.
 */
#include "output/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace qcpu {

// The loop runs on after a match, which is what makes the last of two equal names win. The pointer
// leads into members, so it holds only while this value lives and its members are not changed.
const JsonValue* JsonValue::member(const std::string& name) const {
  const JsonValue* found = nullptr;
  if (kind == Kind::Object) {
    for (const auto& m : members) {
      if (m.first == name) {
        found = &m.second;
      }
    }
  }
  return found;
}

bool JsonValue::unsignedNumber(uint64_t* value) const {
  // The sign, the point and the exponent are all refused by their characters, so "-0", "1.0" and
  // "1e3" give false although their values are whole.
  if (kind != Kind::Number || text.empty() || text[0] == '-' ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  uint64_t n = 0;
  for (const char c : text) {
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, as n * 10 + digit would wrap around. With n = 1844674407370955161
    // a last digit 5 gives exactly 2^64 - 1 and passes; for a 6 the limit falls to
    // 1844674407370955160 and the number is refused.
    if (n > (UINT64_MAX - digit) / 10) {
      return false;
    }
    n = n * 10 + digit;
  }
  *value = n;
  return true;
}

void lineAndColumn(const std::string& text, size_t offset, size_t* line, size_t* column) {
  *line = 1;
  size_t start = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++*line;
      start = i + 1;
    }
  }
  *column = offset - start + 1;
}

namespace {

constexpr int kMaxDepth = 64;

// Writes one code point as 1 to 4 bytes: the lead byte tells the length, and each following byte
// carries 6 bits. U+20AC becomes E2 82 AC. Surrogates are not checked here, so callers must have
// joined or refused them.
void appendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A UTF-16 text (after its mark) as UTF-8; false at a lone surrogate or an odd byte, with the
// offset of the UTF-8 written so far.
bool fromUtf16(const std::string& bytes, bool little, std::string* out, size_t* bad) {
  // Reads bytes i and i + 1, so both must be inside the text; the loop below checks that before
  // each call.
  const auto unit = [&](size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<uint32_t>(little ? a | (b << 8) : (a << 8) | b);
  };
  for (size_t i = 2; i < bytes.size(); i += 2) {
    if (i + 1 >= bytes.size()) {
      *bad = out->size();
      return false;
    }
    uint32_t c = unit(i);
    // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. The size is tested before unit(i + 2), which would otherwise read
    // past the end.
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
        unit(i + 2) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      // Skips the low half too; the loop's own step covers only the high half.
      i += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      *bad = out->size();
      return false;
    }
    appendUtf8(out, c);
  }
  return true;
}

// Reads one text once. It keeps references to the text and the streamed name and a pointer to the
// sink, so all three must outlive it.
class Reader {
 public:
  Reader(const std::string& text, const std::string& streamed, const JsonItemSink* sink)
      : text_(text), streamed_(streamed), sink_(sink) {}

  bool read(JsonValue* value, JsonError* error) {
    // Set before anything is read, because fail writes through this pointer.
    error_ = error;
    space();
    if (!readValue(value, 0)) {
      return false;
    }
    space();
    // Without this test a valid value followed by anything else, such as "truex" or "1 2", would
    // pass.
    if (at_ != text_.size()) {
      return fail(at_, "more after the JSON value's end");
    }
    return true;
  }

  // Returns false in every case, so that a caller can record the error and give up in one
  // statement.
  bool fail(size_t offset, const char* what) {
    error_->offset = offset;
    lineAndColumn(text_, offset, &error_->line, &error_->column);
    error_->what = what;
    return false;
  }

 private:
  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Compares only as many characters as the word has; whatever follows it is left for the caller
  // to refuse.
  bool word(const char* w, JsonValue* value, JsonValue::Kind kind, bool b) {
    const std::string expected = w;
    if (text_.compare(at_, expected.size(), expected) != 0) {
      return fail(at_, "not a JSON value");
    }
    at_ += expected.size();
    value->kind = kind;
    value->boolean = b;
    return true;
  }

  // NOLINTNEXTLINE(misc-no-recursion): as deep as the values nest, at most kMaxDepth
  bool readValue(JsonValue* value, int depth) {
    // The top value has depth 0 and each array or object passes depth + 1, so depth 64 is still
    // read and 65 is refused. The limit bounds the recursion, and so the stack a hostile or broken
    // text can use up.
    if (depth > kMaxDepth) {
      return fail(at_, "nested more than 64 deep");
    }
    value->offset = at_;
    // The flag is taken and cleared before any nested value is read. Otherwise an array inside a
    // streamed item, or inside a member that is no array, would be streamed as well.
    const bool stream = streamNext_;  // this value's items go to the sink, if it is an array
    streamNext_ = false;
    if (at_ >= text_.size()) {
      return fail(at_, "the text ends where a value should be");
    }
    switch (text_[at_]) {
      case '{':
        return readObject(value, depth);
      case '[':
        return readArray(value, depth, stream);
      case '"':
        value->kind = JsonValue::Kind::Text;
        return readString(&value->text);
      case 't':
        return word("true", value, JsonValue::Kind::Boolean, true);
      case 'f':
        return word("false", value, JsonValue::Kind::Boolean, false);
      case 'n':
        return word("null", value, JsonValue::Kind::Null, false);
      // Any other character lands here, so a stray ']' or a letter is reported by readNumber as no
      // JSON value.
      default:
        return readNumber(value);
    }
  }

  // Moves past a run of digits and tells whether there was at least one.
  bool digits() {
    const size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      ++at_;
    }
    return at_ > start;
  }

  bool readNumber(JsonValue* value) {
    const size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') {
      ++at_;
    }
    const size_t first = at_;
    // A leading zero must stand alone: "0" and "-0.5" pass, "01" does not. The length is measured
    // from after the sign.
    if (!digits() || (text_[first] == '0' && at_ - first > 1)) {
      return fail(start, "not a JSON value");
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!digits()) {
        return fail(at_, "a number without digits after its point");
      }
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
        ++at_;
      }
      if (!digits()) {
        return fail(at_, "a number without digits in its exponent");
      }
    }
    value->kind = JsonValue::Kind::Number;
    // Keeps the characters as written, so "1.50" stays "1.50" and no precision is lost.
    value->text = text_.substr(start, at_ - start);
    return true;
  }

  // Moves the cursor only when all four digits are good; an error points at the digit that is
  // wrong.
  bool hex4(uint32_t* unit) {
    if (at_ + 4 > text_.size()) {
      return fail(at_, "the text ends inside a \\u escape");
    }
    *unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_ + i];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) {
        return fail(at_ + i, "\\u not followed by four hexadecimal digits");
      }
      *unit = *unit * 16 + static_cast<uint32_t>(d);
    }
    at_ += 4;
    return true;
  }

  // Appends to *out without clearing it, so callers pass an empty string. The cursor must be on
  // the opening quote.
  bool readString(std::string* out) {
    ++at_;  // the opening quote
    while (true) {
      if (at_ >= text_.size()) {
        return fail(at_, "the text ends inside a string");
      }
      // Unsigned, so that the bytes of UTF-8 characters from 0x80 up are not taken for control
      // characters below.
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) {
        return fail(at_, "a control character inside a string");
      }
      if (c != '\\') {
        *out += static_cast<char>(c);
        ++at_;
        continue;
      }
      const size_t escape = at_;
      ++at_;
      if (at_ >= text_.size()) {
        return fail(at_, "the text ends inside a string");
      }
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          *out += e;
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u': {
          uint32_t unit = 0;
          if (!hex4(&unit)) {
            return false;
          }
          if (unit >= 0xD800 && unit < 0xDC00) {
            uint32_t low = 0;
            // At the end of the text this compares an empty rest, which differs, so a high
            // surrogate standing last is refused too.
            if (text_.compare(at_, 2, "\\u") != 0) {
              return fail(escape, "a lone surrogate in a \\u escape");
            }
            at_ += 2;
            if (!hex4(&low)) {
              return false;
            }
            if (low < 0xDC00 || low >= 0xE000) {
              return fail(escape, "a lone surrogate in a \\u escape");
            }
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          } else if (unit >= 0xDC00 && unit < 0xE000) {
            return fail(escape, "a lone surrogate in a \\u escape");
          }
          appendUtf8(out, unit);
          break;
        }
        default:
          return fail(escape, "an unknown escape in a string");
      }
    }
  }

  // NOLINTNEXTLINE(misc-no-recursion): as deep as the values nest, at most kMaxDepth
  bool readArray(JsonValue* value, int depth, bool stream) {
    value->kind = JsonValue::Kind::Array;
    ++at_;
    space();
    // The empty array is settled before the loop, which demands a value each time round; that is
    // also why "[1,]" is refused.
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    while (true) {
      JsonValue item;
      space();
      if (!readValue(&item, depth + 1)) {
        return false;
      }
      // The item is dropped after the sink returns, so memory holds one streamed item at a time.
      // Items handed over before a later error are not taken back.
      if (stream) {
        (*sink_)(item);
      } else {
        value->items.push_back(std::move(item));
      }
      space();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
      } else if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return true;
      } else {
        return fail(at_, "expected ',' or ']' in an array");
      }
    }
  }

  // NOLINTNEXTLINE(misc-no-recursion): as deep as the values nest, at most kMaxDepth
  bool readObject(JsonValue* value, int depth) {
    value->kind = JsonValue::Kind::Object;
    ++at_;
    space();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    while (true) {
      space();
      if (at_ >= text_.size() || text_[at_] != '"') {
        return fail(at_, "expected a member's name (a string) in an object");
      }
      std::string name;
      if (!readString(&name)) {
        return false;
      }
      space();
      if (at_ >= text_.size() || text_[at_] != ':') {
        return fail(at_, "expected ':' after a member's name");
      }
      ++at_;
      space();
      // Only a member of the top object can be streamed. The name is compared here because the
      // next line moves it away.
      streamNext_ = depth == 0 && sink_ != nullptr && name == streamed_;
      value->members.emplace_back(std::move(name), JsonValue());
      // The reference to the new member stays good during the call, as nested values grow only
      // their own vectors.
      if (!readValue(&value->members.back().second, depth + 1)) {
        return false;
      }
      space();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
      } else if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return true;
      } else {
        return fail(at_, "expected ',' or '}' in an object");
      }
    }
  }

  const std::string& text_;
  const std::string& streamed_;
  // Null when nothing is streamed; it is followed only where streamNext_ was set, which requires
  // it.
  const JsonItemSink* sink_;
  bool streamNext_ = false;
  size_t at_ = 0;
  JsonError* error_ = nullptr;
};

}  // namespace

bool decodeJsonText(const std::string& bytes, std::string* text, JsonError* error) {
  const bool le = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  const bool be = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
  // Without a UTF-16 mark the bytes are taken as UTF-8, less their own mark if they have one.
  if (le || be) {
    text->clear();
    size_t bad = 0;
    if (!fromUtf16(bytes, le, text, &bad)) {
      error->offset = bad;
      // The text holds what was decoded before the fault, and bad is its size, so the position is
      // counted in UTF-8 like every other.
      lineAndColumn(*text, bad, &error->line, &error->column);
      error->what = "not UTF-16 (an odd byte or a lone surrogate)";
      return false;
    }
    return true;
  }
  *text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
  return true;
}

bool readJson(const std::string& text, JsonValue* value, JsonError* error,
              const std::string& streamed, const JsonItemSink& sink) {
  *value = JsonValue();
  // An empty function becomes a null pointer, since calling it would throw.
  Reader reader(text, streamed, sink ? &sink : nullptr);
  return reader.read(value, error);
}

bool readJson(const std::string& bytes, JsonValue* value, JsonError* error) {
  std::string text;
  if (!decodeJsonText(bytes, &text, error)) {
    return false;
  }
  return readJson(text, value, error, std::string(), JsonItemSink());
}

}  // namespace qcpu
