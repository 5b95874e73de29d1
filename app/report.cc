/*
 * Turns a topology summary into wide text and hands it to a sink in pieces: a fixed banner, a
 * sentence looked up by configuration code, and the counts, expanded from a template into a stack
 * buffer. The sink gets three writes, or two when the code has no sentence.
 */
#include "app/report.h"

namespace qcpu {
namespace {

const wchar_t kBanner[] = L"Quorvantel CPU Counting Utility 2.0\n\n";

// Indexed directly by configuration code, so the order of the lines must follow the codes from 0
// up to MultiCoreSmtDisabled.
const wchar_t* const kClassificationLines[] = {
    L"Unable to detect single/multi-core status and SMT configuration.\n",
    L"This system is single-core and SMT enabled.\n",
    L"This system is single-core and SMT disabled.\n",
    L"This system is single-core and not SMT capable.\n",
    L"This system is multi-core and not SMT capable.\n",
    L"This system is multi-core and SMT enabled.\n",
    L"This system is multi-core and SMT disabled.\n",
};

const wchar_t kCountsFormat[] =
    L"Logical CPUs = %u, cores = %u, physical packages = %u\n"
    L"The Quorvantel Server will consider this system to have %u CPU%s.\n";

// Room for the counts format with four ten-digit numbers and the suffix.
constexpr size_t kCountsCapacity = 256;

}  // namespace

const wchar_t* classificationLine(int32_t configuration) {
  if (configuration < 0 || configuration > MultiCoreSmtDisabled) {
    return nullptr;
  }
  return kClassificationLines[configuration];
}

void formatText(wchar_t* out, size_t capacity, const wchar_t* format, const uint32_t* numbers,
                size_t numberCount, const wchar_t* text) {
  if (capacity == 0) {
    return;
  }
  size_t used = 0;
  size_t nextNumber = 0;
  // Holds one place back for the terminator and drops what does not fit: a capacity of 4 keeps
  // three characters.
  const auto put = [&](wchar_t c) {
    if (used + 1 < capacity) {
      out[used++] = c;
    }
  };
  for (const wchar_t* f = format; *f != L'\0'; ++f) {
    // A %u met after the numbers have run out is copied as it stands.
    if (f[0] == L'%' && f[1] == L'u' && nextNumber < numberCount) {
      wchar_t digits[10];
      size_t n = 0;
      uint32_t value = numbers[nextNumber++];
      // Digits come lowest first, so 120 is stored as 0, 2, 1 and then put in reverse; testing at
      // the end lets 0 give one digit.
      do {
        digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
      } while (value != 0);
      while (n > 0) {
        put(digits[--n]);
      }
      ++f;
    } else if (f[0] == L'%' && f[1] == L's') {
      for (const wchar_t* t = text; *t != L'\0'; ++t) {
        put(*t);
      }
      ++f;
    } else {
      put(*f);
    }
  }
  out[used] = L'\0';
}

void writeReport(const CpuTopology& topology, ReportSink& sink) {
  sink.write(kBanner);
  const wchar_t* line = classificationLine(topology.configuration);
  if (line != nullptr) {
    sink.write(line);
  }
  // The counts are never negative; they print as unsigned decimals. The plural follows a
  // signed comparison, so 0 and 1 package both read "CPU".
  const auto packages = static_cast<uint32_t>(topology.physicalPackages);
  // The package count is given twice because the template's second sentence repeats it.
  const uint32_t numbers[] = {static_cast<uint32_t>(topology.logicalCpus),
                              static_cast<uint32_t>(topology.cores), packages, packages};
  const wchar_t* suffix = topology.physicalPackages > 1 ? L"s" : L"";
  wchar_t counts[kCountsCapacity];
  formatText(counts, kCountsCapacity, kCountsFormat, numbers, 4, suffix);
  sink.write(counts);
}

}  // namespace qcpu
