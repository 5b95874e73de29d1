// The real machines of tests/machines-whole: each reads, names every one of its processors
// (those of its "# os:" lines) by numbered cpuid statements, and its extended table, counted
// naively (the group record's active processors, the core and package records, a core flagged
// SMT), gives the whole machine's truth line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "platform/system_topology.h"
#include "profile/profile_reader.h"
#include "simulated/simulated_machine.h"
#include "tests/testing.h"

namespace qcpu {
namespace {

struct Counts {
  uint32_t logical = 0;
  uint32_t cores = 0;
  uint32_t packages = 0;
  bool smt = false;
};

bool operator==(const Counts& a, const Counts& b) {
  return a.logical == b.logical && a.cores == b.cores && a.packages == b.packages && a.smt == b.smt;
}

std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << c.logical << " logical, " << c.cores << " cores, " << c.packages
             << " packages, SMT " << (c.smt ? "on" : "off");
}

// The fixture's truth of the whole machine.
bool truthOf(const std::string& text, Counts* counts) {
  FixtureTruth truth;
  if (!fixtureTruth(text, true, &truth)) {
    return false;
  }
  *counts = Counts{truth.logical, truth.cores, truth.packages, truth.smt};
  return true;
}

Counts countExtendedTable(const ExtendedTable& table) {
  Counts counts;
  for (const ExtendedRecord& record : table.records) {
    if (record.relationship == kRelationProcessorCore) {
      ++counts.cores;
      counts.smt = counts.smt || (record.flags & kCoreFlagSmt) != 0;
    } else if (record.relationship == kRelationProcessorPackage) {
      ++counts.packages;
    } else if (record.relationship == kRelationGroup) {
      for (const ProcessorGroup& group : record.groups) {
        counts.logical += group.active;
      }
    }
  }
  return counts;
}

TEST(WholeFixtures, EachReadsNamesItsProcessorsAndCountsToItsTruth) {
  const std::set<std::string> names = [] {
    const auto list = profileNames(QCPU_WHOLE_MACHINES_DIR);
    return std::set<std::string>(list.begin(), list.end());
  }();
  ASSERT_EQ(names.size(), 31U);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string text = readText(std::string(QCPU_WHOLE_MACHINES_DIR) + "/" + name);
    MachineConfig machine;
    ProfileError error;
    ASSERT_TRUE(readProfile(text, machine, error)) << describeProfileError(name, error);
    Counts truth;
    ASSERT_TRUE(truthOf(text, &truth));
    EXPECT_EQ(countExtendedTable(machine.extendedTable), truth);
    std::set<int> named;
    for (const auto& entry : machine.cpuid) {
      if (std::get<0>(entry.first) != kEveryProcessor) {
        named.insert(std::get<0>(entry.first));
      }
    }
    EXPECT_EQ(named.size(), truth.logical);
    EXPECT_EQ(*named.rbegin(), static_cast<int>(truth.logical) - 1);
  }
}

}  // namespace
}  // namespace qcpu
