// libFuzzer target: any bytes given to the profile reader, whole or in two pieces, are either
// refused with a line and a message (the same either way) or build a machine on which detection
// and the report run to the end, and whose log of calls the explanation (qcpu-replay --explain)
// follows to its end, counting what detect counted.
// The machine is drawn too (qcpu-replay --svg): one document, its groups closed, of bounded size
// however absurd the profile's counts. The whole machine is counted from each source the profile
// holds and compared with the report, and the comparison told in words and JSON. And the
// machine is recorded whole, as qcpu-record records one: its recording reads back, with the
// same views of the whole machine.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/report.h"
#include "profile/profile_reader.h"
#include "profile/recorder.h"
#include "render/json.h"
#include "render/machine_picture.h"
#include "render/words.h"
#include "replay/model.h"
#include "simulated/simulated_machine.h"
#include "simulated/simulated_whole_machine.h"
#include "tests/testing.h"
#include "tests/whole/whole_testing.h"
#include "topology/cpu_topology.h"

namespace {

class DiscardingSink final : public qcpu::ReportSink {
 public:
  void write(const wchar_t* text) override {
    for (; *text != L'\0'; ++text) {
      ++characters;
    }
  }
  size_t characters = 0;
};

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qcpu::MachineConfig config;
  qcpu::ProfileError error;
  const bool read = qcpu::readProfile(text, config, error);
  // In pieces cut at a place the input chooses (a UTF-16 code unit or a byte-order mark cut in
  // two), the reader comes to the same end.
  const size_t cut = size == 0 ? 0 : (data[0] * 31U + data[size - 1]) % (size + 1);
  qcpu::ProfileReader pieces;
  qcpu::MachineConfig piecesConfig;
  const bool readInPieces = pieces.read(text.data(), cut) &&
                            pieces.read(text.data() + cut, size - cut) &&
                            pieces.finish(piecesConfig);
  qcpu::check(readInPieces == read && (read || (pieces.error().line == error.line &&
                                                pieces.error().message == error.message)));
  if (!read) {
    // Every refusal says what, and on which line; only a profile with no statement at all is
    // refused as a whole (line 0).
    qcpu::check(!error.message.empty() &&
                (error.line >= 1 || error.message == "the profile is empty (no statement)"));
    return 0;
  }
  qcpu::check(piecesConfig.cpuid.size() == config.cpuid.size() &&
              piecesConfig.records.size() == config.records.size() &&
              piecesConfig.processorCount == config.processorCount);
  qcpu::SimulatedMachine machine(config);
  qcpu::CpuTopology topology;
  const qcpu::DetectionMethod method = topology.detect(machine);
  DiscardingSink sink;
  qcpu::writeReport(topology, sink);
  qcpu::check(machine.liveBlocks() == 0 && machine.misuses().empty());
  const qcpu::ReplayModel told = qcpu::readReplay(machine.callLog(), config, {topology, method});
  qcpu::check(told.complete && told.topology == topology);
  // The whole machine: its best source is one that counted, and the comparison reads it.
  const qcpu::SourceCount* best = told.whole.machine();
  qcpu::check(best == nullptr || (best->counted() && told.comparison.machineKnown));
  size_t wholeProcessors = 0;
  for (const qcpu::SourceCount& source : told.whole.sources) {
    qcpu::check(source.counted() || source.processors.empty());
    qcpu::check(!source.placed() || source.processors.size() == source.totals.logicalCpus ||
                source.source == qcpu::MachineSource::ExtendedTable);
    wholeProcessors = std::max(wholeProcessors, source.processors.size());
  }
  for (const qcpu::Reason& reason : told.comparison.reasons) {
    qcpu::check(!qcpu::reasonText(told.comparison, reason).empty());
  }
  qcpu::check(qcpu::replayJson(told).json().size() < (1U << 20));
  // The picture: bounded by what it draws, a square for each processor of the whole machine.
  const std::string picture = qcpu::drawMachine(told);
  const std::string end = "</svg>\n";
  qcpu::check(picture.size() < (1U << 20) + 1024 * wholeProcessors &&
              picture.rfind("<?xml", 0) == 0 &&
              picture.compare(picture.size() - end.size(), end.size(), end) == 0);
  qcpu::check(occurrences(picture, "<g") == occurrences(picture, "</g>"));

  qcpu::SimulatedMachine platform(machine.config());
  qcpu::SimulatedWholeMachine whole(machine.config());
  const qcpu::Recording recording = qcpu::recordMachine(platform, whole, {"fuzz", "fuzz", "now"});
  qcpu::check(whole.affinityAsFound());
  qcpu::MachineConfig replayed;
  qcpu::check(qcpu::readProfile(recording.profile, replayed, error));
  qcpu::check(replayed.extendedTable == config.extendedTable);
  qcpu::check(replayed.sysfsCpus == config.sysfsCpus);
  return 0;
}
