#include "render/summary_columns.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "cpuid/identity.h"
#include "output/text.h"
#include "render/names.h"
#include "render/words.h"

namespace qcpu {
namespace {

SummaryCell number(uint64_t value) { return {std::to_string(value)}; }

// The forms for programs: names as --json gives them, true and false, no marks.
bool forPrograms(SummaryForm form) { return form == SummaryForm::Csv || form == SummaryForm::Json; }

// A program reads true and false; people read yes and no.
SummaryCell yesNo(bool value, SummaryForm form) {
  if (forPrograms(form)) {
    return {value ? "true" : "false"};
  }
  return {value ? "yes" : "no"};
}

// --- Each column's cell of a row.

SummaryCell fileCell(const SummaryRow& row, SummaryForm /*form*/) { return {row.file}; }

// A machine recorded more than once is marked in each of its rows, and one that another may be
// (one UUID in conflict, a short name and a full one) with a question.
SummaryCell nameCell(const SummaryRow& row, SummaryForm /*form*/) {
  return {rowName(row), row.repeat != kNoRow                                   ? " *"
                        : row.conflict != kNoRow || row.possiblySame != kNoRow ? " ?"
                                                                               : ""};
}

SummaryCell hostCell(const SummaryRow& row, SummaryForm /*form*/) { return {row.host}; }

// The text table, as narrow as it can be, keeps the day: YYYY-MM-DD.
SummaryCell dateCell(const SummaryRow& row, SummaryForm form) {
  return {form == SummaryForm::Table ? row.date.substr(0, 10) : row.date};
}

SummaryCell systemCell(const SummaryRow& row, SummaryForm /*form*/) {
  return {systemWord(row.system)};
}

SummaryCell logicalCpusCell(const SummaryRow& row, SummaryForm /*form*/) {
  return number(row.logicalCpus);
}

SummaryCell coresCell(const SummaryRow& row, SummaryForm /*form*/) { return number(row.cores); }

SummaryCell packagesCell(const SummaryRow& row, SummaryForm /*form*/) {
  return number(row.physicalPackages);
}

// A program reads the name that --json gives (MultiCoreSmtEnabled); people read it in words.
SummaryCell configurationCell(const SummaryRow& row, SummaryForm form) {
  return {forPrograms(form) ? configurationName(row.configuration)
                            : configurationWords(row.configuration)};
}

SummaryCell methodCell(const SummaryRow& row, SummaryForm /*form*/) {
  return {namesOf(row.method).key};
}

// The CPUs the server counts are the report's packages. People see a recording left out of the
// totals by its count in parentheses; a program reads that in the machines column.
SummaryCell serverCpusCell(const SummaryRow& row, SummaryForm form) {
  SummaryCell cell = number(row.physicalPackages);
  cell.leftOut = !row.counted;
  if (cell.leftOut && !forPrograms(form)) {
    cell.text = "(" + cell.text + ")";
  }
  return cell;
}

SummaryCell machineLogicalCpusCell(const SummaryRow& row, SummaryForm /*form*/) {
  return row.machineKnown ? number(row.machineLogicalCpus) : SummaryCell{};
}

SummaryCell machineCoresCell(const SummaryRow& row, SummaryForm /*form*/) {
  return row.machineKnown ? number(row.machineCores) : SummaryCell{};
}

SummaryCell machinePackagesCell(const SummaryRow& row, SummaryForm /*form*/) {
  return row.machineKnown ? number(row.machinePackages) : SummaryCell{};
}

// The firmware's sockets, where the profile holds the firmware's tables; people read a '!' after
// the count on the metal where it is not the packages the server counts.
SummaryCell firmwareSocketsCell(const SummaryRow& row, SummaryForm form) {
  if (!row.firmwareKnown) {
    return {};
  }
  SummaryCell cell = number(row.firmwareSockets);
  if (row.firmwareDiffers && !forPrograms(form)) {
    cell.text += "!";
  }
  return cell;
}

// People read whether the difference changes the count ("count") or lies in the cores or SMT
// alone ("other"); a program reads true and false, and the count's difference in the shortfall
// and overcount columns.
SummaryCell machineAgreesCell(const SummaryRow& row, SummaryForm form) {
  if (!row.machineKnown) {
    return {};
  }
  if (forPrograms(form) || row.machineAgrees) {
    return yesNo(row.machineAgrees, form);
  }
  return {row.countDiffers() ? "count" : "other"};
}

SummaryCell machineKnownCell(const SummaryRow& row, SummaryForm /*form*/) {
  return {row.machineKnown ? "1" : "0"};
}

SummaryCell shortfallCell(const SummaryRow& row, SummaryForm /*form*/) {
  return row.machineKnown ? number(row.shortfall) : SummaryCell{};
}

SummaryCell overcountCell(const SummaryRow& row, SummaryForm /*form*/) {
  return row.machineKnown ? number(row.overcount) : SummaryCell{};
}

SummaryCell machineReasonsCell(const SummaryRow& row, SummaryForm /*form*/) {
  return {row.machineKnown && !row.machineAgrees ? reasonsInBrief(row.comparison) : ""};
}

SummaryCell repeatedHostCell(const SummaryRow& row, SummaryForm form) {
  return yesNo(row.repeat != kNoRow, form);
}

SummaryCell processorNameCell(const SummaryRow& row, SummaryForm /*form*/) {
  return {row.processorName};
}

// People read the hypervisor of a virtual machine by its name, and "no" for the metal; a program
// reads true and false, and the name in the hypervisor column.
SummaryCell virtualMachineCell(const SummaryRow& row, SummaryForm form) {
  if (forPrograms(form) || !row.virtualMachine) {
    return yesNo(row.virtualMachine, form);
  }
  // A hypervisor that does not name itself: people read that it is one.
  return {row.hypervisor == Hypervisor::Unknown ? "yes" : hypervisorName(row.hypervisor)};
}

SummaryCell hypervisorCell(const SummaryRow& row, SummaryForm /*form*/) {
  return {row.virtualMachine ? hypervisorName(row.hypervisor) : ""};
}

SummaryCell uuidCell(const SummaryRow& row, SummaryForm /*form*/) { return {row.uuid}; }

SummaryCell roleCell(const SummaryRow& row, SummaryForm /*form*/) {
  return {namesOf(row.role).key};
}

// Whether a cut would be told: people read "no" as a doubt.
SummaryCell checkedCell(const SummaryRow& row, SummaryForm form) {
  return yesNo(row.checked, form);
}

SummaryCell sha256Cell(const SummaryRow& row, SummaryForm /*form*/) { return {row.sha256}; }

// The CSV's 1 or 0 adds up to the machines counted; the JSON says true or false.
SummaryCell machinesCell(const SummaryRow& row, SummaryForm form) {
  if (form == SummaryForm::Json) {
    return yesNo(row.counted, form);
  }
  return {row.counted ? "1" : "0"};
}

// Beside the row's name people read the message without the file's name again; a program reads
// the message as the replay of the profile alone says it.
SummaryCell errorCell(const SummaryRow& row, SummaryForm form) {
  return {forPrograms(form) ? row.error : row.errorBesideFile};
}

// --- The totals' cells.

SummaryCell fileTotal(const SummaryTotals& /*totals*/, SummaryForm /*form*/) { return {"TOTAL"}; }

SummaryCell serverCpusTotal(const SummaryTotals& totals, SummaryForm /*form*/) {
  return number(totals.serverCpus);
}

// The sum over the machines whose whole machine is known: people see "75+" where some are not
// (the words after the table say how many), and '-' where none is; a program reads the
// machineKnown column's total.
SummaryCell machinePackagesTotal(const SummaryTotals& totals, SummaryForm form) {
  if (totals.noMachineKnown() && !forPrograms(form)) {
    return {};
  }
  SummaryCell cell = number(totals.machinePackages);
  if (!totals.machinePackagesKnown && !forPrograms(form)) {
    cell.text += "+";
  }
  return cell;
}

// The sockets summed over the machines whose firmware's tables are known: "n+" for people where
// some are not, '-' where none is.
SummaryCell firmwareSocketsTotal(const SummaryTotals& totals, SummaryForm form) {
  if (totals.firmwareKnown == 0 && !forPrograms(form)) {
    return {};
  }
  SummaryCell cell = number(totals.firmwareSockets);
  if (totals.firmwareKnown < totals.machines && !forPrograms(form)) {
    cell.text += "+";
  }
  return cell;
}

SummaryCell machineKnownTotal(const SummaryTotals& totals, SummaryForm /*form*/) {
  return number(totals.machineKnown);
}

SummaryCell shortfallTotal(const SummaryTotals& totals, SummaryForm /*form*/) {
  return number(totals.shortfall);
}

SummaryCell overcountTotal(const SummaryTotals& totals, SummaryForm /*form*/) {
  return number(totals.overcount);
}

// How many of the machines counted rest on a profile that may have been cut: "all" where none.
SummaryCell checkedTotal(const SummaryTotals& totals, SummaryForm /*form*/) {
  return {totals.unchecked == 0 ? "all" : std::to_string(totals.unchecked) + " no"};
}

SummaryCell machinesTotal(const SummaryTotals& totals, SummaryForm form) {
  if (form == SummaryForm::Csv) {
    return number(totals.machines);
  }
  return {counted(totals.machines, "machine", "machines")};
}

constexpr SummaryGroup kNone = SummaryGroup::None;
constexpr SummaryGroup kReport = SummaryGroup::Report;
constexpr SummaryGroup kMachine = SummaryGroup::WholeMachine;

}  // namespace

// clang-format off
constexpr SummaryColumn kSummaryColumns[kSummaryColumnCount] = {
  // id and name                                    heading          group     number count  csv    unread
  {kFileColumn, "file",                             nullptr,         kNone,    false, false, true,  true,
   fileCell, fileTotal, "file", SummaryJson::Text},
  {kNameColumn, "name",                             "host",          kNone,    false, false, false, true,
   nameCell, nullptr},
  {kHostColumn, "host",                             nullptr,         kNone,    false, false, true,  false,
   hostCell, nullptr},
  {kDateColumn, "date",                             "recorded",      kNone,    false, false, true,  false,
   dateCell, nullptr},
  {kSystemColumn, "system",                         "system",        kNone,    false, false, true,  false,
   systemCell, nullptr},
  {kLogicalCpusColumn, "logicalCpus",               "cpus",          kReport,  true,  true,  true,  false,
   logicalCpusCell, nullptr},
  {kCoresColumn, "cores",                           "cores",         kReport,  true,  true,  true,  false,
   coresCell, nullptr},
  {kPackagesColumn, "physicalPackages",             "pkgs",          kReport,  true,  true,  true,  false,
   packagesCell, nullptr},
  {kConfigurationColumn, "configuration",           "configuration", kReport,  false, false, true,  false,
   configurationCell, nullptr},
  {kMethodColumn, "method",                         nullptr,         kNone,    false, false, true,  false,
   methodCell, nullptr},
  {kServerCpusColumn, "serverCpus",                 "server",        kReport,  true,  true,  true,  false,
   serverCpusCell, serverCpusTotal, "serverCpus", SummaryJson::Number},
  {kMachineKnownColumn, "machineKnown",             nullptr,         kNone,    false, true,  true,  false,
   machineKnownCell, machineKnownTotal},
  {kMachineLogicalCpusColumn, "machineLogicalCpus", "cpus",          kMachine, true,  true,  true,  false,
   machineLogicalCpusCell, nullptr},
  {kMachineCoresColumn, "machineCores",             "cores",         kMachine, true,  true,  true,  false,
   machineCoresCell, nullptr},
  {kMachinePackagesColumn, "machinePackages",       "pkgs",          kMachine, true,  true,  true,  false,
   machinePackagesCell, machinePackagesTotal},
  {kMachineAgreesColumn, "machineAgrees",           "same",          kMachine, false, false, true,  false,
   machineAgreesCell, nullptr},
  {kFirmwareSocketsColumn, "firmwareSockets",       "fw",            kNone,    true,  true,  true,  false,
   firmwareSocketsCell, firmwareSocketsTotal, "firmwareSockets", SummaryJson::Number},
  {kShortfallColumn, "shortfall",                   nullptr,         kNone,    false, true,  true,  false,
   shortfallCell, shortfallTotal, "shortfall", SummaryJson::Number},
  {kOvercountColumn, "overcount",                   nullptr,         kNone,    false, true,  true,  false,
   overcountCell, overcountTotal, "overcount", SummaryJson::Number},
  {kMachineReasonsColumn, "machineReasons",         nullptr,         kNone,    false, false, true,  false,
   machineReasonsCell, nullptr},
  {kRepeatedHostColumn, "repeatedHost",             nullptr,         kNone,    false, false, true,  false,
   repeatedHostCell, nullptr, "repeatedHost", SummaryJson::Boolean},
  {kProcessorNameColumn, "processorName",           "processor",     kNone,    false, false, true,  false,
   processorNameCell, nullptr},
  {kVirtualMachineColumn, "virtualMachine",         "vm",            kNone,    false, false, true,  false,
   virtualMachineCell, nullptr},
  {kHypervisorColumn, "hypervisor",                 nullptr,         kNone,    false, false, true,  false,
   hypervisorCell, nullptr},
  {kUuidColumn, "uuid",                             nullptr,         kNone,    false, false, true,  false,
   uuidCell, nullptr},
  {kRoleColumn, "role",                             nullptr,         kNone,    false, false, true,  false,
   roleCell, nullptr},
  {kCheckedColumn, "checked",                       "checked",       kNone,    false, false, true,  false,
   checkedCell, checkedTotal},
  {kSha256Column, "sha256",                         nullptr,         kNone,    false, false, true,  true,
   sha256Cell, nullptr, "sha256", SummaryJson::Text},
  {kMachinesColumn, "machines",                     nullptr,         kNone,    false, false, true,  true,
   machinesCell, machinesTotal, "countedInTotals", SummaryJson::Boolean},
  {kErrorColumn, "error",                           nullptr,         kNone,    false, false, true,  true,
   errorCell, nullptr},
};
// clang-format on

namespace {

// The table and the list of shown columns hold together: each column at its id's place, and a
// heading for each column shown, once, and for no other.
constexpr bool columnsHoldTogether() {
  for (size_t i = 0; i < kSummaryColumnCount; ++i) {
    size_t shown = 0;
    // A loop, not std::count, which is constexpr only from C++20.
    for (const SummaryColumnId id : kShownColumns) {
      // cppcheck-suppress useStlAlgorithm
      shown += id == i ? 1 : 0;
    }
    if (kSummaryColumns[i].id != i || shown != (kSummaryColumns[i].heading != nullptr ? 1 : 0)) {
      return false;
    }
    // A JSON key for each column the JSON adds to a machine's object, and for no other.
    size_t inJson = 0;
    for (const SummaryColumnId id : kJsonBefore) {
      // cppcheck-suppress useStlAlgorithm
      inJson += id == i ? 1 : 0;
    }
    for (const SummaryColumnId id : kJsonAfter) {
      // cppcheck-suppress useStlAlgorithm
      inJson += id == i ? 1 : 0;
    }
    if (inJson != (kSummaryColumns[i].jsonName != nullptr ? 1 : 0) ||
        (inJson == 1) != (kSummaryColumns[i].json != SummaryJson::None)) {
      return false;
    }
  }
  return true;
}
static_assert(columnsHoldTogether(),
              "a column out of its place, shown without a heading, or in the JSON without a key");

}  // namespace

SummaryCell summaryCell(const SummaryColumn& column, const SummaryRow& row, SummaryForm form) {
  if (!row.read() && !column.unreadHas) {
    return {};
  }
  // A spreadsheet's SUM adds no count of a recording left out of the totals.
  if (form == SummaryForm::Csv && column.count && !row.counted) {
    return {};
  }
  return column.cell(row, form);
}

std::string shownText(const SummaryCell& cell) { return cell.text.empty() ? "-" : cell.text; }

const char* groupHeading(SummaryGroup group) {
  switch (group) {
    case SummaryGroup::Report:
      return "report";
    case SummaryGroup::WholeMachine:
      return "whole machine";
    case SummaryGroup::None:
      break;
  }
  return "";
}

}  // namespace qcpu
