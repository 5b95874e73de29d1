// The machines that must be counted (--scope FILE): host names from a plain list or from a
// column of an inventory's CSV export, and the machines of a summary checked against them, so
// that a machine in scope with no profile, and a profile of a machine outside the scope, are
// each named.
#ifndef QCPU_COMPARE_SCOPE_H_
#define QCPU_COMPARE_SCOPE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "summary/summary.h"

namespace qcpu {

// A name of the scope, and the line of the file it was read from.
struct ScopeName {
  std::string name;
  uint64_t line = 0;
};

struct Scope {
  std::string file;  // as given
  bool csv = false;  // read as CSV, from `column`
  std::string column;
  std::vector<ScopeName> names;  // each once, in the order first given
  // Names given again (the same without regard to ASCII case): the later lines, left out.
  std::vector<ScopeName> repeated;
  // CSV rows whose cell in the column is empty: their lines, left out.
  std::vector<uint64_t> emptyRows;
};

// The CSV headers that name a host, without regard to case, in the order looked for.
extern const char* const kScopeColumns[4];

// Reads a scope. Plain lines: one host name a line, white space at either end left out, blank
// lines and lines whose first character (after white space) is '#' ignored. CSV (RFC 4180, as
// an inventory exports it) when `column` is given or the first line holds a comma: the first
// row is the header, and the names are the cells of the column named `column`, or else of the
// first header among kScopeColumns, compared without regard to case. A UTF-8 byte-order mark at
// the start is left out. False, with why as "FILE:LINE: what" (the file shown as text), for a
// text with a NUL byte or no name, a CSV without the column, a row of too few cells, an
// unterminated quote, or a name with a control character or a space inside it.
bool readScope(const std::string& given, const std::string& file, const std::string& column,
               Scope* scope, std::string* error);

// A machine counted in the summary that may be matched by two names of the scope, or a name
// matched by two machines counted apart (a short name, and two full ones that begin with it).
struct ScopeMany {
  size_t name;               // in Scope::names
  std::vector<size_t> rows;  // the machines counted, by their counted rows, in order
};

struct ScopeCheck {
  // For each of the summary's rows: matched by a name of the scope (a row not read: false).
  std::vector<bool> inScope;
  std::vector<size_t> missing;   // the scope's names matched by no profile read, in order
  std::vector<size_t> outside;   // the rows counted that no name of the scope matches, in order
  std::vector<ScopeMany> many;   // names matched by more than one machine counted
  uint64_t names = 0;            // the scope's names
  uint64_t matched = 0;          // ... matched by a profile read
  uint64_t machinesInScope = 0;  // the machines counted whose host a name matches
};

// The rows against the scope: a name and a host match without regard to ASCII case, and a short
// name matches a full domain name that begins with it and a dot (either way round). A row
// matched stands for its machine: where any of a machine's rows (by its firmware UUID, say,
// under an older name) is matched, the machine is in scope.
ScopeCheck checkScope(const Scope& scope, const std::vector<SummaryRow>& rows);

}  // namespace qcpu

#endif  // QCPU_COMPARE_SCOPE_H_
