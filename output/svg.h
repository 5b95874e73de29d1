// The layout of an SVG drawing, apart from what is drawn: pieces of known size placed in rows,
// stacks and boxes, text in lines, attributes escaped, and the document around them. The picture
// of a machine is drawn with these, and so can any other drawing (a page of many machines, the
// whole machine). Every coordinate is an integer, so that no run or platform writes one
// differently.
#ifndef QCPU_OUTPUT_SVG_H_
#define QCPU_OUTPUT_SVG_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qcpu {

// Sizes in pixels. Text is monospace at 13 pixels; the common monospace faces advance 7.8
// pixels a character there, so a box sized at 8 pixels a character holds its text.
constexpr int kFontSize = 13;
constexpr int kCharWidth = 8;
constexpr int kLineHeight = 17;
constexpr int kBaseline = 13;            // from the top of a line to its text's baseline
constexpr int kMargin = 16;              // around the drawing
constexpr int kPad = 8;                  // inside a box
constexpr int kGap = 8;                  // between pieces
constexpr int kRowWidth = 1000;          // a row of pieces wraps before it grows wider
constexpr size_t kLineCharacters = 110;  // words wrap at this many characters

// Text as XML character data or an attribute's value: the characters that mark up written as
// references.
std::string escaped(const std::string& text);

// How wide a line of text is drawn.
inline int textWidth(const std::string& text) { return static_cast<int>(text.size()) * kCharWidth; }

// ` name="value"`, the value escaped.
std::string attribute(const char* name, const std::string& value);
std::string attribute(const char* name, int value);
std::string attribute(const char* name, uint32_t value);

std::string rect(int x, int y, int width, int height, const char* fill, const char* stroke,
                 bool dashed = false);

// One line of text whose top is at y.
std::string textLine(int x, int y, const std::string& text, const std::string& attributes = "");

// A piece of a drawing: its size, and its drawing with its top left corner at (0, 0). A piece
// may carry attributes (a class, data- attributes) for the group it is placed in.
struct Piece {
  int width = 0;
  int height = 0;
  std::string attributes;
  std::string body;
};

// The piece as a group translated to (x, y).
std::string placed(const Piece& piece, int x, int y);

// Pieces left to right in rows no wider than `width`, `gap` apart (a wider piece has a row to
// itself).
Piece flow(const std::vector<Piece>& pieces, int width, int gap = kGap);

// Pieces one under the other, kGap apart; an empty piece takes no room.
Piece stacked(const std::vector<Piece>& pieces);

// Lines of text, one under the other; `attributes` go on each line.
Piece textBlock(const std::vector<std::string>& lines, const std::string& attributes = "");

// Words wrapped into lines of text of at most kLineCharacters.
Piece paragraph(const std::string& text);

struct BoxStyle {
  const char* fill;
  const char* stroke;
  bool dashed;
};

// A box with its labels at the top and its content under them, sized to hold both; the box's
// attributes go on its group.
Piece boxed(const std::string& attributes, const std::vector<std::string>& labels,
            const Piece& content, const BoxStyle& style);

// The widest that the content of a box nested `depth` boxes deep may grow, so that the
// outermost box stays within a row.
inline int rowWidth(int depth) { return kRowWidth - 2 * kPad * depth; }

// The whole document: the drawing on a white ground within a margin, in the generic monospace,
// with a view box and no width or height of its own, so that it scales to the width it is shown
// at.
// `rootAttributes` go on the root element after its size, and `title` is its title.
std::string svgDocument(const Piece& drawing, const std::string& rootAttributes,
                        const std::string& title);

}  // namespace qcpu

#endif  // QCPU_OUTPUT_SVG_H_
