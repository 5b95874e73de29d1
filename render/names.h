// What the outputs call the values of the model's enumerations: one table for each, a row for
// each value, with its key in --json (and in the picture's data and the CSV), its words, and its
// brief form where an output says one. Every renderer reads the same row, as lscpu's columns
// feed its readable, parsable and JSON outputs from one description each.
#ifndef QCPU_RENDER_NAMES_H_
#define QCPU_RENDER_NAMES_H_

#include <cstdint>
#include <string>

#include "compare/compare.h"
#include "cpuid/topology_leaves.h"
#include "replay/comparison.h"
#include "replay/model.h"
#include "summary/summary.h"
#include "topology/cpu_topology.h"
#include "whole/machine_count.h"

namespace qcpu {

struct MethodNames {
  const char* key;    // "relationshipTable", "apicIdentifiers", "processorCount"
  const char* words;  // "the relationship table", ...
};
const MethodNames& namesOf(DetectionMethod method);

struct SourceNames {
  const char* key;  // "glpiEx", "sysfs", "cpuidLeaves"
  // "Windows' GetLogicalProcessorInformationEx", ...; sourceName() adds what the count itself
  // says (folded masks, the leaves that placed the processors).
  const char* words;
};
const SourceNames& namesOf(MachineSource source);

struct LeavesNames {
  const char* key;    // in a cpuidLeaves source's "leaves": "0x1F", ..., "amdOlderFields"
  const char* words;  // "leaf 0x1F", "the older fields of leaf 1"; null for None
};
const LeavesNames& namesOf(PlaceSource leaves);

struct FaultNames {
  const char* key;  // "absent", "processorInTwoRecords", ...; "" for None
  // What the source says instead of its counts, {a} and {b} its two processors and {error} its
  // last error filled in; null for None.
  const char* words;
  const char* sameCpuWords;  // where both processors are one (SiblingsDisagree); else null
  bool namesCpus;            // --json gives its two processors
};
const FaultNames& namesOf(SourceFault fault);

struct FieldNames {
  const char* key;    // "logicalCpus", "cores", "physicalPackages", "smt"
  const char* words;  // "logical processors", "cores", "packages", "SMT"
};
const FieldNames& namesOf(MachineField field);

struct ReasonNames {
  // "beyondView", ...; ThreadsAsCores and SmtNotSeen are both "threadsAsCores", as --json has
  // always called them.
  const char* key;
  // In a few words, for the summary's lines: {seen}, {total} and {vendor} filled in.
  const char* brief;
};
const ReasonNames& namesOf(ReasonKey reason);

struct NoteNames {
  const char* key;  // "beyondMask", "lastResortBeyondMask", "hypervisor", ...
};
const NoteNames& namesOf(Note note);

struct EffectNames {
  const char* key;    // "unchanged", "mayBeLow", "mayBeHigh", "uncertain"
  const char* words;  // at the end of a note: "The licence count may be too low."
  // After the count in the words' summary: "A note below says why this count may be too low.";
  // null for Unchanged.
  const char* hedge;
};
const EffectNames& namesOf(CountEffect effect);

struct VerdictNames {
  const char* key;    // "right", "low", "high", "unknown"
  const char* words;  // "right", "too low", "too high", "unknown"
};
const VerdictNames& namesOf(CountVerdict verdict);

struct SmtNames {
  const char* state;  // in the comparison's table: "enabled", "not capable", ...
  const char* brief;  // in a configuration's few words: "SMT on", "no SMT"; null for Unknown
};
const SmtNames& namesOf(SmtState state);

struct RoleNames {
  const char* key;     // "metal", "virtualMachine", "hypervisorRoot", as --json's "role"
  const char* kind;    // the summary's totals apart: "physical", "virtual", "hypervisorRoot"
  const char* words;   // "physical machine", "virtual machine", "hypervisor root"
  const char* plural;  // "physical machines", ...
};
const RoleNames& namesOf(MachineRole role);

// The system a profile was recorded on, as the profile says it: "windows", "linux"; empty when
// it does not say.
const char* systemWord(RecordedOn system);

// Why a summary took rows for one machine, in a few words: "the same host name", "one firmware
// UUID", "identical files".
const char* sameMachineWords(SameMachine why);

// The configuration in a few words, as the summary's table says it: "multi-core, SMT on";
// "undetermined" where it says no SMT state.
std::string configurationWords(TopologyConfiguration configuration);

// The keys and words of the comparison of two years: "added", ...; how a machine was matched
// ("uuid", "hostName", "shortName"; "" for None); each ChangedField bit's JSON key
// ("serverCpus", ...) and words ("server", "whole machine's packages", ...).
const char* changeKey(Change change);
const char* matchedByKey(MatchedBy by);
const char* changedFieldKey(uint32_t bit);
const char* changedFieldWords(uint32_t bit);

}  // namespace qcpu

#endif  // QCPU_RENDER_NAMES_H_
