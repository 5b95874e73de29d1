#include "summary/summary.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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
  row.role = id.role();
  if (row.role != MachineRole::Metal) {
    row.hypervisor = id.hypervisor();
    row.hypervisorSignature = id.cpuid.signature;
    row.hypervisorLeafHeld = id.hypervisorLeafHeld;
  }
  if (const SourceCount* firmware = model.whole.firmware()) {
    row.firmwareKnown = true;
    row.firmwareSockets = firmware->totals.packages;
  }
  row.firmwareDiffers =
      std::any_of(model.notes.begin(), model.notes.end(),
                  [](const NoteFound& found) { return found.note == Note::FirmwareSockets; });
  row.checked = model.checked;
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

SummaryRow unreadRow(const std::string& file, const std::string& message,
                     const std::string& besideFile) {
  SummaryRow row;
  row.file = file;
  row.error = message;
  row.errorBesideFile = besideFile;
  return row;
}

bool placeholderUuid(const std::string& uuid) {
  std::string digits;
  for (const char c : uuid) {
    if (c != '-') {
      digits += c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  if (digits.size() != 32 || digits.find_first_not_of("0123456789abcdef") != std::string::npos) {
    return true;
  }
  // One digit throughout: all zeros (no UUID), all ones (none set), and their like.
  if (digits.find_first_not_of(digits[0]) == std::string::npos) {
    return true;
  }
  // The bytes 00 02 00 03 ... 00 09 of many boards' firmware, in either byte order of its first
  // three groups.
  return digits == "03000200040005000006000700080009" ||
         digits == "00020003000400050006000700080009";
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

// The rows' machines as they are found to be one: each row's machine, the smallest row of it.
class Machines {
 public:
  explicit Machines(size_t rows) : parent_(rows) { std::iota(parent_.begin(), parent_.end(), 0); }
  size_t of(size_t row) {
    while (parent_[row] != row) {
      parent_[row] = parent_[parent_[row]];
      row = parent_[row];
    }
    return row;
  }
  void join(size_t a, size_t b) {
    a = of(a);
    b = of(b);
    parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<size_t> parent_;
};

std::string uuidKey(const std::string& uuid) { return hostKey(uuid); }

// Two names of one machine: the same, or a short name and a full one that begins with it.
bool namesAgree(const std::string& a, const std::string& b) {
  const std::string x = hostKey(a);
  const std::string y = hostKey(b);
  const auto shortOf = [](const std::string& shortName, const std::string& full) {
    return shortName.find('.') == std::string::npos && full.size() > shortName.size() &&
           full.compare(0, shortName.size(), shortName) == 0 && full[shortName.size()] == '.';
  };
  return x == y || shortOf(x, y) || shortOf(y, x);
}

// Two recordings of one shape: the processor, the report's counts and the whole machine's.
bool sameShape(const SummaryRow& a, const SummaryRow& b) {
  return a.processorName == b.processorName && a.logicalCpus == b.logicalCpus &&
         a.cores == b.cores && a.physicalPackages == b.physicalPackages &&
         a.machineKnown == b.machineKnown && a.machineLogicalCpus == b.machineLogicalCpus &&
         a.machineCores == b.machineCores && a.machinePackages == b.machinePackages;
}

void addTo(KindTotals* kind, const SummaryRow& row) {
  ++kind->machines;
  kind->serverCpus += row.physicalPackages;
  if (row.machineKnown) {
    ++kind->machineKnown;
    kind->machinePackages += row.machinePackages;
  }
}

}  // namespace

void Summary::finish() {
  repeats_.clear();
  conflicts_.clear();
  possible_.clear();
  totals_ = SummaryTotals{};
  Machines machines(rows_.size());
  // Byte-identical files are one; so are, where the firmware gives a UUID that names one
  // machine, its profiles of one shape or one name; and, where it gives none, those of one host.
  std::unordered_map<std::string, size_t> firstOfFile;
  std::unordered_map<std::string, size_t> firstOfHost;             // rows without a UUID
  std::map<std::string, std::vector<std::vector<size_t>>> ofUuid;  // UUID -> its machines' rows
  for (size_t i = 0; i < rows_.size(); ++i) {
    SummaryRow& row = rows_[i];
    row.counted = row.read();
    row.countedRow = kNoRow;
    row.repeat = kNoRow;
    row.nameShared = false;
    row.conflict = kNoRow;
    row.possiblySame = kNoRow;
    if (!row.read()) {
      continue;
    }
    if (!row.sha256.empty()) {
      const auto file = firstOfFile.emplace(row.sha256, i);
      if (!file.second) {
        machines.join(file.first->second, i);
        continue;  // its name and UUID are those of the file it copies
      }
    }
    if (!placeholderUuid(row.uuid)) {
      std::vector<std::vector<size_t>>& found = ofUuid[uuidKey(row.uuid)];
      const auto same = std::find_if(found.begin(), found.end(), [&](const std::vector<size_t>& m) {
        return std::any_of(m.begin(), m.end(), [&](size_t other) {
          return sameShape(rows_[other], row) || namesAgree(rows_[other].host, row.host);
        });
      });
      if (same == found.end()) {
        found.push_back({i});
      } else {
        machines.join(same->front(), i);
        same->push_back(i);
      }
    } else if (!row.host.empty()) {
      const auto host = firstOfHost.emplace(hostKey(row.host), i);
      if (!host.second) {
        machines.join(host.first->second, i);
      }
    }
  }
  // Each machine of more than one row: the later recording counts.
  std::map<size_t, size_t> repeatOf;  // a machine's first row -> its place in repeats_
  for (size_t i = 0; i < rows_.size(); ++i) {
    const size_t first = machines.of(i);
    if (!rows_[i].read() || first == i) {
      continue;
    }
    auto repeat = repeatOf.find(first);
    if (repeat == repeatOf.end()) {
      repeat = repeatOf.emplace(first, repeats_.size()).first;
      repeats_.push_back(RepeatedHost{{first}, first, SameMachine::SameFile, false});
    }
    RepeatedHost& host = repeats_[repeat->second];
    host.rows.push_back(i);
    if (laterThan(rows_[i], rows_[host.counted])) {
      host.counted = i;
    }
  }
  for (size_t r = 0; r < repeats_.size(); ++r) {
    RepeatedHost& host = repeats_[r];
    const SummaryRow& first = rows_[host.rows.front()];
    for (const size_t i : host.rows) {
      SummaryRow& row = rows_[i];
      row.repeat = r;
      row.countedRow = host.counted;
      row.counted = i == host.counted;
      host.namesDiffer |= hostKey(row.host) != hostKey(first.host);
      if (row.sha256 != first.sha256 || row.sha256.empty()) {
        host.why = placeholderUuid(first.uuid) ? SameMachine::HostName : SameMachine::FirmwareUuid;
      }
    }
  }
  // A UUID on machines of other shapes and other names: each counted, said as a conflict.
  for (auto& [uuid, found] : ofUuid) {
    if (found.size() < 2) {
      continue;
    }
    UuidConflict conflict{rows_[found.front().front()].uuid, {}};
    for (const std::vector<size_t>& machine : found) {
      const size_t kept = rows_[machine.front()].countedRow == kNoRow
                              ? machine.front()
                              : rows_[machine.front()].countedRow;
      conflict.rows.push_back(kept);
      for (const size_t i : machine) {
        rows_[i].conflict = conflicts_.size();
      }
    }
    std::sort(conflict.rows.begin(), conflict.rows.end());
    conflicts_.push_back(std::move(conflict));
  }
  // One host name on two machines: the name alone does not say which.
  std::unordered_map<std::string, size_t> machineOfName;
  std::unordered_map<std::string, bool> nameShared;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].read() && !rows_[i].host.empty()) {
      const auto named = machineOfName.emplace(hostKey(rows_[i].host), machines.of(i));
      nameShared[hostKey(rows_[i].host)] |= named.first->second != machines.of(i);
    }
  }
  for (SummaryRow& row : rows_) {
    if (row.read() && !row.host.empty()) {
      row.nameShared = nameShared[hostKey(row.host)];
    }
  }
  // A short name and a full one that begins with it, on two machines counted that no UUID tells
  // apart: perhaps one machine.
  std::map<std::string, std::vector<size_t>> shortNames;  // a short name -> its rows counted
  std::map<std::string, std::vector<size_t>> fullNames;   // a full name's first label -> its rows
  for (size_t i = 0; i < rows_.size(); ++i) {
    const SummaryRow& row = rows_[i];
    if (row.counted && !row.host.empty()) {
      const std::string key = hostKey(row.host);
      const size_t dot = key.find('.');
      if (dot == std::string::npos) {
        shortNames[key].push_back(i);
      } else if (dot > 0) {
        fullNames[key.substr(0, dot)].push_back(i);
      }
    }
  }
  for (const auto& [name, shortRows] : shortNames) {
    const auto full = fullNames.find(name);
    if (full == fullNames.end()) {
      continue;
    }
    PossiblySame pair;
    for (const size_t s : shortRows) {
      for (const size_t f : full->second) {
        // Two UUIDs that name machines tell them apart (or they were one already).
        if (placeholderUuid(rows_[s].uuid) || placeholderUuid(rows_[f].uuid)) {
          pair.rows.push_back(s);
          pair.rows.push_back(f);
        }
      }
    }
    std::sort(pair.rows.begin(), pair.rows.end(), [this](size_t a, size_t b) {
      const bool aShort = rows_[a].host.find('.') == std::string::npos;
      const bool bShort = rows_[b].host.find('.') == std::string::npos;
      return aShort != bShort ? aShort : a < b;
    });
    pair.rows.erase(std::unique(pair.rows.begin(), pair.rows.end()), pair.rows.end());
    if (!pair.rows.empty()) {
      for (const size_t i : pair.rows) {
        rows_[i].possiblySame = possible_.size();
      }
      possible_.push_back(std::move(pair));
    }
  }
  for (const SummaryRow& row : rows_) {
    ++totals_.profiles;
    totals_.unread += row.read() ? 0 : 1;
    totals_.uncheckedRead += row.read() && !row.checked ? 1 : 0;
    if (!row.counted) {
      continue;
    }
    ++totals_.machines;
    totals_.serverCpus += row.physicalPackages;
    totals_.unchecked += row.checked ? 0 : 1;
    if (row.firmwareKnown) {
      ++totals_.firmwareKnown;
      totals_.firmwareSockets += row.firmwareSockets;
      totals_.firmwareDiffering += row.firmwareDiffers ? 1 : 0;
    }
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
    switch (row.role) {
      case MachineRole::Metal:
        addTo(&totals_.physical, row);
        break;
      case MachineRole::HypervisorRoot:
        addTo(&totals_.roots, row);
        break;
      case MachineRole::VirtualMachine: {
        addTo(&totals_.virtualMachines, row);
        auto& kinds = totals_.byHypervisor;
        auto kind = std::find_if(kinds.begin(), kinds.end(), [&row](const HypervisorTotals& k) {
          return k.hypervisor == row.hypervisor;
        });
        if (kind == kinds.end()) {
          kind = kinds.insert(std::upper_bound(kinds.begin(), kinds.end(), row.hypervisor,
                                               [](Hypervisor h, const HypervisorTotals& k) {
                                                 return h < k.hypervisor;
                                               }),
                              HypervisorTotals{row.hypervisor, {}});
        }
        addTo(&kind->totals, row);
        break;
      }
    }
  }
}

}  // namespace qcpu
