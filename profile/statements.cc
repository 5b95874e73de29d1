#include "profile/statements.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace qcpu {
namespace {

struct Keyword {
  Statement statement;
  const char* word;
};

constexpr Keyword kKeywords[] = {
    {Statement::Recorded, "recorded"}, {Statement::Windows, "windows"},
    {Statement::Kernel32, "kernel32"}, {Statement::Glpi, "glpi"},
    {Statement::Record, "record"},     {Statement::Trailing, "trailing"},
    {Statement::Affinity, "affinity"}, {Statement::Widen, "widen"},
    {Statement::Refuse, "refuse"},     {Statement::Processors, "processors"},
    {Statement::Cpuid, "cpuid"},       {Statement::Glpiex, "glpiex"},
    {Statement::Sysfs, "sysfs"},
};

}  // namespace

const char* keyword(Statement statement) {
  return std::find_if(std::begin(kKeywords), std::end(kKeywords),
                      [statement](const Keyword& k) { return k.statement == statement; })
      ->word;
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
