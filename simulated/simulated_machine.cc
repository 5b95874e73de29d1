/*
 * Answers the platform's operations from a configuration held in memory. Each operation logs its
 * call first, then completes that entry with what it was given or answered. Shared state links the
 * operations: a pin sets the thread's mask, yield turns it into the current processor, and cpuid
 * answers for that processor. The table service leaves the error that lastError hands back, and
 * fills just those buffers that reallocate gave out and release has not taken back. Injected
 * failures go by a count kept for each operation, so the order of calls decides which one fails.
 */
#include "simulated/simulated_machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "cpuid/bits.h"
#include "platform/hex_text.h"

namespace qcpu {
namespace {

// A stand-in for the service's entry point (the module handle is kKernel32Marker).
void tableService() {}

// The operations that failCall can make fail.
constexpr Operation kFailable[] = {
    Operation::Version,         Operation::Kernel32,           Operation::Lookup,
    Operation::Table,           Operation::LastError,          Operation::Reallocate,
    Operation::ProcessAffinity, Operation::SetProcessAffinity, Operation::SetThreadAffinity,
};

bool isFailable(Operation operation) {
  return std::find(std::begin(kFailable), std::end(kFailable), operation) != std::end(kFailable);
}

// The processor that a thread allowed on `mask` runs on: the lowest of the mask, or processor
// 0 when the mask names none.
uint32_t firstProcessor(uint32_t mask) { return mask == 0 ? 0 : lowestBit(mask); }

// Folds the sub-leaf to 0 for a leaf without sub-leaves, when storing and when looking up. Such a
// leaf stored under sub-leaf 0 therefore answers a query for sub-leaf 3, and storing it under both
// counts as a duplicate.
CpuidKey keyOf(int cpu, uint32_t leaf, uint32_t subleaf) {
  return CpuidKey{cpu, leaf, hasSubleaves(leaf) ? subleaf : 0};
}

}  // namespace

SimulatedMachine::SimulatedMachine(MachineConfig config) : config_(std::move(config)) {
  // Read from config_, because the parameter has been moved from by now.
  processMask_ = config_.processMask;
  threadMask_ = config_.processMask;
  current_ = config_.affinityFails ? 0 : firstProcessor(config_.processMask);
}

void SimulatedMachine::setVersion(uint32_t major, uint32_t minor) {
  config_.versionFails = false;
  config_.major = major;
  config_.minor = minor;
}

void SimulatedMachine::failVersion() { config_.versionFails = true; }

void SimulatedMachine::setKernel32Present(bool present) { config_.kernel32Present = present; }

void SimulatedMachine::setTableServicePresent(bool present) {
  config_.tableServicePresent = present;
}

void SimulatedMachine::addRecord(const TableRecord& record) { config_.records.push_back(record); }

void SimulatedMachine::setTrailingBytes(uint32_t count) { config_.trailingBytes = count; }

void SimulatedMachine::failTable(uint32_t lastError) {
  config_.tableFails = true;
  config_.tableError = lastError;
}

// Moves the thread at once, without a yield: a process mask of 0xC puts it on processor 2. Also
// undoes an earlier failAffinityQuery.
void SimulatedMachine::setAffinity(uint32_t process, uint32_t system) {
  config_.affinityFails = false;
  config_.processMask = process;
  config_.systemMask = system;
  processMask_ = process;
  threadMask_ = process;
  current_ = firstProcessor(process);
}

// The masks stay as they are, so later affinity changes are still checked against them.
void SimulatedMachine::failAffinityQuery() {
  config_.affinityFails = true;
  current_ = 0;
}

void SimulatedMachine::refuseProcessAffinity() { config_.widenRefused = true; }

void SimulatedMachine::refusePin(uint32_t bit) {
  // The range is tested first, so a bit that is out of range throws without being stored.
  if (bit >= kMaxProcessors || !config_.refusedBits.insert(bit).second) {
    throw std::invalid_argument("refused pin to bit " + std::to_string(bit) + " given twice");
  }
}

void SimulatedMachine::setProcessorCount(uint32_t count) { config_.processorCount = count; }

void SimulatedMachine::setCpuid(int cpu, uint32_t leaf, uint32_t subleaf, const CpuidRegs& regs) {
  // emplace leaves an existing entry alone, so the first answer survives when a duplicate throws.
  if (!config_.cpuid.emplace(keyOf(cpu, leaf, subleaf), regs).second) {
    throw std::invalid_argument("cpuid leaf " + hexText(leaf) + " given twice for one processor");
  }
}

const std::vector<Operation>& SimulatedMachine::failableOperations() {
  static const std::vector<Operation> operations(std::begin(kFailable), std::end(kFailable));
  return operations;
}

// Occurrences count from the machine's first call of the operation, not from this injection;
// naming a call that has already been made has no effect.
void SimulatedMachine::failCall(Operation operation, int occurrence) {
  if (!isFailable(operation) || occurrence < 1) {
    throw std::invalid_argument(std::string("no failure of ") + operationName(operation) +
                                " at call " + std::to_string(occurrence));
  }
  // Together with the matching test in answerTableCall, this keeps a table call from holding both
  // a failure and an answer, whichever is given first.
  if ((operation == Operation::Table && tableAnswers_.count(occurrence) != 0) ||
      !failingCalls_.emplace(operation, occurrence).second) {
    throw std::invalid_argument(std::string("failure of ") + operationName(operation) +
                                " given twice");
  }
}

void SimulatedMachine::answerTableCall(int occurrence, const TableAnswer& answer) {
  if (occurrence < 1 || failingCalls_.count(std::make_pair(Operation::Table, occurrence)) != 0 ||
      !tableAnswers_.emplace(occurrence, answer).second) {
    throw std::invalid_argument("answer of table call " + std::to_string(occurrence) +
                                " given twice");
  }
}

// The reference points into callLog_, and the next append may move the entries, so a caller must
// finish with it before anything else is logged. The processor is taken before the call acts: a
// yield's entry names the processor the thread was on when it yielded.
LoggedCall& SimulatedMachine::log(Operation operation) {
  LoggedCall entry;
  entry.operation = operation;
  entry.processor = current_;
  callLog_.push_back(entry);
  return callLog_.back();
}

// Counts as well as tests, so an operation must not ask twice in one call. With
// failCall(Operation::Lookup, 2), the first lookup raises the count to 1 and finds nothing; the
// second raises it to 2 and fails.
bool SimulatedMachine::injectedFailure(Operation operation) {
  const int call = ++callCounts_[operation];
  return failingCalls_.count(std::make_pair(operation, call)) != 0;
}

bool SimulatedMachine::answerTable(const TableAnswer& answer, void* buffer, uint32_t* length,
                                   const std::vector<uint8_t>& table) {
  // Set on success too, so a test can leave an error behind a call that succeeded. The length is
  // likewise reported whether or not the answer succeeds.
  lastError_ = answer.lastError;
  if (answer.succeeds && buffer != nullptr) {
    // The copy is bounded by the buffer and the table, whatever length is reported: an answer of
    // 100 for a 72-byte table and a given length of 64 copies 64 bytes and still reports 100.
    const auto copied = std::min<size_t>({answer.length, *length, table.size()});
    std::memcpy(buffer, table.data(), copied);
  }
  *length = answer.length;
  return answer.succeeds;
}

std::vector<std::string> SimulatedMachine::calls() const {
  std::vector<std::string> texts(callLog_.size());
  std::transform(callLog_.begin(), callLog_.end(), texts.begin(), describeCall);
  return texts;
}

std::vector<std::string> SimulatedMachine::callsStartingWith(
    const std::vector<std::string>& prefixes) const {
  std::vector<std::string> matching;
  for (const std::string& call : calls()) {
    for (const std::string& prefix : prefixes) {
      if (call.compare(0, prefix.size(), prefix) == 0) {
        matching.push_back(call);
        // A call that matches several prefixes is listed once.
        break;
      }
    }
  }
  return matching;
}

// Encodes the table anew at each call, so records added later appear in the next read. The
// trailing bytes are zero.
std::vector<uint8_t> SimulatedMachine::tableBytes() const {
  const std::vector<TableRecord>& records = config_.records;
  std::vector<uint8_t> bytes(records.size() * kRecordSize + config_.trailingBytes, 0);
  for (size_t i = 0; i < records.size(); ++i) {
    writeRecord(bytes.data() + kRecordSize * i, records[i]);
  }
  return bytes;
}

CpuidRegs SimulatedMachine::cpuid(uint32_t leaf, uint32_t subleaf) {
  LoggedCall& call = log(Operation::Cpuid);
  // The current processor's own entry wins over the one for every processor; with neither, all
  // four registers are zero.
  auto found = config_.cpuid.find(keyOf(static_cast<int>(current_), leaf, subleaf));
  if (found == config_.cpuid.end()) {
    found = config_.cpuid.find(keyOf(kEveryProcessor, leaf, subleaf));
  }
  const CpuidRegs regs = found == config_.cpuid.end() ? CpuidRegs{0, 0, 0, 0} : found->second;
  call.given[0] = leaf;
  call.given[1] = subleaf;
  call.answered[0] = regs.eax;
  call.answered[1] = regs.ebx;
  call.answered[2] = regs.ecx;
  call.answered[3] = regs.edx;
  return regs;
}

// On failure the outputs are left untouched.
bool SimulatedMachine::queryVersion(uint32_t* major, uint32_t* minor) {
  LoggedCall& call = log(Operation::Version);
  if (config_.versionFails || injectedFailure(Operation::Version)) {
    call.succeeded = false;
    return false;
  }
  *major = config_.major;
  *minor = config_.minor;
  call.answered[0] = config_.major;
  call.answered[1] = config_.minor;
  return true;
}

ModuleHandle SimulatedMachine::kernel32Handle() {
  LoggedCall& call = log(Operation::Kernel32);
  // Evaluated apart from the condition below, so that the call is counted even when the module is
  // absent.
  const bool failing = injectedFailure(Operation::Kernel32);
  call.succeeded = config_.kernel32Present && !failing;
  return call.succeeded ? &kKernel32Marker : nullptr;
}

ServiceEntry SimulatedMachine::lookupTableService(ModuleHandle module) {
  LoggedCall& call = log(Operation::Lookup);
  const bool failing = injectedFailure(Operation::Lookup);
  call.succeeded = module == &kKernel32Marker && config_.tableServicePresent && !failing;
  // The address serves as a token that readTable compares; the function behind it is not called.
  return call.succeeded ? &tableService : nullptr;
}

bool SimulatedMachine::readTable(ServiceEntry service, void* buffer, uint32_t* length) {
  // Saved because serveTable overwrites the length, and both the log and the copy below need the
  // value on entry.
  const uint32_t given = *length;
  LoggedCall& call = log(Operation::Table);
  call.given[0] = given;
  call.given[1] = buffer == nullptr ? 0 : 1;
  // A wrong entry point is recorded as a misuse, but the call is still served.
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

bool SimulatedMachine::serveTable(void* buffer, uint32_t* length) {
  // Must come before the lookup below: it advances the count that names this call. It also
  // precedes the buffer check, so a misused call uses up its occurrence.
  const bool failing = injectedFailure(Operation::Table);
  const auto injected = tableAnswers_.find(callCounts_[Operation::Table]);
  if (buffer != nullptr) {
    const auto block = blocks_.find(buffer);
    // The buffer must be the start of a live block from reallocate; a pointer into the middle of
    // one, or to the stack, is a misuse too.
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
  if (config_.tableFails) {
    lastError_ = config_.tableError;
    return false;
  }
  const auto size = static_cast<uint32_t>(table.size());
  // The usual two-call exchange: for a 72-byte table, a null buffer with length 0 fails and sets
  // the length to 72, and a second call with a block of 72 bytes succeeds.
  if (buffer == nullptr || *length < size) {
    lastError_ = kErrorInsufficientBuffer;
    *length = size;
    return false;
  }
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (size > 0) {
    std::memcpy(buffer, table.data(), size);
  }
  *length = size;
  return true;
}

uint32_t SimulatedMachine::lastError() {
  LoggedCall& call = log(Operation::LastError);
  // An injected failure does not overwrite lastError_, so the next call gives the real code again.
  call.answered[0] = injectedFailure(Operation::LastError) ? kErrorGenFailure : lastError_;
  return call.answered[0];
}

void* SimulatedMachine::reallocate(void* block, size_t size) {
  LoggedCall& call = log(Operation::Reallocate);
  call.given[0] = static_cast<uint32_t>(size);
  // Assumed failed until the end, so that both early returns are logged correctly.
  call.succeeded = false;
  const auto known = blocks_.find(block);
  if (block != nullptr && known == blocks_.end()) {
    misuses_.emplace_back("reallocation of a block not handed out");
  }
  // Worked out while blocks_ still holds the old size. Growing 72 bytes to 100 keeps 72 and zeroes
  // the other 28; shrinking zeroes nothing.
  const size_t kept = known == blocks_.end() ? 0 : std::min(known->second, size);
  if (injectedFailure(Operation::Reallocate)) {
    return nullptr;
  }
  // A size of 0 asks for one byte, since realloc with 0 may free the block and return null. The
  // size recorded stays 0.
  void* grown = std::realloc(block, size == 0 ? 1 : size);
  if (grown == nullptr) {
    return nullptr;
  }
  // The bytes the block did not hold before are zero, the same on every run: a walk that reads
  // past the length the service returned finds core records there (Relationship 0).
  std::memset(static_cast<uint8_t*>(grown) + kept, 0, size - kept);
  call.succeeded = true;
  // Erase before inserting: when the block grows in place both addresses are equal, and the other
  // order would drop the new entry.
  blocks_.erase(block);
  blocks_[grown] = size;
  return grown;
}

void SimulatedMachine::release(void* block) {
  log(Operation::Release).given[0] = block == nullptr ? 0 : 1;
  if (block == nullptr) {
    return;
  }
  // A second release of the same block ends here, because the first removed it; freeing it again
  // would be undefined.
  if (blocks_.erase(block) == 0) {
    misuses_.emplace_back("release of a block not handed out");
    return;
  }
  std::free(block);
}

bool SimulatedMachine::processAffinity(uint32_t* process, uint32_t* system) {
  LoggedCall& call = log(Operation::ProcessAffinity);
  if (config_.affinityFails || injectedFailure(Operation::ProcessAffinity)) {
    call.succeeded = false;
    return false;
  }
  *process = processMask_;
  *system = config_.systemMask;
  call.answered[0] = processMask_;
  call.answered[1] = config_.systemMask;
  return true;
}

bool SimulatedMachine::setProcessAffinity(uint32_t mask) {
  LoggedCall& call = log(Operation::SetProcessAffinity);
  call.given[0] = mask;
  // The injected failure is asked first, so a call refused for its mask still counts as an
  // occurrence. A system mask of 0x3 refuses 0x4.
  if (injectedFailure(Operation::SetProcessAffinity) || config_.widenRefused || mask == 0 ||
      (mask & ~config_.systemMask) != 0) {
    call.succeeded = false;
    return false;
  }
  processMask_ = mask;
  // The thread's mask follows the process's, but no move becomes pending here.
  threadMask_ = mask;
  return true;
}

bool SimulatedMachine::setThreadAffinity(uint32_t mask) {
  LoggedCall& call = log(Operation::SetThreadAffinity);
  call.given[0] = mask;
  // Refused bits apply to pins to a single processor: with bit 2 refused, 0x4 fails while 0x6
  // passes if the process mask allows it. The test also keeps lowestBit from seeing 0.
  const bool oneBit = countBits(mask) == 1;
  const bool refusedBit = oneBit && config_.refusedBits.count(lowestBit(mask)) != 0;
  if (injectedFailure(Operation::SetThreadAffinity) || mask == 0 || (mask & ~processMask_) != 0 ||
      refusedBit) {
    call.succeeded = false;
    return false;
  }
  threadMask_ = mask;
  // current_ stays as it is until yield, so a cpuid before that still answers for the old
  // processor.
  movePending_ = true;
  return true;
}

void SimulatedMachine::yield() {
  log(Operation::Yield);
  // Without a pending pin, a yield is logged and changes nothing.
  if (movePending_) {
    current_ = firstProcessor(threadMask_);
    movePending_ = false;
  }
}

uint32_t SimulatedMachine::processorCount() {
  LoggedCall& call = log(Operation::ProcessorCount);
  call.answered[0] = config_.processorCount;
  return config_.processorCount;
}

}  // namespace qcpu
