/*
 * Turns the parts of a machine's configuration into the lines of a profile, appended to a string
 * that the caller owns and that must outlive the writer. Small methods each format one statement's
 * fields, while extendedTable(), firmware() and kernelCpus() walk a whole structure and may write
 * several lines or none. Every statement goes through line(), which puts the keyword in front and
 * keeps the count that end() reports. The order of the lines is the order of the calls: nothing
 * here sorts or checks them, so end() has to come last for its count to cover the profile.
 */
#include "profile/profile_writer.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "machine/machine_config.h"
#include "platform/hex_text.h"
#include "profile/statements.h"

namespace qcpu {
namespace {

// Every mask and register of a profile written with eight digits.
std::string hex(uint32_t value) { return hexText(value, 8); }

// A mask of the extended table, with 16 digits, or 8 when it is a 32-bit process's.
std::string wideHex(uint64_t value, bool masks32) {
  // The longest result is "0x", 16 digits and the terminator, 19 bytes.
  char text[24];
  // The width is a minimum, padded with zeros: 3 becomes 0x00000003 with masks32 and
  // 0x0000000000000003 without. A value above 32 bits would still show all its digits.
  std::snprintf(text, sizeof text, "0x%0*llX", masks32 ? 8 : 16,
                static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

// Bypasses line(), so a comment does not count as a statement. A line feed in the text also
// becomes '?', which keeps the comment on one line.
void ProfileWriter::comment(const std::string& text) {
  std::string printable = text;
  // A profile is printable ASCII: anything else in the text shows as '?'.
  std::replace_if(
      printable.begin(), printable.end(), [](char c) { return c < 0x20 || c > 0x7E; }, '?');
  out_ += "# " + printable + "\n";
}

// The one place where statements_ grows; a statement appended to out_ in another way would be
// missing from the count that end() writes.
void ProfileWriter::line(Statement statement, const std::string& fields) {
  out_ += std::string(keyword(statement)) + " " + fields + "\n";
  ++statements_;
}

void ProfileWriter::format() { line(Statement::Format, std::to_string(kProfileFormat)); }

// The argument is built before line() adds this statement to the count, so the number leaves out
// the end line itself: after format() and processors() it is 2.
void ProfileWriter::end() { line(Statement::End, std::to_string(statements_)); }

void ProfileWriter::recorded(RecordedOn system) {
  if (system != RecordedOn::Unknown) {
    line(Statement::Recorded, system == RecordedOn::Windows ? kWindowsWord : kLinuxWord);
  }
}

void ProfileWriter::host(const std::string& name) { line(Statement::Host, hostField(name)); }

void ProfileWriter::date(const std::string& utc) { line(Statement::Date, utc); }

void ProfileWriter::windows(uint32_t major, uint32_t minor) {
  line(Statement::Windows, std::to_string(major) + "." + std::to_string(minor));
}

// Shares its keyword with the version line; the word in place of MAJOR.MINOR tells the two apart.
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

// The number bases differ by field: leaf in hexadecimal without the fixed eight digits, subleaf in
// decimal, the four registers with eight digits each.
void ProfileWriter::cpuid(int cpu, uint32_t leaf, uint32_t subleaf, const CpuidRegs& regs) {
  const std::string who = cpu == kEveryProcessor ? kEveryCpuWord : std::to_string(cpu);
  line(Statement::Cpuid, who + " " + hexText(leaf) + " " + std::to_string(subleaf) + " " +
                             hex(regs.eax) + " " + hex(regs.ebx) + " " + hex(regs.ecx) + " " +
                             hex(regs.edx));
}

void ProfileWriter::extendedTable(const ExtendedTable& table) {
  // A glpiex line: the form's word, then its fields, each after a blank.
  const auto form = [this](GlpiexForm which, const std::string& fields) {
    // No blank is added between word and fields, so each caller starts its fields with one, and a
    // form without fields passes an empty string.
    line(Statement::Glpiex, formWord(which) + fields);
  };
  switch (table.state) {
    case ExtendedTableState::NotRecorded:
      return;
    case ExtendedTableState::Absent:
      return form(GlpiexForm::Absent, "");
    case ExtendedTableState::Fails:
      return form(GlpiexForm::Error, " " + std::to_string(table.error));
    case ExtendedTableState::Read:
      break;
  }
  // Written ahead of the records, so that a reader going line by line knows the width before the
  // first mask.
  if (table.masks32) {
    form(GlpiexForm::Masks, std::string(" ") + kMasks32Word);
  }
  for (const ExtendedRecord& entry : table.records) {
    if (entry.relationship == kRelationGroup) {
      // The number of groups listed, then the maximum: two groups of at most four give "2 4",
      // followed by group lines numbered 0 and 1.
      form(GlpiexForm::Groups,
           " " + std::to_string(entry.groups.size()) + " " + std::to_string(entry.maximumGroups));
      for (size_t g = 0; g < entry.groups.size(); ++g) {
        const ProcessorGroup& group = entry.groups[g];
        form(GlpiexForm::Group, " " + std::to_string(g) + " " + std::to_string(group.active) + " " +
                                    std::to_string(group.maximum) + " " +
                                    wideHex(group.mask, table.masks32));
      }
      continue;
    }
    std::string fields;
    // Only a core carries flags and an efficiency class; packages and dies start directly with
    // their group masks.
    if (entry.relationship == kRelationProcessorCore) {
      fields = " " + std::to_string(entry.flags) + " " + std::to_string(entry.efficiencyClass);
    }
    // One field for each group the record spans. A core with flags 1 and class 0 on mask 3 of
    // group 0 gives 1, 0, then group 0 and 0x0000000000000003 joined by the separator.
    for (const GroupAffinity& spanned : entry.affinities) {
      fields += " " + std::to_string(spanned.group) + kGroupMaskSeparator +
                wideHex(spanned.mask, table.masks32);
    }
    // Group records have already been dealt with above, and what is neither core nor package is
    // written as a die.
    form(entry.relationship == kRelationProcessorCore      ? GlpiexForm::Core
         : entry.relationship == kRelationProcessorPackage ? GlpiexForm::Package
                                                           : GlpiexForm::Die,
         fields);
  }
}

void ProfileWriter::sysfs(uint32_t cpu, const SysfsCpu& topology) {
  // An unknown id still fills its column with a word, so the fields after it keep their positions.
  // A missing die has a word of its own.
  const auto id = [](bool known, uint32_t value, const char* unknown) {
    return known ? std::to_string(value) : std::string(unknown);
  };
  line(Statement::Sysfs, std::to_string(cpu) + " " +
                             id(topology.hasPackage, topology.package, kUnknownIdWord) + " " +
                             id(topology.hasDie, topology.die, kNoDieWord) + " " +
                             id(topology.hasCore, topology.core, kUnknownIdWord) + " " +
                             cpuRangesText(topology.siblings));
}

void ProfileWriter::firmware(const FirmwareView& view) {
  switch (view.state) {
    case FirmwareView::State::NotRecorded:
      return;
    case FirmwareView::State::Unreadable:
      // The reason is written as it stands, unlike the maker and product below, which pass through
      // encodedText().
      return line(Statement::Smbios, std::string(kUnreadableWord) + " " + view.why);
    case FirmwareView::State::Read:
      break;
  }
  line(Statement::Smbios, std::to_string(view.major) + "." + std::to_string(view.minor));
  // An empty UUID is replaced by a word, since an empty field would vanish between the blanks and
  // shift the maker into its place.
  line(Statement::Smbios, std::string(kSystemWord) + " " +
                              (view.uuid.empty() ? kNoTextWord : view.uuid) + " " +
                              encodedText(view.maker) + " " + encodedText(view.product));
  for (const SmbiosProcessor& s : view.sockets) {
    line(Statement::Smbios, std::string(kSocketWord) + " " + std::to_string(s.type) + " " +
                                std::to_string(s.status) + " " + std::to_string(s.cores) + " " +
                                std::to_string(s.coresEnabled) + " " + std::to_string(s.threads) +
                                " " + std::to_string(s.threadsEnabled) + " " +
                                encodedText(s.designation) + " " + encodedText(s.version));
  }
}

void ProfileWriter::kernelCpus(const KernelCpus& cpus) {
  // An empty list or text means not known, and its line is left out rather than written without a
  // value.
  if (!cpus.present.empty()) {
    line(Statement::Cpus, std::string(kPresentWord) + " " + cpuRangesText(cpus.present));
  }
  if (!cpus.online.empty()) {
    line(Statement::Cpus, std::string(kOnlineWord) + " " + cpuRangesText(cpus.online));
  }
  if (!cpus.smtControl.empty()) {
    line(Statement::Smt, std::string(kControlWord) + " " + cpus.smtControl);
  }
}

}  // namespace qcpu
