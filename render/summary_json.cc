#include <cstdint>
#include <string>
#include <vector>

#include "cpuid/identity.h"

#include "output/json_writer.h"
#include "render/names.h"
#include "render/summary_columns.h"
#include "render/summary_forms.h"

namespace qcpu {
namespace {

// The version of the summary's JSON: 2 adds "format", "qcpuReplay", "operands", each machine's
// "sha256", the totals apart by kind, "unchecked", "conflicts" and "possiblySame". It is a
// stored format, read back by --compare (compare/summary_reader.h): a member that a reader
// needs is never renamed or dropped without a new number, and that reader's number with it.
// With --scope, each machine's "inScope" and "scope" are added, which a reader may leave.
constexpr int kSummaryFormat = 2;

// A kind's totals: its machines, the server's CPUs on them, and the whole machines' packages
// (at least that many where machinesNotKnown is not 0).
// A count not known is null, never 0: the whole machines' packages where none is known.
JsonObject kindJson(const KindTotals& kind) {
  JsonObject object;
  object.number("machines", static_cast<int64_t>(kind.machines))
      .number("serverCpus", static_cast<int64_t>(kind.serverCpus));
  if (kind.noMachineKnown()) {
    object.null("machinePackages");
  } else {
    object.number("machinePackages", static_cast<int64_t>(kind.machinePackages));
  }
  return object.number("machinesNotKnown", static_cast<int64_t>(kind.machineUnknown()));
}

// A column's cell of a row as its JSON key and kind say; null where it is empty.
void addCell(JsonObject* object, const SummaryColumn& column, const SummaryRow& row) {
  const std::string text = summaryCell(column, row, SummaryForm::Json).text;
  if (text.empty()) {
    object->null(column.jsonName);
    return;
  }
  switch (column.json) {
    case SummaryJson::Number:
      object->number(column.jsonName, static_cast<int64_t>(std::stoull(text)));
      break;
    case SummaryJson::Boolean:
      object->boolean(column.jsonName, text == "true");
      break;
    case SummaryJson::Text:
    case SummaryJson::None:
      object->text(column.jsonName, text);
      break;
  }
}

JsonArray filesJson(const Summary& summary, const std::vector<size_t>& rows) {
  JsonArray files;
  for (const size_t i : rows) {
    files.text(summary.rows()[i].file);
  }
  return files;
}

}  // namespace

void writeSummaryJson(const Summary& summary, const SummarySource& source, const TextOut& out,
                      const ScopeView& scope) {
  // An array of one item a line; the brackets stand alone around its items.
  bool any = false;
  const auto item = [&out, &any](const std::string& json) {
    out((any ? ",\n" : "\n") + json);
    any = true;
  };
  JsonArray operands;
  for (const std::string& operand : source.operands) {
    operands.text(operand);
  }
  out("{\"format\": " + std::to_string(kSummaryFormat) + ", \"qcpuReplay\": " +
      jsonQuoted(QCPU_VERSION) + ", \"operands\": " + operands.json() + ", \"machines\": [");
  for (size_t i = 0; i < summary.rows().size(); ++i) {
    const SummaryRow& row = summary.rows()[i];
    if (row.read()) {
      // The machine's own --json object, with the summary's columns around it (the packages
      // the server's count misses and those it counts twice null where the whole machine is
      // not known).
      JsonObject machine;
      for (const SummaryColumnId id : kJsonBefore) {
        addCell(&machine, kSummaryColumns[id], row);
      }
      machine.members(row.json);
      for (const SummaryColumnId id : kJsonAfter) {
        addCell(&machine, kSummaryColumns[id], row);
      }
      if (scope.scope != nullptr) {
        machine.boolean("inScope", scope.check->inScope[i]);
      }
      item(machine.json());
    }
  }
  const SummaryTotals& totals = summary.totals();
  // Both totals: the whole machines' packages are at least machinePackages where
  // machinesNotKnown is not 0, and null where no machine's is known.
  JsonObject sums = kindJson(totals.all());
  sums.number("shortfall", static_cast<int64_t>(totals.shortfall))
      .number("overcount", static_cast<int64_t>(totals.overcount))
      .number("unchecked", static_cast<int64_t>(totals.unchecked));
  JsonArray byHypervisor;
  for (const HypervisorTotals& kind : totals.byHypervisor) {
    byHypervisor.object(JsonObject()
                            .text("hypervisor", hypervisorName(kind.hypervisor))
                            .members(kindJson(kind.totals)));
  }
  sums.object(namesOf(MachineRole::Metal).kind, kindJson(totals.physical))
      .object(namesOf(MachineRole::VirtualMachine).kind,
              kindJson(totals.virtualMachines).array("byHypervisor", byHypervisor))
      .object(namesOf(MachineRole::HypervisorRoot).kind, kindJson(totals.roots));
  out(std::string(any ? "\n" : "") + "], \"totals\": " + sums.json() + ", \"errors\": [");
  any = false;
  for (const SummaryRow& row : summary.rows()) {
    if (!row.read()) {
      item(JsonObject().text("file", row.file).text("message", row.error).json());
    }
  }
  out(std::string(any ? "\n" : "") + "], \"conflicts\": [");
  any = false;
  for (const UuidConflict& conflict : summary.conflicts()) {
    item(JsonObject()
             .text("uuid", conflict.uuid)
             .array("files", filesJson(summary, conflict.rows))
             .json());
  }
  out(std::string(any ? "\n" : "") + "], \"possiblySame\": [");
  any = false;
  for (const PossiblySame& pair : summary.possiblySame()) {
    item(JsonObject().array("files", filesJson(summary, pair.rows)).json());
  }
  out(std::string(any ? "\n" : "") + "]");
  if (scope.scope != nullptr) {
    out(", \"scope\": " + scopeJson(scope, summary.rows()).json());
  }
  out("}\n");
}

}  // namespace qcpu
