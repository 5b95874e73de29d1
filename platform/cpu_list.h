// The Linux kernel's CPU list ("0-3,8,10-11"), as sysfs holds it in ROOT/online and in a core's
// siblings file: the one reading of it for qcpu's own table (linux_topology.cc), qcpu-record's
// whole machine (whole_machine_linux.cc) and the profile's sysfs statement (system_topology.cc).
// No allocation, no operating-system header.
#ifndef QCPU_PLATFORM_CPU_LIST_H_
#define QCPU_PLATFORM_CPU_LIST_H_

#include <cstddef>
#include <cstdint>

namespace qcpu {

// A run of processor numbers, first to last; one number when they are equal.
struct CpuRange {
  uint32_t first;
  uint32_t last;
};

// A decimal number of 32 bits at text[*at], digits alone as the kernel writes its numbers; *at
// moves past it. False when no digit is there or the number does not fit.
inline bool readDecimal(const char* text, size_t length, size_t* at, uint32_t* value) {
  const size_t start = *at;
  uint64_t v = 0;
  while (*at < length && text[*at] >= '0' && text[*at] <= '9') {
    v = v * 10 + static_cast<uint64_t>(text[*at] - '0');
    if (v > 0xFFFFFFFFULL) {
      return false;
    }
    ++*at;
  }
  *value = static_cast<uint32_t>(v);
  return *at != start;
}

// Reads a CPU list exactly as the kernel writes it: numbers and ranges FIRST-LAST (FIRST <=
// LAST) in ascending order, none reaching back into the one before, separated by single
// commas; no spaces, signs or empty items, no comma at the end; one line feed may end it. An
// empty text (or a line feed alone) names no processor. Hands each range to `each` in order and
// returns true; false when the text is no such list or a number does not fit 32 bits, and then
// the ranges already handed on are no list.
template <typename Each>
bool readCpuList(const char* text, size_t length, Each each) {
  if (length > 0 && text[length - 1] == '\n') {
    --length;
  }
  size_t at = 0;
  bool first = true;
  uint32_t before = 0;  // the last processor of the range before
  while (at < length) {
    CpuRange range{0, 0};
    if (!readDecimal(text, length, &at, &range.first)) {
      return false;
    }
    range.last = range.first;
    if (at < length && text[at] == '-') {
      ++at;
      if (!readDecimal(text, length, &at, &range.last) || range.last < range.first) {
        return false;
      }
    }
    if (!first && range.first <= before) {
      return false;  // the kernel lists its processors in ascending order, each once
    }
    if (at < length) {
      if (text[at] != ',' || at + 1 == length) {
        return false;
      }
      ++at;
    }
    each(range);
    first = false;
    before = range.last;
  }
  return true;
}

}  // namespace qcpu

#endif  // QCPU_PLATFORM_CPU_LIST_H_
