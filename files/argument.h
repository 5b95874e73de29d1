// A command-line argument as the program was given it: its text for messages and, on Windows,
// the wide form that names a file exactly. The files room takes its file names in this form.
#ifndef QCPU_FILES_ARGUMENT_H_
#define QCPU_FILES_ARGUMENT_H_

#include <string>

namespace qcpu {

struct Argument {
  std::string text;  // ASCII; on Windows a character outside it shows as '?'
#ifdef _WIN32
  std::wstring wide;
#endif
};

}  // namespace qcpu

#endif  // QCPU_FILES_ARGUMENT_H_
