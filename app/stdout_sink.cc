#include "app/stdout_sink.h"

#include <cstdio>

namespace qcpu {

void StdoutSink::write(const wchar_t* text) {
  char bytes[512];
  size_t n = 0;
  for (; text[n] != L'\0' && n < sizeof bytes; ++n) {
    bytes[n] = static_cast<char>(text[n]);
  }
  std::fwrite(bytes, 1, n, stdout);
}

}  // namespace qcpu
