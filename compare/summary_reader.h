// The summary's JSON (qcpu-replay --summary --json) read back into its rows, so that the file
// handed to finance last year is enough to compare this year's machines with: each machine's
// file, SHA-256, host, date, processor, role and hypervisor, firmware UUID, the report's counts
// and configuration, the whole machine's counts, whether it was checked, and whether it was
// counted in the totals, as that summary decided. What the comparison does not need is not read.
#ifndef QCPU_COMPARE_SUMMARY_READER_H_
#define QCPU_COMPARE_SUMMARY_READER_H_

#include <string>
#include <vector>

#include "summary/summary.h"

namespace qcpu {

// The formats of the summary's JSON that are read: 2, the first with "format".
constexpr int kReadSummaryFormat = 2;

// Whether a file's text looks like JSON rather than a profile: its first character (after a
// byte-order mark and white space) is '{'.
bool looksLikeJson(const std::string& text);

// The rows of a summary's JSON: a row for each machine (each with `counted` as its
// "countedInTotals" says) and one, not read, for each of its errors. False for a text that is
// not JSON, not a summary's, of another format, or whose machines lack a member needed or give
// it of the wrong kind, or whose totals ("machines", "serverCpus") are not its machines' sums,
// with why: "FILE:LINE:COLUMN: what is wrong" (the file shown as text).
bool readSummaryJson(const std::string& bytes, const std::string& file,
                     std::vector<SummaryRow>* rows, std::string* error);

}  // namespace qcpu

#endif  // QCPU_COMPARE_SUMMARY_READER_H_
