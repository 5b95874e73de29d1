/*
 * Converts between the kernel's textual CPU topology and numeric ranges and ids. parseSysfsText
 * turns one processor's texts into a SysfsCpu, using parseCpuRanges for its siblings, while
 * rangesOf and cpuRangesText lead from processor numbers back to list text. The parsers fill a
 * local result and assign it only on success, so a failed parse leaves the caller's output alone.
 */
#include "platform/system_topology.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu_list.h"

namespace qcpu {
namespace {

// The whole text as one decimal number.
bool wholeDecimal(const std::string& text, uint32_t* value) {
  size_t at = 0;
  // The position must reach the end, so "12x" is refused although it starts with a number.
  return readDecimal(text.data(), text.size(), &at, value) && at == text.size();
}

}  // namespace

bool parseCpuRanges(const std::string& text, std::vector<CpuRange>* ranges) {
  std::vector<CpuRange> parsed;
  if (!readCpuList(text.data(), text.size(),
                   [&parsed](const CpuRange& range) { parsed.push_back(range); })) {
    return false;
  }
  *ranges = parsed;
  return true;
}

std::string cpuRangesText(const std::vector<CpuRange>& ranges) {
  std::string text;
  for (const CpuRange& range : ranges) {
    if (!text.empty()) {
      text += ',';
    }
    text += std::to_string(range.first);
    // A range of one processor is written without a dash: {0,3} and {8,8} give "0-3,8". No ranges
    // give an empty text.
    if (range.last != range.first) {
      text += '-' + std::to_string(range.last);
    }
  }
  return text;
}

// Joins only neighbours in the given order, so the numbers should be ascending and distinct: 0, 1,
// 2, 5 gives 0-2 and 5, while 2, 1 stays two ranges.
std::vector<CpuRange> rangesOf(const std::vector<uint32_t>& numbers) {
  std::vector<CpuRange> ranges;
  for (const uint32_t n : numbers) {
    if (!ranges.empty() && ranges.back().last + 1 == n) {
      ranges.back().last = n;
    } else {
      ranges.push_back({n, n});
    }
  }
  return ranges;
}

bool parseSysfsText(const SysfsText& text, SysfsCpu* cpu, std::string* why) {
  SysfsCpu parsed;
  // The kernel prints an unknown id as the int -1.
  constexpr char kUnknownId[] = "-1";
  parsed.hasPackage = text.package != kUnknownId;
  // The die alone may also be empty, which means no die is known; an id marked absent skips its
  // number check below.
  parsed.hasDie = !text.die.empty() && text.die != kUnknownId;
  parsed.hasCore = text.core != kUnknownId;
  // Always returns false, so a caller can set the reason and fail in one statement. At most 32
  // characters of the text are quoted.
  const auto notNumber = [why](const char* file, const std::string& value) {
    *why = std::string(file) + " '" + value.substr(0, 32) + "' is not a number";
    return false;
  };
  if (parsed.hasPackage && !wholeDecimal(text.package, &parsed.package)) {
    return notNumber("physical_package_id", text.package);
  }
  if (parsed.hasDie && !wholeDecimal(text.die, &parsed.die)) {
    return notNumber("die_id", text.die);
  }
  if (parsed.hasCore && !wholeDecimal(text.core, &parsed.core)) {
    return notNumber("core_id", text.core);
  }
  // A processor needs at least one sibling range, so an empty list fails even if it parses. This
  // also makes back() below valid.
  if (!parseCpuRanges(text.siblings, &parsed.siblings) || parsed.siblings.empty()) {
    *why = "thread_siblings_list '" + text.siblings.substr(0, 32) + "' is not a CPU list";
    return false;
  }
  if (parsed.siblings.size() > kMaxSiblingRanges || parsed.siblings.back().last > kMaxCpuNumber) {
    *why = "thread_siblings_list '" + text.siblings.substr(0, 32) + "' names more than " +
           std::to_string(kMaxSiblingRanges) + " ranges or a processor above " +
           std::to_string(kMaxCpuNumber);
    return false;
  }
  *cpu = parsed;
  return true;
}

}  // namespace qcpu
