// What a replay tells: the call log of one detection read into plain data, step by step, as the
// program took the steps. Nothing here is text: the words (--explain), the JSON (--json) and the
// picture (--svg) are renderers of this model, and none of them computes. The reading re-runs
// the real probes and counting functions over the logged answers, so no count is worked out a
// second way.
#ifndef QCPU_REPLAY_MODEL_H_
#define QCPU_REPLAY_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cpuid/cpuid_source.h"
#include "machine/machine_config.h"
#include "platform/relationship_record.h"
#include "replay/comparison.h"
#include "replay/identity.h"
#include "simulated/call_log.h"
#include "topology/classification.h"
#include "topology/cpu_topology.h"
#include "whole/machine_count.h"

namespace qcpu {

// What a detection reported: the summary it filled and the method that filled it.
struct Detection {
  CpuTopology topology;
  DetectionMethod method;
};

// Where the reading went out of step with the log: the first call that the steps did not
// expect was met in this part. Everything read before it is in the model.
enum class ReadingStop {
  None,            // the reading never went out of step
  VersionQuery,    // the version query
  TableService,    // kernel32's handle or the lookup of the relationship service
  TableCalls,      // the relationship service's calls (see TableCall::then)
  TableProbes,     // the CPUID probes after the relationship table
  Affinity,        // the affinity query
  Generation,      // CPUID leaf 1, for the processor's generation
  ApicProbes,      // the CPUID probes before the visit
  Visit,           // the visit of the processors (after the visits listed)
  SetBack,         // the process mask set back after the visit
  TooManyVisits,   // more processors visited than a mask has bits
  ProcessorCount,  // the last resort's processor count
};

// Why the relationship table gave no result.
enum class TableUnused {
  NotSaid,             // it was not asked for a reason of its own
  BeforeVista,         // the version query failed or answered below 6
  ServiceNotFound,     // no kernel32 handle, or no relationship service in it
  CouldNotBeHad,       // its calls ended without a table, or no buffer could be had
  DescribesNoMachine,  // its counts name no package, core or processor, or do not fit
};

// The version query, and whether the relationship table was asked for.
struct VersionFound {
  bool succeeded = false;
  uint32_t major = 0;
  uint32_t minor = 0;
  bool tableAsked = false;     // major version 6 or later: kernel32 and the service are looked up
  bool kernel32Found = false;  // tableAsked: kernel32's handle was not null
  bool serviceFound = false;   // tableAsked: the relationship service was found
};

// One call of the relationship service, and what came of it.
struct TableCall {
  enum class Then {
    Unknown,   // the log went out of step before it said
    Table,     // the call gave the table (its buffer was released after the walk)
    Ended,     // the calls end here: an error other than an insufficient buffer, or no size
    Grown,     // a buffer of `size` bytes was allocated for the next call
    NotGrown,  // a buffer of `size` bytes could not be allocated: the calls end
  };
  uint32_t length = 0;  // the length given
  bool buffer = false;  // a buffer was given
  bool succeeded = false;
  uint32_t reported = 0;   // the length the service reported
  uint32_t lastError = 0;  // a failed call, or one that gave no table: the last error read
  Then then = Then::Unknown;
  uint32_t size = 0;  // Grown and NotGrown: the size asked for
};

// A core record of the table, where it was drawn from.
struct TableCore {
  uint32_t record = 0;               // its place in the table
  uint32_t place = 0;                // its place among the core records
  TableRecord fields{};              //
  std::vector<uint32_t> processors;  // the bits of its mask, lowest first
  bool smt = false;                  // the table's count reads it as SMT in use, as the report does
};

// A package record and the core records whose processors all lie in its mask.
struct TablePackage {
  uint32_t record = 0;  // its place in the table
  uint32_t place = 0;   // its place among the package records
  TableRecord fields{};
  std::vector<TableCore> cores;
};

// The relationship table as the steps read it.
struct TableFound {
  std::vector<TableCall> calls;
  bool read = false;  // a call gave the table
  // read: the table.
  std::vector<TableRecord> records;             // its whole records, in order
  std::map<uint32_t, uint32_t> byRelationship;  // how many records of each Relationship code
  uint32_t trailingBytes = 0;                   // after the last whole record
  TableCounts counts{};
  bool usable = false;
  // Each of the first kMaxProcessors package and core records (no more can name distinct
  // processors); each core in the first package whose mask holds all its processors, or apart.
  uint32_t packageRecords = 0;  // of every record in the table
  uint32_t coreRecords = 0;
  uint32_t otherRecords = 0;
  std::vector<TablePackage> packages;
  std::vector<TableCore> apart;
};

// The CPUID probes behind the threads-per-core quotient: maxCoresPerPackage then
// maxLogicalPerPackage, as the program asked them.
struct ProbesFound {
  bool inStep = false;  // their calls were read in step; otherwise only the quotient is known
  enum class CoresFrom {
    AmdLeaf80000008,    // leaf 0x80000008 ECX[7:0] + 1
    AmdNoLeaf80000008,  // AMD whose highest extended leaf is below 0x80000008: 1
    IntelLeaf4,         // leaf 4 EAX[31:26] + 1, Intel with HTT
    IntelLowLeaf,       // Intel with HTT whose highest basic leaf is below 4: 1
    IntelNoHtt,         // Intel without HTT: 1
    OtherVendor,        // neither Intel nor AMD: 1
  };
  uint32_t processor = 0;  // the processor that answered
  CpuidRegs leaf0{};       // the vendor string and the highest basic leaf
  bool intel = false;
  bool amd = false;
  uint32_t family = 0;  // of leaf 1 EAX
  CoresFrom coresFrom = CoresFrom::OtherVendor;
  // The register that maxCoresPerPackage came from: leaf 0x80000008 ECX, leaf 4 EAX or leaf 1
  // EDX; for AMD without leaf 0x80000008, leaf 0x80000000 EAX.
  uint32_t coresRegister = 0;
  bool logicalIntelNoHtt = false;  // maxLogicalPerPackage is 1: Intel without HTT
  uint32_t logicalEbx = 0;         // leaf 1 EBX otherwise
  uint32_t coresPerPackage = 0;
  uint32_t logicalPerPackage = 0;
  uint32_t quotient = 0;
};

// A bit position that the APIC identifier method pinned, and what it found there.
struct ApicVisit {
  uint32_t bit = 0;           // the lowest bit of the mask pinned
  uint32_t mask = 0;          // the mask pinned
  bool reached = false;       // false: the pin was refused, no processor visited
  bool inSystemMask = false;  // the mask pinned shares a bit with the system mask
  bool byWidening = false;    // reached only because the process was widened for the visit
  ApicSample sample{};        // reached: the identifier and the processor's own counts
  ApicIdFields fields{};      // reached: the identifier split into its fields
};

// The processors visited, grouped as the method counted them: a package for each distinct
// package field, in the order first met, holding a core for each distinct core key whose first
// processor is in it.
struct ApicCore {
  uint8_t key = 0;
  std::vector<size_t> visits;  // into ApicFound::visits
  // Two or more processors share its key: what makes the report's "more logical CPUs than
  // cores", so SMT in use.
  bool smt = false;
};

struct ApicPackage {
  uint8_t field = 0;
  std::vector<ApicCore> cores;
};

// The APIC identifier method as the steps read it.
struct ApicFound {
  bool affinityRead = false;  // the affinity query succeeded
  uint32_t processMask = 0;
  uint32_t systemMask = 0;
  uint32_t signature = 0;  // leaf 1 EAX, for the generation
  // A processor from before multi-core and SMT: no visit, each processor of the system mask
  // a package of one core.
  bool legacy = false;
  std::vector<uint32_t> legacyProcessors;  // the bits of the system mask
  bool legacyCounted = false;              // legacy: the system mask named a processor
  bool widening = false;                   // the process mask differs from the system mask
  bool widened = false;                    // ... and was widened
  uint32_t widenedTo = 0;
  bool probed = false;  // the probes were asked (not for a legacy processor)
  ProbesFound probes;
  uint32_t smtWidth = 0;  // s, from the probes' quotient
  std::vector<ApicVisit> visits;
  std::vector<uint32_t> refusedInSystemMask;  // the bits of the system mask whose pin was refused
  uint32_t threadLeftOn = 0;
  uint32_t setBackTo = 0;  // widened: the process mask set back
  std::vector<ApicPackage> packages;
  uint32_t visited = 0;  // processors reached
};

// A note that applies to this machine and its result.
enum class Note {
  BeyondMaskLastResort,  // more processors than a mask names, and the last resort counted them
  BeyondMask,            // more processors than a mask names: only the first 32 are counted
  Hypervisor,            // leaf 1 ECX bit 31: a virtual machine
  ThreadsAsCores,        // AMD since Zen: leaf 0x80000008 counts threads, quotient 1
  UnknownVendor,         // neither Intel nor AMD: one core per package taken
  // Leaf 1 ECX bit 31 on the root partition of a hypervisor: the host's system runs on virtual
  // processors, and may be given fewer of them than the machine has.
  HypervisorRoot,
  // On the metal, the firmware's populated sockets are not the packages that the server counts:
  // an inventory (Windows' Win32_Processor, a vendor's audit tool) counts the firmware's.
  FirmwareSockets,
};

// What a note means for the licence count, the packages that the server counts.
enum class CountEffect {
  Unchanged,  // it changes nothing of the count
  MayBeLow,   // the count may be too low
  MayBeHigh,  // the count is likely too high
  Uncertain,  // the count rests on answers that may not be the machine's
};

// A note, and what it means for the licence count in this case.
struct NoteFound {
  Note note;
  CountEffect effect;
};

inline bool operator==(const NoteFound& a, const NoteFound& b) {
  return a.note == b.note && a.effect == b.effect;
}

// The server's count beside the whole machine's packages.
enum class CountVerdict : uint8_t {
  Right,    // the whole machine has as many packages as the report
  Low,      // it has more: the server counts too few CPUs
  High,     // it has fewer: the server counts too many
  Unknown,  // there is no whole machine to compare with, or the log is not this run's
};

// What the server's count comes to, decided once for every output.
struct Verdict {
  uint32_t serverCpus = 0;       // the report's packages: the CPUs that the server counts
  bool machineKnown = false;     // the comparison had a whole machine
  uint32_t machinePackages = 0;  // machineKnown: the whole machine's packages
  CountVerdict count = CountVerdict::Unknown;
  uint32_t by = 0;  // Low, High: how many packages the count is off by
  // What the first note that bears on the count says of it (Unchanged where none does): the
  // count is certain when no note bears on it.
  CountEffect doubt = CountEffect::Unchanged;

  bool certain() const { return doubt == CountEffect::Unchanged; }
};

// The whole machine as its best source places the processors: each package with its cores,
// each core with its processors, and which of them the server's count saw.
struct WholeCpu {
  uint32_t cpu = 0;
  bool seen = false;  // the method that filled the report saw it
};

struct WholeCore {
  uint32_t core = 0;           // its number in the machine
  std::vector<WholeCpu> cpus;  // ascending
  bool smt = false;            // two or more processors: SMT in use, as the machine counts it
};

struct WholePackage {
  uint32_t package = 0;  // its number in the machine
  // In the order of their numbers, each core in the package of its lowest processor.
  std::vector<WholeCore> cores;
  uint32_t logicalCpus = 0;
  uint32_t seen = 0;  // of its processors, those that the server's count saw
};

struct ReplayModel {
  RecordedOn recordedOn = RecordedOn::Unknown;  // what the table was read from
  std::string host;          // the machine's name, as the profile says it; empty where it does not
  std::string date;          // when it was recorded, in UTC; empty where the profile does not say
  MachineIdentity identity;  // the processor's name, the hypervisor, the firmware's maker and UUID
  uint32_t processors = 0;   // the machine's own processor count
  Detection reported{};      // what the detection said it did

  // The steps, in the order the program took them.
  VersionFound version;
  bool tableTried = false;  // the relationship service was called
  TableFound table;
  ProbesFound tableProbes;  // table.usable: the quotient's probes
  bool apicTried = false;   // the APIC identifier method was reached
  ApicFound apic;
  bool lastResort = false;
  uint32_t processorCount = 0;  // lastResort: the count taken

  // What the reading found, the method that gave it, and why the table gave nothing.
  DetectionMethod method = DetectionMethod::ProcessorCount;
  CpuTopology topology{0, 0, 0, Undetermined};
  const ClassificationRule* rule = nullptr;  // the classification that applied, when one did
  const ClassificationRow* row = nullptr;
  TableUnused whyNotTable = TableUnused::NotSaid;
  // The notes that apply, but for those whose finding a reason of the comparison states with
  // the whole machine's numbers: a note is not said twice.
  std::vector<NoteFound> notes;
  // The server's count beside the whole machine, and whether a note bears on it.
  Verdict verdict;

  // The whole machine as the profile's sources count it, and the report beside it (made only
  // for a log that is this run's, where there is a whole machine).
  MachineCount whole;
  Comparison comparison;
  // Where the comparison had a whole machine whose source places each processor: its
  // packages, in the order of their numbers.
  std::vector<WholePackage> wholePackages;

  // Whether the log is this run's: read in step to its last call, the reading's method the one
  // that the detection reported. When not, `stop` says where the reading went out of step
  // (None: in step, but calls were left over or the method disagrees).
  bool complete = false;
  bool checked = true;  // false: a profile without its end statement, which may have been cut
  ReadingStop stop = ReadingStop::None;

  // The probes behind the threads-per-core quotient of the method that counted: the table's
  // when it was usable, else the APIC identifier method's.
  const ProbesFound& probesUsed() const { return table.usable ? tableProbes : apic.probes; }
};

// Reads the call log of a machine on which CpuTopology::detect ran once. `machine` is the
// machine as built: where it was recorded, and how many processors it has, which the log alone
// does not say; `reported` is what the detection returned.
ReplayModel readReplay(const std::vector<LoggedCall>& log, const MachineConfig& machine,
                       const Detection& reported);

}  // namespace qcpu

#endif  // QCPU_REPLAY_MODEL_H_
