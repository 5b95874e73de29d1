// The two counting methods' classification rules, side by side. Each is a table of rows with
// three columns taken from left to right; the row that matches gives the configuration. The
// methods classify by these rows, and the explanation of a replay prints the row that applied.
#ifndef QCPU_TOPOLOGY_CLASSIFICATION_H_
#define QCPU_TOPOLOGY_CLASSIFICATION_H_

#include <cstddef>
#include <cstdint>

#include "topology/cpu_topology.h"

namespace qcpu {

// What a column asks of its answer. A yes-or-no column says Yes, No or Any; the quotient's
// column says One (exactly 1: not SMT capable) or OtherThanOne, its answer being "is it 1".
enum class Column : uint8_t { Yes, No, Any, One, OtherThanOne };

struct ClassificationRow {
  TopologyConfiguration configuration;
  Column columns[3];
};

struct ClassificationRule {
  const char* labels[3];  // what each column asks, from left to right
  const ClassificationRow* rows;
  size_t rowCount;
};

// The relationship table's rule: more cores than packages, SMT seen in the table (a core
// record with Flags 1), the threads-per-core quotient.
extern const ClassificationRule kTableRule;
// The APIC identifiers' rule: more cores than packages, the threads-per-core quotient, more
// logical processors than cores. Here the quotient speaks before the counted SMT.
extern const ClassificationRule kApicRule;

// The row of the rule that matches the three answers (the quotient's as "is it 1"), or null.
const ClassificationRow* matchingRow(const ClassificationRule& rule, const bool answers[3]);

// The row of each rule that applies to the counts; the rows cover every answer, so there is
// always one. Its configuration is the classification.
const ClassificationRow& tableRow(const TableCounts& counts, uint32_t threadsPerCore);
const ClassificationRow& apicRow(int32_t logicalCpus, int32_t cores, int32_t physicalPackages,
                                 uint32_t threadsPerCore);

// A column as the rule's table writes it: "yes", "no", "any", "1", "other than 1".
const char* columnText(Column column);

// The relationship table's classification. Its counts are compared as the summary's signed
// fields hold them.
TopologyConfiguration classifyTable(const TableCounts& counts, uint32_t threadsPerCore);

// The APIC identifiers' classification.
TopologyConfiguration classifyApic(int32_t logicalCpus, int32_t cores, int32_t physicalPackages,
                                   uint32_t threadsPerCore);

}  // namespace qcpu

#endif  // QCPU_TOPOLOGY_CLASSIFICATION_H_
