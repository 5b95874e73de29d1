/*
 * Draws a replayed detection as one SVG document, built from the inside out. Each part is a Piece,
 * a body with its width and height: cells are flowed into core boxes, these into package boxes,
 * and the rows are stacked under a caption. The method of the model chooses one of four drawings,
 * for the relationship table, the APIC identifiers, an old processor or the bare count. picture()
 * then sets the report above it and the whole machine below. Sizes have to be right before a piece
 * is handed on, since the layout around it is worked out from them.
 */
#include "render/machine_picture.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "app/report_text.h"
#include "output/svg.h"
#include "platform/hex_text.h"
#include "platform/platform.h"
#include "render/picture_parts.h"
#include "render/words.h"

namespace qcpu {
namespace {

constexpr int kCellPad = 6;    // inside a processor's cell
constexpr int kBitWidth = 12;  // one bit of an identifier
// Has to stay even: a bit in two fields is drawn as two halves of kBitHeight / 2, here 8 and 8,
// and an odd height would leave a strip uncovered.
constexpr int kBitHeight = 16;

// Fills and strokes of the method's part.
const char kCellFill[] = "#F4F4F4";
const char kApartStroke[] = "#999999";
const char kRefusedFill[] = "#FBE3E3";
const char kRefusedStroke[] = "#A33333";
// The fields of an identifier's bits.
const char kPackageBit[] = "#9BBBE8";
const char kCoreBit[] = "#A6D5A0";
const char kSmtBit[] = "#F3C08A";
const char kNoFieldBit[] = "#E2E2E2";

// No fill and a dashed edge, for boxes that are not a package: core records outside each package
// record, and processors whose pin was refused.
const BoxStyle kApartBox{"none", kApartStroke, true};

// Bit positions as words: "1, 5 and 7".
std::string bitList(const std::vector<uint32_t>& bits) {
  std::vector<std::string> numbers;
  std::transform(bits.begin(), bits.end(), std::back_inserter(numbers),
                 [](uint32_t bit) { return std::to_string(bit); });
  // The numbers keep the order of the vector; nothing is sorted or made unique here.
  return listed(numbers);
}

// A processor's cell that shows only its number; all as wide as the widest number's.
Piece plainCell(const std::string& attributes, const std::string& label,
                const BoxStyle& style = BoxStyle{kCellFill, kCellStroke, false}) {
  Piece cell;
  cell.attributes = attributes;
  // The text "cpu 31" sets the least width, so cpu 5 and cpu 31 get equal cells and line up in
  // rows. A longer label widens its own cell only.
  cell.width = std::max(textWidth("cpu 31"), textWidth(label)) + 2 * kCellPad;
  cell.height = kLineHeight + 2 * kCellPad;
  // The rectangle comes first because SVG paints in document order: after the text, its fill would
  // cover the label.
  cell.body = rect(0, 0, cell.width, cell.height, style.fill, style.stroke, style.dashed) +
              textLine(kCellPad, kCellPad, label);
  return cell;
}

// --- The relationship table: package records holding the core records within their masks.

Piece coreRecordBox(const TableCore& core, const std::string& packageAttribute) {
  std::vector<Piece> cells(core.processors.size());
  // Each cell repeats the core's and the package's number as attributes, so a processor can be
  // found by either without walking up the groups. The package part is empty for a core record
  // that lies in no package.
  std::transform(core.processors.begin(), core.processors.end(), cells.begin(), [&](uint32_t bit) {
    return plainCell(kind("cpu") + attribute("data-bit", bit) + attribute("data-core", core.place) +
                         packageAttribute,
                     "cpu " + std::to_string(bit));
  });
  const bool smt = core.smt;
  // Labelled by its number; its mask, which may be long, is in the tooltip.
  std::vector<std::string> labels = {"core " + std::to_string(core.place) +
                                     (smt ? ", SMT in use" : "")};
  // A core record with no processor is still drawn, with this line in place of cells, so that the
  // boxes agree with the records the table holds.
  if (cells.empty()) {
    labels.emplace_back("(no processor)");
  }
  // data-core is the core's place as its label gives it, while data-record is its position in the
  // whole table, where records of other kinds are counted too. The two therefore differ as soon as
  // another record comes before it.
  Piece box = boxed(kind("core") + attribute("data-core", core.place) +
                        attribute("data-record", core.record) +
                        attribute("data-mask", hexText(core.fields.mask, 8)) +
                        attribute("data-flags", core.fields.flags) + packageAttribute +
                        attribute("data-smt", smt ? 1U : 0U),
                    labels, flow(cells, rowWidth(2)), coreBox(smt));
  // The right side is worked out in full before the assignment, so the old body is still there to
  // be put behind the tooltip.
  box.body =
      tooltip("core record " + std::to_string(core.place) + " (record " +
              std::to_string(core.record) + " of the table): mask " + hexText(core.fields.mask, 8) +
              ", flags " + std::to_string(core.fields.flags)) +
      box.body;
  return box;
}

// The caption counts the records of the table, while the boxes come from the packages and the
// cores left apart that the model already sorted out. No mask is compared here.
Piece tablePicture(const TableFound& table) {
  std::string caption = "Drawn from the relationship table: " +
                        counted(table.packageRecords, "package record", "package records") +
                        " and " + counted(table.coreRecords, "core record", "core records") +
                        ". A package holds the core records whose processors all lie in its "
                        "mask; a core holds a cell for each processor of its mask (cpu N is bit "
                        "N). A core of more than one logical processor has SMT in use.";
  if (table.otherRecords > 0) {
    caption += " The " + counted(table.otherRecords, "other record", "other records") +
               " (caches, NUMA nodes) " + plural(table.otherRecords, "is", "are") + " not drawn.";
  }
  // This only tells the reader of the limit. The loops below have no limit of their own and draw
  // whatever the model holds, so the words are true only while the model keeps to kMaxProcessors.
  if (table.packageRecords > kMaxProcessors || table.coreRecords > kMaxProcessors) {
    caption += " Only the first " + std::to_string(kMaxProcessors) +
               " records of each kind are drawn, as many as a mask has processors.";
  }

  std::vector<Piece> boxes;
  for (const TablePackage& package : table.packages) {
    // Made once and passed down, so that the package, its cores and their cells all carry the same
    // number.
    const std::string packageAttribute = attribute("data-package", package.place);
    std::vector<Piece> cores(package.cores.size());
    std::transform(package.cores.begin(), package.cores.end(), cores.begin(),
                   [&](const TableCore& core) { return coreRecordBox(core, packageAttribute); });
    std::vector<std::string> labels = {"package " + std::to_string(package.place) + ": mask " +
                                       hexText(package.fields.mask, 8)};
    if (cores.empty()) {
      labels.emplace_back("(no core record within it)");
    }
    // rowWidth() takes the depth of the box: 1 for what stands in a package, 2 for what stands in
    // a core. With the wrong depth, rows would be broken for a box of another width.
    boxes.push_back(boxed(kind("package") + packageAttribute +
                              attribute("data-record", package.record) +
                              attribute("data-mask", hexText(package.fields.mask, 8)),
                          labels, flow(cores, rowWidth(1)), kPackageBox));
  }
  if (!table.apart.empty()) {
    std::vector<Piece> apart(table.apart.size());
    // The empty string leaves data-package out of these cores and of their cells, as no package
    // holds them.
    std::transform(table.apart.begin(), table.apart.end(), apart.begin(),
                   [](const TableCore& core) { return coreRecordBox(core, ""); });
    boxes.push_back(
        boxed(kind("apart"),
              {"In no package record: " + counted(apart.size(), "core record", "core records")},
              flow(apart, rowWidth(1)), kApartBox));
  }
  return stacked({paragraph(caption), flow(boxes, kRowWidth)});
}

// --- The APIC identifiers: each processor visited, its identifier split into fields.

const char* colourOf(bool package, bool core, bool smt) {
  // The order of the tests matters. Core is asked before SMT and SMT before package, so for a bit
  // in the package and core fields this gives the core's colour, which identifierBits needs for
  // the lower half. A bit in both the core and SMT fields shows as core.
  return core ? kCoreBit : smt ? kSmtBit : package ? kPackageBit : kNoFieldBit;
}

// An identifier's bits 7 to 0, left to right, each coloured by its field; a bit in the package
// field and in another field (the fields may overlap) is split, the package's colour on top.
std::string identifierBits(uint8_t id, const ApicIdFields& fields, int x, int y) {
  std::string drawn;
  for (uint32_t i = 0; i < 8; ++i) {
    // The highest bit goes to the left, as a number is written: i = 0 is bit 7 at x, and i = 3 is
    // bit 4 at x + 36.
    const uint32_t bit = 7 - i;
    const bool package = isBitSet(fields.packageMask, bit);
    const bool core = isBitSet(fields.coreMask, bit);
    const bool smt = isBitSet(fields.smtMask, bit);
    const int left = x + static_cast<int>(i) * kBitWidth;
    // The package's half is drawn here by name, since colourOf() would return the other field's
    // colour for both halves.
    if (package && (core || smt)) {
      drawn += rect(left, y, kBitWidth, kBitHeight / 2, kPackageBit, "none");
      drawn += rect(left, y + kBitHeight / 2, kBitWidth, kBitHeight / 2,
                    colourOf(package, core, smt), "none");
    } else {
      drawn += rect(left, y, kBitWidth, kBitHeight, colourOf(package, core, smt), "none");
    }
    // The digit follows the coloured rectangle so that it is painted over it, and is centred on
    // the bit: left + 6 with a width of 12.
    drawn += "<text" + attribute("x", left + kBitWidth / 2) + attribute("y", y + kBaseline - 1) +
             attribute("text-anchor", "middle") + ">" + (isBitSet(id, bit) ? "1" : "0") +
             "</text>\n";
  }
  // The frame has no fill and comes last, so its edge lies over the colours of the eight bits, 96
  // units in all, without hiding them.
  return drawn + rect(x, y, 8 * kBitWidth, kBitHeight, "none", kCellStroke);
}

Piece apicCell(const ApicVisit& visit) {
  // The fields belong to this visit, not to the machine as a whole: the widths come from the
  // processor's own counts, so two cells may split their identifiers at different bits.
  const ApicIdFields& f = visit.fields;
  const uint8_t id = visit.sample.apicId;
  Piece cell;
  cell.attributes =
      kind("cpu") + attribute("data-bit", visit.bit) + attribute("data-apic-id", hexText(id, 2)) +
      attribute("data-package", hexText(f.packageField, 2)) +
      attribute("data-core", hexText(f.coreKey, 2)) + attribute("data-smt-width", f.smtWidth) +
      attribute("data-core-width", f.coreWidth) + attribute("data-package-shift", f.packageShift) +
      attribute("data-widened", visit.byWidening ? 1U : 0U);
  const std::string widths = "s=" + std::to_string(f.smtWidth) +
                             " c=" + std::to_string(f.coreWidth) +
                             " p=" + std::to_string(f.packageShift);
  const Piece text = textBlock({"cpu " + std::to_string(visit.bit), "id " + hexText(id, 2)});
  // The widest of the three rows decides: the bits take 8 * 12 = 96, and with the padding of 6 on
  // both sides a cell is at least 108 wide.
  cell.width = std::max({8 * kBitWidth, text.width, textWidth(widths)}) + 2 * kCellPad;
  // The rows are placed from the top down, each from the one above, so a change to the text's
  // height moves the bits and the widths with it. The gap between rows is 2.
  const int bitsTop = kCellPad + text.height + 2;
  const int widthsTop = bitsTop + kBitHeight + 2;
  cell.height = widthsTop + kLineHeight + kCellPad;
  // The last argument makes the edge dashed for a processor that was reached only by widening the
  // process mask, as the caption explains.
  cell.body = rect(0, 0, cell.width, cell.height, kCellFill, kCellStroke, visit.byWidening) +
              placed(text, kCellPad, kCellPad) + identifierBits(id, f, kCellPad, bitsTop) +
              textLine(kCellPad, widthsTop, widths);
  return cell;
}

// The key of the colours, with the bits' order.
Piece fieldKey() {
  // The names and colours must match what colourOf() paints; a new field needs a row here as well.
  const struct {
    const char* fill;
    const char* name;
  } keys[] = {{kPackageBit, "package field"},
              {kCoreBit, "core field"},
              {kSmtBit, "SMT field"},
              {kNoFieldBit, "in no field"}};
  std::vector<Piece> items;
  for (const auto& key : keys) {
    Piece item;
    item.width = kBitWidth + kCharWidth + textWidth(key.name);
    item.height = kLineHeight;
    // The swatch is 2 lower in height than a bit and starts 1 down, so that swatches in rows above
    // each other do not touch.
    item.body = rect(0, 1, kBitWidth, kBitHeight - 2, key.fill, kCellStroke) +
                textLine(kBitWidth + kCharWidth, 0, key.name);
    items.push_back(item);
  }
  const Piece row = flow(items, kRowWidth);
  return stacked(
      {paragraph("An identifier's bits 7 to 0 run left to right under it, coloured by "
                 "field; a bit in two fields is split, the package field on top. s is the "
                 "SMT width, c the core width and p the package shift, from the "
                 "processor's own counts."),
       row});
}

// Walks packages, then cores, then visits, in the order the model gives them, and adds refused
// processors as a last box. The key of colours goes at the foot, since only this drawing uses
// them.
Piece apicPicture(const ApicFound& apic) {
  std::vector<Piece> boxes;
  for (const ApicPackage& package : apic.packages) {
    const std::string field = hexText(package.field, 2);
    std::vector<Piece> cores;
    for (const ApicCore& core : package.cores) {
      std::vector<Piece> cells(core.visits.size());
      // core.visits holds indexes into apic.visits, not processor numbers. With processors 0 and 2
      // visited, index 1 is cpu 2.
      std::transform(core.visits.begin(), core.visits.end(), cells.begin(),
                     [&apic](size_t visit) { return apicCell(apic.visits[visit]); });
      const bool smt = core.smt;
      cores.push_back(boxed(kind("core") + attribute("data-core", hexText(core.key, 2)) +
                                attribute("data-package", field) +
                                attribute("data-smt", smt ? 1U : 0U),
                            {"core key " + hexText(core.key, 2) + (smt ? ", SMT in use" : "")},
                            flow(cells, rowWidth(2)), coreBox(smt)));
    }
    std::vector<std::string> labels = {"package field " + field};
    // A core key is the package field OR the core field, and different pairs can give one key:
    // 0x10 OR 0x01 and 0x11 OR 0x00 are both 0x11. Such a core is drawn once, so a package may be
    // left without one.
    if (cores.empty()) {
      labels.emplace_back("(its processors' core keys are drawn in another package)");
    }
    boxes.push_back(boxed(kind("package") + attribute("data-package", field), labels,
                          flow(cores, rowWidth(1)), kPackageBox));
  }
  const std::vector<uint32_t>& refused = apic.refusedInSystemMask;
  // Refused processors get cells of another class, "refused" and not "cpu", so that counting the
  // cpu groups still gives the processors visited.
  if (!refused.empty()) {
    std::vector<Piece> narrowed(refused.size());
    std::transform(refused.begin(), refused.end(), narrowed.begin(), [](uint32_t bit) {
      return plainCell(kind("refused") + attribute("data-bit", bit), "cpu " + std::to_string(bit),
                       BoxStyle{kRefusedFill, kRefusedStroke, true});
    });
    boxes.push_back(boxed(kind("apart"), {"Pin refused: not visited, not counted"},
                          flow(narrowed, rowWidth(1)), kApartBox));
  }

  std::string caption =
      "Drawn from the APIC identifiers: " + counted(apic.visited, "processor", "processors") +
      " visited. A package box for each distinct package field, a core box for each distinct "
      "core key (the package field OR the core field). The SMT width s = " +
      std::to_string(apic.smtWidth) + " comes from the threads-per-core quotient " +
      std::to_string(apic.probes.quotient) + ".";
  // Dashed cells are explained only in this branch, as both masks are the same in the other.
  if (apic.widened) {
    caption += " The process mask " + hexText(apic.processMask, 8) + " is not the system mask " +
               hexText(apic.systemMask, 8) +
               ": the process was widened for the visit and set back after; a dashed cell lies "
               "outside the process's own mask.";
  } else {
    caption += " The process mask is the system mask, " + hexText(apic.systemMask, 8) +
               ": the process was not widened.";
  }
  if (!refused.empty()) {
    caption += " The pin to " + std::string(plural(refused.size(), "bit ", "bits ")) +
               bitList(refused) +
               " of the system mask was refused: no processor was visited there.";
  }
  return stacked({paragraph(caption), flow(boxes, kRowWidth), fieldKey()});
}

// A processor from before multi-core and SMT: each processor of the system mask is a package
// of one core, and none was visited.
Piece legacyPicture(const ApicFound& apic) {
  const std::vector<uint32_t>& processors = apic.legacyProcessors;
  std::vector<Piece> boxes;
  // p numbers the packages without gaps while bit is the processor's own number: with bits 0 and 2
  // in the system mask, cpu 2 is drawn in package 1.
  for (uint32_t p = 0; p < processors.size(); ++p) {
    const uint32_t bit = processors[p];
    // Core and package share one number, because each package here has exactly one core.
    const std::string where = attribute("data-core", p) + attribute("data-package", p);
    const Piece cell =
        plainCell(kind("cpu") + attribute("data-bit", bit) + where, "cpu " + std::to_string(bit));
    const Piece core = boxed(kind("core") + where + attribute("data-smt", 0U), {"core"},
                             flow({cell}, rowWidth(2)), coreBox(false));
    boxes.push_back(boxed(kind("package") + attribute("data-package", p),
                          {"package " + std::to_string(p)}, flow({core}, rowWidth(1)),
                          kPackageBox));
  }
  return stacked(
      {paragraph("Drawn from the system mask " + hexText(apic.systemMask, 8) +
                 ": leaf 1 of CPUID names a processor from before multi-core and SMT, so no "
                 "processor was visited and each of the " +
                 counted(processors.size(), "processor", "processors") +
                 " of the system mask counts as a package of one core."),
       flow(boxes, kRowWidth)});
}

// --- The last resort: the processor count, and no structure.

Piece countPicture(uint32_t count) {
  std::vector<Piece> cells;
  // The drawing stops at kMaxProcessors, while the caption below still gives the full count.
  for (uint32_t i = 0; i < std::min(count, kMaxProcessors); ++i) {
    // data-index, not data-bit: the numbers are only positions in the count, as no mask was read
    // to say which bits they are.
    cells.push_back(
        plainCell(kind("cpu") + attribute("data-index", i), "cpu " + std::to_string(i)));
  }
  std::string caption =
      "No structure was found: neither the relationship table nor the APIC identifiers gave a "
      "result. The operating system's processor count, " +
      std::to_string(count) + ", is taken as the number of logical CPUs, of cores and of packages.";
  if (count > kMaxProcessors) {
    caption += " " + std::to_string(count) + " processors were counted; the first " +
               std::to_string(kMaxProcessors) + " are drawn, the most that qcpu can see.";
  } else if (count == 0) {
    caption += " It counted none, so no processor is drawn.";
  }
  return stacked({paragraph(caption), flow(cells, kRowWidth)});
}

// The report's lines, each a text element of class "report" (a blank line an empty one).
Piece reportLines(const CpuTopology& reported) {
  const std::string text = reportText(reported);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    // find() gives npos when no line break is left, and min() turns that into the end of the text.
    // "a", a break, a break and "b" give "a", an empty line and "b"; a break at the very end adds
    // no line.
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return textBlock(lines, kind("report"));
}

// The picture; `alone`, with what is the machine's own: the processor's name in its title, and
// why the server's count differs from the whole machine.
std::string picture(const ReplayModel& model, bool alone) {
  Piece drawing;
  // There is no default, so a method added without a case here would leave the drawing an empty
  // piece.
  switch (model.method) {
    case DetectionMethod::RelationshipTable:
      drawing = tablePicture(model.table);
      break;
    case DetectionMethod::ApicIdentifiers:
      drawing = model.apic.legacy ? legacyPicture(model.apic) : apicPicture(model.apic);
      break;
    case DetectionMethod::ProcessorCount:
      drawing = countPicture(model.processorCount);
      break;
  }
  std::string inWords = methodInWords(model);
  // Kept in the picture itself, so that a partial drawing cannot be taken for a full one once it
  // is away from its page.
  if (!model.complete) {
    inWords += std::string(" ") + kLogNotFollowed +
               " the program's steps to their end, so this picture may not show all that the "
               "program read.";
  }
  const CpuTopology& reported = model.reported.topology;
  const Piece report = reportLines(reported);
  const Piece told = paragraph(inWords);
  const Piece whole = wholePicture(model, alone);
  // A rule under the report, across the picture, and one above the whole machine.
  Piece rule;
  // Takes the widest part that is stacked, so all four have to be made before the rule.
  rule.width = std::max({report.width, drawing.width, told.width, whole.width});
  rule.height = 1;
  rule.body = "<line" + attribute("x1", 0) + attribute("y1", 0) + attribute("x2", rule.width) +
              attribute("y2", 0) + attribute("stroke", kCellStroke) + "/>\n";
  const auto logical = unsignedCount(reported.logicalCpus);
  const auto cores = unsignedCount(reported.cores);
  const auto packages = unsignedCount(reported.physicalPackages);
  // When the whole machine has nothing to draw, its height is 0 and an empty piece stands in for
  // the second rule, so no line is left hanging at the foot. The counts in the attributes and in
  // the title are the same three values.
  return svgDocument(
      stacked({report, rule, drawing, told, whole.height > 0 ? rule : Piece{}, whole}),
      attribute("data-method", namesOf(model.method).key) +
          attribute("data-logical-cpus", logical) + attribute("data-cores", cores) +
          attribute("data-packages", packages),
      "qcpu-replay: " +
          (!alone || model.identity.processorName.empty() ? ""
                                                          : model.identity.processorName + ": ") +
          counted(packages, "package", "packages") + ", " + counted(cores, "core", "cores") + ", " +
          counted(logical, "logical processor", "logical processors"));
}

}  // namespace

std::string drawMachine(const ReplayModel& model) { return picture(model, true); }

// Passing false is what leaves the processor's name out of the title. Anything new in picture()
// that belongs to one machine has to depend on that flag too, or equal shapes will no longer draw
// equal bytes.
std::string drawShape(const ReplayModel& model) { return picture(model, false); }

}  // namespace qcpu
