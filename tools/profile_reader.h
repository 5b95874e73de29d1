// Reads a machine profile (the text that qcpu-record writes) into a simulated machine that
// answers as the profile says. The whole text is checked before the machine is touched, so a
// malformed profile leaves nothing half-built behind.
#ifndef QCPU_TOOLS_PROFILE_READER_H_
#define QCPU_TOOLS_PROFILE_READER_H_

#include <string>

#include "platform/simulated_machine.h"

namespace qcpu {

// What is wrong with a profile, and where.
struct ProfileError {
  int line = 0;         // 1-based line number
  std::string message;  // for example "cpuid: CPU 40 is out of range 0..31"
};

// Parses `text` and, when every statement is valid, builds `machine` from it (a freshly
// constructed machine) and returns true. Otherwise returns false with `error` filled and the
// machine untouched.
bool readProfile(const std::string& text, SimulatedMachine& machine, ProfileError& error);

// "FILE:LINE: message", the form in which the tools report a malformed profile.
std::string describeProfileError(const std::string& fileName, const ProfileError& error);

}  // namespace qcpu

#endif  // QCPU_TOOLS_PROFILE_READER_H_
