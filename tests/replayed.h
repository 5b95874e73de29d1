// A profile's text replayed into the model of the replay, as recorded or as Windows XP (its
// 'windows 6.1' line answering 5.1, so that the APIC identifiers count in place of the
// relationship table), for the tests that hold the model to what a profile says.
#ifndef QCPU_TESTS_REPLAYED_H_
#define QCPU_TESTS_REPLAYED_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "profile/profile_reader.h"
#include "replay/model.h"
#include "simulated/simulated_machine.h"
#include "topology/cpu_topology.h"

namespace qcpu {

inline ReplayModel replayed(std::string text, bool asWindowsXp = false) {
  if (asWindowsXp) {
    const size_t version = text.find("\nwindows 6.1\n");
    EXPECT_NE(version, std::string::npos);
    text.replace(version, 13, "\nwindows 5.1\n");
  }
  SimulatedMachine machine;
  ProfileError error;
  EXPECT_TRUE(readMachine(text, machine, error)) << error.line << ": " << error.message;
  CpuTopology topology;
  const DetectionMethod method = topology.detect(machine);
  return readReplay(machine.callLog(), machine.config(), Detection{topology, method});
}

}  // namespace qcpu

#endif  // QCPU_TESTS_REPLAYED_H_
