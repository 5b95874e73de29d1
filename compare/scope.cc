/*
 * Reads the host names that a summary must cover, then checks the summary's rows against them. The
 * reader settles on plain lines or CSV and passes each name of either form through one shared
 * step, which refuses malformed names and sets repeats aside. The check indexes the names by whole
 * key and by first label, marks the machines that the rows' hosts lead to, and only then sorts
 * names and machines into matched, missing and outside. It relies on the names being unique by
 * hostKey, as the reader leaves them.
 */
#include "compare/scope.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "output/text.h"

namespace qcpu {

const char* const kScopeColumns[4] = {"host", "name", "dnshostname", "computername"};

namespace {

std::string trimmed(const std::string& text) {
  // The carriage return is stripped too, so lines ending in CR LF give the same names and headers
  // as lines ending in LF.
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The CSV's records: each its cells and the line it starts on. False at an unterminated quote,
// with its line.
bool csvRecords(const std::string& text, std::vector<std::vector<std::string>>* records,
                std::vector<uint64_t>* lines, uint64_t* badLine) {
  uint64_t line = 1;
  size_t at = 0;
  while (at < text.size()) {
    // A record starts with one empty cell, so a blank line comes out as a single empty cell, which
    // readScope skips.
    std::vector<std::string> cells(1);
    lines->push_back(line);
    bool end = false;
    while (!end && at < text.size()) {
      const char c = text[at];
      // A quote opens a quoted cell only while the cell is still empty; in ab"c it is an ordinary
      // character.
      if (c == '"' && cells.back().empty()) {
        const uint64_t opened = line;
        ++at;
        while (true) {
          // Gives the line where the quote opened, since the scan has by now run to the end of the
          // text.
          if (at >= text.size()) {
            *badLine = opened;
            return false;
          }
          if (text[at] == '"') {
            // A doubled quote inside quotes stands for one: "a""b" gives a"b.
            if (at + 1 < text.size() && text[at + 1] == '"') {
              cells.back() += '"';
              at += 2;
              continue;
            }
            ++at;
            break;
          }
          // A line feed inside quotes stays in the cell but is still counted, so that later
          // records keep their true line numbers.
          line += text[at] == '\n' ? 1 : 0;
          cells.back() += text[at++];
        }
      } else if (c == ',') {
        cells.emplace_back();
        ++at;
      } else if (c == '\n') {
        ++line;
        ++at;
        end = true;
      } else {
        cells.back() += c;
        ++at;
      }
    }
    records->push_back(std::move(cells));
  }
  return true;
}

std::string lowered(const std::string& text) { return hostKey(text); }

}  // namespace

bool readScope(const std::string& given, const std::string& file, const std::string& column,
               Scope* scope, std::string* error) {
  *scope = Scope();
  scope->file = file;
  const std::string shown = shownAsText(file);
  // Empties the names so that no partial list is left, and returns false so that callers can
  // return its result directly.
  const auto fail = [&](uint64_t line, const std::string& what) {
    scope->names.clear();
    *error = shown + ":" + std::to_string(line) + ": " + what;
    return false;
  };
  // Left in, the mark would become part of the first name or header, which would then not match.
  const std::string text = given.compare(0, 3, "\xEF\xBB\xBF") == 0 ? given.substr(3) : given;
  if (text.find('\0') != std::string::npos) {
    uint64_t line =
        1 +
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(text.find('\0')), '\n');
    return fail(line,
                "a NUL byte: not a text of host names (UTF-16 is not read: save it as UTF-8)");
  }
  std::unordered_map<std::string, size_t> seen;
  const auto add = [&](const std::string& name, uint64_t line) {
    for (const char c : name) {
      // The cast matters where char is signed: without it the bytes of a UTF-8 letter would be
      // negative and be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ' ') {
        return fail(
            line, "the host name '" + shownAsText(name) + "' holds a space or a control character");
      }
    }
    // Insertion succeeds only for a key not seen before, so "WEB1" after "web1" goes to the
    // repeated names, and the first spelling and line are kept.
    if (seen.emplace(hostKey(name), scope->names.size()).second) {
      scope->names.push_back(ScopeName{name, line});
    } else {
      scope->repeated.push_back(ScopeName{name, line});
    }
    return true;
  };
  const std::string first = text.substr(0, text.find('\n'));
  // Only the first line is examined; a comma further down does not turn a plain list into CSV.
  scope->csv = !column.empty() || first.find(',') != std::string::npos;
  if (!scope->csv) {
    uint64_t line = 0;
    size_t at = 0;
    while (at < text.size()) {
      // With no line feed left, find gives npos and min turns it into the end of the text, so an
      // unterminated last line is read too.
      const size_t end = std::min(text.find('\n', at), text.size());
      ++line;
      const std::string name = trimmed(text.substr(at, end - at));
      at = end + 1;
      if (!name.empty() && name[0] != '#' && !add(name, line)) {
        return false;
      }
    }
  } else {
    std::vector<std::vector<std::string>> records;
    std::vector<uint64_t> lines;
    uint64_t bad = 0;
    if (!csvRecords(text, &records, &lines, &bad)) {
      return fail(bad, "a quote opened and not closed");
    }
    if (records.empty()) {
      return fail(1, "no header row");
    }
    // An index equal to the number of headers means not found. columnNamed returns the same value
    // on a miss, so one test below serves both ways of choosing.
    size_t index = records[0].size();
    const auto columnNamed = [&records](const std::string& wanted) {
      size_t i = 0;
      while (i < records[0].size() && lowered(trimmed(records[0][i])) != lowered(wanted)) {
        ++i;
      }
      return i;
    };
    if (!column.empty()) {
      index = columnNamed(column);
    } else {
      // The order of kScopeColumns wins over the order in the file: a header row of "name,host"
      // selects host.
      for (const char* wanted : kScopeColumns) {
        if (index == records[0].size()) {
          index = columnNamed(wanted);
        }
      }
    }
    if (index == records[0].size()) {
      return fail(lines[0],
                  column.empty()
                      ? "no column named host, name, dnshostname or computername in "
                        "the header row (give --scope-column NAME)"
                      : "no column named '" + shownAsText(column) + "' in the header row");
    }
    scope->column = trimmed(records[0][index]);
    for (size_t r = 1; r < records.size(); ++r) {
      const std::vector<std::string>& cells = records[r];
      // In a CSV of one column an empty cell looks just like a blank line, so it is not added to
      // emptyRows.
      if (cells.size() == 1 && trimmed(cells[0]).empty()) {
        continue;  // a blank line
      }
      // A row need only reach the chosen column; cells missing after it do no harm.
      if (cells.size() <= index) {
        return fail(lines[r], "a row of " + counted(cells.size(), "cell", "cells") +
                                  ", without the column '" + shownAsText(scope->column) + "'");
      }
      const std::string name = trimmed(cells[index]);
      if (name.empty()) {
        scope->emptyRows.push_back(lines[r]);
      } else if (!add(name, lines[r])) {
        return false;
      }
    }
  }
  if (scope->names.empty()) {
    return fail(1, "no host name in the scope");
  }
  return true;
}

ScopeCheck checkScope(const Scope& scope, const std::vector<SummaryRow>& rows) {
  ScopeCheck check;
  check.names = scope.names.size();
  std::unordered_map<std::string, size_t> exact;
  std::unordered_map<std::string, size_t> shortNames;
  std::unordered_map<std::string, std::vector<size_t>> fullByLabel;
  for (size_t s = 0; s < scope.names.size(); ++s) {
    const std::string key = hostKey(scope.names[s].name);
    exact.emplace(key, s);
    const size_t dot = key.find('.');
    // "web" goes to shortNames and "web.corp" under "web" in fullByLabel, so that a short name and
    // a full one find each other from either side.
    if (dot == std::string::npos) {
      shortNames.emplace(key, s);
    } else {
      fullByLabel[key.substr(0, dot)].push_back(s);
    }
  }
  // A row folded into another stands for the row that was counted; any other row stands for
  // itself.
  const auto machineOf = [&rows](size_t i) {
    return rows[i].countedRow == kNoRow ? i : rows[i].countedRow;
  };
  std::vector<bool> machineMatched(rows.size(), false);
  std::vector<std::vector<size_t>> machinesOfName(scope.names.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].read() || rows[i].host.empty()) {
      continue;
    }
    const std::string key = hostKey(rows[i].host);
    std::vector<size_t> found;
    // One host may satisfy several names: "web.corp" matches both "web.corp" and "web" if the
    // scope lists the two.
    const auto e = exact.find(key);
    if (e != exact.end()) {
      found.push_back(e->second);
    }
    const size_t dot = key.find('.');
    if (dot != std::string::npos) {
      const auto s = shortNames.find(key.substr(0, dot));
      if (s != shortNames.end()) {
        found.push_back(s->second);
      }
    } else {
      const auto f = fullByLabel.find(key);
      if (f != fullByLabel.end()) {
        found.insert(found.end(), f->second.begin(), f->second.end());
      }
    }
    for (const size_t s : found) {
      const size_t machine = machineOf(i);
      machineMatched[machine] = true;
      std::vector<size_t>& of = machinesOfName[s];
      // Several profiles of one machine are entered once, so they do not make a name look matched
      // by many machines.
      if (std::find(of.begin(), of.end(), machine) == of.end()) {
        of.push_back(machine);
      }
    }
  }
  check.inScope.resize(rows.size(), false);
  // Needs its own pass after all the marks are set, because a later row can bring an earlier row's
  // machine into scope. Each counted row ends up either in machinesInScope or in outside.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].read()) {
      check.inScope[i] = machineMatched[machineOf(i)];
    }
    if (rows[i].counted) {
      if (check.inScope[i]) {
        ++check.machinesInScope;
      } else {
        check.outside.push_back(i);
      }
    }
  }
  for (size_t s = 0; s < scope.names.size(); ++s) {
    std::vector<size_t>& of = machinesOfName[s];
    if (of.empty()) {
      check.missing.push_back(s);
      continue;
    }
    ++check.matched;
    if (of.size() > 1) {
      // Machines were entered as their rows matched, and a row may stand for a counted row
      // elsewhere in the list, so sorting restores row order.
      std::sort(of.begin(), of.end());
      check.many.push_back(ScopeMany{s, of});
    }
  }
  return check;
}

}  // namespace qcpu
