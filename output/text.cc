#include "output/text.h"

#include <algorithm>
#include <cstdio>

namespace qcpu {

std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  }
  return text;
}

std::string filled(const std::string& text,
                   const std::vector<std::pair<std::string, std::string>>& values) {
  std::string result;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('{', at);
    const size_t close = open == std::string::npos ? open : text.find('}', open);
    if (close == std::string::npos) {
      break;
    }
    const std::string name = text.substr(open + 1, close - open - 1);
    const auto value = std::find_if(
        values.begin(), values.end(),
        [&name](const std::pair<std::string, std::string>& v) { return v.first == name; });
    result += text.substr(at, open - at) +
              (value != values.end() ? value->second : text.substr(open, close + 1 - open));
    at = close + 1;
  }
  return result + text.substr(std::min(at, text.size()));
}

namespace {

// The length of the UTF-8 sequence at `at` (2 to 4), or 0 where none starts there: a lead byte,
// its continuation bytes, no overlong form, no surrogate, nothing beyond U+10FFFF.
size_t utf8Length(const std::string& text, size_t at) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  }
  if (length == 0 || at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
    return 0;
  }
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

void escapeByte(std::string* text, unsigned char byte) {
  static const char kDigits[] = "0123456789abcdef";
  *text += "\\x";
  *text += kDigits[byte >> 4];
  *text += kDigits[byte & 0xF];
}

}  // namespace

std::string shownAsText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += text[at++];
      continue;
    }
    const size_t length = byte < 0x80 ? 0 : utf8Length(text, at);
    // U+0080 to U+009F, C2 80 to C2 9F, are controls too (0x9B starts a sequence as ESC [ does).
    if (length == 0 || (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0)) {
      const size_t end = at + std::max<size_t>(length, 1);
      for (; at < end; ++at) {
        escapeByte(&shown, static_cast<unsigned char>(text[at]));
      }
      continue;
    }
    shown.append(text, at, length);
    at += length;
  }
  return shown;
}

size_t textColumns(const std::string& text) {
  // A character is each byte but UTF-8's continuation bytes (10xxxxxx).
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string wrapWords(const std::string& words, const std::string& indent, size_t width) {
  std::string text;
  std::string line = indent;
  size_t at = 0;
  while (at < words.size()) {
    const size_t end = std::min(words.find(' ', at), words.size());
    const std::string word = words.substr(at, end - at);
    at = end + 1;
    if (line.size() > indent.size() && textColumns(line) + 1 + textColumns(word) > width) {
      text += line + "\n";
      line = indent;
    }
    line += (line.size() > indent.size() ? " " : "") + word;
  }
  return text + line + "\n";
}

std::string utcText(uint64_t seconds) {
  // The day's number from 1970 to a date of the proleptic Gregorian calendar, counted in eras of
  // 400 years (146097 days) from 0000-03-01, so that a leap day ends its year.
  const uint64_t days = seconds / 86400 + 719468;
  const uint64_t era = days / 146097;
  const uint64_t dayOfEra = days - era * 146097;
  const uint64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const uint64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 for March
  const uint64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const uint64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const uint64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  const uint64_t second = seconds % 86400;
  char text[128];  // room for any year the compiler can imagine, though no more than 9999 comes
  std::snprintf(text, sizeof text, "%04llu-%02llu-%02lluT%02llu:%02llu:%02lluZ",
                static_cast<unsigned long long>(year), static_cast<unsigned long long>(month),
                static_cast<unsigned long long>(day),
                static_cast<unsigned long long>(second / 3600),
                static_cast<unsigned long long>(second / 60 % 60),
                static_cast<unsigned long long>(second % 60));
  return text;
}

}  // namespace qcpu
