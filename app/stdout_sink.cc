#include "app/stdout_sink.h"

#include <cstdio>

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

}  // namespace qcpu
