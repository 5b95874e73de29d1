#include "app/stdout_sink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qcpu {

void StdoutSink::write(const wchar_t* text) {
  char bytes[256] = {};
  size_t n = 0;
  for (const wchar_t* c = text; *c != L'\0'; ++c) {
    bytes[n++] = static_cast<char>(*c);
    if (n == sizeof bytes) {
      std::fwrite(bytes, 1, n, stdout);
      n = 0;
    }
  }
  std::fwrite(bytes, 1, n, stdout);
}

bool flushStandardOutput() {
  const bool flushed = std::fflush(stdout) == 0;
  return flushed && std::ferror(stdout) == 0;
}

int exitStatusAfterOutput(const char* program, int status) {
  if (!flushStandardOutput()) {
    const int error = errno;
    // Written piece by piece, not printed with a format: MinGW's printf would more than
    // double the size of qcpu.exe.
    const char* const pieces[] = {program, ": cannot write to standard output: ",
                                  error != 0 ? std::strerror(error) : "write error", "\n"};
    for (const char* piece : pieces) {
      std::fwrite(piece, 1, std::strlen(piece), stderr);
    }
    return kOutputLost;
  }
  return status;
}

}  // namespace qcpu
