// What the outputs call the values of the model's enumerations: one table for each, indexed by
// the value, every renderer reading the same row.
#ifndef QCPU_RENDER_NAMES_H_
#define QCPU_RENDER_NAMES_H_

#include <string>

#include "replay/comparison.h"
#include "topology/cpu_topology.h"

namespace qcpu {

struct SmtNames {
  const char* state;  // in the comparison's table: "enabled", "not capable", ...
  const char* brief;  // in a configuration's few words: "SMT on", "no SMT"; null for Unknown
};
const SmtNames& namesOf(SmtState state);

// The configuration in a few words, as the summary's table says it: "multi-core, SMT on";
// "undetermined" where it says no SMT state.
std::string configurationWords(TopologyConfiguration configuration);

}  // namespace qcpu

#endif  // QCPU_RENDER_NAMES_H_
