// The machines that the fault sweep and the record-and-replay round trip share: small ones
// built in code, each with something odd about it, and the real machines of tests/machines
// read through the profile reader.
#ifndef QCPU_TESTS_MACHINES_H_
#define QCPU_TESTS_MACHINES_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "profile/profile_reader.h"
#include "simulated/simulated_machine.h"
#include "tests/testing.h"

namespace qcpu {

struct Machine {
  Machine(std::string machineName, std::function<void(SimulatedMachine&)> builder,
          std::string buildError = "")
      : name(std::move(machineName)), build(std::move(builder)), error(std::move(buildError)) {}

  std::string name;
  std::function<void(SimulatedMachine&)> build;
  // Set when a machine cannot be built (a profile that does not read); the test says so.
  std::string error;
};

// The machine that a profile's text describes; false, with the error, for a malformed one.
inline bool readMachine(const std::string& text, SimulatedMachine& machine, ProfileError& error) {
  MachineConfig config;
  if (!readProfile(text, config, error)) {
    return false;
  }
  machine = SimulatedMachine(config);
  return true;
}

inline std::vector<Machine> syntheticMachines() {
  return {
      {"intel 1 package, 2 cores x 2 threads, a cache record",
       [](SimulatedMachine& m) {
         m.addRecord(package(0xF));
         m.addRecord(core(0x3, 1));
         m.addRecord(core(0xC, 1));
         m.addRecord({0x1, kRelationCache, 1});
         m.setAffinity(0xF, 0xF);
         m.setProcessorCount(4);
         for (int cpu = 0; cpu < 4; ++cpu) {
           addIntelProcessor(m, cpu, 4, 2, static_cast<uint32_t>(cpu));
         }
       }},
      {"amd 2 packages x 2 cores, trailing bytes, process on bit 2 only, pin to bit 1 refused",
       [](SimulatedMachine& m) {
         m.addRecord(package(0x3));
         m.addRecord(package(0xC));
         for (uint32_t bit = 0; bit < 4; ++bit) {
           m.addRecord(core(1U << bit));
         }
         m.setTrailingBytes(5);
         m.setAffinity(0x4, 0xF);
         m.refusePin(1);
         m.setProcessorCount(4);
         for (int cpu = 0; cpu < 4; ++cpu) {
           addAmdProcessor(m, cpu, 2, 2, static_cast<uint32_t>(cpu));
         }
       }},
      {"legacy two-processor machine without the table service",
       [](SimulatedMachine& m) {
         m.setVersion(5, 1);
         m.setTableServicePresent(false);
         m.setAffinity(0x3, 0x3);
         m.setProcessorCount(2);
         // Leaf 1 EAX: family 6, model 8 (a Pentium III), legacy.
         m.setCpuid(kEveryProcessor, 0, 0,
                    {0x3, kIntelLeaf0.ebx, kIntelLeaf0.ecx, kIntelLeaf0.edx});
         m.setCpuid(kEveryProcessor, 1, 0, {0x00000683, 0, 0, 0});
       }},
      {"32 processors, sparse mask 0x80000001, table of a core and no package",
       [](SimulatedMachine& m) {
         m.addRecord(core(0x80000001, 2));
         m.setAffinity(0x80000001, 0x80000001);
         m.setProcessorCount(2);
         addIntelProcessor(m, 0, 2, 1, 0);
         addIntelProcessor(m, 31, 2, 1, 1);
       }},
      {"one processor, Windows XP",
       [](SimulatedMachine& m) {
         m.setVersion(5, 1);
         m.setAffinity(0x1, 0x1);
         m.setProcessorCount(1);
         addIntelProcessor(m, 0, 1, 1, 0);
       }},
      {"affinity query fails, table service errors",
       [](SimulatedMachine& m) {
         m.failTable(87);  // ERROR_INVALID_PARAMETER
         m.failAffinityQuery();
         m.setProcessorCount(3);
       }},
      {"Windows XP, process on bit 0 of 4, widening refused",
       [](SimulatedMachine& m) {
         m.setVersion(5, 1);
         m.setAffinity(0x1, 0xF);
         m.refuseProcessAffinity();
         m.setProcessorCount(4);
         for (int cpu = 0; cpu < 4; ++cpu) {
           addIntelProcessor(m, cpu, 2, 2, static_cast<uint32_t>(cpu));
         }
       }},
      {"version query fails, every pin refused",
       [](SimulatedMachine& m) {
         m.failVersion();
         m.setAffinity(0x3, 0x3);
         m.refusePin(0);
         m.refusePin(1);
         m.setProcessorCount(2);
         addAmdProcessor(m, kEveryProcessor, 2, 1, 0);
       }},
      {"no kernel32 handle",
       [](SimulatedMachine& m) {
         m.setKernel32Present(false);
         m.setAffinity(0x3, 0x3);
         m.setProcessorCount(2);
         addIntelProcessor(m, 0, 2, 1, 0);
         addIntelProcessor(m, 1, 2, 1, 1);
       }},
  };
}

// The real machines kept as profiles beside the tests, in name order, as recorded; with
// `asWindowsXp`, answering version 5.1 so that the APIC identifiers count.
inline std::vector<Machine> profileMachines(bool asWindowsXp = false) {
  std::vector<Machine> machines;
  for (const std::string& name : profileNames(QCPU_MACHINES_DIR)) {
    const std::string profile = readText(std::string(QCPU_MACHINES_DIR) + "/" + name);
    ProfileError error;
    MachineConfig config;
    if (!readProfile(profile, config, error)) {
      machines.emplace_back(name, nullptr, describeProfileError(name, error));
      continue;
    }
    machines.emplace_back(name + (asWindowsXp ? " as Windows 5.1" : ""),
                          [config, asWindowsXp](SimulatedMachine& m) {
                            m = SimulatedMachine(config);
                            if (asWindowsXp) {
                              m.setVersion(5, 1);
                            }
                          });
  }
  return machines;
}

}  // namespace qcpu

#endif  // QCPU_TESTS_MACHINES_H_
