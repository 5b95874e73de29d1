// The log of calls that a simulated machine keeps: each platform operation called, with what it
// was given and what it answered, so that a reader can tell afterwards what a detection did
// without asking the machine again (the tests, and the explanation of a replay).
#ifndef QCPU_SIMULATED_CALL_LOG_H_
#define QCPU_SIMULATED_CALL_LOG_H_

#include <cstdint>
#include <string>
#include <vector>

namespace qcpu {

// The platform's operations, one for each kind of entry in the call log.
enum class Operation {
  Version,
  Kernel32,
  Lookup,
  Table,
  LastError,
  Reallocate,
  Release,
  ProcessAffinity,
  SetProcessAffinity,
  SetThreadAffinity,
  Yield,
  ProcessorCount,
  Cpuid,
};

// The operation's name in the log's text ("setThreadAffinity").
const char* operationName(Operation operation);

// One call of the log with what it was given and what it answered, so that a reader can tell
// afterwards what a detection did without asking the machine again.
struct LoggedCall {
  Operation operation = Operation::Version;
  uint32_t processor = 0;  // the processor that ran the calling thread
  bool succeeded = true;   // false when the call failed, was refused or answered null
  // cpuid: leaf, sub-leaf; table: the length on entry, 1 when a buffer was given;
  // reallocate: the size; release: 1 when a block was given; setProcessAffinity and
  // setThreadAffinity: the mask.
  uint32_t given[2] = {};
  // cpuid: EAX, EBX, ECX, EDX; version: major, minor; processAffinity: process mask, system
  // mask; table: the length reported; lastError: the code; processorCount: the count.
  uint32_t answered[4] = {};
  std::vector<uint8_t> bytes;  // table, when it succeeds: the bytes copied into the buffer
};

// The call as the log's text says it: "version", "table buffer 72", "reallocate 72",
// "release", "release null", "setThreadAffinity 0x4", "cpuid 0x1 on 2", ...
std::string describeCall(const LoggedCall& call);

}  // namespace qcpu

#endif  // QCPU_SIMULATED_CALL_LOG_H_
