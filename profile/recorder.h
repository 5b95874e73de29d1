// Records a machine: asks a platform every question that qcpu's detection asks and writes the
// answers as a machine profile, which qcpu-replay turns back into the same report. qcpu-record
// runs it on the machine at hand; the tests run it on simulated machines.
#ifndef QCPU_PROFILE_RECORDER_H_
#define QCPU_PROFILE_RECORDER_H_

#include <string>

#include "machine/machine_config.h"
#include "platform/platform.h"
#include "platform/whole_machine.h"

namespace qcpu {

// What the profile's first lines say of the recording: a comment naming the host, the recorder
// and the date, then (after 'format 2', which says that the profile ends with its 'end'
// statement, the last line of every recording) the host, date and recorded statements.
struct RecordingHeader {
  std::string host;      // the machine's name; empty when unknown (no host statement then)
  std::string recorder;  // the program and its version, "qcpu-record 2.0"
  // When, in UTC, "2026-12-14T00:37:08Z"; the date statement is written when it has that form.
  std::string date;
  RecordedOn system = RecordedOn::Unknown;  // the platform's system, said by "recorded"
};

enum class RecordingOutcome {
  Recorded,    // the profile is complete and the affinity is as it was found
  NotSetBack,  // the profile is complete, but the affinity could not be set back
  NoMemory,    // no buffer for the relationship table: no profile
};

struct Recording {
  RecordingOutcome outcome;
  std::string profile;  // empty when there is none
};

// The version, the relationship table as the relationship-table method reads it, the affinity
// masks, the processor count, and each processor's CPUID leaves 0, 1, 4 (sub-leaf 0),
// 0x80000000, 0x80000001 and 0x80000008, read while the thread is pinned to it. Each processor
// of the system mask is pinned in turn (the process widened to the system mask first when the
// two differ). Afterwards the process gets back the mask it had, and the thread gets the
// process mask: a program's only thread starts with its process's mask, and the platform has
// no way to read a thread's own mask on Windows without changing it.
Recording recordMachine(Platform& platform, const RecordingHeader& header);

// The same profile, then the whole machine, every processor, through `whole`: the system's own
// view (each online processor's sysfs topology on Linux; the records of
// GetLogicalProcessorInformationEx on Windows), then, pinned to each processor in turn, its
// CPUID leaves 0, 1, 4 (every sub-leaf), 0xB and 0x1F (every sub-leaf, where the highest basic
// leaf reaches them), 0x80000000, 0x80000001, 0x80000008, and on AMD and Hygon 0x8000001E and
// 0x80000026 (every sub-leaf, where the highest extended leaf reaches them), "every sub-leaf"
// being kMaxSubleaves at most (cpuid/cpuid_source.h). A leaf that every processor answers alike
// is written once, for '*'; the six leaves of the first part are not written again for
// processors 0 to 31, so that the 32-bit view replays as before. A processor that cannot be
// pinned is left out and named in a comment. The thread's affinity is read before anything
// else and set back at the end: NotSetBack when either part could not set back what it changed.
Recording recordMachine(Platform& platform, WholeMachine& whole, const RecordingHeader& header);

}  // namespace qcpu

#endif  // QCPU_PROFILE_RECORDER_H_
