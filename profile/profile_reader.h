// Reads a machine profile (the text that qcpu-record writes) into the configuration of the
// machine it describes, from which a simulated machine that answers as the profile says is
// built. The whole text is checked before the configuration is touched, so a malformed profile
// leaves nothing half-built behind.
#ifndef QCPU_PROFILE_PROFILE_READER_H_
#define QCPU_PROFILE_PROFILE_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/machine_config.h"

namespace qcpu {

// What is wrong with a profile, and where.
struct ProfileError {
  uint64_t line = 0;    // 1-based line number; 0 for the whole profile
  std::string message;  // for example "cpuid: CPU 9000 is out of range 0..8191"
};

// The longest profile read, 24 MiB: what the recorder writes for the largest machine the format
// names, 8192 processors, with every statement it can write for each (the arithmetic is in
// profile/machine_profile.md). A machine of 32 processors takes some 13 KB, 384 processors some
// 260 KB; anything longer is refused, so that what the reader holds stays bounded whatever it
// is given.
constexpr size_t kMaxProfileBytes = size_t{24} * 1024 * 1024;

// Reads a profile as it arrives, a piece at a time: each line is checked as soon as it is
// complete, and reading stops at the first malformed line. A byte-order mark at the start names
// the text's encoding: UTF-8 (EF BB BF), or UTF-16 little-endian (FF FE) or big-endian (FE FF),
// as Windows editors and PowerShell's ">" save it; the text after the mark is read as if it had
// been saved as ASCII, a code unit split across two pieces included. Either way the text must be
// ASCII, and kMaxProfileBytes counts its characters after the mark.
class ProfileReader {
 public:
  ProfileReader();
  ~ProfileReader();
  ProfileReader(const ProfileReader&) = delete;
  ProfileReader& operator=(const ProfileReader&) = delete;

  // Takes the next `size` bytes of the profile. False once the profile is known to be
  // malformed, with error() filled; the rest of the input need not be read.
  bool read(const char* bytes, size_t size);
  // The end of the input, told once. When the whole profile is valid, fills `machine` with the
  // configuration it describes and returns true; otherwise returns false with error() filled
  // and the configuration untouched.
  bool finish(MachineConfig& machine);
  const ProfileError& error() const { return error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool failed_ = false;
  ProfileError error_;
};

// The whole text at once: ProfileReader::read, then ProfileReader::finish.
bool readProfile(const std::string& text, MachineConfig& machine, ProfileError& error);

// "FILE:LINE: message", the form in which the tools report a malformed profile ("FILE:
// message" for a fault of the whole profile, such as having no statement).
std::string describeProfileError(const std::string& fileName, const ProfileError& error);

}  // namespace qcpu

#endif  // QCPU_PROFILE_PROFILE_READER_H_
