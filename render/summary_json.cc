#include <cstdint>
#include <string>

#include "output/json_writer.h"
#include "render/summary_forms.h"

namespace qcpu {

void writeSummaryJson(const Summary& summary, const TextOut& out) {
  // An array of one item a line; the brackets stand alone around its items.
  bool any = false;
  const auto item = [&out, &any](const JsonObject& object) {
    out((any ? ",\n" : "\n") + object.json());
    any = true;
  };
  out("{\"machines\": [");
  for (const SummaryRow& row : summary.rows()) {
    if (row.read()) {
      JsonObject machine;
      machine.text("file", row.file).members(row.json).number("serverCpus", row.physicalPackages);
      // The packages the server's count misses, and those it counts twice: null where the
      // whole machine is not known.
      if (row.machineKnown) {
        machine.number("shortfall", row.shortfall).number("overcount", row.overcount);
      } else {
        machine.null("shortfall").null("overcount");
      }
      item(machine.boolean("countedInTotals", row.counted)
               .boolean("repeatedHost", row.repeat != kNoRow));
    }
  }
  const SummaryTotals& totals = summary.totals();
  JsonObject sums;
  sums.number("machines", static_cast<int64_t>(totals.machines))
      .number("serverCpus", static_cast<int64_t>(totals.serverCpus));
  // Both totals: the whole machines' packages are at least machinePackages where
  // machinesNotKnown is not 0.
  sums.number("machinePackages", static_cast<int64_t>(totals.machinePackages))
      .number("machinesNotKnown", static_cast<int64_t>(totals.machineUnknown()))
      .number("shortfall", static_cast<int64_t>(totals.shortfall))
      .number("overcount", static_cast<int64_t>(totals.overcount));
  out(std::string(any ? "\n" : "") + "], \"totals\": " + sums.json() + ", \"errors\": [");
  any = false;
  for (const SummaryRow& row : summary.rows()) {
    if (!row.read()) {
      item(JsonObject().text("file", row.file).text("message", row.error));
    }
  }
  out(std::string(any ? "\n" : "") + "]}\n");
}

}  // namespace qcpu
