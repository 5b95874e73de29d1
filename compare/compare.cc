/*
 * Pairs the counted rows of two summaries in three passes, from the strongest evidence to the
 * weakest: UUID, whole host name, then first label. Each pass records its pairs in shared arrays,
 * and the later ones look only at rows still unpaired, so the order of the passes decides the
 * result. The pairs then become one change record per machine, added up by kind of change. Since
 * every counted row enters exactly one record, the signed differences add up to the new side's
 * totals less the old side's.
 */
#include "compare/compare.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qcpu {

SmtState rowSmt(const SummaryRow& row) { return smtStateOf(row.configuration); }

namespace {

// The key of a UUID that names one machine; empty for a placeholder.
std::string uuidOf(const SummaryRow& row) {
  // The UUID is folded with the same function as host names, so both sides must go through here
  // before they are compared or used as map keys.
  return placeholderUuid(row.uuid) ? std::string() : hostKey(row.uuid);
}

// Two rows that give two UUIDs, each naming a machine, and not the same: two machines,
// whatever their names.
bool twoMachines(const SummaryRow& a, const SummaryRow& b) {
  const std::string x = uuidOf(a);
  const std::string y = uuidOf(b);
  // A missing or placeholder UUID on either side proves nothing, so the answer is then false and a
  // name may still join the rows.
  return !x.empty() && !y.empty() && x != y;
}

uint32_t changedFields(const SummaryRow& a, const SummaryRow& b) {
  uint32_t fields = 0;
  if (a.physicalPackages != b.physicalPackages) {
    fields |= kServerCpusChanged;
  }
  // The known flag is compared as well as the number, because a machine known on one side only has
  // changed even if the stored numbers agree. The cores below follow the same rule.
  if (a.machineKnown != b.machineKnown || a.machinePackages != b.machinePackages) {
    fields |= kMachinePackagesChanged;
  }
  if (a.machineKnown != b.machineKnown || a.machineCores != b.machineCores) {
    fields |= kMachineCoresChanged;
  }
  if (rowSmt(a) != rowSmt(b)) {
    fields |= kSmtChanged;
  }
  if (a.role != b.role) {
    fields |= kRoleChanged;
  }
  if (a.hypervisor != b.hypervisor) {
    fields |= kHypervisorChanged;
  }
  if (a.processorName != b.processorName) {
    fields |= kProcessorChanged;
  }
  return fields;
}

SideTotals sideTotals(const std::vector<SummaryRow>& rows) {
  SideTotals side;
  for (const SummaryRow& row : rows) {
    ++side.profiles;
    side.unread += row.read() ? 0 : 1;
    if (row.counted) {
      ++side.machines;
      side.serverCpus += row.physicalPackages;
      side.machinePackages += row.machineKnown ? row.machinePackages : 0;
      side.machineUnknown += row.machineKnown ? 0 : 1;
      side.uuidConflicts += row.conflict != kNoRow ? 1 : 0;
      side.possiblySame += row.possiblySame != kNoRow ? 1 : 0;
    }
  }
  return side;
}

int64_t packagesOf(const SummaryRow& row) {
  // Unknown counts as 0, as it does in sideTotals, so the differences still add up: a machine that
  // goes from 2 known packages to unknown moves the total by -2.
  return row.machineKnown ? static_cast<int64_t>(row.machinePackages) : 0;
}

void addTo(ChangeTotals* totals, const MachineChange& machine) {
  ++totals->machines;
  totals->serverCpus += machine.serverCpus;
  totals->machinePackages += machine.machinePackages;
}

// The first label of a host's key: "lon-web-07" of "lon-web-07.corp.example.com".
std::string firstLabel(const std::string& key) { return key.substr(0, key.find('.')); }

}  // namespace

EstateComparison compareEstates(const std::vector<SummaryRow>& before,
                                const std::vector<SummaryRow>& after) {
  std::vector<size_t> match(after.size(), kNoRow);  // this year's row -> last year's
  std::vector<bool> taken(before.size(), false);    // last year's rows matched
  std::vector<MatchedBy> how(after.size(), MatchedBy::None);
  // Sets all three arrays together. The later passes rely on both match and taken to leave a
  // paired row alone, so no row is paired twice.
  const auto pair = [&](size_t o, size_t n, MatchedBy by) {
    match[n] = o;
    taken[o] = true;
    how[n] = by;
  };
  // By UUID, where each side counts one machine of it.
  std::unordered_map<std::string, std::vector<size_t>> oldUuid;
  std::unordered_map<std::string, std::vector<size_t>> newUuid;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i].counted && !uuidOf(before[i]).empty()) {
      oldUuid[uuidOf(before[i])].push_back(i);
    }
  }
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i].counted && !uuidOf(after[i]).empty()) {
      newUuid[uuidOf(after[i])].push_back(i);
    }
  }
  // The map's iteration order does not matter here, since a row is listed under one UUID only.
  for (const auto& [uuid, rows] : newUuid) {
    const auto old = oldUuid.find(uuid);
    // A UUID counted twice on either side does not say which row belongs to which, so its rows are
    // left to the name passes.
    if (rows.size() == 1 && old != oldUuid.end() && old->second.size() == 1) {
      pair(old->second.front(), rows.front(), MatchedBy::FirmwareUuid);
    }
  }
  // By host name, in order, where no two UUIDs tell the machines apart.
  std::unordered_map<std::string, std::vector<size_t>> oldHost;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i].counted && !taken[i] && !before[i].host.empty()) {
      oldHost[hostKey(before[i].host)].push_back(i);
    }
  }
  for (size_t n = 0; n < after.size(); ++n) {
    if (!after[n].counted || match[n] != kNoRow || after[n].host.empty()) {
      continue;
    }
    const auto found = oldHost.find(hostKey(after[n].host));
    if (found == oldHost.end()) {
      continue;
    }
    // Takes the first old row of that name still free and not contradicted by its UUID. With two
    // rows named "web" on each side and no UUIDs, first pairs with first and second with second.
    for (const size_t o : found->second) {
      if (!taken[o] && !twoMachines(before[o], after[n])) {
        pair(o, n, MatchedBy::HostName);
        break;
      }
    }
  }
  // A short name and a full one, where each side has one machine of that first label left.
  std::unordered_map<std::string, std::vector<size_t>> oldLabel;
  // Both label maps are filled after the host name pass, so that rows already paired do not make a
  // label look ambiguous.
  std::unordered_map<std::string, std::vector<size_t>> newLabel;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i].counted && !taken[i] && !before[i].host.empty()) {
      oldLabel[firstLabel(hostKey(before[i].host))].push_back(i);
    }
  }
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i].counted && match[i] == kNoRow && !after[i].host.empty()) {
      newLabel[firstLabel(hostKey(after[i].host))].push_back(i);
    }
  }
  for (const auto& [label, rows] : newLabel) {
    const auto old = oldLabel.find(label);
    // If "web.a" and "web.b" are both left on one side, a "web" on the other could be either, so
    // none of them is paired.
    if (rows.size() != 1 || old == oldLabel.end() || old->second.size() != 1) {
      continue;
    }
    const size_t o = old->second.front();
    const size_t n = rows.front();
    // Comparing each key with the label tells short from full: "web" pairs with "web.a", but
    // "web.a" and "web.b" do not pair, as neither is short.
    const std::string a = hostKey(before[o].host);
    const std::string b = hostKey(after[n].host);
    // One short, the other full: a short name agrees with any full name that begins with it.
    if ((a == label) != (b == label) && !twoMachines(before[o], after[n])) {
      pair(o, n, MatchedBy::ShortName);
    }
  }

  EstateComparison comparison;
  CompareTotals& totals = comparison.totals;
  totals.before = sideTotals(before);
  totals.after = sideTotals(after);
  for (size_t n = 0; n < after.size(); ++n) {
    if (!after[n].counted) {
      continue;
    }
    MachineChange machine;
    machine.newRow = n;
    machine.oldRow = match[n];
    machine.matchedBy = how[n];
    const SummaryRow& now = after[n];
    if (machine.oldRow == kNoRow) {
      machine.change = Change::Added;
      machine.serverCpus = now.physicalPackages;
      machine.machinePackages = packagesOf(now);
      addTo(&totals.added, machine);
    } else {
      const SummaryRow& then = before[machine.oldRow];
      // Can be true only for a pair made by UUID or short name. A new name sets no field bit, so a
      // renamed machine may still be Unchanged.
      machine.renamed = hostKey(then.host) != hostKey(now.host);
      totals.renamed += machine.renamed ? 1 : 0;
      machine.fields = changedFields(then, now);
      // Both counts are made signed before subtracting, so a fall from 4 to 2 gives -2 and cannot
      // wrap.
      machine.serverCpus =
          static_cast<int64_t>(now.physicalPackages) - static_cast<int64_t>(then.physicalPackages);
      machine.machinePackages = packagesOf(now) - packagesOf(then);
      machine.change = machine.fields == 0 ? Change::Unchanged : Change::Changed;
      addTo(machine.fields == 0 ? &totals.unchanged : &totals.changed, machine);
      // The bit's position is the index: kSmtChanged, 8, is bit 3 and adds to fieldChanged[3]. A
      // machine with several bits set adds to several entries, so their sum may exceed the number
      // of changed machines.
      for (uint32_t bit = 0; bit < kChangedFieldCount; ++bit) {
        totals.fieldChanged[bit] += (machine.fields >> bit) & 1U;
      }
    }
    comparison.machines.push_back(machine);
  }
  // Whatever no pass has taken is gone. Its figures are negated, so the removed totals lower the
  // balance when added.
  for (size_t o = 0; o < before.size(); ++o) {
    if (before[o].counted && !taken[o]) {
      MachineChange machine;
      machine.change = Change::Removed;
      machine.oldRow = o;
      machine.serverCpus = -static_cast<int64_t>(before[o].physicalPackages);
      machine.machinePackages = -packagesOf(before[o]);
      addTo(&totals.removed, machine);
      comparison.machines.push_back(machine);
    }
  }
  return comparison;
}

}  // namespace qcpu
