// A machine built in code (or from a machine profile) that answers the platform's operations
// as a real one would, keeps a log of every call and counts the heap blocks it hands out.
// The calling thread runs on one processor at a time and moves only at the yield after a
// successful pin, so code that forgets the yield reads the wrong processor's CPUID.
#ifndef QCPU_SIMULATED_SIMULATED_MACHINE_H_
#define QCPU_SIMULATED_SIMULATED_MACHINE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "machine/machine_config.h"
#include "platform/platform.h"
#include "platform/relationship_record.h"
#include "platform/system_topology.h"
#include "simulated/call_log.h"

namespace qcpu {

// One answer of the relationship service, given at one call in place of its contract.
struct TableAnswer {
  bool succeeds;       // the call's result
  uint32_t lastError;  // the last error it leaves
  uint32_t length;     // the length it reports; on success that many table bytes are copied
};

class SimulatedMachine final : public Platform {
 public:
  SimulatedMachine() = default;
  explicit SimulatedMachine(MachineConfig config);

  // --- Building the machine. A second cpuid entry for the same processor, leaf and sub-leaf,
  // or a second refusal of one bit, throws std::invalid_argument; the other setters replace.
  void setVersion(uint32_t major, uint32_t minor);
  void failVersion();
  void setKernel32Present(bool present);
  void setTableServicePresent(bool present);
  void addRecord(const TableRecord& record);
  void setTrailingBytes(uint32_t count);
  // Every call of the relationship service fails with this last error, unless a failure or an
  // answer is injected at that call.
  void failTable(uint32_t lastError);
  void setAffinity(uint32_t process, uint32_t system);
  void failAffinityQuery();
  void refuseProcessAffinity();
  void refusePin(uint32_t bit);
  void setProcessorCount(uint32_t count);
  void setCpuid(int cpu, uint32_t leaf, uint32_t subleaf, const CpuidRegs& regs);
  // The machine as built, whatever calls have been made since.
  const MachineConfig& config() const { return config_; }

  // --- Failures injected at one call, for sweeping every call of every operation. Calls of
  // an operation are counted from 1. The call fails as its contract allows: Version fails;
  // Kernel32 and Lookup answer null; Table fails with last error kErrorGenFailure; LastError
  // answers kErrorGenFailure whatever the last call left; Reallocate answers null and keeps
  // the old block; ProcessAffinity fails; SetProcessAffinity and SetThreadAffinity are refused
  // and change nothing. An operation that cannot fail (see failableOperations), an occurrence
  // below 1, or the same call given twice (a table call given an answer included) throws
  // std::invalid_argument.
  void failCall(Operation operation, int occurrence);
  // The occurrence-th call of the relationship service gives this answer in place of its
  // contract. An occurrence below 1, or a call already given a failure or an answer, throws
  // std::invalid_argument.
  //
  // What a call of the relationship service answers, first match wins: a buffer smaller than
  // the length claimed is a misuse and fails with kErrorNoAccess; a failure or an answer
  // injected at the call; failTable; the contract.
  void answerTableCall(int occurrence, const TableAnswer& answer);
  // The operations that failCall accepts.
  static const std::vector<Operation>& failableOperations();

  // --- Looking at it afterwards.
  // Every call with its arguments and answers, in order.
  const std::vector<LoggedCall>& callLog() const { return callLog_; }
  // The same calls as the log's text says them (describeCall).
  std::vector<std::string> calls() const;
  // The calls whose text starts with one of the prefixes, in order.
  std::vector<std::string> callsStartingWith(const std::vector<std::string>& prefixes) const;
  size_t liveBlocks() const { return blocks_.size(); }
  // Misuses seen: a release of a block not handed out, a buffer smaller than claimed, ...
  const std::vector<std::string>& misuses() const { return misuses_; }
  uint32_t currentProcessor() const { return current_; }
  uint32_t processMask() const { return processMask_; }
  uint32_t threadMask() const { return threadMask_; }
  // The relationship table as the service hands it out: the records, then the trailing bytes.
  std::vector<uint8_t> tableBytes() const;

  // --- The platform's operations.
  CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override;
  bool queryVersion(uint32_t* major, uint32_t* minor) override;
  ModuleHandle kernel32Handle() override;
  ServiceEntry lookupTableService(ModuleHandle module) override;
  bool readTable(ServiceEntry service, void* buffer, uint32_t* length) override;
  uint32_t lastError() override;
  void* reallocate(void* block, size_t size) override;
  void release(void* block) override;
  bool processAffinity(uint32_t* process, uint32_t* system) override;
  bool setProcessAffinity(uint32_t mask) override;
  bool setThreadAffinity(uint32_t mask) override;
  void yield() override;
  uint32_t processorCount() override;

 private:
  // Appends a call to the log; the entry returned takes the call's arguments and answers.
  LoggedCall& log(Operation operation);
  // Counts one call of the operation; true when failCall named this call.
  bool injectedFailure(Operation operation);
  // The relationship service's answer, as its contract or an injection gives it.
  bool serveTable(void* buffer, uint32_t* length);
  // Applies an injected answer of the relationship service.
  bool answerTable(const TableAnswer& answer, void* buffer, uint32_t* length,
                   const std::vector<uint8_t>& table);

  MachineConfig config_;

  // What the calls have changed since.
  uint32_t lastError_ = 0;
  uint32_t processMask_ = 1;
  uint32_t threadMask_ = 1;
  uint32_t current_ = 0;
  bool movePending_ = false;
  std::map<void*, size_t> blocks_;

  std::map<Operation, int> callCounts_;
  std::set<std::pair<Operation, int>> failingCalls_;
  std::map<int, TableAnswer> tableAnswers_;

  std::vector<LoggedCall> callLog_;
  std::vector<std::string> misuses_;
};

}  // namespace qcpu

#endif  // QCPU_SIMULATED_SIMULATED_MACHINE_H_
