// The operands of qcpu-replay --summary as the profiles to read: a file as given, '-' for
// standard input, and a folder as its profiles. On Windows, where the command prompt passes
// "*.profile" to the program as it is, an operand whose last part holds '*' or '?' is the files
// it matches, as a shell elsewhere would expand it.
#ifndef QCPU_FILES_PROFILE_FILES_H_
#define QCPU_FILES_PROFILE_FILES_H_

#include <string>
#include <vector>

#include "files/argument.h"

namespace qcpu {

// A profile to read, or an operand that gives none, and why.
struct ProfileOperand {
  Argument file;        // the file as messages name it (and, on Windows, as it opens)
  std::string problem;  // not empty: the operand names no profile, and this says why
};

// The extension of the files that a folder's profiles are.
constexpr char kProfileExtension[] = ".profile";

// Each operand in order: a folder (one that can be listed) as its files whose names end in
// ".profile" (in any case on Windows), in the order of their names, and not its subfolders; on
// Windows a pattern as the files it matches, in the same order; anything else as it is, a file
// for the reader to open. A folder without a profile, a folder that cannot be listed and a
// pattern that matches nothing are problems.
std::vector<ProfileOperand> profileOperands(const std::vector<Argument>& operands);

}  // namespace qcpu

#endif  // QCPU_FILES_PROFILE_FILES_H_
