// The five-line report of a topology summary.
#ifndef QCPU_APP_REPORT_H_
#define QCPU_APP_REPORT_H_

#include <cstddef>
#include <cstdint>

#include "topology/cpu_topology.h"

namespace qcpu {

// Receives the report's formatted outputs, in order.
class ReportSink {
 public:
  virtual void write(const wchar_t* text) = 0;

 protected:
  ~ReportSink() = default;  // never destroyed through this interface
};

// The classification line of a configuration code, or null for a code outside 0 to 6.
const wchar_t* classificationLine(int32_t configuration);

// Expands %u with the next of `numbers` as an unsigned decimal and %s with `text`, into `out`
// of `capacity` characters (always terminated, cut when it does not fit).
void formatText(wchar_t* out, size_t capacity, const wchar_t* format, const uint32_t* numbers,
                size_t numberCount, const wchar_t* text);

// Writes the banner, the classification line (none for an unknown code) and the counts.
void writeReport(const CpuTopology& topology, ReportSink& sink);

}  // namespace qcpu

#endif  // QCPU_APP_REPORT_H_
