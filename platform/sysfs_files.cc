/*
 * Builds topology paths under a given root and reads one line from each into the caller's buffer,
 * allocating no memory of its own for paths. The three path readers all end in readFirstLine, so a
 * missing file and a path too long both come back as false.
 */
#include "platform/sysfs_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qcpu {
namespace {

constexpr size_t kPathBytes = 4096;  // PATH_MAX

}  // namespace

bool readFirstLine(const char* path, char* line, size_t capacity) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    return false;
  }
  // fgets stores at most capacity - 1 characters and a terminating zero. The result is kept so the
  // file is closed on both outcomes.
  const bool read = std::fgets(line, static_cast<int>(capacity), file) != nullptr;
  std::fclose(file);
  if (!read) {
    return false;
  }
  size_t length = std::strlen(line);
  // A line holding only "\n" becomes an empty string and still counts as read.
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) {
    line[--length] = '\0';
  }
  return true;
}

bool readOnlineLine(const char* root, char* line, size_t capacity) {
  char path[kPathBytes];
  const int length = std::snprintf(path, sizeof path, "%s/online", root);
  return length > 0 && static_cast<size_t>(length) < sizeof path &&
         readFirstLine(path, line, capacity);
}

bool readTopologyLine(const char* root, uint32_t cpu, const char* name, char* line,
                      size_t capacity) {
  char path[kPathBytes];
  const int length = std::snprintf(path, sizeof path, "%s/cpu%u/topology/%s", root, cpu, name);
  // snprintf returns the length the full path needs, so 4096 or more means it was cut, and a cut
  // path is never opened.
  return length > 0 && static_cast<size_t>(length) < sizeof path &&
         readFirstLine(path, line, capacity);
}

bool readSiblingsLine(const char* root, uint32_t cpu, char* line, size_t capacity) {
  return readTopologyLine(root, cpu, "core_cpus_list", line, capacity) ||
         readTopologyLine(root, cpu, "thread_siblings_list", line, capacity);
}

}  // namespace qcpu
