/*
 * Presents a configuration as a whole machine: its processors, their CPUID answers and the views
 * of the system and firmware. The constructor derives the processor sets once, and pinTo then
 * chooses the processor that cpuid answers for. Restoring the affinity needs an earlier
 * keepAffinity that succeeded. The remaining operations translate recorded state into the answer a
 * real system would give, with a separate outcome where a view was not recorded.
 */
#include "simulated/simulated_whole_machine.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "firmware/smbios_writer.h"
#include "platform/extended_record.h"

namespace qcpu {

SimulatedWholeMachine::SimulatedWholeMachine(MachineConfig config) : config_(std::move(config)) {
  for (const auto& entry : config_.cpuid) {
    const int cpu = std::get<0>(entry.first);
    if (cpu != kEveryProcessor) {
      reachable_.insert(static_cast<uint32_t>(cpu));
    }
  }
  // Copied before the system's views are added, so a processor named just by those is listed but
  // cannot be pinned.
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
        // Each set bit names a processor: a mask of 0x5 in group 1 adds processorNumber(1, 0) and
        // processorNumber(1, 2).
        if (((record.groups[g].mask >> bit) & 1U) != 0) {
          processors_.insert(processorNumber(g, bit));
        }
      }
    }
  }
  // The set is ordered, so this is the lowest number, even if no pin could reach it.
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
  // A failed call also clears an earlier success, and restoreAffinity then fails.
  kept_ = !keepFails_;
  return kept_;
}

bool SimulatedWholeMachine::pinTo(uint32_t number) {
  // A refused pin leaves the current processor and the list of pins unchanged.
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
  // The current processor is not moved back: cpuid goes on answering for the last one pinned.
  pinned_ = false;
  return true;
}

bool SimulatedWholeMachine::sysfsTopology(std::vector<SysfsText>* cpus) {
  // With no entries the caller's vector is left untouched; otherwise its old contents are
  // replaced.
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
  // Set for every state, and needed by the encoding below: 32-bit masks take 4 bytes, others 8.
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
      // The answer keeps its default outcome.
      break;
    case FirmwareView::State::Unreadable:
      answer.outcome = FirmwareAnswer::Outcome::Unreadable;
      answer.why = view.why;
      break;
    case FirmwareView::State::Read: {
      // As the system it was recorded on hands the tables over.
      const SmbiosVersion version{view.major, view.minor};
      // Written first because the Linux entry point carries the table's size.
      const std::vector<uint8_t> table =
          writeSmbiosTable(view.maker, view.product, view.uuid, version, view.sockets);
      if (config_.recordedOn == RecordedOn::Linux) {
        answer.outcome = FirmwareAnswer::Outcome::Linux;
        answer.entryPoint = writeSmbiosEntryPoint64(version, static_cast<uint32_t>(table.size()));
        answer.table = table;
      } else {
        answer.outcome = FirmwareAnswer::Outcome::Windows;
        answer.table = writeRawSmbiosData(version, table);
      }
      break;
    }
  }
  return answer;
}

bool SimulatedWholeMachine::kernelCpus(KernelCpuText* text) {
  const KernelCpus& cpus = config_.kernelCpus;
  // Nothing is written to the text when this view was not recorded.
  if (!cpus.recorded) {
    return false;
  }
  *text = {cpuRangesText(cpus.present), cpuRangesText(cpus.online), cpus.smtControl};
  return true;
}

}  // namespace qcpu
