/*
 * Turns a logged call into one line of text: a table gives the operation's name, and a switch on
 * the operation appends the arguments that matter for it.
 */
#include "simulated/call_log.h"

#include <algorithm>
#include <iterator>

#include "platform/hex_text.h"

namespace qcpu {
namespace {

struct OperationName {
  Operation operation;
  const char* name;
};

// Searched by operation, not indexed, so the order of rows is free, but an operation passed to
// operationName must have one.
constexpr OperationName kNames[] = {
    {Operation::Version, "version"},
    {Operation::Kernel32, "kernel32"},
    {Operation::Lookup, "lookup"},
    {Operation::Table, "table"},
    {Operation::LastError, "lastError"},
    {Operation::Reallocate, "reallocate"},
    {Operation::Release, "release"},
    {Operation::ProcessAffinity, "processAffinity"},
    {Operation::SetProcessAffinity, "setProcessAffinity"},
    {Operation::SetThreadAffinity, "setThreadAffinity"},
    {Operation::Yield, "yield"},
    {Operation::ProcessorCount, "processorCount"},
    {Operation::Cpuid, "cpuid"},
};

}  // namespace

// The search result is dereferenced without a check for the end, which is why kNames must cover
// the operation.
const char* operationName(Operation operation) {
  return std::find_if(
             std::begin(kNames), std::end(kNames),
             [operation](const OperationName& entry) { return entry.operation == operation; })
      ->name;
}

std::string describeCall(const LoggedCall& call) {
  std::string text = operationName(call.operation);
  switch (call.operation) {
    case Operation::Table:
      // given[1] tells only whether there was a buffer, given[0] is the number printed: zeros in
      // both read "table null 0".
      return text + (call.given[1] == 0 ? " null " : " buffer ") + std::to_string(call.given[0]);
    case Operation::Reallocate:
      return text + " " + std::to_string(call.given[0]);
    case Operation::Release:
      return call.given[0] == 0 ? text + " null" : text;
    case Operation::SetProcessAffinity:
    case Operation::SetThreadAffinity:
      return text + " " + hexText(call.given[0]);
    case Operation::Cpuid:
      return text + " " + hexText(call.given[0]) + " on " + std::to_string(call.processor);
    // The remaining operations read as their bare name.
    default:
      return text;
  }
}

}  // namespace qcpu
