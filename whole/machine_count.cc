/*
 * Builds one SourceCount for each source the configuration holds, picks the best of them and lists
 * where they disagree. The extended table, sysfs and the topology leaves are first checked for
 * contradictions, then reduced to Keyed entries that placeAndCount numbers the same way for all
 * three, which is what lets compareSources set their placements side by side. The firmware gives
 * totals alone. A source that contradicts itself keeps its place in the list with a fault and zero
 * totals, and countMachine leaves it out of the choice and the comparisons.
 */
#include "whole/machine_count.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "firmware/smbios.h"
#include "firmware/virtual_firmware.h"

namespace qcpu {
namespace {

constexpr int32_t kNone = -1;
// One more than the highest number, so that kMaxCpuNumber itself is a valid index.
constexpr size_t kCpuNumbers = kMaxCpuNumber + 1;

// A processor and the source's own keys for its package and core (a core's key unique over the
// machine).
struct Keyed {
  uint32_t cpu;
  uint64_t package;
  uint64_t core;
};

// The processors with their packages and cores numbered in the order of their lowest processor,
// and the counts they make.
void placeAndCount(std::vector<Keyed> keyed, SourceCount* count) {
  // The numbering below hands out indexes in order of first appearance, so the entries have to be
  // in ascending processor order before it starts.
  std::sort(keyed.begin(), keyed.end(),
            [](const Keyed& a, const Keyed& b) { return a.cpu < b.cpu; });
  std::map<uint64_t, uint32_t> packages;
  std::map<uint64_t, uint32_t> cores;
  std::vector<uint32_t> threads;
  count->processors.clear();
  for (const Keyed& k : keyed) {
    // size() is read before the insertion, so a new key gets the next free index and a known key
    // keeps its first one: package keys 7, 7, 3 become 0, 0, 1.
    const uint32_t package =
        packages.emplace(k.package, static_cast<uint32_t>(packages.size())).first->second;
    const auto core = cores.emplace(k.core, static_cast<uint32_t>(cores.size()));
    // A new core's index equals the old length of `threads`, so one push keeps the two in step.
    if (core.second) {
      threads.push_back(0);
    }
    // The second processor met in a core sets smt. From then on the short circuit skips the
    // increment, which does no harm because `threads` serves no other purpose.
    count->totals.smt = count->totals.smt || ++threads[core.first->second] > 1;
    count->processors.push_back(MachineCpu{k.cpu, package, core.first->second});
  }
  // Entries are counted, not distinct numbers, so the caller must pass each processor once.
  count->totals.logicalCpus = static_cast<uint32_t>(keyed.size());
  count->totals.cores = static_cast<uint32_t>(cores.size());
  count->totals.packages = static_cast<uint32_t>(packages.size());
}

// Works on its own copy and clears the totals and places, so that no half-made count gets out with
// a fault. The source, the error, the folded-mask flag and the leaves stay as the caller set them,
// which is why callers fill those in first.
SourceCount faulty(SourceCount count, SourceFault fault, uint32_t a = 0, uint32_t b = 0) {
  count.fault = fault;
  count.cpus[0] = a;
  count.cpus[1] = b;
  count.totals = MachineTotals{};
  count.processors.clear();
  return count;
}

// --- GetLogicalProcessorInformationEx.

// The processors of a record's group affinities, by number.
template <typename Each>
void forEachProcessor(const ExtendedRecord& record, Each each) {
  // Bits are visited from 0 upwards within each affinity, and a processor named by two affinities
  // is visited twice.
  for (const GroupAffinity& affinity : record.affinities) {
    for (uint32_t bit = 0; bit < kProcessorsPerGroup; ++bit) {
      if (((affinity.mask >> bit) & 1U) != 0) {
        each(processorNumber(affinity.group, bit));
      }
    }
  }
}

// Goes over the records twice: first for the totals, which need no mask, then, with whole masks,
// to place each processor. The second pass can still turn a good set of totals into a fault.
SourceCount countExtendedTable(const ExtendedTable& table) {
  SourceCount count;
  count.source = MachineSource::ExtendedTable;
  count.foldedMasks = table.masks32;
  if (table.state == ExtendedTableState::Absent) {
    return faulty(count, SourceFault::Absent);
  }
  if (table.state == ExtendedTableState::Fails) {
    count.error = table.error;
    return faulty(count, SourceFault::Failed);
  }
  const ExtendedRecord* groups = nullptr;
  MachineTotals& totals = count.totals;
  for (const ExtendedRecord& record : table.records) {
    if (record.relationship == kRelationProcessorCore) {
      ++totals.cores;
      // Windows flags a core whose logical processors are SMT siblings.
      totals.smt = totals.smt || (record.flags & kCoreFlagSmt) != 0;
    } else if (record.relationship == kRelationProcessorPackage) {
      ++totals.packages;
    } else if (record.relationship == kRelationGroup && groups == nullptr) {
      // The first group record is the one used, both for the active counts and for the masks
      // below; a later one is ignored.
      groups = &record;
    }
  }
  if (groups != nullptr) {
    for (const ProcessorGroup& group : groups->groups) {
      totals.logicalCpus += group.active;  // ActiveProcessorCount
    }
  }
  // From here on `groups` is not null, which the mask pass relies on.
  if (groups == nullptr || totals.logicalCpus == 0 || totals.cores == 0 || totals.packages == 0) {
    return faulty(count, SourceFault::Empty);
  }
  // `processors` stays empty on this return, so placed() is false and compareSources checks the
  // totals but not the placement.
  if (table.masks32) {
    return count;  // the counts that need no mask
  }

  // With whole masks, each processor of the active groups in one core and one package record.
  std::vector<int32_t> coreOf(kCpuNumbers, kNone);
  std::vector<int32_t> packageOf(kCpuNumbers, kNone);
  std::vector<bool> active(kCpuNumbers, false);
  for (size_t g = 0; g < groups->groups.size() && g < kMaxGroups; ++g) {
    for (uint32_t bit = 0; bit < kProcessorsPerGroup; ++bit) {
      active[processorNumber(static_cast<uint32_t>(g), bit)] =
          ((groups->groups[g].mask >> bit) & 1U) != 0;
    }
  }
  int32_t cores = 0;
  int32_t packages = 0;
  // One past the highest number stands for "none found yet".
  uint32_t inTwo = kMaxCpuNumber + 1;
  for (const ExtendedRecord& record : table.records) {
    std::vector<int32_t>* owner = record.relationship == kRelationProcessorCore      ? &coreOf
                                  : record.relationship == kRelationProcessorPackage ? &packageOf
                                                                                     : nullptr;
    if (owner == nullptr) {
      continue;
    }
    // Cores and packages are indexed separately, in record order. A record with an empty mask
    // still takes an index, so `cores` ends as the number of core records and can size coreFirst.
    const int32_t index = owner == &coreOf ? cores++ : packages++;
    forEachProcessor(record, [&](uint32_t cpu) {
      // Keeps the first clash met in record order, which need not be the lowest processor number.
      // A processor named twice within one record counts as a clash too.
      if ((*owner)[cpu] != kNone && inTwo > kMaxCpuNumber) {
        inTwo = cpu;
      }
      (*owner)[cpu] = index;
    });
  }
  if (inTwo <= kMaxCpuNumber) {
    return faulty(count, SourceFault::InTwo, inTwo);
  }
  std::vector<Keyed> keyed;
  std::vector<uint32_t> coreFirst(static_cast<size_t>(cores), kMaxCpuNumber + 1);
  for (uint32_t cpu = 0; cpu <= kMaxCpuNumber; ++cpu) {
    const bool named = coreOf[cpu] != kNone || packageOf[cpu] != kNone;
    // A number that is neither active nor named by a record is simply not in use. Past this test,
    // a missing core, package or active bit is a contradiction.
    if (!active[cpu] && !named) {
      continue;
    }
    if (!active[cpu] || coreOf[cpu] == kNone || packageOf[cpu] == kNone) {
      return faulty(count, SourceFault::Unplaced, cpu);
    }
    // Each core remembers its lowest processor, and later ones are compared with that one alone.
    // If processors 0 and 1 share a core but have packages 0 and 1, the fault names 0 and 1.
    uint32_t& first = coreFirst[static_cast<size_t>(coreOf[cpu])];
    if (first > kMaxCpuNumber) {
      first = cpu;
    } else if (packageOf[first] != packageOf[cpu]) {
      return faulty(count, SourceFault::CoreAcross, first, cpu);
    }
    keyed.push_back(
        Keyed{cpu, static_cast<uint64_t>(packageOf[cpu]), static_cast<uint64_t>(coreOf[cpu])});
  }
  // The counts stay the records' and the group record's; the places say where each processor is.
  const MachineTotals recorded = totals;
  // This overwrites the totals that `totals` refers to, hence the copy taken just before.
  placeAndCount(std::move(keyed), &count);
  // Either sign is enough: the flag on a core record, or two processors placed in one core.
  count.totals.smt = count.totals.smt || recorded.smt;
  count.totals.logicalCpus = recorded.logicalCpus;
  count.totals.cores = recorded.cores;
  count.totals.packages = recorded.packages;
  return count;
}

// --- sysfs.

bool inRanges(const std::vector<CpuRange>& ranges, uint32_t cpu) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [cpu](const CpuRange& r) { return cpu >= r.first && cpu <= r.last; });
}

uint64_t rangesSize(const std::vector<CpuRange>& ranges) {
  uint64_t size = 0;
  for (const CpuRange& r : ranges) {
    // Ranges include both ends, so 4-7 gives 4. The sum is widened first because a range over all
    // 32-bit numbers would wrap to 0.
    size += uint64_t{r.last} - r.first + 1;
  }
  return size;
}

// Groups the processors by identical sibling lists, then checks that each group is exactly what
// its list names. With 0 and 4 both listing 0 and 4, one key has the members 0 and 4, and the
// sizes match. If 4 lists itself alone, the first key has one member against a size of 2, and the
// fault names 0 and 4.
SourceCount countSysfs(const std::map<uint32_t, SysfsCpu>& cpus) {
  SourceCount count;
  count.source = MachineSource::Sysfs;
  // A core is a list of thread siblings: the processors that give it must be exactly those it
  // names, and they must agree on their package, die and core.
  using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
  std::map<Ranges, std::vector<uint32_t>> cores;
  for (const auto& entry : cpus) {
    const SysfsCpu& cpu = entry.second;
    if (!inRanges(cpu.siblings, entry.first)) {
      return faulty(count, SourceFault::SiblingsDisagree, entry.first, entry.first);
    }
    Ranges key;
    std::transform(cpu.siblings.begin(), cpu.siblings.end(), std::back_inserter(key),
                   [](const CpuRange& r) { return std::make_pair(r.first, r.last); });
    // The outer map runs in ascending order, so the members do too; the binary search and the use
    // of front() as the lowest member depend on that.
    cores[key].push_back(entry.first);
  }
  std::vector<Keyed> keyed;
  for (const auto& core : cores) {
    const std::vector<uint32_t>& members = core.second;
    const SysfsCpu& first = cpus.at(members.front());
    // Each member was found in its own list above, so for ranges that do not overlap equal sizes
    // mean equal sets.
    if (members.size() != rangesSize(first.siblings)) {
      // A sibling it names gives another list, or none.
      for (const CpuRange& r : first.siblings) {
        // The 64-bit counter lets the loop end even where r.last is the highest 32-bit value.
        for (uint64_t cpu = r.first; cpu <= r.last; ++cpu) {
          if (!std::binary_search(members.begin(), members.end(), static_cast<uint32_t>(cpu))) {
            return faulty(count, SourceFault::SiblingsDisagree, members.front(),
                          static_cast<uint32_t>(cpu));
          }
        }
      }
    }
    for (const uint32_t member : members) {
      const SysfsCpu& cpu = cpus.at(member);
      if (!cpu.hasPackage) {
        // Its package cannot be told from the others': the packages cannot be counted.
        return faulty(count, SourceFault::UnknownPackage, member, member);
      }
      // The has flags are compared along with the ids, so a sibling that lacks a die or core id
      // disagrees with one that has it.
      if (std::tie(cpu.package, cpu.hasDie, cpu.die, cpu.hasCore, cpu.core) !=
          std::tie(first.package, first.hasDie, first.die, first.hasCore, first.core)) {
        return faulty(count, SourceFault::IdsDisagree, members.front(), member);
      }
      // The lowest member serves as the core's key, since a processor belongs to one group only.
      // The kernel's core ids would not do, as they can repeat in another package.
      keyed.push_back(Keyed{member, first.package, members.front()});
    }
  }
  if (keyed.empty()) {
    return faulty(count, SourceFault::Empty);
  }
  placeAndCount(std::move(keyed), &count);
  return count;
}

// --- The topology leaves.

// The numbered processors, when the profile holds the whole machine's CPUID part; else none.
std::vector<uint32_t> leafProcessors(const MachineConfig& machine) {
  std::vector<uint32_t> numbered;
  bool whole = false;
  for (const auto& entry : machine.cpuid) {
    const int cpu = std::get<0>(entry.first);
    whole = whole || isTopologyLeaf(std::get<1>(entry.first)) ||
            cpu >= static_cast<int>(kMaxProcessors);
    // Entries of one processor are adjacent, so comparing with the last number is enough to drop
    // repeats. Statements for every processor add no number but can still set `whole`.
    if (cpu != kEveryProcessor &&
        (numbered.empty() || numbered.back() != static_cast<uint32_t>(cpu))) {
      numbered.push_back(static_cast<uint32_t>(cpu));  // the map is ordered by processor
    }
  }
  return whole ? numbered : std::vector<uint32_t>{};
}

SourceCount countLeaves(const MachineConfig& machine, const std::vector<uint32_t>& numbered) {
  SourceCount count;
  count.source = MachineSource::TopologyLeaves;
  std::vector<PlacedProcessor> placed;
  placed.reserve(numbered.size());
  for (const uint32_t cpu : numbered) {
    RecordedProcessor processor(machine, cpu);
    placed.push_back(PlacedProcessor{cpu, readProcessorPlace(processor)});
  }
  // Set before the checks, so that a faulty result also tells which leaves the first processor
  // used.
  if (!placed.empty()) {
    count.leaves = placed.front().place.source;
  }
  // countPlaces gets a copy it may change, so `placed` keeps its ascending order. Only the fault
  // and its processors are taken from the result; the totals come from placeAndCount.
  std::vector<PlacedProcessor> sorted = placed;
  const PlacesCount counted = countPlaces(sorted.data(), sorted.size());
  switch (counted.fault) {
    case PlacesFault::None:
      break;
    case PlacesFault::NoProcessors:
      return faulty(count, SourceFault::Empty);
    case PlacesFault::NoPlace:
      return faulty(count, SourceFault::NoPlace, counted.cpus[0]);
    // Both faults become LeavesDiffer, whose meaning covers different leaves as well as
    // differently split identifiers.
    case PlacesFault::SourcesDiffer:
    case PlacesFault::ShiftsDiffer:
      return faulty(count, SourceFault::LeavesDiffer, counted.cpus[0], counted.cpus[1]);
    case PlacesFault::SameIdentifier:
      return faulty(count, SourceFault::SameIdentifier, counted.cpus[0], counted.cpus[1]);
  }
  std::vector<Keyed> keyed;
  std::transform(placed.begin(), placed.end(), std::back_inserter(keyed),
                 [](const PlacedProcessor& p) {
                   return Keyed{p.cpu, packageOfPlace(p.place), coreOfPlace(p.place)};
                 });
  placeAndCount(std::move(keyed), &count);
  return count;
}

// --- Between sources.

// Two sources' counts, those that either does not know left out.
SourceDisagreement compareSources(const SourceCount& a, const SourceCount& b) {
  SourceDisagreement d{a.source, b.source, {}, false, 0};
  const MachineTotals& x = a.totals;
  const MachineTotals& y = b.totals;
  const bool cpusKnown = !a.cpusUnknown && !b.cpusUnknown;
  const bool coresKnown = !a.coresUnknown && !b.coresUnknown;
  if (cpusKnown && x.logicalCpus != y.logicalCpus) {
    d.fields.push_back(MachineField::LogicalCpus);
  }
  if (coresKnown && x.cores != y.cores) {
    d.fields.push_back(MachineField::Cores);
  }
  // Packages have no unknown flag, so two counted sources are always compared on them.
  if (x.packages != y.packages) {
    d.fields.push_back(MachineField::Packages);
  }
  if (cpusKnown && coresKnown && x.smt != y.smt) {
    d.fields.push_back(MachineField::Smt);
  }
  // The firmware places no processor, so a pair that includes it never gets here.
  if (a.placed() && b.placed() && a.processors != b.processors) {
    // Numbered in the order of their lowest processor, the same grouping gives the same numbers.
    const auto differs = std::mismatch(a.processors.begin(), a.processors.end(),
                                       b.processors.begin(), b.processors.end());
    d.placement = true;
    // The first processor placed apart, or the first of the longer list where one ends early.
    if (differs.first == a.processors.end()) {
      // Where one list is the start of the other, the first extra processor is reported: 0, 1
      // against 0, 1, 2 gives 2.
      d.cpu = differs.second->cpu;
    } else if (differs.second == b.processors.end()) {
      d.cpu = differs.first->cpu;
    } else {
      // Where the numbers themselves differ, the lower one is missing from the other list, as both
      // ascend: 2 against 3 gives 2.
      d.cpu = std::min(differs.first->cpu, differs.second->cpu);
    }
  }
  return d;
}

// The firmware's sockets: those countsAsSocket takes are the packages; their cores and threads,
// the enabled ones where the firmware gives them, the cores and logical processors, each total
// unknown where a socket does not give it.
SourceCount countFirmware(const FirmwareView& firmware) {
  SourceCount count;
  count.source = MachineSource::Firmware;
  MachineTotals& totals = count.totals;
  const bool virtualFirmware =
      hypervisorOfFirmware(firmware.maker, firmware.product) != Hypervisor::None;
  for (const SmbiosProcessor& socket : firmware.sockets) {
    if (!countsAsSocket(socket, virtualFirmware)) {
      // On real firmware each populated central processor counts as a socket, so this adds up only
      // under a hypervisor. Empty sockets and other kinds of processor are not placeholders.
      count.placeholders += socket.centralProcessor() && socket.populated() ? 1 : 0;
      continue;
    }
    const uint32_t cores = socket.coresInUse();
    const uint32_t threads = socket.threadsInUse();
    ++totals.packages;
    totals.cores += cores;
    totals.logicalCpus += threads;
    // A single socket without a count spoils the total for all of them: 8 cores plus an unknown
    // number is not 8. The flag therefore sticks, and the partial sum is dropped after the loop.
    count.coresUnknown = count.coresUnknown || cores == 0;
    count.cpusUnknown = count.cpusUnknown || threads == 0;
    totals.smt = totals.smt || threads > cores;
  }
  if (totals.packages == 0) {
    // Nothing has been added to the totals by then, so they are already zero.
    count.fault = SourceFault::NoSocket;
  }
  if (count.coresUnknown) {
    totals.cores = 0;
  }
  if (count.cpusUnknown) {
    totals.logicalCpus = 0;
  }
  if (count.coresUnknown || count.cpusUnknown) {
    totals.smt = false;
  }
  return count;
}

}  // namespace

bool countsAsSocket(const SmbiosProcessor& record, bool virtualFirmware) {
  return record.centralProcessor() && record.populated() &&
         (!virtualFirmware || record.cpuStatus() == SmbiosCpuStatus::Enabled);
}

// Gathers the sources, chooses the best and then compares each counted pair once. The firmware is
// added last, and the pair loop relies on that.
MachineCount countMachine(const MachineConfig& machine) {
  MachineCount count;
  if (machine.extendedTable.state != ExtendedTableState::NotRecorded) {
    count.sources.push_back(countExtendedTable(machine.extendedTable));
  }
  if (!machine.sysfsCpus.empty()) {
    count.sources.push_back(countSysfs(machine.sysfsCpus));
  }
  const std::vector<uint32_t> numbered = leafProcessors(machine);
  if (!numbered.empty()) {
    count.sources.push_back(countLeaves(machine, numbered));
  }
  if (machine.firmware.state == FirmwareView::State::Read) {
    count.sources.push_back(countFirmware(machine.firmware));
  }
  // The system's view first, the one of the system it was recorded on before the other.
  const MachineSource linuxFirst[] = {MachineSource::Sysfs, MachineSource::ExtendedTable,
                                      MachineSource::TopologyLeaves};
  const MachineSource windowsFirst[] = {MachineSource::ExtendedTable, MachineSource::Sysfs,
                                        MachineSource::TopologyLeaves};
  // Whatever is not recorded on Linux takes the Windows order. The firmware is in neither, so it
  // can't become the best source.
  const MachineSource* order = machine.recordedOn == RecordedOn::Linux ? linuxFirst : windowsFirst;
  for (int rank = 0; rank < 3 && count.best < 0; ++rank) {
    for (size_t i = 0; i < count.sources.size(); ++i) {
      if (count.sources[i].source == order[rank] && count.sources[i].counted()) {
        count.best = static_cast<int>(i);
      }
    }
  }
  for (size_t i = 0; i < count.sources.size(); ++i) {
    for (size_t j = i + 1; j < count.sources.size(); ++j) {
      if (!count.sources[i].counted() || !count.sources[j].counted()) {
        continue;
      }
      SourceDisagreement d = compareSources(count.sources[i], count.sources[j]);
      // Being last in the list, the firmware can only be the second of a pair, so testing `j` is
      // enough.
      if (count.sources[j].source == MachineSource::Firmware && !d.fields.empty()) {
        const MachineTotals& system = count.sources[i].totals;
        const MachineTotals& firmware = count.sources[j].totals;
        // Tested first because such a machine often passes the next test too. Four sockets of one
        // core against a system with 4 logical processors in 1 package is SocketPerProcessor,
        // though 4 > 1 would also give SocketsUnseen. Unknown cores are 0 and so never match here.
        d.finding = firmware.packages > 1 && firmware.packages == firmware.cores &&
                            firmware.packages == system.logicalCpus
                        ? SourceDisagreement::Finding::SocketPerProcessor
                    : firmware.packages > system.packages
                        ? SourceDisagreement::Finding::SocketsUnseen
                        : SourceDisagreement::Finding::None;
      }
      if (!d.fields.empty() || d.placement) {
        count.disagreements.push_back(std::move(d));
      }
    }
  }
  return count;
}

}  // namespace qcpu
