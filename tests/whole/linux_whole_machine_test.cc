// The Linux whole machine: the online processors and their sysfs files from a tree of the
// test's own, and the thread pinned to each processor of this machine and set back.
#include "platform/whole_machine_linux.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qcpu {
namespace {

namespace fs = std::filesystem;

// A sysfs tree in a temporary folder, removed with it.
class FakeCpuTree {
 public:
  FakeCpuTree() {
    char pattern[] = "/tmp/qcpu-whole-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  ~FakeCpuTree() { fs::remove_all(root_); }
  FakeCpuTree(const FakeCpuTree&) = delete;
  FakeCpuTree& operator=(const FakeCpuTree&) = delete;

  void write(const std::string& path, const std::string& text) const {
    const fs::path file = fs::path(root_) / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

TEST(LinuxWholeMachine, ReadsTheOnlineProcessorsAndTheirSysfsFiles) {
  FakeCpuTree tree;
  tree.write("online", "0-1,40\n");
  tree.write("cpu0/topology/physical_package_id", "0\n");
  tree.write("cpu0/topology/die_id", "0\n");
  tree.write("cpu0/topology/core_id", "0\n");
  tree.write("cpu0/topology/thread_siblings_list", "0,40\n");
  tree.write("cpu1/topology/physical_package_id", "1\n");  // a kernel before die_id and 5.7
  tree.write("cpu1/topology/core_id", "4\n");
  tree.write("cpu1/topology/core_cpus_list", "1\n");
  tree.write("cpu2/topology/physical_package_id", "9\n");  // offline: not read
  tree.write("cpu40/topology/core_id", "0\n");             // its other files are missing
  LinuxWholeMachine machine(tree.root());

  std::vector<uint32_t> numbers;
  ASSERT_TRUE(machine.processors(&numbers));
  EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 1, 40}));
  std::vector<SysfsText> texts;
  ASSERT_TRUE(machine.sysfsTopology(&texts));
  ASSERT_EQ(texts.size(), 3U);
  const struct {
    uint32_t cpu;
    const char* package;
    const char* die;
    const char* core;
    const char* siblings;
  } expected[] = {{0, "0", "0", "0", "0,40"}, {1, "1", "", "4", "1"}, {40, "", "", "0", ""}};
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(texts[i].cpu, expected[i].cpu);
    EXPECT_EQ(texts[i].package, expected[i].package);
    EXPECT_EQ(texts[i].die, expected[i].die);
    EXPECT_EQ(texts[i].core, expected[i].core);
    EXPECT_EQ(texts[i].siblings, expected[i].siblings);
  }
  EXPECT_EQ(machine.extendedTable().outcome, ExtendedAnswer::Outcome::Unavailable);

  LinuxWholeMachine none(tree.root() + "/missing");
  EXPECT_FALSE(none.processors(&numbers));
  EXPECT_FALSE(none.sysfsTopology(&texts));
}

// Each processor that this thread may run on is pinned in turn, the thread runs there, and the
// affinity it had is set back.
TEST(LinuxWholeMachine, PinsEachProcessorAndSetsTheAffinityBack) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  LinuxWholeMachine machine("/sys/devices/system/cpu");
  ASSERT_TRUE(machine.keepAffinity());
  int pinned = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &before)) {
      continue;
    }
    ASSERT_TRUE(machine.pinTo(static_cast<uint32_t>(cpu))) << cpu;
    EXPECT_EQ(sched_getcpu(), cpu);
    ++pinned;
  }
  EXPECT_GE(pinned, 1);
  EXPECT_FALSE(machine.pinTo(1U << 20));
  ASSERT_TRUE(machine.restoreAffinity());
  cpu_set_t after;
  CPU_ZERO(&after);
  ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

}  // namespace
}  // namespace qcpu
