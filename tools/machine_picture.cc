#include "tools/machine_picture.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/report.h"
#include "cpuid/bits.h"
#include "platform/hex_text.h"
#include "platform/relationship_record.h"

namespace qcpu {
namespace {

// Sizes in pixels. Every coordinate is an integer, so that no run or platform formats one
// differently. Text is monospace at 13 pixels; the common monospace faces advance 7.8 pixels a
// character there, so a box sized at 8 pixels a character holds its text.
constexpr int kFontSize = 13;
constexpr int kCharWidth = 8;
constexpr int kLineHeight = 17;
constexpr int kBaseline = 13;  // from the top of a line to its text's baseline
constexpr int kMargin = 16;    // around the picture
constexpr int kPad = 8;        // inside a package or core box
constexpr int kGap = 8;        // between boxes, and between the parts of the picture
constexpr int kCellPad = 6;    // inside a processor's cell
constexpr int kBitWidth = 12;  // one bit of an identifier
constexpr int kBitHeight = 16;
constexpr int kRowWidth = 1000;          // a row of boxes wraps before it grows wider
constexpr size_t kLineCharacters = 110;  // words wrap at this many characters
// The most processors a mask names: the cells of the last resort, and the records of each
// kind drawn from a table.
constexpr uint32_t kMostDrawn = 32;

// Fills and strokes.
const char kPackageFill[] = "#EEF3FB";
const char kPackageStroke[] = "#3A5A8C";
const char kCoreFill[] = "#FFFFFF";
const char kSmtCoreFill[] = "#FFF4DC";
const char kCoreStroke[] = "#5C7F2A";
const char kCellFill[] = "#F4F4F4";
const char kCellStroke[] = "#555555";
const char kApartStroke[] = "#999999";
const char kRefusedFill[] = "#FBE3E3";
const char kRefusedStroke[] = "#A33333";
// The fields of an identifier's bits.
const char kPackageBit[] = "#9BBBE8";
const char kCoreBit[] = "#A6D5A0";
const char kSmtBit[] = "#F3C08A";
const char kNoFieldBit[] = "#E2E2E2";

// Text as XML character data or an attribute's value: the characters that mark up written as
// references.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

int textWidth(const std::string& text) { return static_cast<int>(text.size()) * kCharWidth; }

std::string counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + plural(n, one, many);
}

// Bit positions as words: "1, 5 and 7".
std::string bitList(const std::vector<uint32_t>& bits) {
  std::string text;
  for (size_t i = 0; i < bits.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == bits.size() ? " and " : ", ") + std::to_string(bits[i]);
  }
  return text;
}

// The positions of the bits set in a mask, lowest first.
std::vector<uint32_t> bitsOf(uint32_t mask) {
  std::vector<uint32_t> set;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if (isBitSet(mask, bit)) {
      set.push_back(bit);
    }
  }
  return set;
}

// ` name="value"`, the value escaped.
std::string attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + escaped(value) + "\"";
}

std::string attribute(const char* name, int value) {
  return attribute(name, std::to_string(value));
}

std::string attribute(const char* name, uint32_t value) {
  return attribute(name, std::to_string(value));
}

// The class of a group: "package", "core", "cpu", or another kind of box.
std::string kind(const char* name) { return attribute("class", name); }

std::string rect(int x, int y, int width, int height, const char* fill, const char* stroke,
                 bool dashed = false) {
  return "<rect" + attribute("x", x) + attribute("y", y) + attribute("width", width) +
         attribute("height", height) + attribute("fill", fill) + attribute("stroke", stroke) +
         (dashed ? attribute("stroke-dasharray", "4 3") : "") + "/>\n";
}

// One line of text whose top is at y.
std::string textLine(int x, int y, const std::string& text, const std::string& attributes = "") {
  return "<text" + attribute("x", x) + attribute("y", y + kBaseline) + attributes + ">" +
         escaped(text) + "</text>\n";
}

// A piece of the picture: its size, and its drawing with its top left corner at (0, 0). A piece
// that stands for a package, a core or a processor carries its class and data- attributes.
struct Piece {
  int width = 0;
  int height = 0;
  std::string attributes;
  std::string body;
};

std::string placed(const Piece& piece, int x, int y) {
  return "<g" + piece.attributes +
         attribute("transform", "translate(" + std::to_string(x) + "," + std::to_string(y) + ")") +
         ">\n" + piece.body + "</g>\n";
}

// Pieces left to right in rows no wider than `width` (a wider piece has a row to itself).
Piece flow(const std::vector<Piece>& pieces, int width) {
  Piece row;
  int x = 0;
  int y = 0;
  int rowHeight = 0;
  for (const Piece& piece : pieces) {
    if (x > 0 && x + piece.width > width) {
      x = 0;
      y += rowHeight + kGap;
      rowHeight = 0;
    }
    row.body += placed(piece, x, y);
    row.width = std::max(row.width, x + piece.width);
    rowHeight = std::max(rowHeight, piece.height);
    x += piece.width + kGap;
  }
  row.height = y + rowHeight;
  return row;
}

// Pieces one under the other, kGap apart; an empty piece takes no room.
Piece stacked(const std::vector<Piece>& pieces) {
  Piece stack;
  for (const Piece& piece : pieces) {
    if (piece.height == 0) {
      continue;
    }
    const int y = stack.height == 0 ? 0 : stack.height + kGap;
    stack.body += placed(piece, 0, y);
    stack.width = std::max(stack.width, piece.width);
    stack.height = y + piece.height;
  }
  return stack;
}

// Lines of text, one under the other; `attributes` go on each line.
Piece textBlock(const std::vector<std::string>& lines, const std::string& attributes = "") {
  Piece block;
  for (const std::string& line : lines) {
    block.body += textLine(0, block.height, line, attributes);
    block.width = std::max(block.width, textWidth(line));
    block.height += kLineHeight;
  }
  return block;
}

// Words wrapped into lines of text.
Piece words(const std::string& text) {
  std::vector<std::string> lines;
  const std::string wrapped = wrapWords(text, "", kLineCharacters);
  size_t at = 0;
  while (at < wrapped.size()) {
    const size_t end = wrapped.find('\n', at);
    lines.push_back(wrapped.substr(at, end - at));
    at = end + 1;
  }
  return textBlock(lines);
}

struct BoxStyle {
  const char* fill;
  const char* stroke;
  bool dashed;
};

// A box with its labels at the top and its content under them, sized to hold both.
Piece boxed(const std::string& attributes, const std::vector<std::string>& labels,
            const Piece& content, const BoxStyle& style) {
  const Piece text = textBlock(labels);
  Piece box;
  box.attributes = attributes;
  box.width = std::max(text.width, content.width) + 2 * kPad;
  const int contentTop = kPad + text.height + (text.height > 0 ? kGap / 2 : 0);
  box.height = contentTop + content.height + kPad;
  box.body = rect(0, 0, box.width, box.height, style.fill, style.stroke, style.dashed) +
             placed(text, kPad, kPad) + placed(content, kPad, contentTop);
  return box;
}

// The widest that the content of a box nested `depth` boxes deep (a package 1, a core in it 2)
// may grow, so that the outermost box stays within a row.
int rowWidth(int depth) { return kRowWidth - 2 * kPad * depth; }

// A processor's cell that shows only its number; all as wide as the widest number's.
Piece plainCell(const std::string& attributes, const std::string& label,
                const BoxStyle& style = BoxStyle{kCellFill, kCellStroke, false}) {
  Piece cell;
  cell.attributes = attributes;
  cell.width = std::max(textWidth("cpu 31"), textWidth(label)) + 2 * kCellPad;
  cell.height = kLineHeight + 2 * kCellPad;
  cell.body = rect(0, 0, cell.width, cell.height, style.fill, style.stroke, style.dashed) +
              textLine(kCellPad, kCellPad, label);
  return cell;
}

// --- The relationship table: package records holding the core records within their masks.

Piece tablePicture(const Explanation& explanation) {
  struct Drawn {
    uint32_t record;  // its place in the table
    TableRecord fields;
  };
  std::vector<Drawn> packages;
  std::vector<Drawn> cores;
  uint32_t packageRecords = 0;
  uint32_t coreRecords = 0;
  uint32_t otherRecords = 0;
  for (uint32_t i = 0; i < explanation.records.size(); ++i) {
    const TableRecord& record = explanation.records[i];
    if (record.relationship == kRelationProcessorPackage) {
      if (++packageRecords <= kMostDrawn) {
        packages.push_back(Drawn{i, record});
      }
    } else if (record.relationship == kRelationProcessorCore) {
      if (++coreRecords <= kMostDrawn) {
        cores.push_back(Drawn{i, record});
      }
    } else {
      ++otherRecords;
    }
  }

  std::string caption = "Drawn from the relationship table: " +
                        counted(packageRecords, "package record", "package records") + " and " +
                        counted(coreRecords, "core record", "core records") +
                        ". A package holds the core records whose processors all lie in its "
                        "mask; a core holds a cell for each processor of its mask (cpu N is bit "
                        "N). A core of more than one logical processor has SMT in use.";
  if (otherRecords > 0) {
    caption += " The " + counted(otherRecords, "other record", "other records") +
               " (caches, NUMA nodes) " + plural(otherRecords, "is", "are") + " not drawn.";
  }
  if (packageRecords > kMostDrawn || coreRecords > kMostDrawn) {
    caption += " Only the first " + std::to_string(kMostDrawn) +
               " records of each kind are drawn, as many as a mask has processors.";
  }

  // Each core is drawn once: in the first package whose mask holds all its processors.
  std::vector<std::vector<Piece>> inPackage(packages.size());
  std::vector<Piece> apart;
  for (uint32_t c = 0; c < cores.size(); ++c) {
    const TableRecord& core = cores[c].fields;
    size_t owner = packages.size();
    for (size_t p = 0; p < packages.size() && core.mask != 0; ++p) {
      if ((core.mask & ~packages[p].fields.mask) == 0) {
        owner = p;
        break;
      }
    }
    const bool isApart = owner == packages.size();
    const std::string packageAttribute =
        isApart ? "" : attribute("data-package", static_cast<uint32_t>(owner));
    const std::vector<uint32_t> processors = bitsOf(core.mask);
    std::vector<Piece> cells(processors.size());
    std::transform(processors.begin(), processors.end(), cells.begin(), [&](uint32_t bit) {
      return plainCell(
          kind("cpu") + attribute("data-bit", bit) + attribute("data-core", c) + packageAttribute,
          "cpu " + std::to_string(bit));
    });
    const bool smt = cells.size() > 1;
    std::vector<std::string> labels = {"core " + hexText(core.mask, 1) +
                                       (smt ? ", SMT in use" : "")};
    if (cells.empty()) {
      labels.emplace_back("(no processor)");
    }
    const Piece box = boxed(
        kind("core") + attribute("data-core", c) + attribute("data-record", cores[c].record) +
            attribute("data-mask", hexText(core.mask, 8)) + attribute("data-flags", core.flags) +
            packageAttribute + attribute("data-smt", smt ? 1U : 0U),
        labels, flow(cells, rowWidth(2)),
        BoxStyle{smt ? kSmtCoreFill : kCoreFill, kCoreStroke, false});
    (isApart ? apart : inPackage[owner]).push_back(box);
  }

  std::vector<Piece> boxes;
  for (size_t p = 0; p < packages.size(); ++p) {
    std::vector<std::string> labels = {"package " + std::to_string(p) + ": mask " +
                                       hexText(packages[p].fields.mask, 8)};
    if (inPackage[p].empty()) {
      labels.emplace_back("(no core record within it)");
    }
    boxes.push_back(boxed(kind("package") + attribute("data-package", static_cast<uint32_t>(p)) +
                              attribute("data-record", packages[p].record) +
                              attribute("data-mask", hexText(packages[p].fields.mask, 8)),
                          labels, flow(inPackage[p], rowWidth(1)),
                          BoxStyle{kPackageFill, kPackageStroke, false}));
  }
  if (!apart.empty()) {
    boxes.push_back(
        boxed(kind("apart"),
              {"In no package record: " + counted(apart.size(), "core record", "core records")},
              flow(apart, rowWidth(1)), BoxStyle{"none", kApartStroke, true}));
  }
  return stacked({words(caption), flow(boxes, kRowWidth)});
}

// --- The APIC identifiers: each processor visited, its identifier split into fields.

// Which fields a bit of the identifier lies in.
struct BitFields {
  bool package;
  bool core;
  bool smt;
};

const char* colourOf(const BitFields& in) {
  return in.core ? kCoreBit : in.smt ? kSmtBit : in.package ? kPackageBit : kNoFieldBit;
}

// An identifier's bits 7 to 0, left to right, each coloured by its field; a bit in the package
// field and in another field (the fields may overlap) is split, the package's colour on top.
std::string identifierBits(uint8_t id, const ApicIdFields& fields, int x, int y) {
  std::string drawn;
  for (int i = 0; i < 8; ++i) {
    const int bit = 7 - i;
    const BitFields in{((fields.packageMask >> bit) & 1) != 0, ((fields.coreMask >> bit) & 1) != 0,
                       ((fields.smtMask >> bit) & 1) != 0};
    const int left = x + i * kBitWidth;
    if (in.package && (in.core || in.smt)) {
      drawn += rect(left, y, kBitWidth, kBitHeight / 2, kPackageBit, "none");
      drawn += rect(left, y + kBitHeight / 2, kBitWidth, kBitHeight / 2, colourOf(in), "none");
    } else {
      drawn += rect(left, y, kBitWidth, kBitHeight, colourOf(in), "none");
    }
    drawn += "<text" + attribute("x", left + kBitWidth / 2) + attribute("y", y + kBaseline - 1) +
             attribute("text-anchor", "middle") + ">" + (((id >> bit) & 1) != 0 ? "1" : "0") +
             "</text>\n";
  }
  return drawn + rect(x, y, 8 * kBitWidth, kBitHeight, "none", kCellStroke);
}

Piece apicCell(const ApicVisit& visit, bool byWidening) {
  const ApicIdFields& f = visit.fields;
  const uint8_t id = visit.sample.apicId;
  Piece cell;
  cell.attributes =
      kind("cpu") + attribute("data-bit", visit.bit) + attribute("data-apic-id", hexText(id, 2)) +
      attribute("data-package", hexText(f.packageField, 2)) +
      attribute("data-core", hexText(f.coreKey, 2)) + attribute("data-smt-width", f.smtWidth) +
      attribute("data-core-width", f.coreWidth) + attribute("data-package-shift", f.packageShift) +
      attribute("data-widened", byWidening ? 1U : 0U);
  const std::string widths = "s=" + std::to_string(f.smtWidth) +
                             " c=" + std::to_string(f.coreWidth) +
                             " p=" + std::to_string(f.packageShift);
  const Piece text = textBlock({"cpu " + std::to_string(visit.bit), "id " + hexText(id, 2)});
  cell.width = std::max({8 * kBitWidth, text.width, textWidth(widths)}) + 2 * kCellPad;
  const int bitsTop = kCellPad + text.height + 2;
  const int widthsTop = bitsTop + kBitHeight + 2;
  cell.height = widthsTop + kLineHeight + kCellPad;
  cell.body = rect(0, 0, cell.width, cell.height, kCellFill, kCellStroke, byWidening) +
              placed(text, kCellPad, kCellPad) + identifierBits(id, f, kCellPad, bitsTop) +
              textLine(kCellPad, widthsTop, widths);
  return cell;
}

// The key of the colours, with the bits' order.
Piece fieldKey() {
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
    item.body = rect(0, 1, kBitWidth, kBitHeight - 2, key.fill, kCellStroke) +
                textLine(kBitWidth + kCharWidth, 0, key.name);
    items.push_back(item);
  }
  const Piece row = flow(items, kRowWidth);
  return stacked({words("An identifier's bits 7 to 0 run left to right under it, coloured by "
                        "field; a bit in two fields is split, the package field on top. s is the "
                        "SMT width, c the core width and p the package shift, from the "
                        "processor's own counts."),
                  row});
}

Piece apicPicture(const Explanation& explanation) {
  // Packages in the order their field is first met, each core in the package of its first
  // processor: so there are as many package boxes as distinct package fields and as many core
  // boxes as distinct core keys, what the method counted.
  std::vector<uint8_t> packageFields;
  std::vector<uint8_t> coreKeys;
  std::vector<size_t> coreOwner;
  std::vector<std::vector<Piece>> cells;
  std::vector<uint32_t> refused;
  uint32_t visited = 0;
  for (const ApicVisit& visit : explanation.visits) {
    if (!visit.reached) {
      if (isBitSet(explanation.systemMask, visit.bit)) {
        refused.push_back(visit.bit);
      }
      continue;
    }
    ++visited;
    const ApicIdFields& f = visit.fields;
    if (std::find(packageFields.begin(), packageFields.end(), f.packageField) ==
        packageFields.end()) {
      packageFields.push_back(f.packageField);
    }
    auto core = std::find(coreKeys.begin(), coreKeys.end(), f.coreKey);
    if (core == coreKeys.end()) {
      coreKeys.push_back(f.coreKey);
      coreOwner.push_back(static_cast<size_t>(
          std::find(packageFields.begin(), packageFields.end(), f.packageField) -
          packageFields.begin()));
      cells.emplace_back();
      core = coreKeys.end() - 1;
    }
    const bool byWidening = explanation.widened && !isBitSet(explanation.processMask, visit.bit);
    cells[static_cast<size_t>(core - coreKeys.begin())].push_back(apicCell(visit, byWidening));
  }

  std::vector<std::vector<Piece>> inPackage(packageFields.size());
  for (size_t c = 0; c < coreKeys.size(); ++c) {
    const bool smt = cells[c].size() > 1;
    inPackage[coreOwner[c]].push_back(boxed(
        kind("core") + attribute("data-core", hexText(coreKeys[c], 2)) +
            attribute("data-package", hexText(packageFields[coreOwner[c]], 2)) +
            attribute("data-smt", smt ? 1U : 0U),
        {"core key " + hexText(coreKeys[c], 2) + (smt ? ", SMT in use" : "")},
        flow(cells[c], rowWidth(2)), BoxStyle{smt ? kSmtCoreFill : kCoreFill, kCoreStroke, false}));
  }
  std::vector<Piece> boxes;
  for (size_t p = 0; p < packageFields.size(); ++p) {
    std::vector<std::string> labels = {"package field " + hexText(packageFields[p], 2)};
    if (inPackage[p].empty()) {
      labels.emplace_back("(its processors' core keys are drawn in another package)");
    }
    boxes.push_back(boxed(kind("package") + attribute("data-package", hexText(packageFields[p], 2)),
                          labels, flow(inPackage[p], rowWidth(1)),
                          BoxStyle{kPackageFill, kPackageStroke, false}));
  }
  if (!refused.empty()) {
    std::vector<Piece> narrowed(refused.size());
    std::transform(refused.begin(), refused.end(), narrowed.begin(), [](uint32_t bit) {
      return plainCell(kind("refused") + attribute("data-bit", bit), "cpu " + std::to_string(bit),
                       BoxStyle{kRefusedFill, kRefusedStroke, true});
    });
    boxes.push_back(boxed(kind("apart"), {"Pin refused: not visited, not counted"},
                          flow(narrowed, rowWidth(1)), BoxStyle{"none", kApartStroke, true}));
  }

  const uint32_t smtWidth = fieldWidth(explanation.quotient);
  std::string caption =
      "Drawn from the APIC identifiers: " + counted(visited, "processor", "processors") +
      " visited. A package box for each distinct package field, a core box for each distinct "
      "core key (the package field OR the core field). The SMT width s = " +
      std::to_string(smtWidth) + " comes from the threads-per-core quotient " +
      std::to_string(explanation.quotient) + ".";
  if (explanation.widened) {
    caption += " The process mask " + hexText(explanation.processMask, 8) +
               " is not the system mask " + hexText(explanation.systemMask, 8) +
               ": the process was widened for the visit and set back after; a dashed cell lies "
               "outside the process's own mask.";
  } else {
    caption += " The process mask is the system mask, " + hexText(explanation.systemMask, 8) +
               ": the process was not widened.";
  }
  if (!refused.empty()) {
    caption += " The pin to " + std::string(plural(refused.size(), "bit ", "bits ")) +
               bitList(refused) +
               " of the system mask was refused: no processor was visited there.";
  }
  return stacked({words(caption), flow(boxes, kRowWidth), fieldKey()});
}

// A processor from before multi-core and SMT: each processor of the system mask is a package
// of one core, and none was visited.
Piece legacyPicture(const Explanation& explanation) {
  const std::vector<uint32_t> processors = bitsOf(explanation.systemMask);
  std::vector<Piece> boxes;
  for (uint32_t p = 0; p < processors.size(); ++p) {
    const uint32_t bit = processors[p];
    const std::string where = attribute("data-core", p) + attribute("data-package", p);
    const Piece cell =
        plainCell(kind("cpu") + attribute("data-bit", bit) + where, "cpu " + std::to_string(bit));
    const Piece core = boxed(kind("core") + where + attribute("data-smt", 0U), {"core"},
                             flow({cell}, rowWidth(2)), BoxStyle{kCoreFill, kCoreStroke, false});
    boxes.push_back(boxed(kind("package") + attribute("data-package", p),
                          {"package " + std::to_string(p)}, flow({core}, rowWidth(1)),
                          BoxStyle{kPackageFill, kPackageStroke, false}));
  }
  return stacked({words("Drawn from the system mask " + hexText(explanation.systemMask, 8) +
                        ": leaf 1 of CPUID names a processor from before multi-core and SMT, so no "
                        "processor was visited and each of the " +
                        counted(processors.size(), "processor", "processors") +
                        " of the system mask counts as a package of one core."),
                  flow(boxes, kRowWidth)});
}

// --- The last resort: the processor count, and no structure.

Piece countPicture(const Explanation& explanation) {
  const uint32_t count = explanation.processorCount;
  std::vector<Piece> cells;
  for (uint32_t i = 0; i < std::min(count, kMostDrawn); ++i) {
    cells.push_back(
        plainCell(kind("cpu") + attribute("data-index", i), "cpu " + std::to_string(i)));
  }
  std::string caption =
      "No structure was found: neither the relationship table nor the APIC identifiers gave a "
      "result. The operating system's processor count, " +
      std::to_string(count) + ", is taken as the number of logical CPUs, of cores and of packages.";
  if (count > kMostDrawn) {
    caption += " " + std::to_string(count) + " processors were counted; the first " +
               std::to_string(kMostDrawn) + " are drawn, the most that qcpu can see.";
  } else if (count == 0) {
    caption += " It counted none, so no processor is drawn.";
  }
  return stacked({words(caption), flow(cells, kRowWidth)});
}

// Collects the report's text; each character is ASCII, as the report writes only ASCII.
class TextSink final : public ReportSink {
 public:
  void write(const wchar_t* text) override {
    for (const wchar_t* c = text; *c != L'\0'; ++c) {
      text_ += static_cast<char>(*c);
    }
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The report's lines, each a text element of class "report" (a blank line an empty one).
Piece reportLines(const CpuTopology& reported) {
  TextSink sink;
  writeReport(reported, sink);
  const std::string& text = sink.text();
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return textBlock(lines, kind("report"));
}

}  // namespace

std::string drawMachine(const Explanation& explanation, const CpuTopology& reported) {
  Piece drawing;
  std::string inWords = explanation.methodInWords;
  switch (explanation.method) {
    case DetectionMethod::RelationshipTable:
      drawing = tablePicture(explanation);
      break;
    case DetectionMethod::ApicIdentifiers:
      drawing = explanation.legacy ? legacyPicture(explanation) : apicPicture(explanation);
      break;
    case DetectionMethod::ProcessorCount:
      drawing = countPicture(explanation);
      inWords =
          "qcpu could not find out how the processors are built, so it reported the operating "
          "system's plain count of logical processors, each taken as a core and a package of "
          "its own: the server's count is then likely too high.";
      break;
  }
  if (!explanation.complete) {
    inWords +=
        " The log of calls does not follow the program's steps to their end, so this "
        "picture may not show all that the program read.";
  }
  const Piece report = reportLines(reported);
  const Piece told = words(inWords);
  // A rule under the report, across the picture.
  Piece rule;
  rule.width = std::max({report.width, drawing.width, told.width});
  rule.height = 1;
  rule.body = "<line" + attribute("x1", 0) + attribute("y1", 0) + attribute("x2", rule.width) +
              attribute("y2", 0) + attribute("stroke", kCellStroke) + "/>\n";
  const Piece picture = stacked({report, rule, drawing, told});
  const int width = picture.width + 2 * kMargin;
  const int height = picture.height + 2 * kMargin;
  const auto logical = unsignedCount(reported.logicalCpus);
  const auto cores = unsignedCount(reported.cores);
  const auto packages = unsignedCount(reported.physicalPackages);
  std::string svg = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                    "\n";
  svg += "<svg" + attribute("xmlns", "http://www.w3.org/2000/svg") + attribute("width", width) +
         attribute("height", height) +
         attribute("viewBox", "0 0 " + std::to_string(width) + " " + std::to_string(height)) +
         attribute("font-family", "monospace") + attribute("font-size", kFontSize) +
         attribute("data-method", methodKey(explanation.method)) +
         attribute("data-logical-cpus", logical) + attribute("data-cores", cores) +
         attribute("data-packages", packages) + ">\n";
  svg += "<title>qcpu-replay: " + counted(packages, "package", "packages") + ", " +
         counted(cores, "core", "cores") + ", " +
         counted(logical, "logical processor", "logical processors") + "</title>\n";
  svg += rect(0, 0, width, height, "#FFFFFF", "none");
  svg += placed(picture, kMargin, kMargin);
  return svg + "</svg>\n";
}

}  // namespace qcpu
