// How a report was reached: the story of one detection, told from the simulated machine's log
// of calls and the same pure functions that the methods count with. Nothing is asked of the
// machine again and no count is worked out a second way. What the steps found is kept beside
// the words, so that a picture of the machine is drawn from the same reading.
#ifndef QCPU_TOOLS_EXPLAIN_H_
#define QCPU_TOOLS_EXPLAIN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/relationship_record.h"
#include "platform/simulated_machine.h"
#include "topology/cpu_topology.h"

namespace qcpu {

// The method that filled the summary.
enum class DetectionMethod {
  RelationshipTable,  // CpuTopology::detectFromOs
  ApicIdentifiers,    // CpuTopology::detectFromApicIds
  ProcessorCount,     // the last resort
};

// A bit position that the APIC identifier method pinned, and what it found there.
struct ApicVisit {
  uint32_t bit = 0;
  bool reached = false;   // false: the pin was refused, no processor visited
  ApicSample sample{};    // reached only: the identifier and the processor's own counts
  ApicIdFields fields{};  // reached only: the identifier split into its fields
};

struct Explanation {
  std::string text;        // a summary in plain words, notes, then the steps the program took
  DetectionMethod method;  // the method that gave the result
  CpuTopology summary;     // the four fields as the steps counted them
  bool complete;           // false when the log stopped following the steps (the text says so)

  // What the steps read. The relationship table's whole records, when it was read; its
  // counts, when they were taken.
  std::vector<TableRecord> records;
  TableCounts tableCounts{};
  // The APIC identifier path: the masks, whether the process was widened for the visit, the
  // threads-per-core quotient, each position pinned, and whether the processor is one from
  // before multi-core and SMT (then no position is pinned).
  uint32_t processMask = 0;
  uint32_t systemMask = 0;
  bool widened = false;
  uint32_t quotient = 0;
  std::vector<ApicVisit> visits;
  bool legacy = false;
  // The last resort: the processor count taken.
  uint32_t processorCount = 0;
  // The method and what it looked at, in a sentence of plain words.
  std::string methodInWords;
};

// Tells what CpuTopology::detect did, from the call log of a machine on which it ran once.
// `machine` is the machine as built: where it was recorded, and how many processors it has,
// which the log alone does not say.
Explanation explainDetection(const std::vector<LoggedCall>& log, const MachineConfig& machine);

// Words filled into lines of at most `width` characters, each line starting with `indent` and
// ending with a line feed.
std::string wrapWords(const std::string& words, const std::string& indent, size_t width = 94);

// `one` for a count of 1, else `many`: the words of a count, as the explanation writes them.
inline const char* plural(uint64_t n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

// A count as the report prints it: the field's 32 bits as an unsigned number.
inline uint32_t unsignedCount(int32_t count) { return static_cast<uint32_t>(count); }

// The method's name in `--json` and in the picture's data: "relationshipTable",
// "apicIdentifiers" or "processorCount".
const char* methodKey(DetectionMethod method);

// One line of JSON: the summary's four fields (the counts as the report's unsigned numbers),
// the configuration's name and the method.
std::string summaryJson(const CpuTopology& topology, DetectionMethod method);

}  // namespace qcpu

#endif  // QCPU_TOOLS_EXPLAIN_H_
