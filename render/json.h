// The result of a replay as one JSON object on one line (qcpu-replay --json), for scripts that
// collect the results of many machines.
#ifndef QCPU_RENDER_JSON_H_
#define QCPU_RENDER_JSON_H_

#include <string>

#include "output/json_writer.h"
#include "replay/model.h"

namespace qcpu {

// The report and what stands beside it, in this order:
//   logicalCpus, cores, physicalPackages, configuration, configurationName, method: the
//     detection's summary (its counts as the report's unsigned numbers) and the method;
//   host, date: the recording's, each null where the profile does not say it;
//   machine: the whole machine as its best source counts it, {logicalCpus, cores,
//     physicalPackages, smt, source}, or null where the profile holds no source that counted;
//   sources: one object per source the profile holds, {source, logicalCpus, cores,
//     physicalPackages, smt} (with leaves for cpuidLeaves, foldedMasks for a 32-bit glpiEx),
//     or {source, fault, cpus, words} where it could not count;
//   sourcesDisagree: [{sources: [A, B], fields: [...], cpu}] where two sources that counted
//     differ (cpu: a processor they place differently);
//   differences: [{field, report, machine, reasons: [KEY...]}], the report's fields that differ
//     from the machine's ([] when they agree; null without a machine), smt's as true or false;
//   reasons: [{reason, fields, cpus, ..., words}], why (null without a machine);
//   notes: [{note, licenceCount, words}], the notes that apply;
//   verdict: {serverCpus, machinePackages, count, by, certain}, the server's count beside the
//     whole machine's packages (machinePackages null without a machine): count "right", "low",
//     "high" or "unknown", by how many packages it is off, and certain false where a note says
//     that the count may be too low, is likely too high or may not hold;
//   qcpuReplay: the version of the tool that wrote it.
JsonObject replayJson(const ReplayModel& model);

// The same, named by its file first (as given; kStdinName for standard input): the object of
// qcpu-replay --json FILE, and of each machine in a summary's JSON.
JsonObject replayJson(const std::string& file, const ReplayModel& model);

// The counts of a source, or its fault, as the members of `sources`.
JsonObject sourceJson(const SourceCount& source);

}  // namespace qcpu

#endif  // QCPU_RENDER_JSON_H_
