// A machine profile read from a named file or from standard input, as the tools take it: the
// configuration it describes, or what kept it from being read, with the file and line.
#ifndef QCPU_PROFILE_PROFILE_FILE_H_
#define QCPU_PROFILE_PROFILE_FILE_H_

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include "machine/machine_config.h"

namespace qcpu {

// Where a profile is read from.
struct ProfileSource {
  std::string name;  // the file's name as messages say it; "-" for standard input
#ifdef _WIN32
  std::wstring wide;  // on Windows, the name that opens the file exactly
#endif
};

// Why a profile could not be had.
struct ProfileFileError {
  // The file could not be opened or read: the message is the program's own ("cannot open
  // 'FILE': reason", "cannot read standard input: reason"). Otherwise the profile is malformed
  // or empty and the message names the file and the line ("FILE:LINE: what is wrong", "FILE:
  // the profile is empty (no statement)"; standard input is "<stdin>").
  bool unreadable = false;
  std::string message;
  // The same beside the file's name, without the name again: "line 5: cpuid: ...", "the profile
  // is empty (no statement)", "cannot open: No such file or directory".
  std::string besideFile;
};

// Each piece of the file's bytes as it is read, before the reader takes it (for a fingerprint
// of what was read); empty for none.
using BytesSeen = std::function<void(const char* bytes, size_t size)>;

// Reads the whole profile, line by line, until its end or its first malformed line (after which
// nothing more is read), and fills `machine` with what it describes. False with `error` filled,
// and `machine` untouched, when the file cannot be opened or read or the profile is malformed.
bool readProfileFile(const ProfileSource& source, MachineConfig& machine, ProfileFileError& error,
                     const BytesSeen& seen = {});

// The same from a file that the caller opened (and closes), `name` as messages name it: for a
// caller that looks at what it opened before anything of it is read.
bool readProfileStream(FILE* stream, const std::string& name, MachineConfig& machine,
                       ProfileFileError& error, const BytesSeen& seen = {});

// A file that could not be opened: "cannot open 'NAME': REASON", and beside its name "cannot
// open: REASON".
ProfileFileError cannotOpenProfile(const std::string& name, const std::string& reason);

}  // namespace qcpu

#endif  // QCPU_PROFILE_PROFILE_FILE_H_
