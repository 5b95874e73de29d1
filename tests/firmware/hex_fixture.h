// The firmware fixtures of this folder: bytes written as hexadecimal pairs, in sections.
//
//   # a comment, to the end of the line
//   [entry]              a section: smbios_entry_point, DMI ([table]) or the bytes of
//   5f 53 4d 5f ...      GetSystemFirmwareTable('RSMB') ([windows])
//
// Free of GoogleTest, so that other test folders and tools may share it.
#ifndef QCPU_TESTS_FIRMWARE_HEX_FIXTURE_H_
#define QCPU_TESTS_FIRMWARE_HEX_FIXTURE_H_

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qcpu {

struct HexFixture {
  std::map<std::string, std::vector<uint8_t>> sections;
  std::string error;  // "PATH:LINE: what is wrong", or empty
};

inline int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

inline HexFixture readHexFixture(const std::string& path) {
  HexFixture fixture;
  std::ifstream in(path);
  if (!in) {
    fixture.error = path + ": cannot be read";
    return fixture;
  }
  std::vector<uint8_t>* section = nullptr;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = path + ":" + std::to_string(number) + ": ";
    line.resize(std::min(line.size(), line.find('#')));
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      if (word.size() > 2 && word.front() == '[' && word.back() == ']') {
        const std::string name = word.substr(1, word.size() - 2);
        if (fixture.sections.count(name) != 0) {
          fixture.error = where;
          fixture.error += "a second section [" + name + "]";
          return fixture;
        }
        section = &fixture.sections[name];
        continue;
      }
      const int high = word.size() == 2 ? hexDigit(word[0]) : -1;
      const int low = word.size() == 2 ? hexDigit(word[1]) : -1;
      if (high < 0 || low < 0) {
        fixture.error = where;
        fixture.error += "'" + word + "' is no byte of two hexadecimal digits";
        return fixture;
      }
      if (section == nullptr) {
        fixture.error = where;
        fixture.error += "a byte before any [section]";
        return fixture;
      }
      section->push_back(static_cast<uint8_t>(high * 16 + low));
    }
  }
  return fixture;
}

}  // namespace qcpu

#endif  // QCPU_TESTS_FIRMWARE_HEX_FIXTURE_H_
