/*
 * Holds the keys and words under which the program's enumerations are written out. Most lie in
 * constant tables with one row for each value, and a namesOf overload picks the table by the type
 * of its argument and the row by the value's number. The order of the rows is therefore part of
 * the code, and a static_assert after each of these tables checks its length. A few small
 * enumerations use a switch instead, and the fields of a comparison are looked up by bit number.
 */
#include "render/names.h"

#include <cstddef>
#include <iterator>

namespace qcpu {
namespace {

// Each table has a row for each value of its enumeration, in the enumeration's order: as many
// rows as its last value's number and one.
template <typename Enumeration>
constexpr size_t rowsFor(Enumeration last) {
  // Counts on values that run from 0 without gaps: a last value of 2 means three rows.
  return static_cast<size_t>(last) + 1;
}

// Taking the array by reference lets N be deduced and keeps the row in the table, so the reference
// returned lasts as long as the program. The value is not checked against N, so it must be one
// that the enumeration names.
template <typename Row, size_t N, typename Enumeration>
const Row& rowOf(const Row (&table)[N], Enumeration value) {
  return table[static_cast<size_t>(value)];
}

// The first column is the key that the JSON writes as method and the picture as data-method;
// changing one breaks scripts that read it. The second is for sentences.
const MethodNames kMethods[] = {
    {"relationshipTable", "the relationship table"},
    {"apicIdentifiers", "the APIC identifiers"},
    {"processorCount", "the operating system's processor count"},
};
// Stops the build when a row is missing or too many. It cannot see two rows swapped, nor a value
// added after the one named here, so a new last value must be put into the assertion too.
static_assert(std::size(kMethods) == rowsFor(DetectionMethod::ProcessorCount), "each method");

const SourceNames kSources[] = {
    {"glpiEx", "Windows' GetLogicalProcessorInformationEx"},
    {"sysfs", "the Linux kernel's topology in sysfs"},
    {"cpuidLeaves", "the processors' own topology leaves"},
    {"firmware", "the firmware's SMBIOS tables, a socket each"},
};
static_assert(std::size(kSources) == rowsFor(MachineSource::Firmware), "each source");

// The first row has no words, so a caller has to expect null there. The last two share their words
// and differ only in the key.
const LeavesNames kLeaves[] = {
    {"none", nullptr},
    {"0x1F", "leaf 0x1F"},
    {"0xB", "leaf 0xB"},
    {"0x80000026", "leaf 0x80000026"},
    {"0x8000001E", "leaf 0x8000001E"},
    {"olderFields", "the older fields of leaf 1"},
    {"amdOlderFields", "the older fields of leaf 1"},
};
static_assert(std::size(kLeaves) == rowsFor(PlaceSource::AmdOlderFields), "each kind of leaves");

// The columns are the key, the sentence, a second sentence and whether processors are named. Only
// siblingsDisagree has a second one, for a processor missing from its own siblings, where a pair
// would make no sense. The marks {a}, {b} and {error} are still to be filled in. The last column
// makes sourceJson write cpus, so it has to be true where a sentence uses {a}.
const FaultNames kFaults[] = {
    {"", nullptr, nullptr, false},
    {"absent", "the function is not found (Windows XP or Vista): nothing to count.", nullptr,
     false},
    {"failed", "the call failed with error {error}: nothing to count.", nullptr, false},
    {"empty", "it names no processor, no core or no package: nothing to count.", nullptr, false},
    {"processorInTwoRecords",
     "processor {a} lies in two core records or two package records: plainly wrong, so it is "
     "not counted.",
     nullptr, true},
    {"processorUnplaced",
     "processor {a} lies in no core or no package record, or in no active group: plainly "
     "wrong, so it is not counted.",
     nullptr, true},
    {"coreAcrossPackages",
     "processors {a} and {b} of one core lie in two packages: plainly wrong, so it is not "
     "counted.",
     nullptr, true},
    {"siblingsDisagree",
     "processors {a} and {b} do not name the same thread siblings: plainly wrong, so it is not "
     "counted.",
     "processor {a} is not among its own thread siblings: plainly wrong, so it is not counted.",
     true},
    {"idsDisagree",
     "thread siblings {a} and {b} give different package, die or core numbers: plainly wrong, "
     "so it is not counted.",
     nullptr, true},
    {"unknownPackage", "processor {a}'s package is unknown to the kernel: not counted.", nullptr,
     true},
    {"noPlace", "processor {a}'s leaves do not say where it lies: not counted.", nullptr, true},
    {"leavesDiffer",
     "processors {a} and {b} describe themselves by different leaves or field widths: plainly "
     "wrong, so they are not counted.",
     nullptr, true},
    {"sameIdentifier",
     "processors {a} and {b} answer one identifier between them, as a recording that could not "
     "move onto each processor leaves: plainly wrong, so they are not counted.",
     nullptr, true},
    {"noSocket", "it lists no populated socket of a central processor: nothing to count.", nullptr,
     false},
};
static_assert(std::size(kFaults) == rowsFor(SourceFault::NoSocket), "each fault");

// The keys are the same as the count members that the JSON writes for a source, so a script can
// use a difference's field to look up the value there.
const FieldNames kFields[] = {
    {"logicalCpus", "logical processors"},
    {"cores", "cores"},
    {"physicalPackages", "packages"},
    {"smt", "SMT"},
};
static_assert(std::size(kFields) == rowsFor(MachineField::Smt), "each field");

// Two rows share the key threadsAsCores and differ in their words, so a key cannot be turned back
// into one reason. The marks in braces are filled in when the sentence is made.
const ReasonNames kReasons[] = {
    {"beyondView", "only {seen} of {total} logical processors seen (32-bit masks)"},
    {"threadsAsCores", "SMT threads read as cores"},
    {"threadsAsCores", "SMT not seen: the count of cores counts threads"},
    {"coresAsThreads", "cores read as SMT threads"},
    {"packageSplit", "gaps in the APIC identifiers split a package in two"},
    {"packagesJoined", "two packages read as one"},
    {"unknownVendor", "vendor \"{vendor}\" unknown: one core a package taken"},
    {"eachAPackage", "an old processor: each processor taken as a package"},
    {"lastResort", "no structure found: the processor count taken for every count"},
    {"tableDiffers", "the 32-bit table groups the processors otherwise than the whole view"},
};
static_assert(std::size(kReasons) == rowsFor(ReasonKey::TableDiffers), "each reason");

// Several rows stand on one line here; the order of the values runs across, then down.
const NoteNames kNotes[] = {
    {"lastResortBeyondMask"}, {"beyondMask"},     {"hypervisor"},      {"threadsAsCores"},
    {"unknownVendor"},        {"hypervisorRoot"}, {"firmwareSockets"},
};
static_assert(std::size(kNotes) == rowsFor(Note::FirmwareSockets), "each note");

// The third column points to a note further down and is null for unchanged, which has nothing to
// warn of.
const EffectNames kEffects[] = {
    {"unchanged", "It does not change the licence count.", nullptr},
    {"mayBeLow", "The licence count may be too low.",
     "A note below says why this count may be too low."},
    {"mayBeHigh", "The licence count is likely too high.",
     "A note below says why this count is likely too high."},
    {"uncertain",
     "The licence count rests on them: check it against the virtual machine's settings.",
     "A note below says why this count may not hold."},
};
static_assert(std::size(kEffects) == rowsFor(CountEffect::Uncertain), "each effect");

const VerdictNames kVerdicts[] = {
    {"right", "right"},
    {"low", "too low"},
    {"high", "too high"},
    {"unknown", "unknown"},
};
static_assert(std::size(kVerdicts) == rowsFor(CountVerdict::Unknown), "each verdict");

// The null in the last row is a signal: configurationWords() tests for it and writes
// "undetermined".
const SmtNames kSmt[] = {
    {"enabled", "SMT on"},
    {"disabled", "SMT off"},
    {"not capable", "no SMT"},
    {"unknown", nullptr},
};
static_assert(std::size(kSmt) == rowsFor(SmtState::Unknown), "each SMT state");

// The columns are the key, a short word, and the singular and plural names. replayJson spells the
// same keys out by itself.
const RoleNames kRoles[] = {
    {"metal", "physical", "physical machine", "physical machines"},
    {"virtualMachine", "virtual", "virtual machine", "virtual machines"},
    {"hypervisorRoot", "hypervisorRoot", "hypervisor root", "hypervisor roots"},
};
static_assert(std::size(kRoles) == rowsFor(MachineRole::HypervisorRoot), "each role");

}  // namespace

const RoleNames& namesOf(MachineRole role) { return rowOf(kRoles, role); }

// No default, so that a compiler that warns of unhandled values can point out a new one. An
// unknown system gives an empty string, not null.
const char* systemWord(RecordedOn system) {
  switch (system) {
    case RecordedOn::Windows:
      return "windows";
    case RecordedOn::Linux:
      return "linux";
    case RecordedOn::Unknown:
      break;
  }
  return "";
}

const char* sameMachineWords(SameMachine why) {
  switch (why) {
    case SameMachine::HostName:
      return "the same host name";
    case SameMachine::FirmwareUuid:
      return "one firmware UUID";
    case SameMachine::SameFile:
      return "identical files";
  }
  return "";
}

// The argument must have the enumeration's own type, since that alone selects the table. A new
// table needs its overload here.
const MethodNames& namesOf(DetectionMethod method) { return rowOf(kMethods, method); }
const SourceNames& namesOf(MachineSource source) { return rowOf(kSources, source); }
const LeavesNames& namesOf(PlaceSource leaves) { return rowOf(kLeaves, leaves); }
const FaultNames& namesOf(SourceFault fault) { return rowOf(kFaults, fault); }
const FieldNames& namesOf(MachineField field) { return rowOf(kFields, field); }
const ReasonNames& namesOf(ReasonKey reason) { return rowOf(kReasons, reason); }
const NoteNames& namesOf(Note note) { return rowOf(kNotes, note); }
const EffectNames& namesOf(CountEffect effect) { return rowOf(kEffects, effect); }
const VerdictNames& namesOf(CountVerdict verdict) { return rowOf(kVerdicts, verdict); }
const SmtNames& namesOf(SmtState state) { return rowOf(kSmt, state); }

std::string configurationWords(TopologyConfiguration configuration) {
  const SmtNames& smt = namesOf(smtStateOf(configuration));
  // Tested before the words are joined, because adding a null pointer to a std::string is
  // undefined. Otherwise the two halves are put together, such as "multi-core, " and "SMT on".
  if (smt.brief == nullptr) {
    return "undetermined";
  }
  return std::string(multiCoreOf(configuration) ? "multi-core, " : "single-core, ") + smt.brief;
}

// --- The comparison of two years.

const char* changeKey(Change change) {
  // Unchanged leaves the switch and shares the last return, so a value without a case would read
  // as unchanged too.
  switch (change) {
    case Change::Added:
      return "added";
    case Change::Removed:
      return "removed";
    case Change::Changed:
      return "changed";
    case Change::Unchanged:
      break;
  }
  return "unchanged";
}

// An empty string means that nothing matched the two, so a caller can test for it without a null
// check.
const char* matchedByKey(MatchedBy by) {
  switch (by) {
    case MatchedBy::FirmwareUuid:
      return "uuid";
    case MatchedBy::HostName:
      return "hostName";
    case MatchedBy::ShortName:
      return "shortName";
    case MatchedBy::None:
      break;
  }
  return "";
}

namespace {

// Within this unnamed namespace the name now means this struct and hides the type of the same name
// that kFields uses above.
struct FieldNames {
  const char* key;
  const char* words;
};

// The position of a row is its bit number. The array's size is fixed by kChangedFieldCount: too
// many rows do not compile, but a missing one would be filled with null pointers without a word
// from the compiler.
const FieldNames kFieldNames[kChangedFieldCount] = {
    {"serverCpus", "server"},
    {"machinePackages", "whole machine's packages"},
    {"machineCores", "whole machine's cores"},
    {"smt", "SMT"},
    {"role", "kind"},
    {"hypervisor", "hypervisor"},
    {"processorName", "processor"},
};

}  // namespace

// Takes the number of the bit, not a mask: 3 gives "smt". It must be below kChangedFieldCount, as
// nothing checks it here.
const char* changedFieldKey(uint32_t bit) { return kFieldNames[bit].key; }
const char* changedFieldWords(uint32_t bit) { return kFieldNames[bit].words; }

}  // namespace qcpu
