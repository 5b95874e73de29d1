// The operands of qcpu-replay --summary as the profiles to read: a file as given, '-' for
// standard input, and a folder as its profiles. On Windows, where the command prompt passes
// "*.profile" to the program as it is, an operand whose last part holds '*' or '?' is the files
// it matches, as a shell elsewhere would expand it. Nothing that looks like a profile is passed
// over without a word, a FIFO or a device is never opened (reading one could wait for ever), and
// a file given twice is read once.
#ifndef QCPU_FILES_PROFILE_FILES_H_
#define QCPU_FILES_PROFILE_FILES_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "files/argument.h"

namespace qcpu {

// A profile to read, or an operand that gives none, and why.
struct ProfileOperand {
  Argument file;        // the file as messages name it (and, on Windows, as it opens)
  std::string problem;  // not empty: the operand names no profile, and this says why
};

// A file given again, by another name, through its folder or by the same name: read once.
struct RepeatedFile {
  Argument file;     // as given again
  Argument first;    // as given first, the operand that reads it
  Argument operand;  // the operand that gave it again: itself, or its folder (or pattern)
  // A folder (or pattern) each of whose profiles was given before stands for them all: `file`
  // and `operand` are the folder, `count` its profiles.
  size_t count = 1;
};

struct ProfileOperands {
  std::vector<ProfileOperand> profiles;
  std::vector<RepeatedFile> repeats;  // in the order given, none of them in `profiles`
};

// The extension of the files that a folder's profiles are, in any case.
constexpr char kProfileExtension[] = ".profile";

// Each operand in order: a folder (one that can be listed) as its entries whose names end in
// ".profile" in any case (hidden ones too, but not one named ".profile" alone), in the order of
// their names without regard to ASCII case (names that differ in case alone by their bytes), as
// on every system, and not what its subfolders hold; on Windows a pattern as what it matches, in
// the same order, each as if it were given by itself; anything else as it is, a file for the reader
// to open. An entry or an operand that is no regular file once links are followed (a dangling
// link, a link that loops, a FIFO, a socket, a device; among a folder's entries a folder, or a
// link to one) is a problem that says so, as are a folder without a profile, a folder that
// cannot be listed and a pattern that matches nothing. A regular file reached again (the same
// file on the same volume) is a repeat, not a second profile. '-' is standard input, as it is.
ProfileOperands profileOperands(const std::vector<Argument>& operands);

// Why a file was not opened to be read.
struct OpenRefusal {
  bool opened = false;  // it opened, and is no regular file
  std::string reason;   // opened: the problem ("not a regular file: a FIFO"); otherwise why it
                        // could not be opened ("No such file or directory")
};

// The file opened to read if it is a regular file, without waiting: a FIFO or a device that
// took the place of a file since profileOperands looked at it is refused, not read. nullptr
// with `refusal` set otherwise.
FILE* openRegularFile(const Argument& file, OpenRefusal* refusal);

// The whole of a regular file, opened as openRegularFile opens it; false with why otherwise
// (`refusal` as openRegularFile gives it, or a read error's reason with `opened` set).
bool readRegularFile(const Argument& file, std::string* bytes, OpenRefusal* refusal);

}  // namespace qcpu

#endif  // QCPU_FILES_PROFILE_FILES_H_
