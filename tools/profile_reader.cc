/*
 * Turns the text of a machine profile into calls on a simulated machine, in two stages. The first
 * splits the text into lines, and a parser turns each statement into fields of an intermediate
 * Profile; the first problem found throws and ends the reading. The second runs only after the
 * last line has parsed, and works out what the statements left open, such as the masks and the
 * processor count. A line number stored beside a value serves both to report a repeated statement
 * and to tell a given value from a default.
 */
#include "tools/profile_reader.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace qcpu {
namespace {

// Thrown inside the reader only; readProfile turns it into a ProfileError.
struct Failure {
  int line;
  std::string message;
};

// The longest result, 0xFFFFFFFF, takes 10 characters and a terminator, so it fits in 16.
std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// Everything a profile says, before any of it reaches the machine. A line number of 0 means
// that the statement was not given.
struct Profile {
  int versionLine = 0;
  bool versionFails = false;
  // Version 6.1 is what the machine gets when there is no windows statement.
  uint32_t major = 6;
  uint32_t minor = 1;
  int kernel32Line = 0;
  // Shared by "glpi absent" and "glpi error CODE", so a profile can hold one of the two but not
  // both.
  int glpiLine = 0;
  bool serviceAbsent = false;
  bool tableFails = false;
  uint32_t tableError = 0;
  std::vector<TableRecord> records;
  int trailingLine = 0;
  uint32_t trailing = 0;
  int affinityLine = 0;
  bool affinityFails = false;
  uint32_t process = 0;
  uint32_t system = 0;
  int widenLine = 0;
  std::map<uint32_t, int> refused;  // bit -> line
  int processorsLine = 0;
  uint32_t processors = 0;
  // (CPU or kEveryProcessor, leaf, sub-leaf) -> registers and line
  std::map<std::tuple<int, uint32_t, uint32_t>, std::pair<CpuidRegs, int>> cpuid;
};

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Requires a character that isHexDigit accepts, as the last return takes whatever is left to be A
// to F. parseNumber checks each character before it calls this.
uint32_t hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return static_cast<uint32_t>(c - '0');
  }
  if (c >= 'a' && c <= 'f') {
    return static_cast<uint32_t>(c - 'a' + 10);
  }
  return static_cast<uint32_t>(c - 'A' + 10);
}

// Parses an unsigned decimal or 0x/0X hexadecimal number. False when the text is not a
// number; *tooBig when it is one but exceeds 32 bits.
bool parseNumber(const std::string& text, uint32_t* value, bool* tooBig) {
  // A bare "0x" has size 2, so it is read as decimal and refused at the 'x'. Empty text is refused
  // by the size test below.
  const bool isHex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const uint64_t base = isHex ? 16 : 10;
  const size_t start = isHex ? 2 : 0;
  if (text.size() == start) {
    return false;
  }
  uint64_t v = 0;
  *tooBig = false;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (isHex ? !isHexDigit(c) : (c < '0' || c > '9')) {
      return false;
    }
    // Cannot overflow 64 bits: v is at most 0xFFFFFFFF here, because a larger result is cut back
    // below. Once cut back, a further digit exceeds the limit again, so the value stays at the
    // limit.
    v = v * base + hexValue(c);
    if (v > 0xFFFFFFFFULL) {
      *tooBig = true;
      v = 0xFFFFFFFFULL;  // keep scanning for a character that is not a digit
    }
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

class Parser {
 public:
  explicit Parser(Profile& profile) : profile_(profile) {}

  // Splits the line at spaces and tabs, then dispatches on the first field. A '#' ends the line
  // even inside a field, so "widen fail#x" reads as "widen fail". Blank and comment lines leave no
  // fields and are skipped.
  void parseLine(int line, const std::string& text) {
    line_ = line;
    fields_.clear();
    std::string field;
    for (char c : text) {
      if (c == '#') {
        break;
      }
      if (c == ' ' || c == '\t') {
        if (!field.empty()) {
          fields_.push_back(field);
        }
        field.clear();
      } else {
        field += c;
      }
    }
    if (!field.empty()) {
      fields_.push_back(field);
    }
    if (fields_.empty()) {
      return;
    }
    statement_ = fields_[0];
    if (statement_ == "windows") {
      windows();
    } else if (statement_ == "kernel32") {
      expectWords({"absent"});
      once(profile_.kernel32Line);
    } else if (statement_ == "glpi") {
      glpi();
    } else if (statement_ == "record") {
      record();
    } else if (statement_ == "trailing") {
      expectFields({"N"});
      const uint32_t n = number(1, "N", 32, 0, 23);
      // Called after the number is checked and before anything is stored: a bad value is reported
      // ahead of a repeat, and a repeat never replaces the first value.
      once(profile_.trailingLine);
      profile_.trailing = n;
    } else if (statement_ == "affinity") {
      affinity();
    } else if (statement_ == "widen") {
      expectWords({"fail"});
      once(profile_.widenLine);
    } else if (statement_ == "refuse") {
      expectFields({"BIT"});
      const uint32_t bit = number(1, "BIT", 32, 0, 31);
      // emplace leaves an existing entry as it is and returns it, which is how the message can
      // name the first line.
      const auto seen = profile_.refused.emplace(bit, line_);
      if (!seen.second) {
        fail("refuse: bit " + std::to_string(bit) + " given twice (first on line " +
             std::to_string(seen.first->second) + ")");
      }
    } else if (statement_ == "processors") {
      expectFields({"N"});
      const uint32_t n = number(1, "N", 32);
      once(profile_.processorsLine);
      profile_.processors = n;
    } else if (statement_ == "cpuid") {
      cpuid();
    } else {
      fail("unknown statement '" + statement_ + "'");
    }
  }

  [[noreturn]] void fail(const std::string& message) const { throw Failure{line_, message}; }

 private:
  // The statement may appear once; `line` remembers where it first did.
  void once(int& line) {
    if (line != 0) {
      fail(statement_ + ": given twice (first on line " + std::to_string(line) + ")");
    }
    line = line_;
  }

  void expectFields(const std::vector<std::string>& names) {
    // fields_ also holds the statement's own name, hence the 1 added here and taken off again in
    // the message.
    if (fields_.size() == names.size() + 1) {
      return;
    }
    std::string expected;
    for (const std::string& name : names) {
      expected += " " + name;
    }
    fail(statement_ + ": expected" + expected + ", found " + std::to_string(fields_.size() - 1) +
         " field" + (fields_.size() == 2 ? "" : "s"));
  }

  // A statement of one fixed word, such as "kernel32 absent".
  void expectWords(const std::vector<std::string>& words) {
    if (fields_.size() != 2 || fields_[1] != words[0]) {
      fail(statement_ + ": expected '" + statement_ + " " + words[0] + "'");
    }
  }

  // Field `index` as a number that fits `bits` bits and lies in [low, high].
  uint32_t number(size_t index, const std::string& name, int bits, uint32_t low = 0,
                  uint32_t high = 0xFFFFFFFF) const {
    // The index is not checked here, so callers must first have checked the number of fields, by
    // expectFields or by size.
    return numberText(fields_[index], name, bits, low, high);
  }

  uint32_t numberText(const std::string& text, const std::string& name, int bits, uint32_t low,
                      uint32_t high) const {
    uint32_t value = 0;
    bool tooBig = false;
    if (!parseNumber(text, &value, &tooBig)) {
      fail(statement_ + ": " + name + " '" + text + "' is not a number");
    }
    // The test of bits comes first because shifting a 32-bit value by 32 is undefined. For FLAGS
    // with 8 bits, 0xFF >> 8 is 0 and passes, while 0x100 >> 8 is 1 and is refused.
    if (tooBig || (bits < 32 && (value >> bits) != 0)) {
      fail(statement_ + ": " + name + " " + text + " does not fit in " + std::to_string(bits) +
           " bits");
    }
    if (value < low || value > high) {
      fail(statement_ + ": " + name + " " + text + " is out of range " + std::to_string(low) +
           ".." + std::to_string(high));
    }
    return value;
  }

  void windows() {
    if (fields_.size() != 2) {
      fail("windows: expected MAJOR.MINOR or 'fail'");
    }
    const std::string& version = fields_[1];
    if (version == "fail") {
      once(profile_.versionLine);
      profile_.versionFails = true;
      return;
    }
    // Splits at the first dot only: "6.1.2" leaves "1.2" as MINOR, which is not a number. "6."
    // fails likewise on an empty MINOR.
    const size_t dot = version.find('.');
    if (dot == std::string::npos) {
      fail("windows: expected MAJOR.MINOR or 'fail', found '" + version + "'");
    }
    const uint32_t major = numberText(version.substr(0, dot), "MAJOR", 32, 0, 0xFFFFFFFF);
    const uint32_t minor = numberText(version.substr(dot + 1), "MINOR", 32, 0, 0xFFFFFFFF);
    once(profile_.versionLine);
    profile_.major = major;
    profile_.minor = minor;
  }

  void glpi() {
    if (fields_.size() == 2 && fields_[1] == "absent") {
      once(profile_.glpiLine);
      profile_.serviceAbsent = true;
      return;
    }
    if (fields_.size() != 3 || fields_[1] != "error") {
      fail("glpi: expected 'glpi absent' or 'glpi error CODE'");
    }
    const uint32_t code = number(2, "CODE", 32);
    if (code == kErrorInsufficientBuffer) {
      fail("glpi: CODE 122 is the insufficient-buffer answer, which the service gives by itself");
    }
    once(profile_.glpiLine);
    profile_.tableFails = true;
    profile_.tableError = code;
  }

  // Has no call to once: record may be repeated, identical records are all kept, and build adds
  // them in the order of the text.
  void record() {
    expectFields({"RELATIONSHIP", "MASK", "FLAGS"});
    TableRecord record{};
    record.relationship = number(1, "RELATIONSHIP", 32);
    record.mask = number(2, "MASK", 32);
    record.flags = static_cast<uint8_t>(number(3, "FLAGS", 8));
    profile_.records.push_back(record);
  }

  void affinity() {
    if (fields_.size() == 2 && fields_[1] == "fail") {
      once(profile_.affinityLine);
      profile_.affinityFails = true;
      return;
    }
    expectFields({"PROCESS", "SYSTEM"});
    const uint32_t process = number(1, "PROCESS", 32);
    const uint32_t system = number(2, "SYSTEM", 32);
    once(profile_.affinityLine);
    profile_.process = process;
    profile_.system = system;
  }

  // The key is the CPU, leaf and sub-leaf together, so a "*" entry and a numbered one for the same
  // leaf are distinct and may stand side by side.
  void cpuid() {
    expectFields({"CPU", "LEAF", "SUBLEAF", "EAX", "EBX", "ECX", "EDX"});
    const int cpu =
        fields_[1] == "*" ? kEveryProcessor : static_cast<int>(number(1, "CPU", 32, 0, 31));
    const uint32_t leaf = number(2, "LEAF", 32);
    const uint32_t subleaf = number(3, "SUBLEAF", 32);
    if (leaf != 4 && subleaf != 0) {
      // Only leaf 4 is asked with a sub-leaf; any other would be a second entry in disguise.
      fail("cpuid: SUBLEAF " + fields_[3] + " given for leaf " + hex(leaf) +
           ", which has no sub-leaves (write 0)");
    }
    // Braces evaluate their elements from left to right, so with several bad registers the
    // leftmost is the one reported.
    const CpuidRegs regs{number(4, "EAX", 32), number(5, "EBX", 32), number(6, "ECX", 32),
                         number(7, "EDX", 32)};
    const auto seen =
        profile_.cpuid.emplace(std::make_tuple(cpu, leaf, subleaf), std::make_pair(regs, line_));
    if (!seen.second) {
      const std::string who = cpu == kEveryProcessor ? "*" : "CPU " + std::to_string(cpu);
      fail("cpuid: " + who + " leaf " + hex(leaf) + " sub-leaf " + std::to_string(subleaf) +
           " given twice (first on line " + std::to_string(seen.first->second.second) + ")");
    }
  }

  // Filled in place and not owned; it must outlive the parser. After a failure it holds the
  // statements read so far, and readProfile drops it.
  Profile& profile_;
  int line_ = 0;
  std::string statement_;
  std::vector<std::string> fields_;
};

// Each step clears the lowest set bit, so the loop runs once per set bit: 0x16 becomes 0x14, 0x10,
// then 0, giving 3. A mask of 0 gives 0.
int32_t countSetBits(uint32_t mask) {
  int32_t n = 0;
  for (; mask != 0; mask &= mask - 1) {
    ++n;
  }
  return n;
}

// Walks the text line by line, checking the bytes of each line before parsing it, so that a bad
// byte inside a comment is refused too. Lines count from 1, and a final line feed does not start
// another line.
void parse(const std::string& text, Profile& profile) {
  Parser parser(profile);
  int line = 1;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string content = text.substr(start, end - start);
    // The test of end keeps a carriage return that ends the text without a line feed, and the loop
    // below then refuses it.
    if (!content.empty() && content.back() == '\r' && end < text.size()) {
      content.pop_back();  // CR LF, as a profile recorded on Windows ends its lines
    }
    for (char c : content) {
      // char may be signed; without the cast, a byte such as 0xC3 could turn negative and be
      // printed as 0xFFFFFFC3.
      const auto byte = static_cast<unsigned char>(c);
      if (byte == '\r') {
        throw Failure{line, "carriage return not followed by a line feed"};
      }
      if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) {
        throw Failure{line, "not ASCII text (byte " + hex(byte) + ")"};
      }
    }
    parser.parseLine(line, content);
    // For a last line without a line feed, this gives one more than the size, which also ends the
    // loop.
    start = end + 1;
    ++line;
  }
}

// Cannot report a problem, so whatever can be wrong with a profile has to be refused while
// parsing. Defaults are settled here and not in the parser, because they depend on statements that
// may come in any order.
void build(const Profile& profile, SimulatedMachine& machine) {
  if (profile.versionFails) {
    machine.failVersion();
  } else {
    machine.setVersion(profile.major, profile.minor);
  }
  machine.setKernel32Present(profile.kernel32Line == 0);
  machine.setTableServicePresent(!profile.serviceAbsent);
  if (profile.tableFails) {
    machine.failTable(profile.tableError);
  }
  for (const TableRecord& record : profile.records) {
    machine.addRecord(record);
  }
  machine.setTrailingBytes(profile.trailing);

  // The processors that numbered cpuid statements name stand in for masks and count.
  uint32_t named = 0;
  for (const auto& entry : profile.cpuid) {
    const int cpu = std::get<0>(entry.first);
    if (cpu != kEveryProcessor) {
      // The parser's limit of 0..31 on CPU keeps this shift defined. The "*" entries are left out
      // because they name no particular processor.
      named |= 1U << cpu;
    }
  }
  // With cpuid statements for CPUs 0 and 2, named is 0x5, which becomes both masks when there is
  // no affinity statement. With no numbered CPU, the machine gets processor 0 alone.
  const uint32_t namedOrFirst = named != 0 ? named : 0x1;
  uint32_t system = namedOrFirst;
  // Tested before affinityLine, which "affinity fail" sets as well; the other order would set
  // masks of 0 in place of the failure.
  if (profile.affinityFails) {
    machine.failAffinityQuery();
  } else if (profile.affinityLine != 0) {
    machine.setAffinity(profile.process, profile.system);
    system = profile.system;
  } else {
    machine.setAffinity(namedOrFirst, namedOrFirst);
  }
  if (profile.widenLine != 0) {
    machine.refuseProcessAffinity();
  }
  for (const auto& refused : profile.refused) {
    machine.refusePin(refused.first);
  }
  uint32_t processors = profile.processors;
  // Tests the line and not the value, so that "processors 0" is passed on as 0. Otherwise the
  // count comes from the system mask: "affinity 0x3 0xF" gives 4. When the affinity query fails
  // there is no such mask, and the count is that of the named CPUs, or 1 when none is named.
  if (profile.processorsLine == 0) {
    processors = static_cast<uint32_t>(
        profile.affinityFails ? (named != 0 ? countSetBits(named) : 1) : countSetBits(system));
  }
  machine.setProcessorCount(processors);
  for (const auto& entry : profile.cpuid) {
    machine.setCpuid(std::get<0>(entry.first), std::get<1>(entry.first), std::get<2>(entry.first),
                     entry.second.first);
  }
}

}  // namespace

// Only Failure is caught, so other exceptions, such as running out of memory, reach the caller. On
// success error keeps whatever it held before.
bool readProfile(const std::string& text, SimulatedMachine& machine, ProfileError& error) {
  Profile profile;
  try {
    parse(text, profile);
  } catch (const Failure& failure) {
    error.line = failure.line;
    error.message = failure.message;
    return false;
  }
  build(profile, machine);
  return true;
}

std::string describeProfileError(const std::string& fileName, const ProfileError& error) {
  return fileName + ":" + std::to_string(error.line) + ": " + error.message;
}

}  // namespace qcpu
