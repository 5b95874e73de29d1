/*
 * Picks a layout width from three sources in turn, the COLUMNS variable, the terminal and a fixed
 * 80, passing over a value outside 20 to 9999.
 */
#include "tools/terminal_width.h"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace qcpu {
namespace {

constexpr size_t kNarrowest = 20;
constexpr size_t kWidest = 9999;
constexpr size_t kWithoutTerminal = 80;

// The terminal's width, or 0 where standard output is not a terminal.
size_t terminalColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) {
    return 0;
  }
  // Both window edges are inclusive, hence the 1: Left 0 and Right 119 make 120 columns.
  return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
  winsize size{};
  if (isatty(STDOUT_FILENO) == 0 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
    return 0;
  }
  return size.ws_col;
#endif
}

bool usable(size_t columns) { return columns >= kNarrowest && columns <= kWidest; }

}  // namespace

size_t terminalWidth() {
  const char* columns = std::getenv("COLUMNS");
  if (columns != nullptr) {
    const std::string text = columns;
    // The length and digit tests come before std::stoul, which throws on text without a number or
    // on overflow; "0100" passes as 100, "+80" does not.
    if (!text.empty() && text.size() <= 4 &&
        text.find_first_not_of("0123456789") == std::string::npos && usable(std::stoul(text))) {
      return std::stoul(text);
    }
  }
  const size_t terminal = terminalColumns();
  return usable(terminal) ? terminal : kWithoutTerminal;
}

}  // namespace qcpu
