// A sysfs tree in a temporary folder, removed with it: the files of /sys/devices/system/cpu (or
// of any folder the code under test reads) written one by one.
#ifndef QCPU_TESTS_SYSFS_TREE_H_
#define QCPU_TESTS_SYSFS_TREE_H_

#include <cstdlib>  // mkdtemp
#include <filesystem>
#include <fstream>
#include <string>

namespace qcpu {

class SysfsTree {
 public:
  SysfsTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qcpu-sysfs-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  ~SysfsTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  SysfsTree(const SysfsTree&) = delete;
  SysfsTree& operator=(const SysfsTree&) = delete;

  // The file at `path` under the root, its folders made, holding `text`.
  void write(const std::string& path, const std::string& text) const {
    const std::filesystem::path file = std::filesystem::path(root_) / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // Processor n's package and the processors that share its core.
  void cpu(int n, int package, const std::string& siblings) const {
    const std::string dir = "cpu" + std::to_string(n) + "/topology/";
    write(dir + "physical_package_id", std::to_string(package) + "\n");
    write(dir + "core_cpus_list", siblings + "\n");
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

}  // namespace qcpu

#endif  // QCPU_TESTS_SYSFS_TREE_H_
