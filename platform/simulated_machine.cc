/*
 * Plays a scripted machine entirely in memory: the setters store answers and failures, and the
 * platform calls look them up instead of asking the system. A call is logged with the processor it
 * ran on, then checked against the failures planned by occurrence, then answered from the stored
 * state. Pinning takes two steps, since setThreadAffinity only marks a move and yield carries it
 * out, which decides whose cpuid values are read next. Blocks from reallocate are tracked in
 * blocks_, so that readTable and release can note wrong use in misuses_ rather than stop the run.
 */
#include "platform/simulated_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/hex_text.h"

namespace qcpu {
namespace {

// A stand-in for the service's entry point (the module handle is kKernel32Marker).
void tableService() {}

// An empty mask gives 0, the same as a mask with bit 0 set, so a caller that must tell them apart
// tests for zero itself. 0x0C gives 2.
uint32_t lowestBit(uint32_t mask) {
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if ((mask & (1U << bit)) != 0) {
      return bit;
    }
  }
  return 0;
}

}  // namespace

// Also lifts an earlier failVersion, so the later of the two calls decides.
void SimulatedMachine::setVersion(uint32_t major, uint32_t minor) {
  versionFails_ = false;
  major_ = major;
  minor_ = minor;
}

void SimulatedMachine::failVersion() { versionFails_ = true; }

void SimulatedMachine::setKernel32Present(bool present) { kernel32Present_ = present; }

void SimulatedMachine::setTableServicePresent(bool present) { servicePresent_ = present; }

void SimulatedMachine::addRecord(const TableRecord& record) { records_.push_back(record); }

void SimulatedMachine::setTrailingBytes(uint32_t count) { trailing_ = count; }

// A standing failure with the lowest precedence: serveTable looks first at a failure or an answer
// planned for that one call.
void SimulatedMachine::failTable(uint32_t lastError) {
  tableFails_ = true;
  tableError_ = lastError;
}

// The thread starts with the whole process mask and stands on its lowest processor at once,
// without a yield: a process mask of 0x0C puts it on processor 2.
void SimulatedMachine::setAffinity(uint32_t process, uint32_t system) {
  affinityFails_ = false;
  processMask_ = process;
  systemMask_ = system;
  threadMask_ = process;
  current_ = lowestBit(process);
}

// The masks stay as they were, so setProcessAffinity and setThreadAffinity still check against
// them while the query fails.
void SimulatedMachine::failAffinityQuery() {
  affinityFails_ = true;
  current_ = 0;
}

void SimulatedMachine::refuseProcessAffinity() { widenRefused_ = true; }

// Affects only masks of this single bit. The range is tested before the insert, so a bit above 31
// never enters the set.
void SimulatedMachine::refusePin(uint32_t bit) {
  if (bit > 31 || !refusedBits_.insert(bit).second) {
    throw std::invalid_argument("refused pin to bit " + std::to_string(bit) + " given twice");
  }
}

void SimulatedMachine::setProcessorCount(uint32_t count) { processorCount_ = count; }

void SimulatedMachine::setCpuid(int cpu, uint32_t leaf, uint32_t subleaf, const CpuidRegs& regs) {
  // Only leaf 4 is kept by subleaf; for other leaves the subleaf is dropped, and a second setCpuid
  // that differs only there counts as a duplicate. The lookup in cpuid must form its key the same
  // way.
  const uint32_t key = leaf == 4 ? subleaf : 0;
  if (!cpuid_.emplace(std::make_tuple(cpu, leaf, key), regs).second) {
    throw std::invalid_argument("cpuid leaf " + hexText(leaf) + " given twice for one processor");
  }
}

const std::vector<std::string>& SimulatedMachine::failableOperations() {
  // These are the exact strings the calls hand to injectedFailure. A name missing here is refused
  // by failCall; a name that no call uses would be accepted and never fail anything.
  static const std::vector<std::string> operations = {
      "version",         "kernel32",           "lookup",
      "table",           "lastError",          "reallocate",
      "processAffinity", "setProcessAffinity", "setThreadAffinity"};
  return operations;
}

// Occurrences count from 1 and separately for each operation: ("table", 2) fails the second table
// call only.
void SimulatedMachine::failCall(const std::string& operation, int occurrence) {
  const auto& known = failableOperations();
  if (std::find(known.begin(), known.end(), operation) == known.end() || occurrence < 1) {
    throw std::invalid_argument("no failure of " + operation + " at call " +
                                std::to_string(occurrence));
  }
  // One table call cannot both fail and have a planned answer; answerTableCall makes the same
  // check from its side, so the order of the two setters does not matter. The test comes before
  // the emplace so that a refused failure is not stored.
  if ((operation == "table" && tableAnswers_.count(occurrence) != 0) ||
      !failingCalls_.emplace(operation, occurrence).second) {
    throw std::invalid_argument("failure of " + operation + " given twice");
  }
}

void SimulatedMachine::answerTableCall(int occurrence, const TableAnswer& answer) {
  if (occurrence < 1 ||
      failingCalls_.count(std::make_pair(std::string("table"), occurrence)) != 0 ||
      !tableAnswers_.emplace(occurrence, answer).second) {
    throw std::invalid_argument("answer of table call " + std::to_string(occurrence) +
                                " given twice");
  }
}

// Keeps the call twice, as text in calls_ and as fields in callLog_. The caller completes the
// returned entry before anything else is logged. The processor is the one current before the call
// takes effect.
LoggedCall& SimulatedMachine::log(Operation operation, const std::string& call) {
  calls_.push_back(call);
  LoggedCall entry;
  entry.operation = operation;
  entry.processor = current_;
  callLog_.push_back(entry);
  return callLog_.back();
}

// Asking is what counts the call, so an operation must ask once per call and no more; a second
// question would shift all later occurrences.
bool SimulatedMachine::injectedFailure(const std::string& operation) {
  const int call = ++callCounts_[operation];
  return failingCalls_.count(std::make_pair(operation, call)) != 0;
}

bool SimulatedMachine::answerTable(const TableAnswer& answer, void* buffer, uint32_t* length,
                                   const std::vector<uint8_t>& table) {
  // Set even when the answer succeeds, so a planned answer can leave an error code behind a
  // successful call.
  lastError_ = answer.lastError;
  if (answer.succeeds && buffer != nullptr) {
    // Bounded by the reported length, the length given and the table itself. With 48 reported, 24
    // given and a table of 72, 24 bytes are copied and the caller is told 48. The given length is
    // read here, before it is overwritten.
    const auto copied = std::min<size_t>({answer.length, *length, table.size()});
    std::memcpy(buffer, table.data(), copied);
  }
  *length = answer.length;
  return answer.succeeds;
}

std::vector<std::string> SimulatedMachine::callsStartingWith(
    const std::vector<std::string>& prefixes) const {
  std::vector<std::string> matching;
  for (const std::string& call : calls_) {
    for (const std::string& prefix : prefixes) {
      if (call.compare(0, prefix.size(), prefix) == 0) {
        matching.push_back(call);
        // A call that matches several prefixes is listed once, in its place in the order of calls.
        break;
      }
    }
  }
  return matching;
}

std::vector<uint8_t> SimulatedMachine::tableBytes() const {
  // Trailing bytes stay zero after the last record: 3 records and 5 trailing bytes make 77 bytes,
  // of which wholeRecords counts 3 records.
  std::vector<uint8_t> bytes(records_.size() * kRecordSize + trailing_, 0);
  for (size_t i = 0; i < records_.size(); ++i) {
    writeRecord(bytes.data() + kRecordSize * i, records_[i]);
  }
  return bytes;
}

CpuidRegs SimulatedMachine::cpuid(uint32_t leaf, uint32_t subleaf) {
  const uint32_t key = leaf == 4 ? subleaf : 0;
  LoggedCall& call =
      log(Operation::Cpuid, "cpuid " + hexText(leaf) + " on " + std::to_string(current_));
  // An entry for the current processor wins over one for every processor; with neither, the four
  // registers are zero.
  auto found = cpuid_.find(std::make_tuple(static_cast<int>(current_), leaf, key));
  if (found == cpuid_.end()) {
    found = cpuid_.find(std::make_tuple(kEveryProcessor, leaf, key));
  }
  const CpuidRegs regs = found == cpuid_.end() ? CpuidRegs{0, 0, 0, 0} : found->second;
  call.given[0] = leaf;
  // The subleaf as asked, not the key, so the log shows it for leaves where the lookup ignores it.
  call.given[1] = subleaf;
  call.answered[0] = regs.eax;
  call.answered[1] = regs.ebx;
  call.answered[2] = regs.ecx;
  call.answered[3] = regs.edx;
  return regs;
}

bool SimulatedMachine::queryVersion(uint32_t* major, uint32_t* minor) {
  LoggedCall& call = log(Operation::Version, "version");
  // On failure the outputs are left untouched. While versionFails_ holds, the call is not counted
  // as an occurrence.
  if (versionFails_ || injectedFailure("version")) {
    call.succeeded = false;
    return false;
  }
  *major = major_;
  *minor = minor_;
  call.answered[0] = major_;
  call.answered[1] = minor_;
  return true;
}

ModuleHandle SimulatedMachine::kernel32Handle() {
  LoggedCall& call = log(Operation::Kernel32, "kernel32");
  // Asked on its own line, ahead of the &&, so that the call is counted even when the module is
  // absent.
  const bool failing = injectedFailure("kernel32");
  call.succeeded = kernel32Present_ && !failing;
  return call.succeeded ? &kKernel32Marker : nullptr;
}

ServiceEntry SimulatedMachine::lookupTableService(ModuleHandle module) {
  LoggedCall& call = log(Operation::Lookup, "lookup");
  const bool failing = injectedFailure("lookup");
  // Only the handle that kernel32Handle gives out finds the service; a null or other handle gets a
  // null entry.
  call.succeeded = module == &kKernel32Marker && servicePresent_ && !failing;
  return call.succeeded ? &tableService : nullptr;
}

bool SimulatedMachine::readTable(ServiceEntry service, void* buffer, uint32_t* length) {
  // Saved because serveTable overwrites *length, while the log and the copy bound below need the
  // length the caller gave.
  const uint32_t given = *length;
  LoggedCall& call =
      log(Operation::Table, std::string("table ") + (buffer == nullptr ? "null" : "buffer") + " " +
                                std::to_string(given));
  call.given[0] = given;
  call.given[1] = buffer == nullptr ? 0 : 1;
  // A wrong entry point is noted but the call is still answered, so the run goes on and the misuse
  // shows at its end.
  if (service != &tableService) {
    misuses_.emplace_back("relationship service called through a wrong entry point");
  }
  call.succeeded = serveTable(buffer, length);
  call.answered[0] = *length;
  if (call.succeeded && buffer != nullptr) {
    // Whichever way the call was answered, the table's first bytes were copied, up to the
    // length reported and the length given.
    const auto copied = std::min<size_t>({*length, given, tableBytes().size()});
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    call.bytes.assign(bytes, bytes + copied);
  }
  return call.succeeded;
}

// Tries the answers in a fixed order: a bad buffer, a failure planned for this call, an answer
// planned for it, the standing failure, then the real table.
bool SimulatedMachine::serveTable(void* buffer, uint32_t* length) {
  const bool failing = injectedFailure("table");
  // Must follow injectedFailure, which has just raised the count to this call's number.
  const auto injected = tableAnswers_.find(callCounts_["table"]);
  if (buffer != nullptr) {
    const auto block = blocks_.find(buffer);
    // The buffer must be the start of a block from reallocate and at least as long as claimed: a
    // 24-byte block passed with length 48 is refused, and *length keeps its value.
    if (block == blocks_.end() || block->second < *length) {
      misuses_.emplace_back("relationship service given a buffer smaller than its length");
      lastError_ = kErrorNoAccess;
      return false;
    }
  }
  const std::vector<uint8_t> table = tableBytes();
  if (failing) {
    lastError_ = kErrorGenFailure;
    return false;
  }
  if (injected != tableAnswers_.end()) {
    return answerTable(injected->second, buffer, length, table);
  }
  if (tableFails_) {
    lastError_ = tableError_;
    return false;
  }
  const auto size = static_cast<uint32_t>(table.size());
  // The usual two-call protocol: with 2 records, a null buffer gets the error and a length of 48,
  // and a second call with 48 bytes succeeds. A null buffer fails even for an empty table, with
  // length 0.
  if (buffer == nullptr || *length < size) {
    lastError_ = kErrorInsufficientBuffer;
    *length = size;
    return false;
  }
  // An empty vector's data may be null, which memcpy must not be given even for zero bytes.
  if (size > 0) {
    std::memcpy(buffer, table.data(), size);
  }
  *length = size;
  return true;
}

uint32_t SimulatedMachine::lastError() {
  LoggedCall& call = log(Operation::LastError, "lastError");
  // A planned failure replaces the code for this one answer; lastError_ itself is kept for the
  // next call.
  call.answered[0] = injectedFailure("lastError") ? kErrorGenFailure : lastError_;
  return call.answered[0];
}

void* SimulatedMachine::reallocate(void* block, size_t size) {
  LoggedCall& call = log(Operation::Reallocate, "reallocate " + std::to_string(size));
  call.given[0] = static_cast<uint32_t>(size);
  call.succeeded = false;
  const auto known = blocks_.find(block);
  if (block != nullptr && known == blocks_.end()) {
    misuses_.emplace_back("reallocation of a block not handed out");
  }
  // The bytes whose content survives: growing from 24 to 72 keeps 24 and clears 48 below, while a
  // null block keeps none.
  const size_t kept = known == blocks_.end() ? 0 : std::min(known->second, size);
  // Returns before realloc, so the old block stays valid, tracked and the caller's to release.
  if (injectedFailure("reallocate")) {
    return nullptr;
  }
  // A size of 0 asks for one byte, because realloc to zero may free the block and return null,
  // which would look like a failure. blocks_ still records 0.
  void* grown = std::realloc(block, size == 0 ? 1 : size);
  if (grown == nullptr) {
    return nullptr;
  }
  // The bytes the block did not hold before are zero, the same on every run: a walk that reads
  // past the length the service returned finds core records there (Relationship 0).
  std::memset(static_cast<uint8_t*>(grown) + kept, 0, size - kept);
  call.succeeded = true;
  // Erased before the new entry is stored: realloc may return the same address, and the other
  // order would then delete the fresh entry.
  blocks_.erase(block);
  blocks_[grown] = size;
  return grown;
}

void SimulatedMachine::release(void* block) {
  log(Operation::Release, block == nullptr ? "release null" : "release");
  // Releasing null is logged but is no misuse, as with free.
  if (block == nullptr) {
    return;
  }
  // Removing the entry first makes a second release of the same address a noted misuse instead of
  // a double free.
  if (blocks_.erase(block) == 0) {
    misuses_.emplace_back("release of a block not handed out");
    return;
  }
  std::free(block);
}

bool SimulatedMachine::processAffinity(uint32_t* process, uint32_t* system) {
  LoggedCall& call = log(Operation::ProcessAffinity, "processAffinity");
  if (affinityFails_ || injectedFailure("processAffinity")) {
    call.succeeded = false;
    return false;
  }
  *process = processMask_;
  *system = systemMask_;
  call.answered[0] = processMask_;
  call.answered[1] = systemMask_;
  return true;
}

bool SimulatedMachine::setProcessAffinity(uint32_t mask) {
  LoggedCall& call = log(Operation::SetProcessAffinity, "setProcessAffinity " + hexText(mask));
  call.given[0] = mask;
  // The mask must be a non-empty part of the system mask: with a system mask of 0x0F, 0x1F is
  // refused for bit 4. Zero needs its own test, since it has no bits outside.
  if (injectedFailure("setProcessAffinity") || widenRefused_ || mask == 0 ||
      (mask & ~systemMask_) != 0) {
    call.succeeded = false;
    return false;
  }
  processMask_ = mask;
  // The thread mask widens or narrows with the process, but no move is marked, so the current
  // processor stays.
  threadMask_ = mask;
  return true;
}

bool SimulatedMachine::setThreadAffinity(uint32_t mask) {
  LoggedCall& call = log(Operation::SetThreadAffinity, "setThreadAffinity " + hexText(mask));
  call.given[0] = mask;
  // Clearing the lowest set bit leaves 0 only for a mask of at most one bit: 0x08 & 0x07 is 0,
  // 0x0C & 0x0B is 0x08. A zero mask passes too, but is refused below anyway.
  const bool refusedBit = (mask & (mask - 1)) == 0 && refusedBits_.count(lowestBit(mask)) != 0;
  if (injectedFailure("setThreadAffinity") || mask == 0 || (mask & ~processMask_) != 0 ||
      refusedBit) {
    call.succeeded = false;
    return false;
  }
  threadMask_ = mask;
  // The thread is still on its old processor until yield; a cpuid read before that answers for the
  // old one.
  movePending_ = true;
  return true;
}

void SimulatedMachine::yield() {
  // Logged before the move, so the entry carries the processor being left.
  log(Operation::Yield, "yield");
  if (movePending_) {
    current_ = lowestBit(threadMask_);
    movePending_ = false;
  }
}

uint32_t SimulatedMachine::processorCount() {
  LoggedCall& call = log(Operation::ProcessorCount, "processorCount");
  // Comes from setProcessorCount alone and is not derived from the affinity masks.
  call.answered[0] = processorCount_;
  return processorCount_;
}

}  // namespace qcpu
