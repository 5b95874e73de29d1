// A field of CSV (RFC 4180) as every CSV of the tools writes it.
#ifndef QCPU_OUTPUT_CSV_H_
#define QCPU_OUTPUT_CSV_H_

#include <string>

namespace qcpu {

// A CSV field: quoted where it holds a comma, a quote or a line end; after an apostrophe where
// a spreadsheet would take it for a formula (it starts with =, +, -, @, a tab or a carriage
// return), which the spreadsheet then shows as part of the text.
inline std::string csvText(const std::string& text) {
  std::string field = text;
  if (!field.empty() && std::string("=+-@\t\r").find(field[0]) != std::string::npos) {
    field.insert(0, "'");
  }
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    return field;
  }
  std::string quoted = "\"";
  for (const char c : field) {
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  return quoted + "\"";
}

}  // namespace qcpu

#endif  // QCPU_OUTPUT_CSV_H_
