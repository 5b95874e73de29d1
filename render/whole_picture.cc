// The whole machine in the picture: every processor, as the machine's best source places it,
// the ones that the method saw set apart from the others.
#include "render/picture_parts.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "render/words.h"

namespace qcpu {
namespace {

constexpr int kSquare = 10;  // a processor of the whole machine
// Lies between squares and also between them and the box's edge, so each square takes up 12 units
// in either direction.
constexpr int kSquareGap = 2;
// Between the boxes of cores within a package, as flow lays them out.
constexpr int kCoreGap = 4;
// Used for the squares and again for the key under the picture, so the two stay the same when a
// colour is changed.
const char kSeenFill[] = "#2F6FB5";
const char kUnseenStroke[] = "#7A7A7A";

// A core of the whole machine: a square for each of its processors, filled where the method
// saw it, in a small box shaded where SMT is in use.
Piece wholeCore(const WholeCore& core, uint32_t package) {
  // For a row width of 100, (100 - 4) / 12 gives 8 squares. The width must leave room for at least
  // one, since the lines below divide by this number.
  const int perRow = (rowWidth(2) - 2 * kSquareGap) / (kSquare + kSquareGap);
  const auto count = static_cast<int>(core.cpus.size());
  // A core with fewer processors than fill a row gets a box only as wide as they need.
  const int columns = std::min(count, perRow);
  // Rounded up: 10 processors at 8 to a row take (10 + 7) / 8 = 2 rows, in a box 98 wide and 26
  // high. A core without processors gives 0 rows and a box of 2 by 2.
  const int rows = (count + perRow - 1) / perRow;
  Piece box;
  box.width = kSquareGap + columns * (kSquare + kSquareGap);
  box.height = kSquareGap + rows * (kSquare + kSquareGap);
  std::string list;
  std::string squares;
  for (int i = 0; i < count; ++i) {
    const WholeCpu& cpu = core.cpus[static_cast<size_t>(i)];
    list += (i == 0 ? "" : ", ") + std::to_string(cpu.cpu);
    // Processor 9 at 8 to a row stands in column 1 of row 1, so x and y are both 14.
    const int x = kSquareGap + (i % perRow) * (kSquare + kSquareGap);
    const int y = kSquareGap + (i / perRow) * (kSquare + kSquareGap);
    // Appended piece by piece: a machine has thousands of them.
    for (const std::string& part :
         {std::string("<rect class=\"whole-cpu\""), attribute("x", x), attribute("y", y),
          attribute("width", kSquare), attribute("height", kSquare),
          attribute("fill", cpu.seen ? kSeenFill : "#FFFFFF"),
          attribute("stroke", cpu.seen ? kSeenFill : kUnseenStroke), attribute("data-cpu", cpu.cpu),
          attribute("data-seen", cpu.seen ? 1U : 0U), std::string(">"),
          tooltip("cpu " + std::to_string(cpu.cpu) + ": package " + std::to_string(package) +
                  ", core " + std::to_string(core.core) +
                  (cpu.seen ? ", seen by the server's count" : ", not seen")),
          std::string("</rect>\n")}) {
      squares += part;
    }
  }
  box.attributes = kind("whole-core") + attribute("data-core", core.core) +
                   attribute("data-package", package) + attribute("data-smt", core.smt ? 1U : 0U);
  // SVG paints in document order, so the box's rectangle must come before the squares or it would
  // cover them.
  box.body =
      tooltip("core " + std::to_string(core.core) + " of package " + std::to_string(package) +
              ": " + std::string(plural(core.cpus.size(), "cpu ", "cpus ")) + list) +
      rect(0, 0, box.width, box.height, core.smt ? kSmtCoreFill : kCoreFill, kCoreStroke) + squares;
  return box;
}

}  // namespace

// Stacks the caption, the package boxes, the key and, if asked for, the reasons for a difference.
// The result is an empty piece where the machine is not known, and a lone paragraph where its
// processors cannot be placed.
Piece wholePicture(const ReplayModel& model, bool withWhy) {
  const Comparison& c = model.comparison;
  const SourceCount* machine = model.whole.machine();
  if (!c.machineKnown || machine == nullptr) {
    return Piece{};
  }
  const auto seen = static_cast<uint32_t>(c.seen.size());
  std::string caption = "The whole machine, from " + sourceName(*machine) + ": " +
                        counted(c.machine.logicalCpus, "logical processor", "logical processors") +
                        " in " + counted(c.machine.cores, "core", "cores") + " and " +
                        counted(c.machine.packages, "package", "packages") +
                        (c.machine.smt ? ", with SMT in use" : "") + ". ";
  // Some sources give the counts but not which processor is which. The counts are then told in
  // words, and this return comes before the reasons, so they are left out even when withWhy is
  // set.
  if (!machine->placed()) {
    return paragraph(caption +
                     "Which processor each of its bits names is unknown, so its "
                     "processors are not drawn one by one.");
  }
  caption +=
      "Each square is a logical processor (its number in its tooltip), in a box for its "
      "core (shaded where SMT is in use), within a box for its package. ";
  // Nothing seen one by one gets a sentence of its own, as there would be no filled squares to
  // explain.
  caption += seen == 0 ? "The server's count saw none of them one by one (the last resort)."
                       : "Filled squares are the " + std::to_string(seen) +
                             " processors that the server's count saw; hollow ones it did not.";
  std::vector<Piece> boxes;
  for (const WholePackage& package : model.wholePackages) {
    // Sized beforehand, because the transform writes into existing elements; the cores keep their
    // order in the package.
    std::vector<Piece> cores(package.cores.size());
    std::transform(package.cores.begin(), package.cores.end(), cores.begin(),
                   [&package](const WholeCore& core) { return wholeCore(core, package.package); });
    // The heading counts this package's own processors and those seen in it, so a package that the
    // method missed altogether reads "none seen".
    boxes.push_back(boxed(
        kind("whole-package") + attribute("data-package", package.package),
        {"package " + std::to_string(package.package) + ": " +
         counted(cores.size(), "core", "cores") + ", " +
         counted(package.logicalCpus, "logical processor", "logical processors") + ", " +
         (package.seen == 0 ? std::string("none seen") : std::to_string(package.seen) + " seen")},
        flow(cores, rowWidth(1), kCoreGap), kPackageBox));
  }
  // The key: a filled square and a hollow one.
  Piece key;
  // The second square and its words start at 240, to the right of the first pair. That number
  // stands in the body and in the width, and must change in all places together.
  key.height = kLineHeight;
  key.body = rect(0, 3, kSquare, kSquare, kSeenFill, kSeenFill) +
             textLine(kSquare + kCharWidth, 0, "seen by the server's count") +
             rect(240, 3, kSquare, kSquare, "#FFFFFF", kUnseenStroke) +
             textLine(240 + kSquare + kCharWidth, 0, "not seen");
  key.width = 240 + kSquare + kCharWidth + textWidth("not seen");
  std::vector<Piece> parts = {paragraph(caption), flow(boxes, kRowWidth), key};
  // Without the reasons the picture ends at the key, and the caller gets no word on agreement
  // either.
  if (!withWhy) {
    return stacked(parts);
  }
  // Why the server's count differs, as the explanation says it.
  if (!c.differs()) {
    parts.push_back(paragraph("The server's count agrees with the whole machine."));
  }
  // One paragraph for each reason, below the key and in the order the comparison holds them.
  std::transform(c.reasons.begin(), c.reasons.end(), std::back_inserter(parts),
                 [&c](const Reason& r) {
                   return paragraph("Why the server's count differs: " + reasonText(c, r));
                 });
  return stacked(parts);
}

}  // namespace qcpu
