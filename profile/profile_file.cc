#include "profile/profile_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "profile/profile_reader.h"

namespace qcpu {
namespace {

FILE* openFile(const ProfileSource& source) {
#ifdef _WIN32
  return _wfopen(source.wide.c_str(), L"rb");
#else
  return std::fopen(source.name.c_str(), "rb");
#endif
}

// Hands the stream to the reader line by line (a long line in pieces) until its end or the
// first malformed line, after which nothing more is read; false on a read error, with errno's
// description in *reason.
bool readLines(FILE* file, ProfileReader& reader, const BytesSeen& seen, std::string* reason) {
  char piece[256];
  size_t n = 0;
  int c = 0;
  errno = 0;
  while ((c = std::getc(file)) != EOF) {
    piece[n++] = static_cast<char>(c);
    if (c == '\n' || n == sizeof piece) {
      if (seen) {
        seen(piece, n);
      }
      if (!reader.read(piece, n)) {
        return true;
      }
      n = 0;
    }
  }
  if (std::ferror(file) != 0) {
    *reason = errno != 0 ? std::strerror(errno) : "read error";
    return false;
  }
  if (seen) {
    seen(piece, n);
  }
  reader.read(piece, n);
  return true;
}

// The whole profile is checked before anything of it is used.
bool finishProfile(ProfileReader& reader, const std::string& name, MachineConfig& machine,
                   ProfileFileError& error) {
  if (!reader.finish(machine)) {
    const ProfileError& fault = reader.error();
    error = ProfileFileError{false, describeProfileError(name, fault),
                             fault.line == 0
                                 ? fault.message
                                 : "line " + std::to_string(fault.line) + ": " + fault.message};
    return false;
  }
  return true;
}

}  // namespace

ProfileFileError cannotOpenProfile(const std::string& name, const std::string& reason) {
  return ProfileFileError{true, "cannot open '" + name + "': " + reason, "cannot open: " + reason};
}

bool readProfileStream(FILE* stream, const std::string& name, MachineConfig& machine,
                       ProfileFileError& error, const BytesSeen& seen) {
  ProfileReader reader;
  std::string reason;
  if (!readLines(stream, reader, seen, &reason)) {
    error =
        ProfileFileError{true, "cannot read '" + name + "': " + reason, "cannot read: " + reason};
    return false;
  }
  return finishProfile(reader, name, machine, error);
}

bool readProfileFile(const ProfileSource& source, MachineConfig& machine, ProfileFileError& error,
                     const BytesSeen& seen) {
  if (source.name == "-") {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);  // line numbers and CR LF handled by the reader
#endif
    ProfileReader reader;
    std::string reason;
    if (!readLines(stdin, reader, seen, &reason)) {
      error =
          ProfileFileError{true, "cannot read standard input: " + reason, "cannot read: " + reason};
      return false;
    }
    return finishProfile(reader, "<stdin>", machine, error);
  }
  errno = 0;
  FILE* stream = openFile(source);
  if (stream == nullptr) {
    error = cannotOpenProfile(source.name, errno != 0 ? std::strerror(errno) : "unknown error");
    return false;
  }
  const bool read = readProfileStream(stream, source.name, machine, error, seen);
  std::fclose(stream);
  return read;
}

}  // namespace qcpu
