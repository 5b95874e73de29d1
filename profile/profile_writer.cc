#include "profile/profile_writer.h"

#include <algorithm>

#include "platform/hex_text.h"
#include "platform/machine_config.h"
#include "profile/statements.h"

namespace qcpu {
namespace {

// Every mask and register of a profile written with eight digits.
std::string hex(uint32_t value) { return hexText(value, 8); }

}  // namespace

void ProfileWriter::comment(const std::string& text) {
  std::string printable = text;
  // A profile is printable ASCII: anything else in the text shows as '?'.
  std::replace_if(
      printable.begin(), printable.end(), [](char c) { return c < 0x20 || c > 0x7E; }, '?');
  out_ += "# " + printable + "\n";
}

void ProfileWriter::line(Statement statement, const std::string& fields) {
  out_ += std::string(keyword(statement)) + " " + fields + "\n";
}

void ProfileWriter::recorded(RecordedOn system) {
  if (system != RecordedOn::Unknown) {
    line(Statement::Recorded, system == RecordedOn::Windows ? kWindowsWord : kLinuxWord);
  }
}

void ProfileWriter::windows(uint32_t major, uint32_t minor) {
  line(Statement::Windows, std::to_string(major) + "." + std::to_string(minor));
}

void ProfileWriter::windowsFails() { line(Statement::Windows, kFailWord); }

void ProfileWriter::kernel32Absent() { line(Statement::Kernel32, kAbsentWord); }

void ProfileWriter::glpiAbsent() { line(Statement::Glpi, kAbsentWord); }

void ProfileWriter::glpiError(uint32_t code) {
  line(Statement::Glpi, std::string(kErrorWord) + " " + std::to_string(code));
}

void ProfileWriter::record(const TableRecord& record) {
  line(Statement::Record, std::to_string(record.relationship) + " " + hex(record.mask) + " " +
                              std::to_string(record.flags));
}

void ProfileWriter::trailing(uint32_t bytes) { line(Statement::Trailing, std::to_string(bytes)); }

void ProfileWriter::affinity(uint32_t process, uint32_t system) {
  line(Statement::Affinity, hex(process) + " " + hex(system));
}

void ProfileWriter::affinityFails() { line(Statement::Affinity, kFailWord); }

void ProfileWriter::widenFails() { line(Statement::Widen, kFailWord); }

void ProfileWriter::refuse(uint32_t bit) { line(Statement::Refuse, std::to_string(bit)); }

void ProfileWriter::processors(uint32_t count) {
  line(Statement::Processors, std::to_string(count));
}

void ProfileWriter::cpuid(int cpu, uint32_t leaf, uint32_t subleaf, const CpuidRegs& regs) {
  const std::string who = cpu == kEveryProcessor ? kEveryCpuWord : std::to_string(cpu);
  line(Statement::Cpuid, who + " " + hexText(leaf) + " " + std::to_string(subleaf) + " " +
                             hex(regs.eax) + " " + hex(regs.ebx) + " " + hex(regs.ecx) + " " +
                             hex(regs.edx));
}

}  // namespace qcpu
