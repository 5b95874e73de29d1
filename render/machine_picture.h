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

// The machine's shape alone: the same picture without what is this machine's own, so that
// machines of one shape draw the same bytes and a page of many can draw each shape once (the
// summary's page). Its title names no processor, and the whole machine's part ends at its key:
// why the server's count differs from it, in words, is for the page to say beside the machine.
std::string drawShape(const ReplayModel& model);

}  // namespace qcpu

#endif  // QCPU_RENDER_MACHINE_PICTURE_H_
