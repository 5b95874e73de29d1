/*
 * Composes SVG text from the inside out. Text and rectangles become the body of a Piece, flow,
 * stacked and boxed combine pieces into larger ones of computed size, and svgDocument wraps the
 * last one. Each piece is drawn from its own (0, 0) and moved by the group that placed puts around
 * it, so nesting adds up the offsets and no finished body is ever rewritten.
 */
#include "output/svg.h"

#include <algorithm>

#include "output/text.h"

namespace qcpu {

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

std::string attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + escaped(value) + "\"";
}

std::string attribute(const char* name, int value) {
  return attribute(name, std::to_string(value));
}

// Beside the int form this lets both types match exactly; a 64-bit integer would be ambiguous
// between them and needs a conversion.
std::string attribute(const char* name, uint32_t value) {
  return attribute(name, std::to_string(value));
}

std::string rect(int x, int y, int width, int height, const char* fill, const char* stroke,
                 bool dashed) {
  return "<rect" + attribute("x", x) + attribute("y", y) + attribute("width", width) +
         attribute("height", height) + attribute("fill", fill) + attribute("stroke", stroke) +
         (dashed ? attribute("stroke-dasharray", "4 3") : "") + "/>\n";
}

// SVG sets text by its baseline, hence the shift: a line with its top at 17 is written at y = 30.
// The attributes go in unescaped, so they must come ready made, with a leading space, as attribute
// gives them.
std::string textLine(int x, int y, const std::string& text, const std::string& attributes) {
  return "<text" + attribute("x", x) + attribute("y", y + kBaseline) + attributes + ">" +
         escaped(text) + "</text>\n";
}

std::string placed(const Piece& piece, int x, int y) {
  return "<g" + piece.attributes +
         attribute("transform", "translate(" + std::to_string(x) + "," + std::to_string(y) + ")") +
         ">\n" + piece.body + "</g>\n";
}

Piece flow(const std::vector<Piece>& pieces, int width, int gap) {
  Piece row;
  int x = 0;
  int y = 0;
  int rowHeight = 0;
  for (const Piece& piece : pieces) {
    // A row's first piece is never wrapped, however wide. With width 100, gap 8 and three pieces
    // 40 wide, the second starts at 48 and ends at 88; the third would end at 136, so it opens a
    // new row.
    if (x > 0 && x + piece.width > width) {
      x = 0;
      y += rowHeight + gap;
      rowHeight = 0;
    }
    row.body += placed(piece, x, y);
    // Measured to the piece's edge, without the gap that x then takes in.
    row.width = std::max(row.width, x + piece.width);
    rowHeight = std::max(rowHeight, piece.height);
    x += piece.width + gap;
  }
  row.height = y + rowHeight;
  return row;
}

Piece stacked(const std::vector<Piece>& pieces) {
  Piece stack;
  for (const Piece& piece : pieces) {
    if (piece.height == 0) {
      continue;
    }
    // Height 0 means nothing is placed yet, as empty pieces were skipped. Heights 20, 0 and 30 put
    // the last at y = 28 and make the stack 58 high.
    const int y = stack.height == 0 ? 0 : stack.height + kGap;
    stack.body += placed(piece, 0, y);
    stack.width = std::max(stack.width, piece.width);
    stack.height = y + piece.height;
  }
  return stack;
}

Piece textBlock(const std::vector<std::string>& lines, const std::string& attributes) {
  Piece block;
  for (const std::string& line : lines) {
    // The height so far is the next line's top; an empty line takes its full height too.
    block.body += textLine(0, block.height, line, attributes);
    block.width = std::max(block.width, textWidth(line));
    block.height += kLineHeight;
  }
  return block;
}

Piece paragraph(const std::string& text) {
  std::vector<std::string> lines;
  const std::string wrapped = wrapWords(text, "", kLineCharacters);
  size_t at = 0;
  while (at < wrapped.size()) {
    const size_t end = wrapped.find('\n', at);
    // wrapWords ends every line, the last included, with a line end, so the search succeeds each
    // time. An empty text gives one empty line.
    lines.push_back(wrapped.substr(at, end - at));
    at = end + 1;
  }
  return textBlock(lines);
}

Piece boxed(const std::string& attributes, const std::vector<std::string>& labels,
            const Piece& content, const BoxStyle& style) {
  const Piece text = textBlock(labels);
  Piece box;
  box.attributes = attributes;
  box.width = std::max(text.width, content.width) + 2 * kPad;
  // Half a gap parts labels from content, only if there are labels. One label over content 20 high
  // puts the content at 8 + 17 + 4 = 29 and makes the box 57 high.
  const int contentTop = kPad + text.height + (text.height > 0 ? kGap / 2 : 0);
  box.height = contentTop + content.height + kPad;
  // The rectangle comes first because SVG paints in document order; later it would cover the text
  // and content.
  box.body = rect(0, 0, box.width, box.height, style.fill, style.stroke, style.dashed) +
             placed(text, kPad, kPad) + placed(content, kPad, contentTop);
  return box;
}

std::string svgDocument(const Piece& drawing, const std::string& rootAttributes,
                        const std::string& title) {
  // The margin counts on both sides: a drawing of 100 by 50 gets a view box of 132 by 82.
  const int width = drawing.width + 2 * kMargin;
  const int height = drawing.height + 2 * kMargin;
  std::string svg = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                    "\n";
  // No width or height of its own: the picture scales to the width it is shown at.
  svg += "<svg" + attribute("xmlns", "http://www.w3.org/2000/svg") +
         attribute("viewBox", "0 0 " + std::to_string(width) + " " + std::to_string(height)) +
         attribute("font-family", "monospace") + attribute("font-size", kFontSize) +
         rootAttributes + ">\n";
  svg += "<title>" + escaped(title) + "</title>\n";
  svg += rect(0, 0, width, height, "#FFFFFF", "none");
  svg += placed(drawing, kMargin, kMargin);
  return svg + "</svg>\n";
}

}  // namespace qcpu
