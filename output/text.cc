#include "output/text.h"

#include <algorithm>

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

std::string wrapWords(const std::string& words, const std::string& indent, size_t width) {
  std::string text;
  std::string line = indent;
  size_t at = 0;
  while (at < words.size()) {
    const size_t end = std::min(words.find(' ', at), words.size());
    const std::string word = words.substr(at, end - at);
    at = end + 1;
    if (line.size() > indent.size() && line.size() + 1 + word.size() > width) {
      text += line + "\n";
      line = indent;
    }
    line += (line.size() > indent.size() ? " " : "") + word;
  }
  return text + line + "\n";
}

}  // namespace qcpu
