// What recording costs: qcpu-record's recorder over the simulated machine that a profile
// describes, every processor of its whole machine pinned and asked, as many rounds as asked
// for. Prints the processors, the profile's bytes and the median time of one recording in
// microseconds, on one line, for bench/run. This machine has 2 processors: a large machine can
// only be recorded as a simulated one.
//   qcpu_record_bench PROFILE ROUNDS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "profile/profile_file.h"
#include "profile/recorder.h"
#include "simulated/simulated_machine.h"
#include "simulated/simulated_whole_machine.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qcpu_record_bench PROFILE ROUNDS\n");
    return 2;
  }
  qcpu::ProfileSource source;
  source.name = argv[1];
  qcpu::MachineConfig config;
  qcpu::ProfileFileError error;
  if (!qcpu::readProfileFile(source, config, error)) {
    std::fprintf(stderr, "%s\n", error.message.c_str());
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[2]));
  std::vector<double> times;
  size_t bytes = 0;
  size_t processors = 0;
  for (int round = 0; round < rounds; ++round) {
    // The machines are made afresh each round, outside the time: a recording changes them.
    qcpu::SimulatedMachine platform(config);
    qcpu::SimulatedWholeMachine whole(config);
    std::vector<uint32_t> numbers;
    whole.processors(&numbers);
    processors = numbers.size();
    const auto start = std::chrono::steady_clock::now();
    const qcpu::Recording recording =
        qcpu::recordMachine(platform, whole, {"bench", "qcpu-record bench", "now"});
    const auto end = std::chrono::steady_clock::now();
    bytes = recording.profile.size();
    times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%zu %zu %.0f\n", processors, bytes, times[times.size() / 2]);
  return 0;
}
