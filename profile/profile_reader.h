// Reads a machine profile (the text that qcpu-record writes) into the configuration of the
// machine it describes, from which a simulated machine that answers as the profile says is
// built: a function for each statement, over the lines that the text layer (profile_text.h)
// gives. The whole text is checked before the configuration is touched, so a malformed profile
// leaves nothing half-built behind.
#ifndef QCPU_PROFILE_PROFILE_READER_H_
#define QCPU_PROFILE_PROFILE_READER_H_

#include <cstddef>
#include <memory>
#include <string>

#include "machine/machine_config.h"
#include "profile/profile_text.h"

namespace qcpu {

// Reads a profile as it arrives, a piece at a time: each line is checked as soon as it is
// complete, and reading stops at the first malformed line. The text may come with a byte-order
// mark, as ProfileText tells, and is at most kMaxProfileBytes long.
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
  bool refuse(ProfileError error);  // false, with the error kept and the profile dropped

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
