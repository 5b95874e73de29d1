#include "platform/simulated_machine.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qcpu {
namespace {

TEST(SimulatedMachine, RejectsDuplicateEntries) {
  SimulatedMachine machine;
  machine.setCpuid(0, 1, 0, {1, 0, 0, 0});
  machine.setCpuid(kEveryProcessor, 1, 0, {2, 0, 0, 0});  // another key: the default
  machine.setCpuid(0, 4, 1, {3, 0, 0, 0});                // leaf 4 has sub-leaves
  machine.setCpuid(0, 4, 0, {4, 0, 0, 0});
  EXPECT_THROW(machine.setCpuid(0, 1, 0, {5, 0, 0, 0}), std::invalid_argument);
  EXPECT_THROW(machine.setCpuid(0, 1, 7, {5, 0, 0, 0}), std::invalid_argument)
      << "leaves other than 4 ignore the sub-leaf";
  machine.refusePin(3);
  EXPECT_THROW(machine.refusePin(3), std::invalid_argument);
  EXPECT_EQ(machine.cpuid(1, 9).eax, 1U) << "the processor's own entry wins over the default";
  EXPECT_EQ(machine.cpuid(4, 1).eax, 3U);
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
  EXPECT_TRUE(machine.setThreadAffinity(0x1));
}

}  // namespace
}  // namespace qcpu
