// How a report was reached: the story of one detection, told from the simulated machine's log
// of calls and the same pure functions that the methods count with. Nothing is asked of the
// machine again and no count is worked out a second way.
#ifndef QCPU_TOOLS_EXPLAIN_H_
#define QCPU_TOOLS_EXPLAIN_H_

#include <string>
#include <vector>

#include "platform/simulated_machine.h"
#include "topology/cpu_topology.h"

namespace qcpu {

// The method that filled the summary.
enum class DetectionMethod {
  RelationshipTable,  // CpuTopology::detectFromOs
  ApicIdentifiers,    // CpuTopology::detectFromApicIds
  ProcessorCount,     // the last resort
};

struct Explanation {
  std::string text;        // the steps in the order the program took them, in plain English
  DetectionMethod method;  // the method that gave the result
  CpuTopology summary;     // the four fields as the steps counted them
  bool complete;           // false when the log stopped following the steps (the text says so)
};

// Tells what CpuTopology::detect did, from the call log of a machine on which it ran once.
Explanation explainDetection(const std::vector<LoggedCall>& log);

// One line of JSON: the summary's four fields, the configuration's name and the method.
std::string summaryJson(const CpuTopology& topology, DetectionMethod method);

}  // namespace qcpu

#endif  // QCPU_TOOLS_EXPLAIN_H_
