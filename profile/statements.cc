/*
 * Keeps the words of the profile's statements in one table, and checks or converts text that goes
 * into their fields. Looking up a word by its statement and a statement by its word both search
 * kKeywords, so a word changed there changes in both directions. The field functions use no table
 * and keep no state, but encodedText and decodeText must agree on the escapes and on kNoTextWord.
 * Functions with an output argument write it only when they return true.
 */
#include "profile/statements.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace qcpu {
namespace {

// glpiex's forms, in GlpiexForm's order.
constexpr const char* kGlpiexForms[] = {
    kAbsentWord, kErrorWord, "masks", "groups", "group", "core", "package", "die",
};
// Compares the count only. The order must be kept by hand, since formWord indexes the array by the
// enumerator and glpiexFormOf casts a position back to one.
static_assert(std::size(kGlpiexForms) == static_cast<size_t>(GlpiexForm::Die) + 1,
              "a word for each glpiex form");

struct Keyword {
  Statement statement;
  const char* word;
  // The words that may follow the keyword, each a form of the statement with fields of its own.
  const char* const* forms = nullptr;
  size_t formCount = 0;
};

constexpr Keyword kKeywords[] = {
    {Statement::Recorded, "recorded"},
    {Statement::Windows, "windows"},
    {Statement::Kernel32, "kernel32"},
    {Statement::Glpi, "glpi"},
    {Statement::Record, "record"},
    {Statement::Trailing, "trailing"},
    {Statement::Affinity, "affinity"},
    {Statement::Widen, "widen"},
    {Statement::Refuse, "refuse"},
    {Statement::Processors, "processors"},
    {Statement::Cpuid, "cpuid"},
    {Statement::Glpiex, "glpiex", kGlpiexForms, std::size(kGlpiexForms)},
    {Statement::Sysfs, "sysfs"},
    {Statement::Smbios, "smbios"},
    {Statement::Cpus, "cpus"},
    {Statement::Smt, "smt"},
    {Statement::Host, "host"},
    {Statement::Date, "date"},
    {Statement::Format, "format"},
    {Statement::End, "end"},
};

// The search result is dereferenced as it is, so a statement needs its row in kKeywords before it
// is passed here. The order of the rows does not matter.
const Keyword& entry(Statement statement) {
  return *std::find_if(std::begin(kKeywords), std::end(kKeywords),
                       [statement](const Keyword& k) { return k.statement == statement; });
}

}  // namespace

const char* keyword(Statement statement) { return entry(statement).word; }

const char* formWord(GlpiexForm form) {
  return entry(Statement::Glpiex).forms[static_cast<size_t>(form)];
}

bool glpiexFormOf(const std::string& word, GlpiexForm* form) {
  const Keyword& glpiex = entry(Statement::Glpiex);
  const char* const* end = glpiex.forms + glpiex.formCount;
  const char* const* found = std::find(glpiex.forms, end, word);
  if (found == end) {
    return false;
  }
  *form = static_cast<GlpiexForm>(found - glpiex.forms);
  return true;
}

std::string formList(Statement statement) {
  const Keyword& k = entry(statement);
  std::string list;
  for (size_t i = 0; i < k.formCount; ++i) {
    // The first form gets no separator, even when it is also the last; three forms a, b, c give
    // "a, b or c".
    list += std::string(i == 0 ? "" : i + 1 == k.formCount ? " or " : ", ") + k.forms[i];
  }
  return list;
}

std::string hostField(const std::string& name) {
  std::string field = name;
  // Works byte by byte and keeps the length: "my host#1" becomes "my?host?1". A byte above 0x7F is
  // replaced whether char is signed (below ' ') or unsigned (above '~').
  std::replace_if(
      field.begin(), field.end(), [](char c) { return c <= ' ' || c > '~' || c == '#'; }, '?');
  return field;
}

bool isUtcDate(const std::string& text) {
  // YYYY-MM-DDTHH:MM:SSZ: where each digit stands, and what stands between them.
  constexpr char kForm[] = "0000-00-00T00:00:00Z";
  if (text.size() != sizeof kForm - 1) {
    return false;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kForm[i] == '0' ? !digit : text[i] != kForm[i]) {
      return false;
    }
  }
  // Relies on the loop above having proved that these positions hold digits.
  const auto field = [&text](size_t at, size_t digits) {
    int value = 0;
    for (size_t i = at; i < at + digits; ++i) {
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const int year = field(0, 4);
  const int month = field(5, 2);
  const int day = field(8, 2);
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be in range before it indexes kDays.
  if (month < 1 || month > 12 || day < 1) {
    return false;
  }
  const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  // Second 60 is let through for a leap second, in any minute.
  return day <= days && field(11, 2) <= 23 && field(14, 2) <= 59 && field(17, 2) <= 60;
}

std::string encodedText(const std::string& text) {
  if (text.empty()) {
    return kNoTextWord;
  }
  std::string field;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A text that equals kNoTextWord has every byte escaped, or decodeText would read it back as
    // empty. '%' is escaped too, so "5% a" becomes "5%25%20a".
    if (byte <= ' ' || byte > '~' || c == '#' || c == '%' || text == kNoTextWord) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      field += '%';
      field += kDigits[byte >> 4];
      field += kDigits[byte & 0xF];
    } else {
      field += c;
    }
  }
  return field;
}

bool decodeText(const std::string& field, std::string* text) {
  if (field == kNoTextWord) {
    text->clear();
    return true;
  }
  const auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string decoded;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      decoded += field[i];
      continue;
    }
    // Both digits must lie inside the field: in "ab%4", i is 2 and i + 2 reaches the size, 4.
    if (i + 2 >= field.size()) {
      return false;
    }
    const int high = digit(field[i + 1]);
    const int low = digit(field[i + 2]);
    // Lower-case hex digits are refused, and so is %00.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) {
      return false;
    }
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  *text = decoded;
  return true;
}

// Accepts lower-case hex digits only, with hyphens exactly where kForm has them.
bool isUuidText(const std::string& text) {
  constexpr char kForm[] = "00000000-0000-0000-0000-000000000000";
  if (text.size() != sizeof kForm - 1) {
    return false;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (kForm[i] == '0' ? !digit : c != '-') {
      return false;
    }
  }
  return true;
}

bool statementOf(const std::string& word, Statement* statement) {
  // Every line of a profile asks this: the length is compared before the letters.
  const Keyword* found =
      std::find_if(std::begin(kKeywords), std::end(kKeywords), [&word](const Keyword& k) {
        return std::char_traits<char>::length(k.word) == word.size() &&
               word.compare(0, word.size(), k.word) == 0;
      });
  if (found == std::end(kKeywords)) {
    return false;
  }
  *statement = found->statement;
  return true;
}

}  // namespace qcpu
