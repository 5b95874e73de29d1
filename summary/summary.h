// Many machines at once (qcpu-replay --summary): a row for each profile, in the order given, with
// the few fields that the table, the JSON, the CSV and the page show; the machines recorded more
// than once (by one firmware UUID, identical files or one host name), each counted once; the
// UUIDs in conflict and the names that may be one machine; and the totals, also apart by kind. A
// summary keeps its rows only: each profile's machine is read, replayed and let go before the next,
// so that a thousand profiles take a thousand rows of memory and no more. Its renderers
// (render/summary_forms.h, summary_page.h) never compute.
#ifndef QCPU_SUMMARY_SUMMARY_H_
#define QCPU_SUMMARY_SUMMARY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cpuid/identity.h"
#include "machine/machine_config.h"
#include "output/json_writer.h"
#include "output/text.h"
#include "replay/model.h"
#include "topology/cpu_topology.h"

namespace qcpu {

// The name of standard input in a summary's rows, as in messages.
extern const char kStdinName[];

// No row: of a host recorded once, or a row that was not read.
constexpr size_t kNoRow = static_cast<size_t>(-1);

// Why the rows of one machine are one: the same bytes, the same firmware UUID, or, where no
// UUID tells, the same host name.
enum class SameMachine : uint8_t { HostName, FirmwareUuid, SameFile };

// A firmware UUID that names no one machine: empty, not 32 hexadecimal digits, or one of the
// placeholders that firmware gives many machines (all zeros, all ones, one digit throughout,
// 03000200-0400-0500-0006-000700080009 in either byte order).
bool placeholderUuid(const std::string& uuid);

// What a summary was made from, said at the page's head and in the JSON: when (UTC, ISO 8601,
// as "2026-12-14T09:00:00Z"; empty when not known, and in the JSON, which says no time), and the
// files and folders as given on the command line ("-" for standard input).
struct SummarySource {
  std::string made;
  std::vector<std::string> operands;
};

// One profile's row.
struct SummaryRow {
  std::string file;   // as given (kStdinName for standard input)
  std::string error;  // why the profile could not be summarised, as the replay of it alone says;
                      // empty when it was
  // The same beside the file's name, without the name again: "line 5: cpuid: ...", "cannot
  // open: No such file or directory".
  std::string errorBesideFile;
  // The SHA-256 of the file's bytes, 64 lowercase hexadecimal digits, where the file was read
  // to its end; empty where it was not (a file that could not be opened, or a profile whose
  // reading stopped at its first malformed line).
  std::string sha256;
  // The profile ends with its end statement, which counts its statements, so that a cut one
  // is told; false for one without it (an older recorder's), which may have been cut.
  bool checked = true;
  // The profile read: the recording, and the report.
  std::string host;  // as the profile says; empty when it does not
  std::string date;  // in UTC, as the profile says; empty when it does not
  // Which machine it is, where the profile says it: the processor's name, whether it is a
  // virtual machine and under which hypervisor, and the firmware's UUID (two machines of one
  // host name but two UUIDs are two machines).
  std::string processorName;
  bool virtualMachine = false;
  MachineRole role = MachineRole::Metal;     // a hypervisor's root, a virtual machine, the metal
  Hypervisor hypervisor = Hypervisor::None;  // of a virtual machine or a root; None on the metal
  std::string hypervisorSignature;           // CPUID's, where it names the hypervisor
  bool hypervisorLeafHeld = false;           // the profile holds the leaf that would name it
  std::string uuid;
  RecordedOn system = RecordedOn::Unknown;
  uint32_t logicalCpus = 0;  // the report's counts, as it prints them
  uint32_t cores = 0;
  uint32_t physicalPackages = 0;  // and the CPUs that the server counts
  TopologyConfiguration configuration = Undetermined;
  DetectionMethod method = DetectionMethod::ProcessorCount;
  // The whole machine, where the profile holds it: its counts, and whether the report agrees
  // with it (the comparison that --explain makes: the three counts and SMT).
  bool machineKnown = false;
  uint32_t machineLogicalCpus = 0;
  uint32_t machineCores = 0;
  uint32_t machinePackages = 0;
  bool machineAgrees = false;
  // Where the server's count is not the whole machine's packages (from the model's verdict): the
  // packages it misses, or those it counts beyond the machine's; at most one is not 0. A report
  // that differs in its cores or SMT alone differs, and keeps both at 0.
  uint32_t shortfall = 0;
  uint32_t overcount = 0;
  // The populated sockets that the firmware's tables list (what an inventory such as
  // Win32_Processor shows an auditor), where the profile holds them and they counted one; and,
  // on the metal, that they are not the packages the server counts (the model's note): the
  // count is then not certain, and the row stands among those that matter.
  bool firmwareKnown = false;
  uint32_t firmwareSockets = 0;
  bool firmwareDiffers = false;
  // Where it does not agree: the fields with both values, and why, as the comparison found it.
  Comparison comparison;
  JsonObject json;  // the profile's own --json object, when the caller keeps it

  // What the summary decides, once every row is in (Summary::finish).
  bool counted = false;  // in the totals: read, and not the earlier recording of a host
  // A host recorded more than once: the row that counts it (this one when `counted`), and its
  // place among the summary's repeated hosts. kNoRow for a host recorded once.
  size_t countedRow = kNoRow;
  size_t repeat = kNoRow;
  // Another machine has this host name (its firmware gives another UUID): the name alone does
  // not say which machine the row is.
  bool nameShared = false;
  // Its firmware UUID is also given by a machine of another shape and another name: its place
  // among the summary's conflicts; kNoRow for none.
  size_t conflict = kNoRow;
  // Its host may be the machine of another row, by a short name and a full one (no UUID tells):
  // its place among the summary's possible pairs; kNoRow for none.
  size_t possiblySame = kNoRow;

  bool read() const { return error.empty(); }
  // The server's count differs from the whole machine's packages: a difference that matters to
  // the count, as against one of cores or SMT alone.
  bool countDiffers() const { return shortfall != 0 || overcount != 0; }
};

// The row of a profile that was read and replayed.
SummaryRow summaryRow(const std::string& file, const ReplayModel& model);

// The row of a profile that could not be read or is malformed: the message as the replay of the
// profile alone says it ("FILE:LINE: what is wrong", "cannot open 'FILE': reason").
// `besideFile` is the message without the file's name again.
SummaryRow unreadRow(const std::string& file, const std::string& message,
                     const std::string& besideFile);

// A machine that two or more rows give: byte-identical files; profiles of one firmware UUID
// (not a placeholder) of one shape or one name (a short name and a full one that begins with it
// are one name), whatever their names; or, where no UUID tells, profiles of one host name (names
// compare as Windows and DNS compare them, without regard to ASCII case). Its rows in order,
// and the one counted, the later recording. A dated recording is later than an undated one;
// between two of the same date, or two undated, the one given later counts.
struct RepeatedHost {
  std::vector<size_t> rows;
  size_t counted = kNoRow;
  SameMachine why = SameMachine::HostName;
  bool namesDiffer = false;  // its rows give more than one host name
};

// One firmware UUID given by machines that differ both in shape and in name (a cloned virtual
// machine's copied UUID, a firmware that gives one to many): not taken for one machine, each
// counted, and said so. The rows, in order, each the one counted of its machine.
struct UuidConflict {
  std::string uuid;
  std::vector<size_t> rows;
};

// Machines that may be one, where no firmware UUID tells: a short host name and a full domain
// name that begins with it and a dot (lon-web-07, lon-web-07.corp.example.com). Each is counted;
// the rows counted, the short name's first.
struct PossiblySame {
  std::vector<size_t> rows;
};

// The machines counted of one kind, and what is counted on them.
struct KindTotals {
  uint64_t machines = 0;
  uint64_t serverCpus = 0;
  uint64_t machinePackages = 0;  // over those whose whole machine is known
  uint64_t machineKnown = 0;

  uint64_t machineUnknown() const { return machines - machineKnown; }
  bool noMachineKnown() const { return machines > 0 && machineKnown == 0; }
};

// The virtual machines under one hypervisor (Unknown: one that does not name itself).
struct HypervisorTotals {
  Hypervisor hypervisor;
  KindTotals totals;
};

struct SummaryTotals {
  uint64_t profiles = 0;    // every row
  uint64_t unread = 0;      // the rows that could not be read
  uint64_t machines = 0;    // the rows counted
  uint64_t serverCpus = 0;  // the packages that the server counts on them, summed
  // The whole machines' packages on them, summed over those known; complete when each counted
  // row has its whole machine (and when no row is counted), at least that many otherwise.
  bool machinePackagesKnown = true;
  uint64_t machinePackages = 0;
  uint64_t machineKnown = 0;    // the counted rows whose whole machine is known
  uint64_t differing = 0;       // ... and whose report differs from it
  uint64_t countDiffering = 0;  // ... in the server's count
  // The firmware's populated sockets on the counted rows that hold them, summed; how many rows
  // hold them; and on how many of the metal they are not the packages the server counts.
  uint64_t firmwareSockets = 0;
  uint64_t firmwareKnown = 0;
  uint64_t firmwareDiffering = 0;
  // The packages that the server's count misses on them, and those it counts beyond them.
  uint64_t shortfall = 0;
  uint64_t overcount = 0;
  // The counted rows whose profile has no end statement, and so may have been cut: the totals
  // rest on them unchecked.
  uint64_t unchecked = 0;
  uint64_t uncheckedRead = 0;  // every row read without it, counted or not
  // The same totals apart: the physical machines (the metal), the virtual machines, each
  // hypervisor's apart in the order of the Hypervisor enumeration, and the hypervisors' roots
  // (physical machines too, which run a hypervisor whose partitions may be licensed apart).
  KindTotals physical;
  KindTotals virtualMachines;
  std::vector<HypervisorTotals> byHypervisor;
  KindTotals roots;

  // The counted rows whose report differs from the whole machine in cores or SMT alone.
  uint64_t otherDiffering() const { return differing - countDiffering; }
  // The counted rows whose whole machine is not known: machinePackages is then a lower bound.
  uint64_t machineUnknown() const { return machines - machineKnown; }
  // Machines are counted, and none has its whole machine: there is no whole machines' total.
  bool noMachineKnown() const { return machines > 0 && machineKnown == 0; }
  // Every machine counted, as a kind's totals are.
  KindTotals all() const { return KindTotals{machines, serverCpus, machinePackages, machineKnown}; }
};

class Summary {
 public:
  // The next row, in the order the profiles were given.
  void add(SummaryRow row);
  // Once every row is in: the repeated hosts, the rows counted, and the totals.
  void finish();

  const std::vector<SummaryRow>& rows() const { return rows_; }
  const std::vector<RepeatedHost>& repeats() const { return repeats_; }
  const std::vector<UuidConflict>& conflicts() const { return conflicts_; }
  const std::vector<PossiblySame>& possiblySame() const { return possible_; }
  const SummaryTotals& totals() const { return totals_; }

 private:
  std::vector<SummaryRow> rows_;
  std::vector<RepeatedHost> repeats_;
  std::vector<UuidConflict> conflicts_;
  std::vector<PossiblySame> possible_;
  SummaryTotals totals_;
};

// A host's name as names compare: ASCII letters in lower case.
std::string hostKey(const std::string& host);

// What a row is called: its host, or, where the profile does not name it, its file.
inline const std::string& rowName(const SummaryRow& row) {
  return row.host.empty() ? row.file : row.host;
}

}  // namespace qcpu

#endif  // QCPU_SUMMARY_SUMMARY_H_
