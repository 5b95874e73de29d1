// The width that qcpu-replay lays its table out for.
#ifndef QCPU_TOOLS_TERMINAL_WIDTH_H_
#define QCPU_TOOLS_TERMINAL_WIDTH_H_

#include <cstddef>

namespace qcpu {

// The width in columns: COLUMNS where it holds a whole number from 20 to 9999 (as a shell sets
// it, or a user for one run); else that of the terminal standard output writes to; else 80,
// as for a file or a pipe.
size_t terminalWidth();

}  // namespace qcpu

#endif  // QCPU_TOOLS_TERMINAL_WIDTH_H_
