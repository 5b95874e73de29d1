// A summary of many machines as one HTML page (qcpu-replay --summary --html): the table, the
// totals and the lines in words, then each machine's picture, the --svg drawing, inline.
#ifndef QCPU_RENDER_SUMMARY_PAGE_H_
#define QCPU_RENDER_SUMMARY_PAGE_H_

#include <cstddef>
#include <functional>
#include <string>

#include "summary/summary.h"

namespace qcpu {

// A row's picture for the page: the SVG document that --svg prints, or, where there is none, why.
struct PagePicture {
  std::string svg;
  std::string problem;
};

// Asked for each row that was read, in order, as the page reaches it: so only one picture need
// be held at a time.
using PictureOf = std::function<PagePicture(size_t row)>;

// The page, self-contained: no script (its content security policy allows none, nor anything
// from elsewhere), no link out of it, no font or image of its own, its style in the page. Every
// text taken from a profile or a file's name is escaped. The table has the columns of the text
// table; each cell carries the CSV's name for its column in data-column, each row its file in
// data-file, and each machine's name links to its picture, a section of class "picture" with
// id "machine-N" (N the row, from 1).
void writeSummaryPage(const Summary& summary, const PictureOf& picture, const TextOut& out);

}  // namespace qcpu

#endif  // QCPU_RENDER_SUMMARY_PAGE_H_
