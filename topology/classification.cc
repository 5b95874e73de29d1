/*
 * Turns processor counts into a configuration by looking them up in two fixed tables, one for each
 * counting method. The caller's counts and quotient become three yes-or-no answers, matchingRow
 * compares them with each row's columns, and the row found carries the configuration. Labels,
 * columns and answers share one left-to-right order, which differs between the two rules, so a
 * change of order in one must be made in all three.
 */
#include "topology/classification.h"

namespace qcpu {
namespace {

// clang-format off
const ClassificationRow kTableRows[] = {
    // more cores than packages, SMT seen,  quotient
    {MultiCoreSmtEnabled,     {Column::Yes, Column::Yes, Column::Any}},
    {MultiCoreNotSmtCapable,  {Column::Yes, Column::No,  Column::One}},
    {MultiCoreSmtDisabled,    {Column::Yes, Column::No,  Column::OtherThanOne}},
    {SingleCoreSmtEnabled,    {Column::No,  Column::Yes, Column::Any}},
    {SingleCoreNotSmtCapable, {Column::No,  Column::No,  Column::One}},
    {SingleCoreSmtDisabled,   {Column::No,  Column::No,  Column::OtherThanOne}},
};

// With a quotient of 1 the last column is not asked: 4 logical CPUs on 2 cores of 1 package give
// MultiCoreNotSmtCapable, although there are more logical CPUs than cores.
const ClassificationRow kApicRows[] = {
    // more cores than packages, quotient,  more logical CPUs than cores
    {MultiCoreNotSmtCapable,  {Column::Yes, Column::One,          Column::Any}},
    {MultiCoreSmtEnabled,     {Column::Yes, Column::OtherThanOne, Column::Yes}},
    {MultiCoreSmtDisabled,    {Column::Yes, Column::OtherThanOne, Column::No}},
    {SingleCoreNotSmtCapable, {Column::No,  Column::One,          Column::Any}},
    {SingleCoreSmtEnabled,    {Column::No,  Column::OtherThanOne, Column::Yes}},
    {SingleCoreSmtDisabled,   {Column::No,  Column::OtherThanOne, Column::No}},
};
// clang-format on

bool matches(Column column, bool answer) {
  // One tests like Yes and OtherThanOne like No, as the quotient has already been reduced to a
  // bool.
  switch (column) {
    case Column::Yes:
    case Column::One:
      return answer;
    case Column::No:
    case Column::OtherThanOne:
      return !answer;
    case Column::Any:
      return true;
  }
  return false;
}

}  // namespace

const ClassificationRule kTableRule = {
    {"more cores than packages", "SMT seen in the table", "threads-per-core quotient"},
    kTableRows,
    sizeof kTableRows / sizeof kTableRows[0]};

const ClassificationRule kApicRule = {
    {"more cores than packages", "threads-per-core quotient", "more logical CPUs than cores"},
    kApicRows,
    sizeof kApicRows / sizeof kApicRows[0]};

const ClassificationRow* matchingRow(const ClassificationRule& rule, const bool answers[3]) {
  // No two rows of the same table match the same answers, so their order does not affect the
  // result.
  for (size_t i = 0; i < rule.rowCount; ++i) {
    const ClassificationRow& row = rule.rows[i];
    if (matches(row.columns[0], answers[0]) && matches(row.columns[1], answers[1]) &&
        matches(row.columns[2], answers[2])) {
      return &row;
    }
  }
  return nullptr;
}

const char* columnText(Column column) {
  switch (column) {
    case Column::Yes:
      return "yes";
    case Column::No:
      return "no";
    case Column::Any:
      return "any";
    case Column::One:
      return "1";
    case Column::OtherThanOne:
      return "other than 1";
  }
  return "?";
}

const ClassificationRow& tableRow(const TableCounts& counts, uint32_t threadsPerCore) {
  // A quotient of 0, as from 1 logical processor over 2 cores, answers false here and so falls
  // under OtherThanOne.
  const bool answers[3] = {counts.cores > counts.physicalPackages, counts.smtSeen,
                           threadsPerCore == 1};
  // The rows cover every answer: a row always matches.
  return *matchingRow(kTableRule, answers);
}

const ClassificationRow& apicRow(int32_t logicalCpus, int32_t cores, int32_t physicalPackages,
                                 uint32_t threadsPerCore) {
  // 8 logical CPUs, 4 cores, 1 package and a quotient of 2 answer yes, no, yes:
  // MultiCoreSmtEnabled.
  const bool answers[3] = {cores > physicalPackages, threadsPerCore == 1, logicalCpus > cores};
  return *matchingRow(kApicRule, answers);
}

TopologyConfiguration classifyTable(const TableCounts& counts, uint32_t threadsPerCore) {
  return tableRow(counts, threadsPerCore).configuration;
}

TopologyConfiguration classifyApic(int32_t logicalCpus, int32_t cores, int32_t physicalPackages,
                                   uint32_t threadsPerCore) {
  return apicRow(logicalCpus, cores, physicalPackages, threadsPerCore).configuration;
}

}  // namespace qcpu
