/*
 * Checks the simulated machine itself, since other tests rest on its answers. One test covers the
 * keys under which CPUID entries and refusals are stored, one the failures injected into table
 * calls, one the affinity rules, and one the call log. Calls change state that later calls see,
 * such as masks, the current processor and the count of table calls, so the order of statements
 * within each test matters.
 */
#include "simulated/simulated_machine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace qcpu {
namespace {

TEST(SimulatedMachine, RejectsDuplicateEntries) {
  SimulatedMachine machine;
  machine.setCpuid(0, 1, 0, {1, 0, 0, 0});
  machine.setCpuid(kEveryProcessor, 1, 0, {2, 0, 0, 0});  // another key: the default
  machine.setCpuid(0, 4, 1, {3, 0, 0, 0});                // leaf 4 has sub-leaves
  machine.setCpuid(0, 4, 0, {4, 0, 0, 0});
  // The key is processor, leaf and sub-leaf, the last only for leaf 4. A second entry under one
  // key throws instead of replacing the first, so a slip in a machine's description cannot pass
  // silently.
  EXPECT_THROW(machine.setCpuid(0, 1, 0, {5, 0, 0, 0}), std::invalid_argument);
  EXPECT_THROW(machine.setCpuid(0, 1, 7, {5, 0, 0, 0}), std::invalid_argument)
      << "leaves other than 4 ignore the sub-leaf";
  machine.refusePin(3);
  EXPECT_THROW(machine.refusePin(3), std::invalid_argument);
  EXPECT_EQ(machine.cpuid(1, 9).eax, 1U) << "the processor's own entry wins over the default";
  EXPECT_EQ(machine.cpuid(4, 1).eax, 3U);
}

// An injection names the call it applies to, and one call takes one injection; a standing
// failure of the service gives way to it.
TEST(SimulatedMachine, TableInjectionsApplyToTheCallTheyName) {
  SimulatedMachine machine;
  machine.addRecord({0x1, kRelationProcessorPackage, 0});
  machine.failTable(5);
  // Calls are numbered from 1, which is why call 0 is refused below. Calls 2 and 3 get their own
  // answers, calls 1 and 4 fall back to the standing error 5.
  machine.answerTableCall(2, {false, kErrorInsufficientBuffer, 48});
  machine.failCall(Operation::Table, 3);
  EXPECT_THROW(machine.failCall(Operation::Table, 2), std::invalid_argument);
  EXPECT_THROW(machine.answerTableCall(3, {true, 0, 24}), std::invalid_argument);
  EXPECT_THROW(machine.answerTableCall(0, {true, 0, 24}), std::invalid_argument);

  const ServiceEntry service = machine.lookupTableService(machine.kernel32Handle());
  const struct {
    uint32_t lastError;
    uint32_t length;
  } expected[] = {{5, 0}, {kErrorInsufficientBuffer, 48}, {kErrorGenFailure, 0}, {5, 0}};
  for (const auto& e : expected) {
    // Reset before each call, so that the length seen is what this call left: 48 from the injected
    // answer, 0 from the others.
    uint32_t length = 0;
    EXPECT_FALSE(machine.readTable(service, nullptr, &length));
    EXPECT_EQ(machine.lastError(), e.lastError);
    EXPECT_EQ(length, e.length);
  }
}

TEST(SimulatedMachine, ThreadMovesOnlyAtTheYield) {
  SimulatedMachine machine;
  machine.setAffinity(0x6, 0xF);
  EXPECT_EQ(machine.currentProcessor(), 1U) << "starts on the lowest bit of the process mask";
  EXPECT_FALSE(machine.setThreadAffinity(0x1)) << "outside the process mask";
  EXPECT_FALSE(machine.setThreadAffinity(0x0));
  EXPECT_TRUE(machine.setThreadAffinity(0x4));
  EXPECT_EQ(machine.currentProcessor(), 1U);
  machine.yield();
  EXPECT_EQ(machine.currentProcessor(), 2U);
  EXPECT_FALSE(machine.setProcessAffinity(0x10)) << "outside the system mask";
  EXPECT_TRUE(machine.setProcessAffinity(0xF));
  // The same mask was refused above; it is accepted now because the process mask has grown to
  // include processor 0.
  EXPECT_TRUE(machine.setThreadAffinity(0x1));
}

// The log keeps each call's answers, so that a detection can be told afterwards from it alone.
TEST(SimulatedMachine, LogsWhatEachCallAnswered) {
  SimulatedMachine machine;
  machine.setAffinity(0x1, 0x3);
  machine.setCpuid(1, 1, 0, {0x11, 0x22, 0x33, 0x44});
  machine.addRecord({0x3, kRelationProcessorPackage, 0});
  machine.refusePin(0);
  uint32_t length = 0;
  EXPECT_FALSE(
      machine.readTable(machine.lookupTableService(machine.kernel32Handle()), nullptr, &length));
  void* buffer = machine.reallocate(nullptr, length);
  EXPECT_TRUE(
      machine.readTable(machine.lookupTableService(machine.kernel32Handle()), buffer, &length));
  machine.release(buffer);
  // The process mask starts as 0x1, so it must be widened before a thread mask of 0x2 can be
  // accepted.
  EXPECT_TRUE(machine.setProcessAffinity(0x3));
  EXPECT_FALSE(machine.setThreadAffinity(0x1));
  EXPECT_TRUE(machine.setThreadAffinity(0x2));
  machine.yield();
  machine.cpuid(1, 0);

  // The handle and the service lookup are logged too, ahead of the table call they serve, so the
  // first table call is entry 2. The reallocation and another handle and lookup put the second at
  // entry 6.
  const std::vector<LoggedCall>& log = machine.callLog();
  ASSERT_EQ(log.size(), machine.calls().size());
  const LoggedCall& firstTable = log[2];
  EXPECT_EQ(firstTable.operation, Operation::Table);
  EXPECT_FALSE(firstTable.succeeded);
  EXPECT_EQ(firstTable.answered[0], 24U) << "the length required";
  const LoggedCall& secondTable = log[6];
  EXPECT_TRUE(secondTable.succeeded);
  EXPECT_EQ((std::vector<uint32_t>{secondTable.given[0], secondTable.given[1]}),
            (std::vector<uint32_t>{24, 1}));
  EXPECT_EQ(secondTable.bytes, machine.tableBytes());
  // Four from the end: the refused pin, then the accepted one, the yield and the cpuid.
  const LoggedCall& refused = log[log.size() - 4];
  EXPECT_EQ(refused.operation, Operation::SetThreadAffinity);
  EXPECT_FALSE(refused.succeeded);
  EXPECT_EQ(refused.given[0], 0x1U);
  const LoggedCall& cpuid = log.back();
  EXPECT_EQ(cpuid.operation, Operation::Cpuid);
  EXPECT_EQ(cpuid.processor, 1U) << "after the yield";
  EXPECT_EQ((std::vector<uint32_t>(cpuid.answered, cpuid.answered + 4)),
            (std::vector<uint32_t>{0x11, 0x22, 0x33, 0x44}));
}

}  // namespace
}  // namespace qcpu
