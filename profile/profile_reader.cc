#include "profile/profile_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "cpuid/bits.h"
#include "platform/hex_text.h"
#include "profile/statements.h"

namespace qcpu {
namespace {

// Thrown inside the reader only; ProfileReader turns it into a ProfileError.
struct Failure {
  uint64_t line;
  std::string message;
};

// The longest statement is a glpiex package or die record of a package in every group; a line's
// further fields are only counted.
constexpr size_t kMaxFields = 2 + kMaxGroups;

// Offending text as a message quotes it: a few dozen characters at most.
std::string excerpt(const std::string& text) {
  constexpr size_t kMaxQuoted = 32;
  return text.size() <= kMaxQuoted ? text : text.substr(0, kMaxQuoted) + "...";
}

// Everything a profile says, before any of it reaches the machine, and where each statement
// that may appear once was given (0: not given).
struct Profile {
  MachineConfig machine;  // the masks and the processor count completed at the end
  uint64_t statements = 0;
  uint64_t recordedLine = 0;
  uint64_t versionLine = 0;
  uint64_t kernel32Line = 0;
  uint64_t glpiLine = 0;
  uint64_t trailingLine = 0;
  uint64_t affinityLine = 0;
  uint64_t widenLine = 0;
  uint64_t processorsLine = 0;
  std::map<uint32_t, uint64_t> refusedLines;  // bit -> line
  std::map<CpuidKey, uint64_t> cpuidLines;    // (CPU or kEveryProcessor, leaf, sub-leaf) -> line
  // The whole machine.
  uint64_t extendedOutcomeLine = 0;  // glpiex absent | error
  uint64_t extendedTableLine = 0;    // the first statement of the table itself
  uint64_t masks32Line = 0;
  uint64_t wideMaskLine = 0;  // the first mask above 32 bits
  uint64_t groupsLine = 0;
  uint32_t activeGroups = 0;  // as the groups statement says
  size_t groupRecord = 0;     // where the group record stands among the records
  std::map<uint32_t, std::pair<ProcessorGroup, uint64_t>> groups;  // G -> its info, its line
  std::map<uint32_t, uint64_t> sysfsLines;                         // CPU -> line
  // The recording.
  uint64_t hostLine = 0;
  uint64_t dateLine = 0;
};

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

// Parses an unsigned decimal or 0x/0X hexadecimal number. False when the text is not a
// number; *tooBig when it is one but exceeds 64 bits.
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

class Parser {
 public:
  explicit Parser(Profile& profile) : profile_(profile) {}

  void parseLine(uint64_t line, const std::string& text) {
    line_ = line;
    split(text);
    if (fieldCount_ == 0) {
      return;
    }
    statement_ = fields_[0];
    skipped_ = 1;
    dispatch();
    ++profile_.statements;
  }

  [[noreturn]] void fail(const std::string& message) const { throw Failure{line_, message}; }

 private:
  // The line's fields, up to a comment; blanks and tabs separate them. A line's fields past the
  // longest statement's are counted, not kept. The strings of earlier lines are reused.
  void split(const std::string& text) {
    fieldCount_ = 0;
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
      if (fieldCount_ < kMaxFields) {
        if (fields_.size() == fieldCount_) {
          fields_.emplace_back();
        }
        fields_[fieldCount_].assign(text, start, at - start);
      }
      ++fieldCount_;
    }
  }

  // The statement may appear once; `line` remembers where it first did.
  void once(uint64_t& line) {
    if (line != 0) {
      fail(statement_ + ": given twice (first on line " + std::to_string(line) + ")");
    }
    line = line_;
  }

  // The fields after the keyword (after the form's word too, for a glpiex form) are these.
  void expectFields(std::initializer_list<const char*> names) {
    if (fieldCount_ == names.size() + skipped_) {
      return;
    }
    std::string expected;
    for (const char* name : names) {
      expected += std::string(" ") + name;
    }
    failFieldCount(expected);
  }

  [[noreturn]] void failFieldCount(const std::string& expected) const {
    const size_t found = fieldCount_ - skipped_;
    fail(statement_ + ": expected" + expected + ", found " + std::to_string(found) + " field" +
         (found == 1 ? "" : "s"));
  }

  // True when the statement is one fixed word, such as "glpi absent"; it may then appear once,
  // and `line` remembers where it did.
  bool isWord(const std::string& word, uint64_t& line) {
    if (fieldCount_ != 2 || fields_[1] != word) {
      return false;
    }
    once(line);
    return true;
  }

  // A statement that is only ever one fixed word, such as "kernel32 absent".
  void expectWord(const std::string& word, uint64_t& line) {
    if (!isWord(word, line)) {
      fail(statement_ + ": expected '" + statement_ + " " + word + "'");
    }
  }

  // Field `index` as a number that fits `bits` bits (32 at most) and lies in [low, high].
  uint32_t number(size_t index, const char* name, int bits, uint32_t low = 0,
                  uint32_t high = 0xFFFFFFFF) const {
    return numberText(fields_[index], name, bits, low, high);
  }

  uint32_t numberText(const std::string& text, const char* name, int bits, uint32_t low,
                      uint32_t high) const {
    return static_cast<uint32_t>(wideNumberText(text, name, bits, low, high));
  }

  uint64_t wideNumberText(const std::string& text, const char* name, int bits, uint64_t low,
                          uint64_t high) const {
    uint64_t value = 0;
    bool tooBig = false;
    if (!parseNumber(text, &value, &tooBig)) {
      fail(statement_ + ": " + name + " '" + excerpt(text) + "' is not a number");
    }
    if (tooBig || (bits < 64 && (value >> bits) != 0)) {
      fail(statement_ + ": " + name + " " + excerpt(text) + " does not fit in " +
           std::to_string(bits) + " bits");
    }
    if (value < low || value > high) {
      fail(statement_ + ": " + name + " " + excerpt(text) + " is out of range " +
           std::to_string(low) + ".." + std::to_string(high));
    }
    return value;
  }

  // Hands the line to the function of its statement.
  void dispatch() {
    Statement statement = Statement::Windows;
    if (!statementOf(statement_, &statement)) {
      fail("unknown statement '" + excerpt(statement_) + "'");
    }
    switch (statement) {
      case Statement::Recorded:
        return recorded();
      case Statement::Windows:
        return windows();
      case Statement::Kernel32:
        return expectWord(kAbsentWord, profile_.kernel32Line);
      case Statement::Glpi:
        return glpi();
      case Statement::Record:
        return record();
      case Statement::Trailing:
        return trailing();
      case Statement::Affinity:
        return affinity();
      case Statement::Widen:
        return expectWord(kFailWord, profile_.widenLine);
      case Statement::Refuse:
        return refuse();
      case Statement::Processors:
        return processors();
      case Statement::Cpuid:
        return cpuid();
      case Statement::Glpiex:
        return glpiex();
      case Statement::Sysfs:
        return sysfs();
      case Statement::Host:
        return host();
      case Statement::Date:
        return date();
    }
  }

  // --- The recording.

  void host() {
    expectFields({"NAME"});
    const std::string& name = fields_[1];
    if (name.size() > kMaxHostName) {
      fail("host: NAME '" + excerpt(name) + "' has " + std::to_string(name.size()) +
           " characters, more than the " + std::to_string(kMaxHostName) + " of a host name");
    }
    once(profile_.hostLine);
    profile_.machine.host = name;
  }

  void date() {
    expectFields({"YYYY-MM-DDTHH:MM:SSZ"});
    const std::string& text = fields_[1];
    if (!isUtcDate(text)) {
      fail("date: expected a time in UTC as YYYY-MM-DDTHH:MM:SSZ, found '" + excerpt(text) + "'");
    }
    once(profile_.dateLine);
    profile_.machine.date = text;
  }

  void recorded() {
    if (isWord(kWindowsWord, profile_.recordedLine)) {
      profile_.machine.recordedOn = RecordedOn::Windows;
    } else if (isWord(kLinuxWord, profile_.recordedLine)) {
      profile_.machine.recordedOn = RecordedOn::Linux;
    } else {
      fail(std::string("recorded: expected '") + kWindowsWord + "' or '" + kLinuxWord + "'");
    }
  }

  void windows() {
    const std::string expected =
        "windows: expected MAJOR.MINOR or '" + std::string(kFailWord) + "'";
    if (fieldCount_ != 2) {
      fail(expected);
    }
    if (isWord(kFailWord, profile_.versionLine)) {
      profile_.machine.versionFails = true;
      return;
    }
    const std::string& version = fields_[1];
    const size_t dot = version.find('.');
    if (dot == std::string::npos) {
      fail(expected + ", found '" + excerpt(version) + "'");
    }
    const uint32_t major = numberText(version.substr(0, dot), "MAJOR", 32, 0, 0xFFFFFFFF);
    const uint32_t minor = numberText(version.substr(dot + 1), "MINOR", 32, 0, 0xFFFFFFFF);
    once(profile_.versionLine);
    profile_.machine.major = major;
    profile_.machine.minor = minor;
  }

  void glpi() {
    if (isWord(kAbsentWord, profile_.glpiLine)) {
      profile_.machine.tableServicePresent = false;
      return;
    }
    if (fieldCount_ != 3 || fields_[1] != kErrorWord) {
      fail(std::string("glpi: expected 'glpi ") + kAbsentWord + "' or 'glpi " + kErrorWord +
           " CODE'");
    }
    const uint32_t code = number(2, "CODE", 32);
    if (code == kErrorInsufficientBuffer) {
      fail("glpi: CODE 122 is the insufficient-buffer answer, which the service gives by itself");
    }
    once(profile_.glpiLine);
    profile_.machine.tableFails = true;
    profile_.machine.tableError = code;
  }

  void record() {
    expectFields({"RELATIONSHIP", "MASK", "FLAGS"});
    TableRecord record{};
    record.relationship = number(1, "RELATIONSHIP", 32);
    record.mask = number(2, "MASK", 32);
    record.flags = static_cast<uint8_t>(number(3, "FLAGS", 8));
    profile_.machine.records.push_back(record);
  }

  void trailing() {
    expectFields({"N"});
    const uint32_t n = number(1, "N", 32, 0, kRecordSize - 1);
    once(profile_.trailingLine);
    profile_.machine.trailingBytes = n;
  }

  void affinity() {
    if (isWord(kFailWord, profile_.affinityLine)) {
      profile_.machine.affinityFails = true;
      return;
    }
    expectFields({"PROCESS", "SYSTEM"});
    const uint32_t process = number(1, "PROCESS", 32);
    const uint32_t system = number(2, "SYSTEM", 32);
    once(profile_.affinityLine);
    profile_.machine.processMask = process;
    profile_.machine.systemMask = system;
  }

  void refuse() {
    expectFields({"BIT"});
    const uint32_t bit = number(1, "BIT", 32, 0, kMaxProcessors - 1);
    const auto seen = profile_.refusedLines.emplace(bit, line_);
    if (!seen.second) {
      fail("refuse: bit " + std::to_string(bit) + " given twice (first on line " +
           std::to_string(seen.first->second) + ")");
    }
    profile_.machine.refusedBits.insert(bit);
  }

  void processors() {
    expectFields({"N"});
    const uint32_t n = number(1, "N", 32);
    once(profile_.processorsLine);
    profile_.machine.processorCount = n;
  }

  void cpuid() {
    expectFields({"CPU", "LEAF", "SUBLEAF", "EAX", "EBX", "ECX", "EDX"});
    const int cpu = fields_[1] == kEveryCpuWord
                        ? kEveryProcessor
                        : static_cast<int>(number(1, "CPU", 32, 0, kMaxCpuNumber));
    const uint32_t leaf = number(2, "LEAF", 32);
    const uint32_t subleaf = number(3, "SUBLEAF", 32);
    if (!hasSubleaves(leaf) && subleaf != 0) {
      // The other leaves ignore the sub-leaf; one given would be a second entry in disguise.
      fail("cpuid: SUBLEAF " + excerpt(fields_[3]) + " given for leaf " + hexText(leaf) +
           ", which has no sub-leaves (write 0)");
    }
    const CpuidRegs regs{number(4, "EAX", 32), number(5, "EBX", 32), number(6, "ECX", 32),
                         number(7, "EDX", 32)};
    const CpuidKey key{cpu, leaf, subleaf};
    // A recording names its processors, leaves and sub-leaves in ascending order: each goes in
    // at the end of the maps, with no search.
    auto& lines = profile_.cpuidLines;
    const size_t before = lines.size();
    const auto seen = lines.emplace_hint(lines.end(), key, line_);
    if (lines.size() == before) {
      const std::string who = cpu == kEveryProcessor ? "*" : "CPU " + std::to_string(cpu);
      fail("cpuid: " + who + " leaf " + hexText(leaf) + " sub-leaf " + std::to_string(subleaf) +
           " given twice (first on line " + std::to_string(seen->second) + ")");
    }
    profile_.machine.cpuid.emplace_hint(profile_.machine.cpuid.end(), key, regs);
  }

  // --- The whole machine.

  // glpiex FORM ...: each form's messages name it ("glpiex core: ...").
  void glpiex() {
    const std::string forms = "absent, error, masks, groups, group, core, package or die";
    if (fieldCount_ < 2) {
      fail("glpiex: expected " + forms);
    }
    const std::string form = fields_[1];
    if (form == kAbsentWord || form == kErrorWord) {
      return extendedOutcome(form);
    }
    statement_ += " " + form;
    skipped_ = 2;
    if (form == kMasksWord) {
      if (fieldCount_ != 3 || fields_[2] != kMasks32Word) {
        fail("glpiex masks: expected 'glpiex masks 32'");
      }
      once(profile_.masks32Line);
      if (profile_.wideMaskLine != 0) {
        fail("glpiex masks: the mask on line " + std::to_string(profile_.wideMaskLine) +
             " does not fit in 32 bits");
      }
      extendedTableStatement();
      profile_.machine.extendedTable.masks32 = true;
    } else if (form == kGroupsWord) {
      groupsRecord();
    } else if (form == kGroupWord) {
      groupInfo();
    } else if (form == kCoreWord || form == kPackageWord || form == kDieWord) {
      processorRecord(form);
    } else {
      fail("glpiex: expected " + forms + ", found '" + excerpt(form) + "'");
    }
  }

  // glpiex absent | glpiex error CODE: the call gives no table, so none may be given.
  void extendedOutcome(const std::string& form) {
    ExtendedTable& table = profile_.machine.extendedTable;
    if (form == kAbsentWord) {
      if (fieldCount_ != 2) {
        fail("glpiex: expected 'glpiex absent'");
      }
      once(profile_.extendedOutcomeLine);
      table.state = ExtendedTableState::Absent;
    } else {
      if (fieldCount_ != 3) {
        fail("glpiex: expected 'glpiex error CODE'");
      }
      const uint32_t code = number(2, "CODE", 32);
      once(profile_.extendedOutcomeLine);
      table.state = ExtendedTableState::Fails;
      table.error = code;
    }
    if (profile_.extendedTableLine != 0) {
      fail("glpiex: the table is given on line " + std::to_string(profile_.extendedTableLine) +
           ", so the call cannot fail");
    }
  }

  // A statement of the table itself, which 'glpiex absent' and 'glpiex error' exclude.
  void extendedTableStatement() {
    if (profile_.extendedOutcomeLine != 0) {
      fail(statement_ + ": line " + std::to_string(profile_.extendedOutcomeLine) +
           " says the call gives no table");
    }
    if (profile_.extendedTableLine == 0) {
      profile_.extendedTableLine = line_;
    }
    profile_.machine.extendedTable.state = ExtendedTableState::Read;
  }

  // A mask of 64 bits, which 'glpiex masks 32' narrows to 32.
  uint64_t mask(const std::string& text, const char* name) {
    const uint64_t value = wideNumberText(text, name, 64, 0, UINT64_MAX);
    if ((value >> 32) != 0) {
      if (profile_.masks32Line != 0) {
        fail(statement_ + ": " + name + " " + excerpt(text) + " does not fit in 32 bits (line " +
             std::to_string(profile_.masks32Line) + ": 'glpiex masks 32')");
      }
      if (profile_.wideMaskLine == 0) {
        profile_.wideMaskLine = line_;
      }
    }
    return value;
  }

  void groupsRecord() {
    expectFields({"ACTIVE", "MAXIMUM"});
    const uint32_t active = number(2, "ACTIVE", 16, 0, kMaxGroups);
    const uint32_t maximum = number(3, "MAXIMUM", 16);
    once(profile_.groupsLine);
    if (!profile_.groups.empty() && profile_.groups.rbegin()->first >= active) {
      fail("glpiex groups: " + std::to_string(active) + " active groups, but group " +
           std::to_string(profile_.groups.rbegin()->first) + " is given on line " +
           std::to_string(profile_.groups.rbegin()->second.second));
    }
    extendedTableStatement();
    profile_.activeGroups = active;
    ExtendedRecord groups;
    groups.relationship = kRelationGroup;
    groups.maximumGroups = static_cast<uint16_t>(maximum);
    profile_.groupRecord = profile_.machine.extendedTable.records.size();
    profile_.machine.extendedTable.records.push_back(groups);
  }

  void groupInfo() {
    expectFields({"G", "ACTIVE", "MAXIMUM", "MASK"});
    const uint32_t group = number(2, "G", 16, 0, kMaxGroups - 1);
    const uint32_t active = number(3, "ACTIVE", 8);
    const uint32_t maximum = number(4, "MAXIMUM", 8);
    const uint64_t activeMask = mask(fields_[5], "MASK");
    if (profile_.groupsLine != 0 && group >= profile_.activeGroups) {
      fail("glpiex group: group " + std::to_string(group) + " is not one of the " +
           std::to_string(profile_.activeGroups) + " active groups of line " +
           std::to_string(profile_.groupsLine));
    }
    const ProcessorGroup info{static_cast<uint8_t>(maximum), static_cast<uint8_t>(active),
                              activeMask};
    const auto seen = profile_.groups.emplace(group, std::make_pair(info, line_));
    if (!seen.second) {
      fail("glpiex group: group " + std::to_string(group) + " given twice (first on line " +
           std::to_string(seen.first->second.second) + ")");
    }
    extendedTableStatement();
  }

  // glpiex core FLAGS EFFICIENCY G:MASK... | glpiex package G:MASK... | glpiex die G:MASK...
  void processorRecord(const std::string& form) {
    ExtendedRecord entry;
    size_t first = 2;
    if (form == kCoreWord) {
      entry.relationship = kRelationProcessorCore;
      if (fieldCount_ < 5) {
        failFieldCount(" FLAGS EFFICIENCY G:MASK...");
      }
      entry.flags = static_cast<uint8_t>(number(2, "FLAGS", 8));
      entry.efficiencyClass = static_cast<uint8_t>(number(3, "EFFICIENCY", 8));
      first = 4;
    } else {
      entry.relationship = form == kPackageWord ? kRelationProcessorPackage : kRelationProcessorDie;
      if (fieldCount_ < 3) {
        failFieldCount(" G:MASK...");
      }
    }
    if (fieldCount_ > kMaxFields) {
      fail(statement_ + ": at most " + std::to_string(kMaxGroups) + " G:MASK, one a group; found " +
           std::to_string(fieldCount_ - first));
    }
    for (size_t i = first; i < fieldCount_; ++i) {
      const std::string& text = fields_[i];
      const size_t colon = text.find(kGroupMaskSeparator);
      if (colon == std::string::npos) {
        fail(statement_ + ": G:MASK '" + excerpt(text) + "' has no ':'");
      }
      const uint32_t group = numberText(text.substr(0, colon), "G", 16, 0, kMaxGroups - 1);
      entry.affinities.push_back(
          {static_cast<uint16_t>(group), mask(text.substr(colon + 1), "MASK")});
    }
    extendedTableStatement();
    profile_.machine.extendedTable.records.push_back(entry);
  }

  void sysfs() {
    expectFields({"CPU", "PACKAGE", "DIE", "CORE", "SIBLINGS"});
    const uint32_t cpu = number(1, "CPU", 32, 0, kMaxCpuNumber);
    SysfsCpu topology;
    topology.package = number(2, "PACKAGE", 32);
    topology.hasDie = fields_[3] != kNoDieWord;
    topology.die = topology.hasDie ? number(3, "DIE", 32) : 0;
    topology.core = number(4, "CORE", 32);
    const std::string& siblings = fields_[5];
    if (!parseCpuRanges(siblings, &topology.siblings) || topology.siblings.empty()) {
      fail("sysfs: SIBLINGS '" + excerpt(siblings) + "' is not a CPU list");
    }
    if (topology.siblings.back().last > kMaxCpuNumber) {
      fail("sysfs: SIBLINGS " + excerpt(siblings) + " names a processor above " +
           std::to_string(kMaxCpuNumber));
    }
    if (topology.siblings.size() > kMaxSiblingRanges) {
      fail("sysfs: SIBLINGS " + excerpt(siblings) + " has more than " +
           std::to_string(kMaxSiblingRanges) + " ranges");
    }
    const auto seen = profile_.sysfsLines.emplace(cpu, line_);
    if (!seen.second) {
      fail("sysfs: CPU " + std::to_string(cpu) + " given twice (first on line " +
           std::to_string(seen.first->second) + ")");
    }
    profile_.machine.sysfsCpus[cpu] = topology;
  }

  Profile& profile_;
  uint64_t line_ = 0;
  std::string statement_;  // the keyword, and a glpiex form's word: what messages start with
  size_t skipped_ = 1;     // the fields before a statement's own: the keyword, and a form's word
  std::vector<std::string> fields_;  // the first kMaxFields of the line (and of earlier ones)
  size_t fieldCount_ = 0;
};

// What only the whole profile tells: that each active group has its info, and that no info
// stands without the group record. Reported at the line of the statement in question.
void checkGroups(const Profile& profile) {
  if (profile.groupsLine == 0) {
    if (!profile.groups.empty()) {
      throw Failure{profile.groups.begin()->second.second,
                    "glpiex group: no 'glpiex groups ACTIVE MAXIMUM' gives the active groups"};
    }
    return;
  }
  for (uint32_t group = 0; group < profile.activeGroups; ++group) {
    if (profile.groups.count(group) == 0) {
      throw Failure{profile.groupsLine, "glpiex groups: " + std::to_string(profile.activeGroups) +
                                            " active groups, but no 'glpiex group " +
                                            std::to_string(group) + "'"};
    }
  }
}

// The machine the profile describes: its statements, and for the masks and the processor
// count that it leaves out, the processors that numbered cpuid statements name.
MachineConfig complete(Profile& profile) {
  MachineConfig machine = std::move(profile.machine);  // a large machine's answers, not copied
  uint32_t named = 0;
  for (const auto& entry : machine.cpuid) {
    const int cpu = std::get<0>(entry.first);
    // The 32-bit view sees processors 0 to 31 only; the others are the whole machine's.
    if (cpu != kEveryProcessor && cpu < static_cast<int>(kMaxProcessors)) {
      named |= 1U << cpu;
    }
  }
  if (profile.groupsLine != 0) {
    // In group order, and each group there: checkGroups has seen to it.
    std::vector<ProcessorGroup>& groups = machine.extendedTable.records[profile.groupRecord].groups;
    std::transform(profile.groups.begin(), profile.groups.end(), std::back_inserter(groups),
                   [](const auto& group) { return group.second.first; });
  }
  const uint32_t namedOrFirst = named != 0 ? named : 0x1;
  if (!machine.affinityFails && profile.affinityLine == 0) {
    machine.processMask = namedOrFirst;
    machine.systemMask = namedOrFirst;
  }
  machine.kernel32Present = profile.kernel32Line == 0;
  machine.widenRefused = profile.widenLine != 0;
  if (profile.processorsLine == 0) {
    machine.processorCount = static_cast<uint32_t>(
        machine.affinityFails ? countBits(namedOrFirst) : countBits(machine.systemMask));
  }
  return machine;
}

// How the text is written, as its first bytes say: a byte-order mark names UTF-8 or UTF-16
// (what Windows editors and PowerShell's ">" write); without one, the text is read as it is.
enum class Encoding { Undecided, Plain, Utf8, Utf16Le, Utf16Be };

struct ByteOrderMark {
  const char* bytes;
  Encoding encoding;
};
const ByteOrderMark kMarks[] = {
    {"\xEF\xBB\xBF", Encoding::Utf8},
    {"\xFF\xFE", Encoding::Utf16Le},
    {"\xFE\xFF", Encoding::Utf16Be},
};

// How to make a profile that the reader takes, after any refusal of a character.
constexpr char kSavePlainly[] =
    "save the profile as ASCII, e.g. qcpu-record -o FILE or, in PowerShell, "
    "... | Out-File -Encoding ascii FILE";

}  // namespace

// The profile read so far, and the line that is not yet complete.
struct ProfileReader::State {
  Profile profile;
  Parser parser{profile};
  Encoding encoding = Encoding::Undecided;
  std::string start;  // the first bytes, while they may still be a byte-order mark
  int oddByte = -1;   // UTF-16: the first byte of a code unit whose second has not come
  uint64_t line = 1;
  size_t characters = 0;  // of the text, after any mark
  std::string pending;    // the current line as far as it has come, checked as it comes

  // The bytes in order. Plain text and UTF-8 go a run at a time: the bytes of a run within a
  // line are checked as take() checks them and go to the pending line at once. Until the
  // encoding is known, and in UTF-16, they go one at a time.
  void takeAll(const char* text, size_t size) {
    size_t at = 0;
    while (at < size) {
      if (encoding != Encoding::Plain && encoding != Encoding::Utf8) {
        byte(static_cast<unsigned char>(text[at++]));
        continue;
      }
      const void* newline = std::memchr(text + at, '\n', size - at);
      const size_t lineEnd = newline == nullptr ? size : static_cast<const char*>(newline) - text;
      const size_t runEnd = std::min(lineEnd, at + (kMaxProfileBytes - characters));
      char previous = pending.empty() ? '\0' : pending.back();
      for (size_t i = at; i < runEnd; ++i) {
        check(previous, static_cast<unsigned char>(text[i]));
        previous = text[i];
      }
      pending.append(text + at, runEnd - at);
      characters += runEnd - at;
      at = runEnd;
      if (at < size) {
        take(static_cast<unsigned char>(text[at++]));  // the line feed, or one past the bound
      }
    }
  }

  // A character other than a line feed, after `previous`.
  void check(char previous, uint32_t c) const {
    if (previous == '\r') {
      throw Failure{line, "carriage return not followed by a line feed"};
    }
    if (c != '\r' && c != '\t' && (c < 0x20 || c > 0x7E)) {
      throw Failure{line, "not ASCII text (" + notAscii(c) + "): " + kSavePlainly};
    }
  }

  // The next byte of the input, decoded into the text's characters.
  void byte(unsigned char b) {
    switch (encoding) {
      case Encoding::Undecided:
        start += static_cast<char>(b);
        return decide();
      case Encoding::Utf16Le:
      case Encoding::Utf16Be:
        if (oddByte < 0) {
          oddByte = b;
          return;
        }
        take(encoding == Encoding::Utf16Le ? (uint32_t{b} << 8) | static_cast<uint32_t>(oddByte)
                                           : (static_cast<uint32_t>(oddByte) << 8) | b);
        oddByte = -1;
        return;
      case Encoding::Plain:
      case Encoding::Utf8:
        return take(b);
    }
  }

  // Once the first bytes are a whole mark, or can no longer become one, the encoding is known;
  // bytes that are no mark are the text's own.
  void decide() {
    for (const ByteOrderMark& mark : kMarks) {
      const std::string bytes = mark.bytes;
      if (start == bytes) {
        encoding = mark.encoding;
        start.clear();
        return;
      }
      if (bytes.compare(0, start.size(), start) == 0) {
        return;  // may still become this mark
      }
    }
    plain();
  }

  void plain() {
    encoding = Encoding::Plain;
    const std::string text = start;
    start.clear();
    for (char c : text) {
      take(static_cast<unsigned char>(c));
    }
  }

  // One character of the text: a byte, or a UTF-16 code unit.
  void take(uint32_t c) {
    if (++characters > kMaxProfileBytes) {
      throw Failure{line, "the profile goes on past " + std::to_string(kMaxProfileBytes) +
                              " bytes, more than any machine needs"};
    }
    if (c == '\n') {
      if (!pending.empty() && pending.back() == '\r') {
        pending.pop_back();  // CR LF, as a profile recorded on Windows ends its lines
      }
      parser.parseLine(line, pending);
      pending.clear();
      ++line;
      return;
    }
    check(pending.empty() ? '\0' : pending.back(), c);
    pending += static_cast<char>(c);
  }

  // What a character that is not ASCII is, in the text's encoding.
  std::string notAscii(uint32_t c) const {
    switch (encoding) {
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

  // The end of the input: bytes that might have begun a mark, then the last line, when the
  // text does not end with a line feed.
  void end() {
    if (encoding == Encoding::Undecided) {
      plain();
    }
    if (oddByte >= 0) {
      throw Failure{line, std::string("not ASCII text (UTF-16 with an odd byte at its end): ") +
                              kSavePlainly};
    }
    if (pending.empty()) {
      return;
    }
    if (pending.back() == '\r') {
      throw Failure{line, "carriage return not followed by a line feed"};
    }
    parser.parseLine(line, pending);
  }
};

ProfileReader::ProfileReader() : state_(std::make_unique<State>()) {}

ProfileReader::~ProfileReader() = default;

bool ProfileReader::read(const char* bytes, size_t size) {
  if (failed_) {
    return false;
  }
  try {
    state_->takeAll(bytes, size);
  } catch (const Failure& failure) {
    failed_ = true;
    error_ = ProfileError{failure.line, failure.message};
    state_.reset();  // nothing of a malformed profile is kept
  }
  return !failed_;
}

bool ProfileReader::finish(MachineConfig& machine) {
  if (failed_) {
    return false;
  }
  try {
    state_->end();
    // A profile without a statement describes no machine: a failed or cut-short recording,
    // which would otherwise replay as a believable machine of one processor.
    if (state_->profile.statements == 0) {
      throw Failure{0, "the profile is empty (no statement)"};
    }
    checkGroups(state_->profile);
  } catch (const Failure& failure) {
    failed_ = true;
    error_ = ProfileError{failure.line, failure.message};
    state_.reset();
    return false;
  }
  machine = complete(state_->profile);
  return true;
}

bool readProfile(const std::string& text, MachineConfig& machine, ProfileError& error) {
  ProfileReader reader;
  if (reader.read(text.data(), text.size()) && reader.finish(machine)) {
    return true;
  }
  error = reader.error();
  return false;
}

std::string describeProfileError(const std::string& fileName, const ProfileError& error) {
  if (error.line == 0) {
    return fileName + ": " + error.message;  // of the whole profile, no one line
  }
  return fileName + ":" + std::to_string(error.line) + ": " + error.message;
}

}  // namespace qcpu
