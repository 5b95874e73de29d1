#include "profile/profile_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/hex_text.h"

namespace qcpu {
namespace {

// Thrown inside ProfileText only; read() and finish() turn it into their error, at the line
// being read.
struct Refusal {
  std::string message;
};

[[noreturn]] void refuse(const std::string& message) { throw Refusal{message}; }

// How to make a profile that the reader takes, after any refusal of a character. Not PowerShell's
// Out-File -Encoding ascii: it writes a host's name that is not ASCII as '?' without a word,
// where qcpu-record says so.
constexpr char kSavePlainly[] =
    "save the profile as ASCII with qcpu-record -o FILE (a host name that is not ASCII is "
    "written with '?' for each such character, as it says)";

constexpr char kLoneCarriageReturn[] = "carriage return not followed by a line feed";

// Each byte's value as a digit, or kNotDigit: a table, since a recording's numbers are most of
// its bytes.
constexpr uint8_t kNotDigit = 0xFF;
struct DigitTable {
  uint8_t value[256] = {};
  constexpr DigitTable() {
    for (int c = 0; c < 256; ++c) {
      value[c] = c >= '0' && c <= '9'   ? static_cast<uint8_t>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<uint8_t>(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? static_cast<uint8_t>(c - 'A' + 10)
                                        : kNotDigit;
    }
  }
};
constexpr DigitTable kDigits;

// A character's value as a digit of `base` (10 or 16), or kNotDigit.
uint32_t digitValue(char c, uint64_t base) {
  const uint8_t value = kDigits.value[static_cast<unsigned char>(c)];
  return value < base ? value : kNotDigit;
}

}  // namespace

ProfileText::ProfileText(LineSink& sink, size_t keptFields)
    : sink_(sink), keptFields_(keptFields) {}

bool ProfileText::read(const char* bytes, size_t size) {
  try {
    takeAll(bytes, size);
  } catch (const Refusal& refusal) {
    error_ = ProfileError{line_, refusal.message};
    return false;
  }
  return true;
}

bool ProfileText::finish() {
  try {
    if (encoding_ == Encoding::Undecided) {
      plain();
    }
    if (oddByte_ >= 0) {
      refuse(std::string("not ASCII text (UTF-16 with an odd byte at its end): ") + kSavePlainly);
    }
    if (pending_.empty()) {
      return true;
    }
    if (pending_.back() == '\r') {
      refuse(kLoneCarriageReturn);
    }
    endLine();
  } catch (const Refusal& refusal) {
    error_ = ProfileError{line_, refusal.message};
    return false;
  }
  return true;
}

// The bytes in order. Plain text and UTF-8 go a run at a time: the bytes of a run within a line
// are checked as take() checks them and go to the pending line at once. Until the encoding is
// known, and in UTF-16, they go one at a time.
void ProfileText::takeAll(const char* text, size_t size) {
  size_t at = 0;
  while (at < size) {
    if (encoding_ != Encoding::Plain && encoding_ != Encoding::Utf8) {
      byte(static_cast<unsigned char>(text[at++]));
      continue;
    }
    const void* newline = std::memchr(text + at, '\n', size - at);
    const size_t lineEnd = newline == nullptr ? size : static_cast<const char*>(newline) - text;
    const size_t runEnd = std::min(lineEnd, at + (kMaxProfileBytes - characters_));
    char previous = pending_.empty() ? '\0' : pending_.back();
    for (size_t i = at; i < runEnd; ++i) {
      check(previous, static_cast<unsigned char>(text[i]));
      previous = text[i];
    }
    pending_.append(text + at, runEnd - at);
    characters_ += runEnd - at;
    at = runEnd;
    if (at < size) {
      take(static_cast<unsigned char>(text[at++]));  // the line feed, or one past the bound
    }
  }
}

// A character other than a line feed, after `previous`: checked for every character, so the
// refusal is a call of its own, out of the way.
void ProfileText::check(char previous, uint32_t c) const {
  if (previous == '\r' || (c != '\r' && c != '\t' && (c < 0x20 || c > 0x7E))) {
    refuseCharacter(previous, c);
  }
}

void ProfileText::refuseCharacter(char previous, uint32_t c) const {
  if (previous == '\r') {
    refuse(kLoneCarriageReturn);
  }
  // A control character is ASCII, and called what it is.
  if (c < 0x20 || c == 0x7F) {
    refuse("a control character, " + hexText(c, 2) + ": " + kSavePlainly);
  }
  refuse("not ASCII text (" + notAscii(c) + "): " + kSavePlainly);
}

// The next byte of the input, decoded into the text's characters.
void ProfileText::byte(unsigned char b) {
  switch (encoding_) {
    case Encoding::Undecided:
      start_ += static_cast<char>(b);
      return decide();
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
      if (oddByte_ < 0) {
        oddByte_ = b;
        return;
      }
      take(encoding_ == Encoding::Utf16Le ? (uint32_t{b} << 8) | static_cast<uint32_t>(oddByte_)
                                          : (static_cast<uint32_t>(oddByte_) << 8) | b);
      oddByte_ = -1;
      return;
    case Encoding::Plain:
    case Encoding::Utf8:
      return take(b);
  }
}

// Once the first bytes are a whole mark, or can no longer become one, the encoding is known;
// bytes that are no mark are the text's own. A mark names UTF-8 or UTF-16 (what Windows editors
// and PowerShell's ">" write); without one, the text is read as it is.
void ProfileText::decide() {
  static const struct {
    const char* bytes;
    Encoding encoding;
  } kMarks[] = {
      {"\xEF\xBB\xBF", Encoding::Utf8},
      {"\xFF\xFE", Encoding::Utf16Le},
      {"\xFE\xFF", Encoding::Utf16Be},
  };
  for (const auto& mark : kMarks) {
    const std::string bytes = mark.bytes;
    if (start_ == bytes) {
      encoding_ = mark.encoding;
      start_.clear();
      return;
    }
    if (bytes.compare(0, start_.size(), start_) == 0) {
      return;  // may still become this mark
    }
  }
  plain();
}

void ProfileText::plain() {
  encoding_ = Encoding::Plain;
  const std::string text = start_;
  start_.clear();
  for (char c : text) {
    take(static_cast<unsigned char>(c));
  }
}

// One character of the text: a byte, or a UTF-16 code unit.
void ProfileText::take(uint32_t c) {
  if (++characters_ > kMaxProfileBytes) {
    refuse("the profile goes on past " + std::to_string(kMaxProfileBytes) +
           " bytes, more than any machine needs");
  }
  if (c == '\n') {
    if (!pending_.empty() && pending_.back() == '\r') {
      pending_.pop_back();  // CR LF, as a profile recorded on Windows ends its lines
    }
    endLine();
    pending_.clear();
    ++line_;
    return;
  }
  check(pending_.empty() ? '\0' : pending_.back(), c);
  pending_ += static_cast<char>(c);
}

// The pending line, whole: its fields, and the line to the sink when it has any. The strings of
// earlier lines are reused.
void ProfileText::endLine() {
  lastLine_ = line_;
  const std::string& text = pending_;
  size_t& count = fields_.count_;
  std::vector<std::string>& fields = fields_.fields_;
  count = 0;
  const size_t end = std::min(text.find('#'), text.size());
  const auto blank = [&text](size_t at) { return text[at] == ' ' || text[at] == '\t'; };
  for (size_t at = 0; at < end;) {
    if (blank(at)) {
      ++at;
      continue;
    }
    const size_t start = at;
    while (at < end && !blank(at)) {
      ++at;
    }
    if (count < keptFields_) {
      if (fields.size() == count) {
        fields.emplace_back();
      }
      fields[count].assign(text, start, at - start);
    }
    ++count;
  }
  if (count != 0) {
    fields_.number_ = line_;
    sink_.line(fields_);
  }
}

// What a character that is not ASCII is, in the text's encoding.
std::string ProfileText::notAscii(uint32_t c) const {
  switch (encoding_) {
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
      if (c >= 0xD800 && c <= 0xDFFF) {
        return "UTF-16 surrogate " + hexText(c, 4);  // half of a character beyond U+FFFF
      }
      char text[16];
      std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
      return std::string("UTF-16 character ") + text;
    }
    case Encoding::Utf8:
      return "UTF-8 byte " + hexText(c);
    case Encoding::Undecided:
    case Encoding::Plain:
      break;
  }
  return "byte " + hexText(c);
}

bool parseNumber(const std::string& text, uint64_t* value, bool* tooBig) {
  const bool isHex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const uint64_t base = isHex ? 16 : 10;
  const size_t start = isHex ? 2 : 0;
  if (text.size() == start) {
    return false;
  }
  uint64_t v = 0;
  *tooBig = false;
  // Up to 16 hexadecimal or 19 decimal digits always fit: no overflow to check for.
  const bool mayOverflow = text.size() - start > (isHex ? 16U : 19U);
  for (size_t i = start; i < text.size(); ++i) {
    const uint32_t digit = digitValue(text[i], base);
    if (digit == kNotDigit) {
      return false;
    }
    uint64_t next = 0;
    if (!mayOverflow) {
      v = v * base + digit;
    } else if (__builtin_mul_overflow(v, base, &next) ||
               __builtin_add_overflow(next, digit, &next)) {
      *tooBig = true;  // keep scanning for a character that is not a digit
    } else {
      v = next;
    }
  }
  *value = v;
  return true;
}

}  // namespace qcpu
