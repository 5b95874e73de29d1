// The pieces that both parts of the machine's picture draw with (the method's part in
// machine_picture.cc, the whole machine's in whole_picture.cc): the fills and strokes they
// share, the class of a group, a tooltip.
#ifndef QCPU_RENDER_PICTURE_PARTS_H_
#define QCPU_RENDER_PICTURE_PARTS_H_

#include <string>

#include "output/svg.h"
#include "replay/model.h"

namespace qcpu {

inline constexpr char kPackageFill[] = "#EEF3FB";
inline constexpr char kPackageStroke[] = "#3A5A8C";
inline constexpr char kCoreFill[] = "#FFFFFF";
inline constexpr char kSmtCoreFill[] = "#FFF4DC";
inline constexpr char kCoreStroke[] = "#5C7F2A";
inline constexpr char kCellStroke[] = "#555555";

inline const BoxStyle kPackageBox{kPackageFill, kPackageStroke, false};

// A core's box, shaded where SMT is in use.
inline BoxStyle coreBox(bool smt) {
  return BoxStyle{smt ? kSmtCoreFill : kCoreFill, kCoreStroke, false};
}

// A tooltip: the title of the element it stands in.
inline std::string tooltip(const std::string& text) {
  return "<title>" + escaped(text) + "</title>\n";
}

// The class of a group: "package", "core", "cpu", or another kind of box.
inline std::string kind(const char* name) { return attribute("class", name); }

// The whole machine, where the profile holds it: every processor as its best source places it,
// those that the server's count saw filled, then, `withWhy`, why the count differs (or that it
// agrees). Nothing (no height) without a whole machine.
Piece wholePicture(const ReplayModel& model, bool withWhy);

}  // namespace qcpu

#endif  // QCPU_RENDER_PICTURE_PARTS_H_
