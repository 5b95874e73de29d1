// Record, then replay: every machine the tests know (the synthetic ones of the fault sweep, and
// the real ones as recorded and as Windows 5.1), recorded through the recorder and the writer
// and read back by the reader, detects the same and is explained the same, call for call. So
// every branch of the recorder, refused widening, failing table and failing affinity included,
// runs here and not only on a real machine that happens to have it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/simulated_machine.h"
#include "profile/profile_reader.h"
#include "profile/recorder.h"
#include "replay/model.h"
#include "replay/words.h"
#include "tests/machines.h"
#include "tests/testing.h"
#include "topology/cpu_topology.h"

namespace qcpu {
namespace {

std::vector<Machine> everyMachine() {
  std::vector<Machine> machines = syntheticMachines();
  for (const bool asWindowsXp : {false, true}) {
    const std::vector<Machine> recorded = profileMachines(asWindowsXp);
    machines.insert(machines.end(), recorded.begin(), recorded.end());
  }
  return machines;
}

TEST(RoundTrip, ARecordedMachineReplaysAsItself) {
  const RecordingHeader header{"test host", "qcpu-record test", "today"};
  for (const Machine& machine : everyMachine()) {
    SCOPED_TRACE(machine.name);
    ASSERT_TRUE(machine.error.empty()) << machine.error;
    SimulatedMachine recorded;
    machine.build(recorded);
    const Recording recording = recordMachine(recorded, header);
    ASSERT_EQ(recording.outcome, RecordingOutcome::Recorded);
    EXPECT_EQ(recorded.liveBlocks(), 0U);
    EXPECT_EQ(recorded.processMask(), recorded.config().processMask) << "affinity set back";

    SimulatedMachine replayed;
    ProfileError error;
    ASSERT_TRUE(readMachine(recording.profile, replayed, error))
        << describeProfileError("recorded", error) << "\n"
        << recording.profile;
    SimulatedMachine original;
    machine.build(original);
    CpuTopology fromOriginal = untouchedTopology();
    CpuTopology fromReplay = untouchedTopology();
    const DetectionMethod methodOfOriginal = fromOriginal.detect(original);
    const DetectionMethod methodOfReplay = fromReplay.detect(replayed);
    EXPECT_EQ(fromReplay, fromOriginal) << recording.profile;
    EXPECT_EQ(methodOfReplay, methodOfOriginal);
    EXPECT_EQ(replayed.calls(), original.calls()) << recording.profile;
    EXPECT_EQ(explanationText(
                  readReplay(replayed.callLog(), replayed.config(), {fromReplay, methodOfReplay})),
              explanationText(readReplay(original.callLog(), original.config(),
                                         {fromOriginal, methodOfOriginal})));
  }
}

// The recorder's first line, and a host name that is no printable ASCII.
TEST(RoundTrip, HeaderLineIsPrintable) {
  SimulatedMachine machine;
  const Recording recording = recordMachine(machine, {"caf\xC3\xA9\n", "qcpu-record 2.0", "now"});
  EXPECT_EQ(recording.profile.substr(0, recording.profile.find('\n') + 1),
            "# caf???, recorded by qcpu-record 2.0 on now\n");
}

}  // namespace
}  // namespace qcpu
