/*
 * Sets the server's reported counts beside the whole machine's and looks for the reasons behind
 * each difference. compareWithMachine records the differing fields, finds the machine's place for
 * each processor that the method saw, and then tests the possible causes one after another, adding
 * a Reason for each that holds. The order matters: later tests use Comparison::has to see what
 * earlier ones found, and the fields left unexplained are collected last. splitBy supplies the
 * pair of processors that serves as evidence where two groupings disagree.
 */
#include "replay/comparison.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

namespace qcpu {
namespace {

// Two processors that one grouping puts together and the other apart: the first found.
struct CpuPair {
  // Check this before using `a` and `b`: their default of 0 is also a valid processor number.
  bool found = false;
  uint32_t a = 0;
  uint32_t b = 0;
};

// Processors together by `together` (a key per processor) that `apart` keys differently.
template <typename Together, typename Apart>
CpuPair splitBy(const std::vector<SeenCpu>& seen, Together together, Apart apart) {
  std::map<uint32_t, const SeenCpu*> first;
  for (const SeenCpu& s : seen) {
    // emplace keeps the entry already there, so each processor is compared with the first of its
    // group. That is enough: if two members differ from each other, at least one differs from the
    // first. With processors 0 and 1 both keyed 7 by `together`, and 0 and 1 by `apart`, the pair
    // is 0 and 1.
    const auto held = first.emplace(together(s), &s);
    if (!held.second && apart(*held.first->second) != apart(s)) {
      return CpuPair{true, held.first->second->cpu, s.cpu};
    }
  }
  return CpuPair{};
}

// The list of fields may be empty: the reason is then still told, but reasonsFor does not match
// it, so it explains no difference.
Reason reasonOf(ReasonKey key, std::vector<MachineField> fields) {
  Reason reason;
  reason.key = key;
  reason.fields = std::move(fields);
  return reason;
}

Reason withCpus(Reason reason, const CpuPair& pair) {
  // When no pair was found, the two numbers are CpuPair's zeros and hasCpus is what tells the
  // reader to ignore them.
  reason.hasCpus = pair.found;
  reason.cpus[0] = pair.a;
  reason.cpus[1] = pair.b;
  return reason;
}

}  // namespace

// Drops the distinction between single-core and multi-core, which multiCoreOf answers.
// Undetermined becomes Unknown, which is not the same as being unable to run SMT.
SmtState smtStateOf(TopologyConfiguration configuration) {
  switch (configuration) {
    case SingleCoreSmtEnabled:
    case MultiCoreSmtEnabled:
      return SmtState::Enabled;
    case SingleCoreSmtDisabled:
    case MultiCoreSmtDisabled:
      return SmtState::Disabled;
    case SingleCoreNotSmtCapable:
    case MultiCoreNotSmtCapable:
      return SmtState::NotCapable;
    case Undetermined:
      break;
  }
  return SmtState::Unknown;
}

// Undetermined gives false, so false does not prove that the machine has a single core.
bool multiCoreOf(TopologyConfiguration configuration) {
  return configuration == MultiCoreNotSmtCapable || configuration == MultiCoreSmtEnabled ||
         configuration == MultiCoreSmtDisabled;
}

bool Comparison::has(ReasonKey key) const {
  return std::any_of(reasons.begin(), reasons.end(),
                     [key](const Reason& r) { return r.key == key; });
}

// Keys come in the order in which the reasons were added. An empty result is what marks a field as
// unexplained at the end of compareWithMachine.
std::vector<ReasonKey> Comparison::reasonsFor(MachineField field) const {
  std::vector<ReasonKey> keys;
  for (const Reason& r : reasons) {
    if (std::find(r.fields.begin(), r.fields.end(), field) != r.fields.end()) {
      keys.push_back(r.key);
    }
  }
  return keys;
}

Comparison compareWithMachine(const ServerView& server, const MachineCount& count) {
  Comparison c;
  const SourceCount* machine = count.machine();
  // With no source for the whole machine, the result goes back before machineKnown is set, and
  // callers must test that flag before they read the totals.
  if (machine == nullptr) {
    return c;
  }
  c.machineKnown = true;
  c.source = machine->source;
  c.machine = machine->totals;
  const CpuTopology& r = server.report;
  // SMT counts as on only when it was found in use: disabled, not capable and undetermined alike
  // become false, so these three are not told apart in the differences.
  c.report = MachineTotals{unsignedCount(r.logicalCpus), unsignedCount(r.cores),
                           unsignedCount(r.physicalPackages),
                           smtStateOf(r.configuration) == SmtState::Enabled};
  // SMT is passed as 0 or 1 so that the four fields share one form of Difference. Equal values
  // leave no entry.
  const auto differ = [&c](MachineField field, uint32_t report, uint32_t whole) {
    if (report != whole) {
      c.differences.push_back(Difference{field, report, whole});
    }
  };
  differ(MachineField::LogicalCpus, c.report.logicalCpus, c.machine.logicalCpus);
  differ(MachineField::Cores, c.report.cores, c.machine.cores);
  differ(MachineField::Packages, c.report.packages, c.machine.packages);
  differ(MachineField::Smt, c.report.smt ? 1 : 0, c.machine.smt ? 1 : 0);
  const std::vector<SeenCpu>& seen = server.processors;
  // Filled before the early return, so a report that matches the machine still lists the
  // processors seen.
  for (const SeenCpu& s : seen) {
    c.seen.push_back(s.cpu);
  }
  if (!c.differs()) {
    return c;
  }
  const auto differs = [&c](MachineField field) {
    return std::any_of(c.differences.begin(), c.differences.end(),
                       [field](const Difference& d) { return d.field == field; });
  };
  // The differing fields among these.
  const auto among = [&differs](std::vector<MachineField> fields) {
    // A reason claims only fields that really differ. Without this filter it would seem to explain
    // a count that is right.
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [&differs](MachineField f) { return !differs(f); }),
                 fields.end());
    return fields;
  };
  // The logical processors are not among these: grouping them wrongly changes cores, packages and
  // SMT, but not how many there are.
  const std::vector<MachineField> structure = {MachineField::Cores, MachineField::Packages,
                                               MachineField::Smt};

  // A plain count says nothing of structure, so this reason takes each field that differs, and
  // none of them can end up unexplained.
  if (server.method == DetectionMethod::ProcessorCount) {
    Reason reason =
        reasonOf(ReasonKey::LastResort, among({MachineField::LogicalCpus, MachineField::Cores,
                                               MachineField::Packages, MachineField::Smt}));
    reason.processorCount = server.processorCount;
    c.reasons.push_back(reason);
  }

  // Tells whether the source says which package and core each processor is in. If not, both lists
  // below stay empty, and only tests that work from totals or flags can find a reason.
  const bool placed = machine->placed();
  // Where the machine puts each processor that the method saw; the processors it does not name.
  std::vector<SeenCpu> inMachine;  // cpu, the machine's package, the machine's core
  std::vector<SeenCpu> bothSeen;   // the same processors with the method's keys
  if (placed) {
    for (const SeenCpu& s : seen) {
      // The binary search needs the machine's processors in ascending order of cpu. A processor
      // that the machine does not name is left out of both lists, so that the same index means the
      // same processor in each.
      const auto at =
          std::lower_bound(machine->processors.begin(), machine->processors.end(), s.cpu,
                           [](const MachineCpu& p, uint32_t cpu) { return p.cpu < cpu; });
      if (at != machine->processors.end() && at->cpu == s.cpu) {
        inMachine.push_back(SeenCpu{s.cpu, at->package, at->core});
        bothSeen.push_back(s);
      }
    }
  }

  // Processors that the method did not see.
  if (!seen.empty()) {
    Reason reason;
    reason.key = ReasonKey::BeyondView;
    reason.seen = static_cast<uint32_t>(seen.size());
    if (placed) {
      // Walks both lists once, which needs both in ascending order of cpu. With 0 to 3 in the
      // machine and 0 and 1 seen, processors 2 and 3 are unseen: firstUnseen is 2, lastUnseen 3
      // and unseen 2.
      size_t i = 0;
      for (const MachineCpu& p : machine->processors) {
        while (i < seen.size() && seen[i].cpu < p.cpu) {
          ++i;
        }
        if (i == seen.size() || seen[i].cpu != p.cpu) {
          // Relies on `unseen` still being 0 at the first gap, so the increment must come after
          // this line.
          reason.firstUnseen = reason.unseen == 0 ? p.cpu : reason.firstUnseen;
          reason.lastUnseen = p.cpu;
          ++reason.unseen;
        }
      }
      std::map<uint32_t, uint32_t> threads;  // machine core -> processors seen
      // Indexed by the machine's package number, so these numbers must run from 0 and stay below
      // the total of packages.
      std::vector<bool> packageSeen(machine->totals.packages, false);
      for (const SeenCpu& s : inMachine) {
        ++threads[s.core];
        packageSeen[s.package] = true;
      }
      // These are the machine's totals as they would be if it had only the processors seen. Four
      // of them, two on each of two cores in one package, give 4 logical processors, 2 cores, 1
      // package and SMT on.
      MachineTotals& restricted = reason.restricted;
      restricted.logicalCpus = static_cast<uint32_t>(inMachine.size());
      restricted.cores = static_cast<uint32_t>(threads.size());
      restricted.packages =
          static_cast<uint32_t>(std::count(packageSeen.begin(), packageSeen.end(), true));
      restricted.smt =
          std::any_of(threads.begin(), threads.end(),
                      [](const std::pair<const uint32_t, uint32_t>& t) { return t.second > 1; });
      reason.restrictedKnown = true;
      reason.packagesUnseen = machine->totals.packages - restricted.packages;
      // It accounts for each differing field that the machine over the processors seen gives
      // as the report does.
      const MachineTotals& rep = c.report;
      // Indexed by the value of MachineField below, so the order here must match the
      // enumeration's: logical processors, cores, packages, SMT.
      const bool same[] = {restricted.logicalCpus == rep.logicalCpus, restricted.cores == rep.cores,
                           restricted.packages == rep.packages, restricted.smt == rep.smt};
      for (const MachineField f : {MachineField::LogicalCpus, MachineField::Cores,
                                   MachineField::Packages, MachineField::Smt}) {
        // If the machine has 2 packages but the processors seen lie in 1, and the report says 1,
        // the limited view explains the packages. A report of 16 cores where those processors have
        // 32 is left for the tests below.
        if (differs(f) && same[static_cast<int>(f)]) {
          reason.fields.push_back(f);
        }
      }
    } else if (machine->totals.logicalCpus > reason.seen) {
      // The condition above keeps this unsigned subtraction from wrapping. Without places for the
      // processors, only the difference in their number can be put down to the view.
      reason.unseen = machine->totals.logicalCpus - reason.seen;
      reason.fields = among({MachineField::LogicalCpus});
    }
    // A view that covers the whole machine is no reason. One that misses processors is told even
    // when it accounts for no differing field.
    if (reason.unseen > 0) {
      c.reasons.push_back(reason);
    }
  }

  // Comes before the comparison of groupings: when each processor was made a package, the splits
  // found there would only repeat this cause.
  if (server.method == DetectionMethod::ApicIdentifiers && server.eachAPackage) {
    Reason reason = reasonOf(ReasonKey::EachAPackage, among(structure));
    if (!reason.fields.empty()) {
      // The evidence is two processors that the machine puts in one package. Keying them apart by
      // their own number makes any such two count as split; without places the list is empty and
      // no pair is given.
      c.reasons.push_back(
          withCpus(reason, splitBy(
                               inMachine, [](const SeenCpu& s) { return s.package; },
                               [](const SeenCpu& s) { return s.cpu; })));
    }
  } else if (placed && server.method == DetectionMethod::ApicIdentifiers) {
    // The method's keys and the machine's, processor by processor (bothSeen and inMachine are
    // in step): keyed by the processor's place in the lists.
    std::vector<SeenCpu> method;
    std::vector<SeenCpu> whole;
    for (size_t i = 0; i < inMachine.size(); ++i) {
      method.push_back(SeenCpu{static_cast<uint32_t>(i), bothSeen[i].package, bothSeen[i].core});
      whole.push_back(SeenCpu{static_cast<uint32_t>(i), inMachine[i].package, inMachine[i].core});
    }
    // Turns positions back into processor numbers. The test of `found` matters because the lists
    // may be empty, and then even position 0 is out of range.
    const auto cpuOf = [&inMachine](const CpuPair& p) {
      return CpuPair{p.found, p.found ? inMachine[p.a].cpu : 0, p.found ? inMachine[p.b].cpu : 0};
    };
    // splitBy over the positions: together by one grouping, apart by the other.
    enum class Together { ByMethod, ByMachine };
    enum class Level { Core, Package };
    // Packs the key that groups into the package slot and the key that should agree into the core
    // slot, whichever level is compared. If the machine gives positions 0 and 1 the core 7 and the
    // method gives them cores 0 and 1, grouping by machine finds them apart.
    const auto apartIn = [&](Together together, Level level) {
      const bool methodTogether = together == Together::ByMethod;
      const bool cores = level == Level::Core;
      std::vector<SeenCpu> merged;
      for (size_t i = 0; i < method.size(); ++i) {
        const SeenCpu& a = methodTogether ? method[i] : whole[i];
        const SeenCpu& b = methodTogether ? whole[i] : method[i];
        merged.push_back(SeenCpu{static_cast<uint32_t>(i), cores ? a.core : a.package,
                                 cores ? b.core : b.package});
      }
      return cpuOf(splitBy(
          merged, [](const SeenCpu& s) { return s.package; },
          [](const SeenCpu& s) { return s.core; }));
    };
    // One machine core in two method cores; one method core over two machine cores; one machine
    // package in two package fields; one package field over two machine packages.
    const CpuPair threadsApart = apartIn(Together::ByMachine, Level::Core);
    const CpuPair coresTogether = apartIn(Together::ByMethod, Level::Core);
    const CpuPair packageApart = apartIn(Together::ByMachine, Level::Package);
    const CpuPair packagesTogether = apartIn(Together::ByMethod, Level::Package);
    // The four findings are tested independently, since one wrong reading can split some groups
    // and join others; several reasons may then claim the same field.
    if (threadsApart.found) {
      // Where the cores agree, the threads told apart only hide the machine's SMT.
      const std::vector<MachineField> fields = among({MachineField::Cores, MachineField::Smt});
      // Matches only when SMT alone differs. If neither field does, the key is ThreadsAsCores with
      // no fields.
      const ReasonKey key = fields == std::vector<MachineField>{MachineField::Smt}
                                ? ReasonKey::SmtNotSeen
                                : ReasonKey::ThreadsAsCores;
      Reason reason = withCpus(reasonOf(key, fields), threadsApart);
      reason.quotient = server.quotient;
      c.reasons.push_back(reason);
    }
    if (coresTogether.found) {
      Reason reason = withCpus(
          reasonOf(ReasonKey::CoresAsThreads, among({MachineField::Cores, MachineField::Smt})),
          coresTogether);
      reason.quotient = server.quotient;
      c.reasons.push_back(reason);
    }
    if (packageApart.found) {
      c.reasons.push_back(withCpus(
          reasonOf(ReasonKey::PackageSplit, among({MachineField::Packages})), packageApart));
    }
    if (packagesTogether.found) {
      c.reasons.push_back(withCpus(
          reasonOf(ReasonKey::PackagesJoined, among({MachineField::Packages})), packagesTogether));
    }
  } else if (placed && server.method == DetectionMethod::RelationshipTable) {
    // The table's records against the machine's whole view of the same processors.
    CpuPair pair;
    // Cores are tried before packages, and the table's grouping before the machine's. The first
    // pair found is kept, so a disagreement about cores is the one shown when packages disagree
    // too.
    for (const bool cores : {true, false}) {
      for (const bool tableTogether : {true, false}) {
        std::vector<SeenCpu> merged;
        for (size_t i = 0; i < inMachine.size(); ++i) {
          const uint32_t table = cores ? bothSeen[i].core : bothSeen[i].package;
          const uint32_t whole = cores ? inMachine[i].core : inMachine[i].package;
          // The package slot holds the key that groups and the core slot the one that should
          // agree. The real processor number is stored here, so the pair needs no translation
          // afterwards.
          merged.push_back(SeenCpu{inMachine[i].cpu, tableTogether ? table : whole,
                                   tableTogether ? whole : table});
        }
        const CpuPair found = splitBy(
            merged, [](const SeenCpu& s) { return s.package; },
            [](const SeenCpu& s) { return s.core; });
        pair = pair.found ? pair : found;
      }
    }
    if (pair.found) {
      c.reasons.push_back(withCpus(reasonOf(ReasonKey::TableDiffers, among(structure)), pair));
    }
  }

  // SMT in the machine, while the probes say that no core can run two threads.
  if (c.machine.smt && smtStateOf(r.configuration) == SmtState::NotCapable &&
      !c.has(ReasonKey::ThreadsAsCores) && !c.has(ReasonKey::SmtNotSeen) &&
      !c.has(ReasonKey::EachAPackage) && !c.has(ReasonKey::LastResort)) {
    // The list holds SMT for certain: the machine has it, and a report of not capable was recorded
    // as off. The reasons excluded above already cover the missing threads.
    Reason reason = reasonOf(ReasonKey::SmtNotSeen, among({MachineField::Smt}));
    reason.quotient = server.quotient;
    reason.amd = server.amd;
    if (placed) {
      CpuPair pair;
      std::map<uint32_t, uint32_t> first;  // core -> its first processor
      // Looks through the machine's processors, not just those seen, for the first two on one
      // core, so the evidence may name a processor that the method never reached.
      for (const MachineCpu& p : machine->processors) {
        const auto held = first.emplace(p.core, p.cpu);
        if (!held.second && !pair.found) {
          pair = CpuPair{true, held.first->second, p.cpu};
        }
      }
      reason = withCpus(reason, pair);
    }
    c.reasons.push_back(reason);
  }

  // A vendor that the probes do not know, where the cores or SMT are read wrong among the
  // processors seen.
  if (server.probesTold && !server.intel && !server.amd &&
      (c.has(ReasonKey::CoresAsThreads) || c.has(ReasonKey::ThreadsAsCores) ||
       c.has(ReasonKey::SmtNotSeen))) {
    // Added beside the misreading that it explains, not in its place. The test relies on those
    // reasons being in the list already, so it must stay after them.
    Reason reason =
        reasonOf(ReasonKey::UnknownVendor, among({MachineField::Cores, MachineField::Smt}));
    reason.vendor = server.vendor;
    c.reasons.push_back(reason);
  }

  // Must run after the last reason is added. A reason without fields does not count here, so a
  // difference can be listed as unexplained even though reasons were found.
  for (const Difference& d : c.differences) {
    if (c.reasonsFor(d.field).empty()) {
      c.unexplained.push_back(d.field);
    }
  }
  return c;
}

}  // namespace qcpu
