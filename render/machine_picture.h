// The machine as the method that filled the report saw it, drawn as one SVG document
// (qcpu-replay --svg), from the model of the replay: nothing is worked out a second way.
#ifndef QCPU_RENDER_MACHINE_PICTURE_H_
#define QCPU_RENDER_MACHINE_PICTURE_H_

#include <string>

#include "replay/model.h"

namespace qcpu {

// The picture of one detection: the report of what the detection reported at the top, then
// what the method read (the table's package and core records, the processors visited with
// their APIC identifiers split into fields, the processors of a pre-multi-core machine, or the
// processors counted by the last resort), then the method in plain words. Each package, core
// and processor is a group of class "package", "core" or "cpu" whose numbers are data-
// attributes. Self-contained, in integer coordinates, and the same bytes on every run and
// platform.
std::string drawMachine(const ReplayModel& model);

}  // namespace qcpu

#endif  // QCPU_RENDER_MACHINE_PICTURE_H_
