// What a tool writes to a file named on its command line (qcpu-record -o FILE): the whole text
// or nothing, never a part of it.
#ifndef QCPU_FILES_WHOLE_FILE_H_
#define QCPU_FILES_WHOLE_FILE_H_

#include <string>

#include "files/argument.h"

namespace qcpu {

// Writes `text` to the file `name`, in the bytes that standard output would carry (each line
// feed as CR LF on Windows): into a new file beside it, flushed to the disk, which then takes
// the name in one step. An existing file of that name is replaced; anything else of that name
// (a folder, a device) is refused. False when the file cannot be written, with the reason in
// *reason: the file of that name is then as it was and nothing is left beside it.
bool writeFileWhole(const Argument& name, const std::string& text, std::string* reason);

}  // namespace qcpu

#endif  // QCPU_FILES_WHOLE_FILE_H_
