#include "summary/summary.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace qcpu {

const char kStdinName[] = "<stdin>";

SummaryRow summaryRow(const std::string& file, const ReplayModel& model) {
  SummaryRow row;
  row.file = file;
  row.host = model.host;
  row.date = model.date;
  const MachineIdentity& id = model.identity;
  row.processorName = id.processorName;
  row.virtualMachine = id.virtualMachine();
  if (row.virtualMachine) {
    row.hypervisor = id.hypervisor();
    row.hypervisorSignature = id.cpuid.signature;
    row.hypervisorLeafHeld = id.hypervisorLeafHeld;
  }
  row.uuid = id.uuid;
  row.system = model.recordedOn;
  const CpuTopology& report = model.reported.topology;
  row.logicalCpus = unsignedCount(report.logicalCpus);
  row.cores = unsignedCount(report.cores);
  row.physicalPackages = unsignedCount(report.physicalPackages);
  row.configuration = report.configuration;
  row.method = model.reported.method;
  const Comparison& c = model.comparison;
  if (c.machineKnown) {
    row.machineKnown = true;
    row.machineLogicalCpus = c.machine.logicalCpus;
    row.machineCores = c.machine.cores;
    row.machinePackages = c.machine.packages;
    row.machineAgrees = !c.differs();
    row.comparison = c;
    const Verdict& verdict = model.verdict;
    row.shortfall = verdict.count == CountVerdict::Low ? verdict.by : 0;
    row.overcount = verdict.count == CountVerdict::High ? verdict.by : 0;
  }
  return row;
}

namespace {

// The message of a file that could not be read, said beside its name: "FILE:LINE: what" as
// "line LINE: what", "FILE: what" as "what", "cannot open 'FILE': why" as "cannot open: why".
std::string besideFile(const std::string& file, const std::string& message) {
  const std::string named = file + ":";
  if (message.compare(0, named.size(), named) == 0) {
    std::string rest = message.substr(named.size());
    const size_t digits = rest.find_first_not_of("0123456789");
    if (digits != 0 && digits != std::string::npos && rest[digits] == ':') {
      return "line " + rest;
    }
    return rest.compare(0, 1, " ") == 0 ? rest.substr(1) : rest;
  }
  const std::string open = "cannot open '" + file + "':";
  if (message.compare(0, open.size(), open) == 0) {
    return "cannot open:" + message.substr(open.size());
  }
  return message;
}

}  // namespace

SummaryRow unreadRow(const std::string& file, const std::string& message) {
  SummaryRow row;
  row.file = file;
  row.error = message;
  row.errorBesideFile = besideFile(file, message);
  return row;
}

std::string hostKey(const std::string& host) {
  std::string key(host.size(), '\0');
  std::transform(host.begin(), host.end(), key.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return key;
}

void Summary::add(SummaryRow row) { rows_.push_back(std::move(row)); }

namespace {

// Whether the recording of row `a` is later than that of row `b`, given before it: a date
// beats none, a later date an earlier one, and otherwise the one given later counts.
bool laterThan(const SummaryRow& a, const SummaryRow& b) {
  if (a.date.empty() != b.date.empty()) {
    return !a.date.empty();
  }
  return a.date >= b.date;  // dates of one form sort as the times they name
}

}  // namespace

void Summary::finish() {
  repeats_.clear();
  totals_ = SummaryTotals{};
  // The rows of each host, in one pass: a host seen a second time becomes a repeated host.
  std::unordered_map<std::string, size_t> firstRow;  // host key -> its first row
  std::unordered_map<std::string, size_t> repeatOf;  // host key -> its place in repeats_
  // A host's name -> the first machine's key under it, and whether another machine has it too.
  std::unordered_map<std::string, std::pair<std::string, bool>> machinesOfName;
  for (size_t i = 0; i < rows_.size(); ++i) {
    SummaryRow& row = rows_[i];
    row.counted = row.read();
    row.countedRow = kNoRow;
    row.repeat = kNoRow;
    row.nameShared = false;
    if (!row.read() || row.host.empty()) {
      continue;
    }
    // A host's name, and where the firmware gives it the machine's UUID: one name on two
    // machines (two domains' SQL01) is two hosts.
    const std::string key = hostKey(row.host) + (row.uuid.empty() ? "" : "/" + row.uuid);
    const auto named = machinesOfName.emplace(hostKey(row.host), std::make_pair(key, false));
    named.first->second.second |= named.first->second.first != key;
    const auto first = firstRow.emplace(key, i);
    if (first.second) {
      continue;
    }
    auto repeat = repeatOf.find(key);
    if (repeat == repeatOf.end()) {
      repeat = repeatOf.emplace(key, repeats_.size()).first;
      repeats_.push_back(RepeatedHost{{first.first->second}, first.first->second});
    }
    RepeatedHost& host = repeats_[repeat->second];
    host.rows.push_back(i);
    if (laterThan(row, rows_[host.counted])) {
      host.counted = i;
    }
  }
  for (size_t r = 0; r < repeats_.size(); ++r) {
    for (const size_t i : repeats_[r].rows) {
      rows_[i].repeat = r;
      rows_[i].countedRow = repeats_[r].counted;
      rows_[i].counted = i == repeats_[r].counted;
    }
  }
  for (SummaryRow& row : rows_) {
    if (row.read() && !row.host.empty()) {
      row.nameShared = machinesOfName[hostKey(row.host)].second;
    }
  }
  for (const SummaryRow& row : rows_) {
    ++totals_.profiles;
    totals_.unread += row.read() ? 0 : 1;
    if (!row.counted) {
      continue;
    }
    ++totals_.machines;
    totals_.serverCpus += row.physicalPackages;
    if (row.machineKnown) {
      ++totals_.machineKnown;
      totals_.machinePackages += row.machinePackages;
      totals_.differing += row.machineAgrees ? 0 : 1;
      totals_.countDiffering += row.countDiffers() ? 1 : 0;
      totals_.shortfall += row.shortfall;
      totals_.overcount += row.overcount;
    } else {
      totals_.machinePackagesKnown = false;
    }
  }
}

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

}  // namespace qcpu
