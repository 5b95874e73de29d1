// A summary of many machines as one HTML page (qcpu-replay --summary --html): where it came from,
// the table, the totals and the lines in words, then a short section for each machine with its
// picture, each shape of machine drawn once.
#ifndef QCPU_RENDER_SUMMARY_PAGE_H_
#define QCPU_RENDER_SUMMARY_PAGE_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "summary/summary.h"

namespace qcpu {

// A row's picture for the page: the drawing of its machine's shape (drawShape, with nothing of
// the machine's own in it), or, where there is none, why.
struct PagePicture {
  std::string svg;
  std::string problem;
};

// Asked for each row that was read, in order, as the page reaches it: so only one picture need
// be held at a time.
using PictureOf = std::function<PagePicture(size_t row)>;

// What the page was made from, said at its head (summary.h's SummarySource); the page names the
// version of qcpu-replay that made it.
using PageSource = SummarySource;

// The page, self-contained: no script (its content security policy allows none, nor anything
// from elsewhere), no link out of it, no font or image of its own, its style in the page. Every
// text taken from a profile, a file's name or an operand is escaped, and shown as text (a control
// byte as its escape). Its head, then the lines in words (the totals, apart too, and what is
// said of machines), then the table, with the columns of the page; each cell carries the CSV's
// name for its column in data-column, each row its file in data-file and its SHA-256 in
// data-sha256, and each machine's name links to its section, of class "machine" with id
// "machine-N" (N the row, from 1): its name, file, date, system, processor, SHA-256 and whether
// it was checked, how the server's
// count stands beside the whole machine (a "difference" in words), and a link to its shape's
// drawing, or why it has none. A drawing is a figure of class "shape" with id "shape-N" (N from
// 1, in the order first drawn), in the section of the first machine of that shape, after its
// difference; the machines of the same drawing further down link to it. Only a fingerprint of
// each drawing seen is kept, not the drawing.
void writeSummaryPage(const Summary& summary, const PageSource& source, const PictureOf& picture,
                      const TextOut& out);

}  // namespace qcpu

#endif  // QCPU_RENDER_SUMMARY_PAGE_H_
