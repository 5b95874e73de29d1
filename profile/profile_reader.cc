#include "profile/profile_reader.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

#include "cpuid/bits.h"
#include "firmware/smbios.h"
#include "platform/hex_text.h"
#include "profile/profile_text.h"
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

// "1 statement", "2 statements".
std::string countOf(uint64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// A glpiex form as messages name it, "glpiex core".
std::string glpiexForm(GlpiexForm form) {
  return std::string(keyword(Statement::Glpiex)) + " " + formWord(form);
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
  // The firmware and the kernel.
  uint64_t smbiosLine = 0;  // smbios MAJOR.MINOR | smbios unreadable
  uint64_t smbiosSystemLine = 0;
  SmbiosVersion smbiosWritten;  // the version as smbios MAJOR.MINOR gives it
  uint64_t cpusPresentLine = 0;
  uint64_t cpusOnlineLine = 0;
  uint64_t smtLine = 0;
  // The recording.
  uint64_t hostLine = 0;
  uint64_t dateLine = 0;
  // The profile whole.
  uint64_t firstLine = 0;  // the first statement's
  uint64_t formatLine = 0;
  uint64_t endLine = 0;
};

// The statements, one function each, over the lines that the text layer gives.
class Parser final : public ProfileText::LineSink {
 public:
  explicit Parser(Profile& profile) : profile_(profile) {}

  void line(const ProfileLine& line) override {
    line_ = line.number();
    fields_ = &line;
    statement_ = line[0];
    skipped_ = 1;
    if (profile_.endLine != 0) {
      fail("the profile goes on after its end on line " + std::to_string(profile_.endLine));
    }
    if (profile_.firstLine == 0) {
      profile_.firstLine = line_;
    }
    dispatch();
    ++profile_.statements;
  }

  [[noreturn]] void fail(const std::string& message) const { throw Failure{line_, message}; }

 private:
  size_t fieldCount() const { return fields_->size(); }
  const std::string& field(size_t index) const { return (*fields_)[index]; }

  // The statement may appear once; `line` remembers where it first did.
  void once(uint64_t& line) {
    if (line != 0) {
      fail(statement_ + ": given twice (first on line " + std::to_string(line) + ")");
    }
    line = line_;
  }

  // The fields after the keyword (after the form's word too, for a glpiex form) are these.
  void expectFields(std::initializer_list<const char*> names) {
    if (fieldCount() == names.size() + skipped_) {
      return;
    }
    std::string expected;
    for (const char* name : names) {
      expected += std::string(" ") + name;
    }
    failFieldCount(expected);
  }

  [[noreturn]] void failFieldCount(const std::string& expected) const {
    const size_t found = fieldCount() - skipped_;
    fail(statement_ + ": expected" + expected + ", found " + std::to_string(found) + " field" +
         (found == 1 ? "" : "s"));
  }

  // True when the statement is one fixed word, such as "glpi absent"; it may then appear once,
  // and `line` remembers where it did.
  bool isWord(const std::string& word, uint64_t& line) {
    if (fieldCount() != 2 || field(1) != word) {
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
    return numberText(field(index), name, bits, low, high);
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
        return kernel32();
      case Statement::Glpi:
        return glpi();
      case Statement::Record:
        return record();
      case Statement::Trailing:
        return trailing();
      case Statement::Affinity:
        return affinity();
      case Statement::Widen:
        return widen();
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
      case Statement::Smbios:
        return smbios();
      case Statement::Cpus:
        return cpus();
      case Statement::Smt:
        return smt();
      case Statement::Host:
        return host();
      case Statement::Date:
        return date();
      case Statement::Format:
        return format();
      case Statement::End:
        return end();
    }
  }

  // --- The profile whole: 'format 2' first, so that a profile cut anywhere is one without
  // its end, and 'end STATEMENTS' last.

  void format() {
    expectFields({"VERSION"});
    const uint32_t version = number(1, "VERSION", 32);
    if (version != kProfileFormat) {
      fail("format: VERSION " + excerpt(field(1)) +
           " is not one that this reader knows (it reads " + std::to_string(kProfileFormat) + ")");
    }
    once(profile_.formatLine);
    if (profile_.firstLine != line_) {
      fail("format: must be the profile's first statement (line " +
           std::to_string(profile_.firstLine) + " holds one before it)");
    }
  }

  void end() {
    expectFields({"STATEMENTS"});
    const uint64_t count = wideNumberText(field(1), "STATEMENTS", 64, 0, UINT64_MAX);
    if (profile_.formatLine == 0) {
      fail("end: only a profile that begins with 'format " + std::to_string(kProfileFormat) +
           "' has an end");
    }
    if (count != profile_.statements) {
      fail("end: the profile was cut short or changed: its end counts " +
           countOf(count, "statement") + " before it, but " + std::to_string(profile_.statements) +
           (profile_.statements == 1 ? " was" : " were") + " read");
    }
    profile_.endLine = line_;
  }

  // --- The recording.

  void host() {
    expectFields({"NAME"});
    const std::string& name = field(1);
    if (name.size() > kMaxHostName) {
      fail("host: NAME '" + excerpt(name) + "' has " + std::to_string(name.size()) +
           " characters, more than the " + std::to_string(kMaxHostName) + " of a host name");
    }
    once(profile_.hostLine);
    profile_.machine.host = name;
  }

  void date() {
    expectFields({"YYYY-MM-DDTHH:MM:SSZ"});
    const std::string& given = field(1);
    if (!isUtcDate(given)) {
      fail("date: expected a time in UTC as YYYY-MM-DDTHH:MM:SSZ, found '" + excerpt(given) + "'");
    }
    once(profile_.dateLine);
    profile_.machine.date = given;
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
    if (fieldCount() != 2) {
      fail(expected);
    }
    if (isWord(kFailWord, profile_.versionLine)) {
      profile_.machine.versionFails = true;
      return;
    }
    const std::string& version = field(1);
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

  void kernel32() { expectWord(kAbsentWord, profile_.kernel32Line); }

  void glpi() {
    if (isWord(kAbsentWord, profile_.glpiLine)) {
      profile_.machine.tableServicePresent = false;
      return;
    }
    if (fieldCount() != 3 || field(1) != kErrorWord) {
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

  void widen() { expectWord(kFailWord, profile_.widenLine); }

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
    // At most the largest machine that the format names.
    const uint32_t n = number(1, "N", 32, 0, kMaxCpuNumber + 1);
    once(profile_.processorsLine);
    profile_.machine.processorCount = n;
  }

  void cpuid() {
    expectFields({"CPU", "LEAF", "SUBLEAF", "EAX", "EBX", "ECX", "EDX"});
    const int cpu = field(1) == kEveryCpuWord
                        ? kEveryProcessor
                        : static_cast<int>(number(1, "CPU", 32, 0, kMaxCpuNumber));
    const uint32_t leaf = number(2, "LEAF", 32);
    const uint32_t subleaf = number(3, "SUBLEAF", 32);
    if (!hasSubleaves(leaf) && subleaf != 0) {
      // The other leaves ignore the sub-leaf; one given would be a second entry in disguise.
      fail("cpuid: SUBLEAF " + excerpt(field(3)) + " given for leaf " + hexText(leaf) +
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

  // glpiex FORM ...: the form's word picks its function. The forms with records and groups
  // name themselves in messages ("glpiex core: ...").
  void glpiex() {
    if (fieldCount() < 2) {
      fail(statement_ + ": expected " + formList(Statement::Glpiex));
    }
    const std::string& word = field(1);
    GlpiexForm form = GlpiexForm::Absent;
    if (!glpiexFormOf(word, &form)) {
      fail(statement_ + ": expected " + formList(Statement::Glpiex) + ", found '" + excerpt(word) +
           "'");
    }
    if (form != GlpiexForm::Absent && form != GlpiexForm::Error) {
      statement_ += " " + word;
      skipped_ = 2;
    }
    switch (form) {
      case GlpiexForm::Absent:
        return extendedAbsent();
      case GlpiexForm::Error:
        return extendedError();
      case GlpiexForm::Masks:
        return masks32();
      case GlpiexForm::Groups:
        return groupsRecord();
      case GlpiexForm::Group:
        return groupInfo();
      case GlpiexForm::Core:
      case GlpiexForm::Package:
      case GlpiexForm::Die:
        return processorRecord(form);
    }
  }

  // glpiex absent and glpiex error CODE: the call gives no table, so none may be given.
  void extendedAbsent() {
    expectWord(formWord(GlpiexForm::Absent), profile_.extendedOutcomeLine);
    profile_.machine.extendedTable.state = ExtendedTableState::Absent;
    noExtendedTable();
  }

  void extendedError() {
    if (fieldCount() != 3) {
      fail(statement_ + ": expected '" + statement_ + " " + formWord(GlpiexForm::Error) + " CODE'");
    }
    const uint32_t code = number(2, "CODE", 32);
    once(profile_.extendedOutcomeLine);
    profile_.machine.extendedTable.state = ExtendedTableState::Fails;
    profile_.machine.extendedTable.error = code;
    noExtendedTable();
  }

  void noExtendedTable() const {
    if (profile_.extendedTableLine != 0) {
      fail(statement_ + ": the table is given on line " +
           std::to_string(profile_.extendedTableLine) + ", so the call cannot fail");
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
             std::to_string(profile_.masks32Line) + ": '" + glpiexForm(GlpiexForm::Masks) + " " +
             kMasks32Word + "')");
      }
      if (profile_.wideMaskLine == 0) {
        profile_.wideMaskLine = line_;
      }
    }
    return value;
  }

  void masks32() {
    if (fieldCount() != 3 || field(2) != kMasks32Word) {
      fail(statement_ + ": expected '" + statement_ + " " + kMasks32Word + "'");
    }
    once(profile_.masks32Line);
    if (profile_.wideMaskLine != 0) {
      fail(statement_ + ": the mask on line " + std::to_string(profile_.wideMaskLine) +
           " does not fit in 32 bits");
    }
    extendedTableStatement();
    profile_.machine.extendedTable.masks32 = true;
  }

  void groupsRecord() {
    expectFields({"ACTIVE", "MAXIMUM"});
    const uint32_t active = number(2, "ACTIVE", 16, 0, kMaxGroups);
    const uint32_t maximum = number(3, "MAXIMUM", 16);
    once(profile_.groupsLine);
    if (!profile_.groups.empty() && profile_.groups.rbegin()->first >= active) {
      fail(statement_ + ": " + std::to_string(active) + " active groups, but group " +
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
    const uint64_t activeMask = mask(field(5), "MASK");
    if (profile_.groupsLine != 0 && group >= profile_.activeGroups) {
      fail(statement_ + ": group " + std::to_string(group) + " is not one of the " +
           std::to_string(profile_.activeGroups) + " active groups of line " +
           std::to_string(profile_.groupsLine));
    }
    const ProcessorGroup info{static_cast<uint8_t>(maximum), static_cast<uint8_t>(active),
                              activeMask};
    const auto seen = profile_.groups.emplace(group, std::make_pair(info, line_));
    if (!seen.second) {
      fail(statement_ + ": group " + std::to_string(group) + " given twice (first on line " +
           std::to_string(seen.first->second.second) + ")");
    }
    extendedTableStatement();
  }

  // glpiex core FLAGS EFFICIENCY G:MASK... | glpiex package G:MASK... | glpiex die G:MASK...
  void processorRecord(GlpiexForm form) {
    ExtendedRecord entry;
    size_t first = 2;
    if (form == GlpiexForm::Core) {
      entry.relationship = kRelationProcessorCore;
      if (fieldCount() < 5) {
        failFieldCount(" FLAGS EFFICIENCY G:MASK...");
      }
      entry.flags = static_cast<uint8_t>(number(2, "FLAGS", 8));
      entry.efficiencyClass = static_cast<uint8_t>(number(3, "EFFICIENCY", 8));
      first = 4;
    } else {
      entry.relationship =
          form == GlpiexForm::Package ? kRelationProcessorPackage : kRelationProcessorDie;
      if (fieldCount() < 3) {
        failFieldCount(" G:MASK...");
      }
    }
    if (fieldCount() > kMaxFields) {
      fail(statement_ + ": at most " + std::to_string(kMaxGroups) + " G:MASK, one a group; found " +
           std::to_string(fieldCount() - first));
    }
    for (size_t i = first; i < fieldCount(); ++i) {
      const std::string& item = field(i);
      const size_t colon = item.find(kGroupMaskSeparator);
      if (colon == std::string::npos) {
        fail(statement_ + ": G:MASK '" + excerpt(item) + "' has no ':'");
      }
      const uint32_t group = numberText(item.substr(0, colon), "G", 16, 0, kMaxGroups - 1);
      entry.affinities.push_back(
          {static_cast<uint16_t>(group), mask(item.substr(colon + 1), "MASK")});
    }
    extendedTableStatement();
    profile_.machine.extendedTable.records.push_back(entry);
  }

  void sysfs() {
    expectFields({"CPU", "PACKAGE", "DIE", "CORE", "SIBLINGS"});
    const uint32_t cpu = number(1, "CPU", 32, 0, kMaxCpuNumber);
    SysfsCpu topology;
    topology.hasPackage = field(2) != kUnknownIdWord;
    topology.package = topology.hasPackage ? number(2, "PACKAGE", 32) : 0;
    topology.hasDie = field(3) != kNoDieWord;
    topology.die = topology.hasDie ? number(3, "DIE", 32) : 0;
    topology.hasCore = field(4) != kUnknownIdWord;
    topology.core = topology.hasCore ? number(4, "CORE", 32) : 0;
    const std::string& siblings = field(5);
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

  // --- The firmware and the kernel.

  // smbios MAJOR.MINOR | smbios unreadable WORDS... | smbios system ... | smbios socket ...
  void smbios() {
    const std::string forms = std::string("MAJOR.MINOR, '") + kUnreadableWord + " WORDS...', '" +
                              kSystemWord + " UUID MAKER PRODUCT' or '" + kSocketWord + " ...'";
    if (fieldCount() < 2) {
      fail(statement_ + ": expected " + forms);
    }
    const std::string& word = field(1);
    if (word == kUnreadableWord) {
      return smbiosUnreadable();
    }
    if (word == kSystemWord || word == kSocketWord) {
      statement_ += " " + word;
      skipped_ = 2;
      const FirmwareView& firmware = profile_.machine.firmware;
      if (firmware.state != FirmwareView::State::Read) {
        fail(statement_ + ": no 'smbios MAJOR.MINOR' before it says the tables were read");
      }
      return word == kSystemWord ? smbiosSystem() : smbiosSocket();
    }
    const size_t dot = word.find('.');
    if (fieldCount() != 2 || dot == std::string::npos) {
      fail(statement_ + ": expected " + forms + ", found '" + excerpt(word) + "'");
    }
    const uint32_t major = numberText(word.substr(0, dot), "MAJOR", 8, 0, 0xFF);
    const uint32_t minor = numberText(word.substr(dot + 1), "MINOR", 8, 0, 0xFF);
    once(profile_.smbiosLine);
    FirmwareView& firmware = profile_.machine.firmware;
    firmware.state = FirmwareView::State::Read;
    // The version meant: a recorder before this correction wrote 2.31, 2.33 or 2.51 as the
    // firmware wrote it.
    profile_.smbiosWritten = {static_cast<uint8_t>(major), static_cast<uint8_t>(minor)};
    const SmbiosVersion meant = correctedSmbiosVersion(profile_.smbiosWritten);
    firmware.major = meant.major;
    firmware.minor = meant.minor;
  }

  void smbiosUnreadable() {
    if (fieldCount() < 3) {
      fail(statement_ + ": expected '" + statement_ + " " + kUnreadableWord +
           " WORDS...', the reason");
    }
    once(profile_.smbiosLine);
    FirmwareView& firmware = profile_.machine.firmware;
    firmware.state = FirmwareView::State::Unreadable;
    for (size_t i = 2; i < fieldCount(); ++i) {
      firmware.why += (i == 2 ? "" : " ") + field(i);
    }
  }

  // A firmware text field, %XX-encoded.
  std::string text(size_t index, const char* name) const {
    std::string decoded;
    if (!decodeText(field(index), &decoded)) {
      fail(statement_ + ": " + name + " '" + excerpt(field(index)) +
           "' has a '%' without two hexadecimal digits, or %00");
    }
    return decoded;
  }

  void smbiosSystem() {
    expectFields({"UUID", "MAKER", "PRODUCT"});
    const std::string& uuid = field(2);
    if (uuid != kNoTextWord && !isUuidText(uuid)) {
      fail(statement_ + ": UUID '" + excerpt(uuid) +
           "' is neither '-' nor 36 lower-case characters 8-4-4-4-12");
    }
    const std::string maker = text(3, "MAKER");
    const std::string product = text(4, "PRODUCT");
    once(profile_.smbiosSystemLine);
    FirmwareView& firmware = profile_.machine.firmware;
    firmware.uuid = uuid == kNoTextWord ? "" : uuid;
    // Such a recorder printed the UUID of a 2.31 or 2.33 table as 2.6 stores it: its stored
    // bytes, printed as the version meant stores them.
    const SmbiosVersion meant{firmware.major, firmware.minor};
    uint8_t stored[16];
    if (!firmware.uuid.empty() &&
        smbiosUuidLittleEndian(profile_.smbiosWritten) != smbiosUuidLittleEndian(meant) &&
        smbiosUuidBytes(firmware.uuid, profile_.smbiosWritten, stored)) {
      firmware.uuid = smbiosUuidText(stored, meant);
    }
    firmware.maker = maker;
    firmware.product = product;
  }

  void smbiosSocket() {
    expectFields({"TYPE", "STATUS", "CORES", "ENABLED", "THREADS", "THREADS-ENABLED", "DESIGNATION",
                  "VERSION"});
    SmbiosProcessor socket;
    socket.type = static_cast<uint8_t>(number(2, "TYPE", 8));
    socket.status = static_cast<uint8_t>(number(3, "STATUS", 8));
    socket.cores = static_cast<uint16_t>(number(4, "CORES", 16));
    socket.coresEnabled = static_cast<uint16_t>(number(5, "ENABLED", 16));
    socket.threads = static_cast<uint16_t>(number(6, "THREADS", 16));
    socket.threadsEnabled = static_cast<uint16_t>(number(7, "THREADS-ENABLED", 16));
    socket.designation = text(8, "DESIGNATION");
    socket.version = text(9, "VERSION");
    profile_.machine.firmware.sockets.push_back(socket);
  }

  // cpus present LIST | cpus online LIST
  void cpus() {
    const bool present = fieldCount() == 3 && field(1) == kPresentWord;
    if (!present && (fieldCount() != 3 || field(1) != kOnlineWord)) {
      fail(statement_ + ": expected '" + statement_ + " " + kPresentWord + " LIST' or '" +
           statement_ + " " + kOnlineWord + " LIST'");
    }
    statement_ += " " + field(1);
    std::vector<CpuRange> ranges;
    if (!parseCpuRanges(field(2), &ranges) || ranges.empty()) {
      fail(statement_ + ": LIST '" + excerpt(field(2)) + "' is not a CPU list");
    }
    if (ranges.back().last > kMaxCpuNumber) {
      fail(statement_ + ": LIST " + excerpt(field(2)) + " names a processor above " +
           std::to_string(kMaxCpuNumber));
    }
    once(present ? profile_.cpusPresentLine : profile_.cpusOnlineLine);
    KernelCpus& kernel = profile_.machine.kernelCpus;
    kernel.recorded = true;
    (present ? kernel.present : kernel.online) = ranges;
  }

  // smt control WORD
  void smt() {
    std::string words;
    for (const char* word : kSmtControlWords) {
      words += std::string(words.empty() ? "" : ", ") + word;
    }
    if (fieldCount() != 3 || field(1) != kControlWord) {
      fail(statement_ + ": expected '" + statement_ + " " + kControlWord + " WORD', WORD one of " +
           words);
    }
    const std::string& word = field(2);
    if (std::find(std::begin(kSmtControlWords), std::end(kSmtControlWords), word) ==
        std::end(kSmtControlWords)) {
      fail(statement_ + ": WORD '" + excerpt(word) + "' is not one of " + words);
    }
    once(profile_.smtLine);
    profile_.machine.kernelCpus.recorded = true;
    profile_.machine.kernelCpus.smtControl = word;
  }

  Profile& profile_;
  uint64_t line_ = 0;
  std::string statement_;  // the keyword, and a glpiex form's word: what messages start with
  size_t skipped_ = 1;     // the fields before a statement's own: the keyword, and a form's word
  const ProfileLine* fields_ = nullptr;  // the line's fields, the first kMaxFields kept
};

// What only the whole profile tells: that each active group has its info, and that no info
// stands without the group record. Reported at the line of the statement in question.
void checkGroups(const Profile& profile) {
  if (profile.groupsLine == 0) {
    if (!profile.groups.empty()) {
      throw Failure{profile.groups.begin()->second.second,
                    glpiexForm(GlpiexForm::Group) + ": no '" + glpiexForm(GlpiexForm::Groups) +
                        " ACTIVE MAXIMUM' gives the active groups"};
    }
    return;
  }
  for (uint32_t group = 0; group < profile.activeGroups; ++group) {
    if (profile.groups.count(group) == 0) {
      throw Failure{profile.groupsLine,
                    glpiexForm(GlpiexForm::Groups) + ": " + std::to_string(profile.activeGroups) +
                        " active groups, but no '" + glpiexForm(GlpiexForm::Group) + " " +
                        std::to_string(group) + "'"};
    }
  }
}

// A profile that begins with 'format 2' ends with its end statement: without it, the text
// stopped where a copy or a mail cut it. Reported at the last line read.
void checkEnd(const Profile& profile, uint64_t lastLine) {
  if (profile.formatLine != 0 && profile.endLine == 0) {
    throw Failure{lastLine,
                  "the profile stops after this line with no 'end' statement: it was "
                  "cut short (line " +
                      std::to_string(profile.formatLine) + "'s 'format " +
                      std::to_string(kProfileFormat) + "' says that it ends with one)"};
  }
}

// The whole machine holds every processor, so each of the system's own views of it names at
// least the processors of the 32-bit view's system mask. Fewer is a profile cut short or
// changed, which would replay as a smaller machine with no reason for it. The mask, not the
// processors statement: on Linux that counts the configured processors, offline ones too.
void checkWholeMachine(const Profile& profile, const MachineConfig& machine) {
  if (machine.affinityFails) {
    return;
  }
  const auto seen = static_cast<uint64_t>(countBits(machine.systemMask));
  const std::string fewer =
      ", fewer than the " + std::to_string(seen) + " of the 32-bit view's system mask (" +
      (profile.affinityLine != 0 ? "line " + std::to_string(profile.affinityLine)
                                 : std::string("the numbered cpuid statements")) +
      "): was the profile cut short?";
  if (!profile.sysfsLines.empty() && profile.sysfsLines.size() < seen) {
    uint64_t first = UINT64_MAX;
    for (const auto& cpu : profile.sysfsLines) {
      first = std::min(first, cpu.second);
    }
    throw Failure{first, "sysfs: inconsistent: the sysfs lines from here name " +
                             countOf(profile.sysfsLines.size(), "processor") + fewer};
  }
  if (profile.groupsLine != 0) {
    const uint64_t active = std::accumulate(
        profile.groups.begin(), profile.groups.end(), uint64_t{0},
        [](uint64_t sum, const auto& group) { return sum + group.second.first.active; });
    if (active < seen) {
      throw Failure{profile.groupsLine, glpiexForm(GlpiexForm::Groups) +
                                            ": inconsistent: the active groups hold " +
                                            countOf(active, "processor") + fewer};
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
  machine.checked = profile.endLine != 0;
  machine.widenRefused = profile.widenLine != 0;
  if (profile.processorsLine == 0) {
    machine.processorCount = static_cast<uint32_t>(
        machine.affinityFails ? countBits(namedOrFirst) : countBits(machine.systemMask));
  }
  return machine;
}

}  // namespace

// The profile read so far, and its text's state.
struct ProfileReader::State {
  Profile profile;
  Parser parser{profile};
  ProfileText text{parser, kMaxFields};
};

ProfileReader::ProfileReader() : state_(std::make_unique<State>()) {}

ProfileReader::~ProfileReader() = default;

bool ProfileReader::read(const char* bytes, size_t size) {
  if (failed_) {
    return false;
  }
  try {
    if (!state_->text.read(bytes, size)) {
      return refuse(state_->text.error());
    }
  } catch (const Failure& failure) {
    return refuse({failure.line, failure.message});
  }
  return true;
}

bool ProfileReader::finish(MachineConfig& machine) {
  if (failed_) {
    return false;
  }
  try {
    if (!state_->text.finish()) {
      return refuse(state_->text.error());
    }
    // A profile without a statement describes no machine: a failed or cut-short recording,
    // which would otherwise replay as a believable machine of one processor.
    if (state_->profile.statements == 0) {
      throw Failure{0, "the profile is empty (no statement)"};
    }
    checkGroups(state_->profile);
    checkEnd(state_->profile, state_->text.lastLine());
    MachineConfig described = complete(state_->profile);
    checkWholeMachine(state_->profile, described);
    machine = std::move(described);
  } catch (const Failure& failure) {
    return refuse({failure.line, failure.message});
  }
  return true;
}

bool ProfileReader::refuse(ProfileError error) {
  failed_ = true;
  error_ = std::move(error);
  state_.reset();  // nothing of a malformed profile is kept
  return false;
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
