// Record, then replay: every machine the tests know (the synthetic ones of the fault sweep, and
// the real ones as recorded and as Windows 5.1), recorded through the recorder and the writer
// and read back by the reader, detects the same and is explained the same, call for call. So
// every branch of the recorder, refused widening, failing table and failing affinity included,
// runs here and not only on a real machine that happens to have it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile/profile_reader.h"
#include "profile/recorder.h"
#include "render/words.h"
#include "replay/model.h"
#include "simulated/simulated_machine.h"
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
  const RecordingHeader header{"test-host", "qcpu-record test", "2026-12-14T00:37:08Z"};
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
    EXPECT_EQ(replayed.config().host, "test-host");
    EXPECT_EQ(replayed.config().date, "2026-12-14T00:37:08Z");
    SimulatedMachine original;
    machine.build(original);
    CpuTopology fromOriginal = untouchedTopology();
    CpuTopology fromReplay = untouchedTopology();
    const DetectionMethod methodOfOriginal = fromOriginal.detect(original);
    const DetectionMethod methodOfReplay = fromReplay.detect(replayed);
    EXPECT_EQ(fromReplay, fromOriginal) << recording.profile;
    EXPECT_EQ(methodOfReplay, methodOfOriginal);
    EXPECT_EQ(replayed.calls(), original.calls()) << recording.profile;
    EXPECT_TRUE(replayed.config().checked) << "the recording has its end";
    // The real machines come from profiles of the older format, without an end, host or date;
    // the recording has them, which is all that may tell the two apart.
    MachineConfig asRecorded = original.config();
    asRecorded.checked = true;
    asRecorded.host = replayed.config().host;
    asRecorded.date = replayed.config().date;
    EXPECT_EQ(explanationText(
                  readReplay(replayed.callLog(), replayed.config(), {fromReplay, methodOfReplay})),
              explanationText(
                  readReplay(original.callLog(), asRecorded, {fromOriginal, methodOfOriginal})));
  }
}

// The recorder's first lines: the comment, printable whatever the host's name, the format, then
// the host and date statements where the name and the date fit them, and the system.
TEST(RoundTrip, FirstLinesNameTheHostAndTheDate) {
  struct Case {
    RecordingHeader header;
    std::string lines;
  };
  // clang-format off
  const Case cases[] = {
    {{"sv-db-01", "qcpu-record 2.0", "2026-12-14T00:37:08Z", RecordedOn::Windows},
     "# sv-db-01, recorded by qcpu-record 2.0 on 2026-12-14T00:37:08Z\n"
     "format 2\nhost sv-db-01\ndate 2026-12-14T00:37:08Z\nrecorded windows\n"},
    {{"caf\xC3\xA9 #1\n", "qcpu-record 2.0", "2026-12-14T00:37:08Z", RecordedOn::Linux},
     "# caf?? #1?, recorded by qcpu-record 2.0 on 2026-12-14T00:37:08Z\n"
     "format 2\nhost caf????1?\ndate 2026-12-14T00:37:08Z\nrecorded linux\n"},
    {{"", "qcpu-record 2.0", "", RecordedOn::Linux},
     "# unknown host, recorded by qcpu-record 2.0 on an unknown date\nformat 2\nrecorded linux\n"},
    {{std::string(254, 'h'), "qcpu-record 2.0", "2026-12-14 00:37:08 UTC", RecordedOn::Unknown},
     "# " + std::string(254, 'h') + ", recorded by qcpu-record 2.0 on 2026-12-14 00:37:08 UTC\n"
     "format 2\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    SimulatedMachine machine;
    const Recording recording = recordMachine(machine, c.header);
    EXPECT_EQ(recording.profile.substr(0, c.lines.size()), c.lines);
    EXPECT_EQ(recording.profile.substr(c.lines.size(), 8), "windows ");
    MachineConfig read;
    ProfileError error;
    ASSERT_TRUE(readProfile(recording.profile, read, error)) << error.message;
  }
}

}  // namespace
}  // namespace qcpu
