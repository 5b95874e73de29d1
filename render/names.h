// What the outputs call the values of the model's enumerations: one table for each, indexed by
// the value, every renderer reading the same row.
#ifndef QCPU_RENDER_NAMES_H_
#define QCPU_RENDER_NAMES_H_

#include <string>

#include "replay/comparison.h"
#include "replay/model.h"
#include "topology/cpu_topology.h"

namespace qcpu {

struct EffectNames {
  const char* key;    // in --json: "unchanged", "mayBeLow", "mayBeHigh", "uncertain"
  const char* words;  // at the end of a note: "The licence count may be too low."
  // After the count in the words' summary: "A note below says why this count may be too low.";
  // null for Unchanged.
  const char* hedge;
};
const EffectNames& namesOf(CountEffect effect);

struct VerdictNames {
  const char* key;    // in --json: "right", "low", "high", "unknown"
  const char* words;  // "right", "too low", "too high", "unknown"
};
const VerdictNames& namesOf(CountVerdict verdict);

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
