#include "files/whole_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
// MoveFileExW alone: the C library of Windows renames a file only onto a name that is free.
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qcpu {
namespace {

std::string errnoText(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

#ifdef _WIN32
using Path = std::wstring;

Path pathOf(const Argument& name) { return name.wide; }

Path temporaryBeside(const Path& path) {
  return path + L"." + std::to_wstring(_getpid()) + L".tmp";
}

bool isFolder(const Path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// What is there already, when it is not a file that may be replaced; empty when it may be.
std::string notAFile(const Path& path) { return isFolder(path) ? std::strerror(EISDIR) : ""; }

int openNew(const Path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

// Standard output in text mode writes each line feed as CR LF; so does the file.
std::string bytesOf(const std::string& text) {
  std::string bytes;
  for (const char c : text) {
    if (c == '\n') {
      bytes += '\r';
    }
    bytes += c;
  }
  return bytes;
}

int writeSome(int file, const char* bytes, size_t size) {
  const size_t piece = size < 65536 ? size : 65536;
  return _write(file, bytes, static_cast<unsigned>(piece));
}

bool flushToDisk(int file) { return _commit(file) == 0; }
int closeFile(int file) { return _close(file); }
void removeFile(const Path& path) { _wremove(path.c_str()); }

// Renames `from` over `to`; false with the system's reason.
bool replaceFile(const Path& from, const Path& to, std::string* reason) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD error = GetLastError();
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  *reason = message.empty() ? "error " + std::to_string(error) : message;
  return false;
}
#else
using Path = std::string;

Path pathOf(const Argument& name) { return name.text; }

Path temporaryBeside(const Path& path) { return path + "." + std::to_string(getpid()) + ".tmp"; }

// What is there already, when it is not a file that may be replaced (a folder, a device such as
// /dev/null, which a rename would put a file in place of); empty when it may be.
std::string notAFile(const Path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) {
    return "";
  }
  return S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
}

int openNew(const Path& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

const std::string& bytesOf(const std::string& text) { return text; }

ssize_t writeSome(int file, const char* bytes, size_t size) { return write(file, bytes, size); }

bool flushToDisk(int file) { return fsync(file) == 0; }
int closeFile(int file) { return close(file); }
void removeFile(const Path& path) { unlink(path.c_str()); }

bool replaceFile(const Path& from, const Path& to, std::string* reason) {
  if (rename(from.c_str(), to.c_str()) == 0) {
    return true;
  }
  *reason = errnoText(errno);
  return false;
}
#endif

// Writes all the bytes; false with errno set when a write fails.
bool writeAll(int file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const auto n = writeSome(file, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool writeFileWhole(const Argument& name, const std::string& text, std::string* reason) {
  const Path path = pathOf(name);
  *reason = notAFile(path);
  if (!reason->empty()) {
    return false;
  }
  const Path temporary = temporaryBeside(path);
  errno = 0;
  const int file = openNew(temporary);
  if (file < 0) {
    *reason = errnoText(errno);
    return false;
  }
  errno = 0;
  bool written = writeAll(file, bytesOf(text)) && flushToDisk(file);
  int error = errno;
  if (closeFile(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    *reason = errnoText(error);
  } else if (replaceFile(temporary, path, reason)) {
    return true;
  }
  removeFile(temporary);
  return false;
}

}  // namespace qcpu
