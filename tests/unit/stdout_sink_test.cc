#include "app/stdout_sink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define QCPU_DUP _dup
#define QCPU_DUP2 _dup2
#define QCPU_CLOSE _close
#define QCPU_FILENO _fileno
#else
#include <unistd.h>
#define QCPU_DUP dup
#define QCPU_DUP2 dup2
#define QCPU_CLOSE close
#define QCPU_FILENO fileno
#endif

namespace qcpu {
namespace {

// The bytes that a sink writes to standard output, caught in a file in the current folder.
// Standard output is left in text mode, as a program's start-up leaves it.
std::string bytesWritten(const wchar_t* text) {
  const char* const name = "stdout_sink_test.out";
  std::FILE* file = std::fopen(name, "w+b");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot create " << name;
    return "";
  }
  std::fflush(stdout);
  const int saved = QCPU_DUP(QCPU_FILENO(stdout));
  QCPU_DUP2(QCPU_FILENO(file), QCPU_FILENO(stdout));
#ifdef _WIN32
  _setmode(QCPU_FILENO(stdout), _O_TEXT);
#endif
  StdoutSink sink;
  sink.write(text);
  std::fflush(stdout);
  QCPU_DUP2(saved, QCPU_FILENO(stdout));
  QCPU_CLOSE(saved);

  std::string bytes;
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    bytes += static_cast<char>(c);
  }
  std::fclose(file);
  std::remove(name);
  return bytes;
}

#ifdef _WIN32
const char kLineEnd[] = "\r\n";
#else
const char kLineEnd[] = "\n";
#endif

// Each character leaves as the byte of the same value, and a text longer than the sink's
// 256-byte pieces leaves whole and in order. Each line feed leaves as the platform's line end:
// CR LF on Windows, to a file as to a console or a pipe.
TEST(StdoutSink, WritesEachCharacterAsTheByteOfItsValue) {
  std::wstring text;
  std::string expected;
  for (int round = 0; round < 2; ++round) {
    for (wchar_t c = 1; c <= 0xFF; ++c) {
      text += c;
      expected += c == L'\n' ? std::string(kLineEnd) : std::string(1, static_cast<char>(c));
    }
  }
  text += L"\n";
  expected += kLineEnd;
  EXPECT_EQ(bytesWritten(text.c_str()), expected);
  EXPECT_EQ(bytesWritten(L"Logical CPUs = 4\nThe end.\n"),
            std::string("Logical CPUs = 4") + kLineEnd + "The end." + kLineEnd);
}

}  // namespace
}  // namespace qcpu
