// The summary's columns, declared once and read by the text table, the CSV and the page: each
// column's name, its heading, how it stands, and its cell in each form, with the one rule for
// what a row does not know (an empty cell: '-' in the table and on the page, nothing in the
// CSV).
#ifndef QCPU_RENDER_SUMMARY_COLUMNS_H_
#define QCPU_RENDER_SUMMARY_COLUMNS_H_

#include <cstddef>
#include <string>

#include "summary/summary.h"

namespace qcpu {

// The form a cell is written for: the text table (a terminal's width: a date as its day), the
// page, the CSV or the JSON (for programs: names as --json gives them, true and false, no marks).
enum class SummaryForm { Table, Page, Csv, Json };

// How the summary's JSON writes a column's cell in each machine's object (an empty cell as null).
enum class SummaryJson { None, Text, Number, Boolean };

// A cell of a row, or of the totals.
struct SummaryCell {
  std::string text;  // empty where the row does not know it, or has nothing to say
  // After the text, outside the page's link to the picture: " *" for a repeated host.
  const char* mark = "";
  bool leftOut = false;  // the server's count of a recording left out of the totals
};

// The heading that spans a group of columns in the text table and on the page.
enum class SummaryGroup { None, Report, WholeMachine };

// The columns, in the CSV's order.
enum SummaryColumnId : size_t {
  kFileColumn,
  kNameColumn,  // host or file: the table's and the page's first column, not the CSV's
  kHostColumn,
  kDateColumn,
  kSystemColumn,
  kLogicalCpusColumn,
  kCoresColumn,
  kPackagesColumn,
  kConfigurationColumn,
  kMethodColumn,
  kServerCpusColumn,
  kMachineKnownColumn,  // 1 where the whole machine is known, 0 where not; the total: how many
  kMachineLogicalCpusColumn,
  kMachineCoresColumn,
  kMachinePackagesColumn,
  kMachineAgreesColumn,
  kFirmwareSocketsColumn,  // the populated sockets that the firmware lists
  kShortfallColumn,        // the packages the server's count misses
  kOvercountColumn,        // the packages it counts beyond the whole machine's
  kMachineReasonsColumn,
  kRepeatedHostColumn,
  kProcessorNameColumn,
  kVirtualMachineColumn,  // true, false; for people, the hypervisor's name or "no"
  kHypervisorColumn,
  kUuidColumn,
  kRoleColumn,      // metal, virtualMachine, hypervisorRoot
  kCheckedColumn,   // the profile ends with its end statement: a cut one would be told
  kSha256Column,    // the SHA-256 of the file's bytes
  kMachinesColumn,  // 1 for a machine counted in the totals, 0 for a row left out of them
  kErrorColumn,
  kSummaryColumnCount,
};

struct SummaryColumn {
  SummaryColumnId id;  // its place in kSummaryColumns
  const char* name;    // the CSV's header, and the data-column of the page's cells
  // In the text table and on the page: its heading (nullptr where neither shows it) and the
  // group whose heading spans it.
  const char* heading;
  SummaryGroup group;
  bool number;  // stands to the right in the text table, and is of class "number" on the page
  // A count that a spreadsheet's SUM adds up: empty in the CSV's row of a recording left out of
  // the totals, so that the SUM over the column is the total.
  bool count;
  bool inCsv;  // every column but the names
  // A row that could not be read has this cell too; its other cells are empty.
  bool unreadHas;
  SummaryCell (*cell)(const SummaryRow& row, SummaryForm form);
  // The totals row's cell; nullptr where it has none.
  SummaryCell (*total)(const SummaryTotals& totals, SummaryForm form);
  // Its key in each machine's object of the summary's JSON, where the summary adds it to the
  // machine's own --json object (nullptr where it does not), and how it is written.
  const char* jsonName = nullptr;
  SummaryJson json = SummaryJson::None;
};

extern const SummaryColumn kSummaryColumns[kSummaryColumnCount];

// The columns of the page, in order (the text table shows some of them, and the rest of a row
// in words under it). The totals row opens with the
// machines in words under the names.
constexpr SummaryColumnId kShownColumns[] = {
    kNameColumn,
    kDateColumn,
    kSystemColumn,
    kProcessorNameColumn,
    kVirtualMachineColumn,
    kLogicalCpusColumn,
    kCoresColumn,
    kPackagesColumn,
    kConfigurationColumn,
    kServerCpusColumn,
    kMachinePackagesColumn,
    kMachineCoresColumn,
    kMachineLogicalCpusColumn,
    kMachineAgreesColumn,
    kFirmwareSocketsColumn,
    kCheckedColumn,
};
constexpr size_t kShownColumnCount = sizeof kShownColumns / sizeof kShownColumns[0];

// The columns that the summary's JSON adds to each machine's own --json object, before it and
// after it, in order.
constexpr SummaryColumnId kJsonBefore[] = {kFileColumn, kSha256Column};
constexpr SummaryColumnId kJsonAfter[] = {
    kServerCpusColumn,      kShortfallColumn, kOvercountColumn,
    kFirmwareSocketsColumn, kMachinesColumn,  kRepeatedHostColumn,
};

// A row's cell in a column as a form writes it; empty for a row that could not be read, where
// the column is not one that such a row has.
SummaryCell summaryCell(const SummaryColumn& column, const SummaryRow& row, SummaryForm form);

// What the text table and the page show of a cell's text: '-' where it is empty.
std::string shownText(const SummaryCell& cell);

// The heading over a group of columns: "report", "whole machine"; empty for none.
const char* groupHeading(SummaryGroup group);

}  // namespace qcpu

#endif  // QCPU_RENDER_SUMMARY_COLUMNS_H_
