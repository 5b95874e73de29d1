#include "platform/simulated_whole_machine.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/extended_record.h"

namespace qcpu {
namespace {

// The firmware's structures of the view, as SMBIOS lays them out (firmware/smbios.h): a System
// Information record, a Processor Information record of the 3.6 length a socket, and the end.
class SmbiosEncoder {
 public:
  // A structure of `length` bytes, zeros but its header, whose strings come after it.
  void start(uint8_t type, uint8_t length) {
    at_ = bytes_.size();
    strings_ = 0;
    bytes_.resize(at_ + length, 0);
    bytes_[at_] = type;
    bytes_[at_ + 1] = length;
    word(2, static_cast<uint16_t>(handle_++));
  }
  void byte(size_t offset, uint8_t value) { bytes_[at_ + offset] = value; }
  void word(size_t offset, uint16_t value) {
    bytes_[at_ + offset] = static_cast<uint8_t>(value);
    bytes_[at_ + offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  // The field names the text as the next string of the set; an empty text is none (0).
  void text(size_t offset, const std::string& text) {
    if (!text.empty()) {
      pending_.push_back(text);
      byte(offset, static_cast<uint8_t>(++strings_));
    }
  }
  // The string set: each string and its NUL, then one more NUL (two for a set without any).
  void end() {
    for (const std::string& s : pending_) {
      bytes_.insert(bytes_.end(), s.begin(), s.end());
      bytes_.push_back(0);
    }
    if (pending_.empty()) {
      bytes_.push_back(0);
    }
    bytes_.push_back(0);
    pending_.clear();
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<std::string> pending_;
  size_t at_ = 0;
  int strings_ = 0;
  int handle_ = 0;
};

// A hexadecimal digit's value.
uint8_t hexDigit(char c) {
  return static_cast<uint8_t>(c >= '0' && c <= '9' ? c - '0' : c - 'a' + 10);
}

// The UUID's bytes as stored, from its text: from SMBIOS 2.6 on its first three fields are
// stored little-endian (smbiosUuidText reads them so); all zeros where there is none.
void uuidBytes(const std::string& text, bool littleEndian, uint8_t (&uuid)[16]) {
  std::fill(std::begin(uuid), std::end(uuid), 0);
  std::string digits;
  for (const char c : text) {
    if (c != '-') {
      digits += c;
    }
  }
  if (digits.size() != 32) {
    return;
  }
  for (size_t i = 0; i < 16; ++i) {
    uuid[i] = static_cast<uint8_t>(hexDigit(digits[2 * i]) << 4 | hexDigit(digits[2 * i + 1]));
  }
  if (littleEndian) {
    std::reverse(uuid, uuid + 4);
    std::reverse(uuid + 4, uuid + 6);
    std::reverse(uuid + 6, uuid + 8);
  }
}

std::vector<uint8_t> encodeFirmware(const FirmwareView& view) {
  SmbiosEncoder out;
  out.start(1, 0x1B);  // System Information, of the 2.4 length
  out.text(0x04, view.maker);
  out.text(0x05, view.product);
  uint8_t uuid[16];
  uuidBytes(view.uuid, view.major > 2 || (view.major == 2 && view.minor >= 6), uuid);
  for (size_t i = 0; i < 16; ++i) {
    out.byte(0x08 + i, uuid[i]);
  }
  out.end();
  for (const FirmwareSocket& socket : view.sockets) {
    out.start(4, 0x32);  // Processor Information, of the 3.6 length
    out.text(0x04, socket.designation);
    out.byte(0x05, socket.type);
    out.text(0x10, socket.version);
    out.byte(0x18, socket.status);
    // A count above 254 in its byte says "see the 3.0 word", which holds every count.
    const auto count = [&out](size_t byteAt, size_t wordAt, uint16_t value) {
      out.byte(byteAt, static_cast<uint8_t>(value < 0xFF ? value : 0xFF));
      out.word(wordAt, value);
    };
    count(0x23, 0x2A, socket.cores);
    count(0x24, 0x2C, socket.coresEnabled);
    count(0x25, 0x2E, socket.threads);
    out.word(0x30, socket.threadsEnabled);
    out.end();
  }
  out.start(127, 4);  // the end of the table
  out.end();
  return std::move(out.bytes());
}

// A 32-bit length, little-endian, at `at`.
void putLength(std::vector<uint8_t>* bytes, size_t at, uint32_t length) {
  for (size_t i = 0; i < 4; ++i) {
    (*bytes)[at + i] = static_cast<uint8_t>(length >> (8 * i));
  }
}

// Windows' RawSMBIOSData header, then the table.
std::vector<uint8_t> rawSmbiosData(const FirmwareView& view, const std::vector<uint8_t>& table) {
  std::vector<uint8_t> raw = {0, view.major, view.minor, 0, 0, 0, 0, 0};
  putLength(&raw, 4, static_cast<uint32_t>(table.size()));
  raw.insert(raw.end(), table.begin(), table.end());
  return raw;
}

// Linux's smbios_entry_point for the table: a 64-bit one ("_SM3_", 24 bytes) whose largest size
// is the table's, its checksum making the bytes sum to 0.
std::vector<uint8_t> entryPoint64(const FirmwareView& view, const std::vector<uint8_t>& table) {
  std::vector<uint8_t> entry = {'_', 'S', 'M', '3', '_', 0, 0x18, view.major, view.minor, 0, 1, 0};
  entry.resize(0x18, 0);
  putLength(&entry, 0x0C, static_cast<uint32_t>(table.size()));
  const auto sum = static_cast<uint8_t>(std::accumulate(entry.begin(), entry.end(), 0U));
  entry[5] = static_cast<uint8_t>(0x100 - sum);
  return entry;
}

}  // namespace

SimulatedWholeMachine::SimulatedWholeMachine(MachineConfig config) : config_(std::move(config)) {
  for (const auto& entry : config_.cpuid) {
    const int cpu = std::get<0>(entry.first);
    if (cpu != kEveryProcessor) {
      reachable_.insert(static_cast<uint32_t>(cpu));
    }
  }
  processors_ = reachable_;
  for (const auto& entry : config_.sysfsCpus) {
    processors_.insert(entry.first);
  }
  for (const ExtendedRecord& record : config_.extendedTable.records) {
    if (record.relationship != kRelationGroup) {
      continue;
    }
    for (uint32_t g = 0; g < record.groups.size(); ++g) {
      for (uint32_t bit = 0; bit < kProcessorsPerGroup; ++bit) {
        if (((record.groups[g].mask >> bit) & 1U) != 0) {
          processors_.insert(processorNumber(g, bit));
        }
      }
    }
  }
  current_ = processors_.empty() ? 0 : *processors_.begin();
}

CpuidRegs SimulatedWholeMachine::cpuid(uint32_t leaf, uint32_t subleaf) {
  return recordedCpuid(config_, static_cast<int>(current_), leaf, subleaf);
}

bool SimulatedWholeMachine::processors(std::vector<uint32_t>* numbers) {
  numbers->assign(processors_.begin(), processors_.end());
  return true;
}

bool SimulatedWholeMachine::keepAffinity() {
  kept_ = !keepFails_;
  return kept_;
}

bool SimulatedWholeMachine::pinTo(uint32_t number) {
  if (reachable_.count(number) == 0) {
    return false;
  }
  current_ = number;
  pinned_ = true;
  pins_.push_back(number);
  return true;
}

bool SimulatedWholeMachine::restoreAffinity() {
  if (!kept_ || restoreFails_) {
    return false;
  }
  pinned_ = false;
  return true;
}

bool SimulatedWholeMachine::sysfsTopology(std::vector<SysfsText>* cpus) {
  if (config_.sysfsCpus.empty()) {
    return false;
  }
  cpus->clear();
  for (const auto& entry : config_.sysfsCpus) {
    const SysfsCpu& cpu = entry.second;
    // The kernel writes -1 for an id it does not know.
    cpus->push_back({entry.first, cpu.hasPackage ? std::to_string(cpu.package) : "-1",
                     cpu.hasDie ? std::to_string(cpu.die) : "",
                     cpu.hasCore ? std::to_string(cpu.core) : "-1", cpuRangesText(cpu.siblings)});
  }
  return true;
}

ExtendedAnswer SimulatedWholeMachine::extendedTable() {
  const ExtendedTable& table = config_.extendedTable;
  ExtendedAnswer answer;
  answer.maskBytes = table.masks32 ? 4 : 8;
  switch (table.state) {
    case ExtendedTableState::NotRecorded:
      answer.outcome = ExtendedAnswer::Outcome::Unavailable;
      break;
    case ExtendedTableState::Absent:
      answer.outcome = ExtendedAnswer::Outcome::Absent;
      break;
    case ExtendedTableState::Fails:
      answer.outcome = ExtendedAnswer::Outcome::Fails;
      answer.error = table.error;
      break;
    case ExtendedTableState::Read:
      answer.outcome = ExtendedAnswer::Outcome::Read;
      answer.bytes = encodeExtendedTable(table.records, answer.maskBytes);
      break;
  }
  return answer;
}

FirmwareAnswer SimulatedWholeMachine::firmwareTables() {
  const FirmwareView& view = config_.firmware;
  FirmwareAnswer answer;
  switch (view.state) {
    case FirmwareView::State::NotRecorded:
      break;
    case FirmwareView::State::Unreadable:
      answer.outcome = FirmwareAnswer::Outcome::Unreadable;
      answer.why = view.why;
      break;
    case FirmwareView::State::Read: {
      // As the system it was recorded on hands the tables over.
      const std::vector<uint8_t> table = encodeFirmware(view);
      if (config_.recordedOn == RecordedOn::Linux) {
        answer.outcome = FirmwareAnswer::Outcome::Linux;
        answer.entryPoint = entryPoint64(view, table);
        answer.table = table;
      } else {
        answer.outcome = FirmwareAnswer::Outcome::Windows;
        answer.table = rawSmbiosData(view, table);
      }
      break;
    }
  }
  return answer;
}

bool SimulatedWholeMachine::kernelCpus(KernelCpuText* text) {
  const KernelCpus& cpus = config_.kernelCpus;
  if (!cpus.recorded) {
    return false;
  }
  *text = {cpuRangesText(cpus.present), cpuRangesText(cpus.online), cpus.smtControl};
  return true;
}

}  // namespace qcpu
