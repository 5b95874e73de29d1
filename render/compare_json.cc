/*
 * Writes the comparison as one JSON object, and builds the object that describes a scope. The text
 * goes to `out` in pieces that are valid JSON only when joined in order: the opening with both
 * sides, a piece for each machine, the totals and errors, the scope if there is one, and the
 * closing brace. Small helpers build the nested objects, while the outer braces, commas and the
 * "machines" list are written by hand, so a new top-level key must bring its own comma. Machines
 * refer to their rows by number, with kNoRow for a side that has none.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "output/json_writer.h"
#include "render/compare_forms.h"
#include "render/names.h"

namespace qcpu {
namespace {

// The version of the comparison's JSON.
constexpr int kCompareFormat = 1;

// The operand and its kind come from the side, the counts from the comparison's totals, so both
// arguments must be of the same year.
JsonObject sideJson(const CompareSide& side, const SideTotals& totals) {
  return JsonObject()
      .text("operand", side.operand)
      .boolean("summaryJson", side.fromJson)
      .number("profiles", static_cast<int64_t>(totals.profiles))
      .number("unread", static_cast<int64_t>(totals.unread))
      .number("machines", static_cast<int64_t>(totals.machines))
      .number("serverCpus", static_cast<int64_t>(totals.serverCpus))
      .number("machinePackages", static_cast<int64_t>(totals.machinePackages))
      .number("machinesNotKnown", static_cast<int64_t>(totals.machineUnknown))
      .number("uuidConflicts", static_cast<int64_t>(totals.uuidConflicts))
      .number("possiblySame", static_cast<int64_t>(totals.possiblySame));
}

// The two moves are signed: a kind of change that lowers a total has a number below zero.
JsonObject kindJson(const ChangeTotals& kind) {
  return JsonObject()
      .number("machines", static_cast<int64_t>(kind.machines))
      .number("serverCpus", kind.serverCpus)
      .number("machinePackages", kind.machinePackages);
}

// A row's fields that a change may name, as the JSON gives them.
JsonObject fieldsJson(const SummaryRow& row) {
  JsonObject object;
  // The server's count is the row's physicalPackages, given whether or not the whole machine is
  // known.
  object.number("serverCpus", row.physicalPackages);
  if (row.machineKnown) {
    object.number("machinePackages", row.machinePackages).number("machineCores", row.machineCores);
  } else {
    // The keys stay, with null for their values, so that an unknown count is not taken for 0.
    object.null("machinePackages").null("machineCores");
  }
  // A Metal row passes an empty text in place of a hypervisor's name, so whatever its hypervisor
  // field holds is not written.
  return object.text("smt", namesOf(rowSmt(row)).state)
      .text("role", namesOf(row.role).key)
      .textOrNull("hypervisor",
                  row.role == MachineRole::Metal ? std::string() : hypervisorName(row.hypervisor))
      .textOrNull("processorName", row.processorName)
      .textOrNull("uuid", row.uuid)
      .textOrNull("date", row.date);
}

// Appends to the array and leaves what it holds, so that one list can take both sides; `side`
// tells a reader which of them an entry came from.
void errorsOf(const std::vector<SummaryRow>& rows, const char* side, JsonArray* errors) {
  for (const SummaryRow& row : rows) {
    if (!row.read()) {
      errors->object(
          JsonObject().text("side", side).text("file", row.file).text("message", row.error));
    }
  }
}

}  // namespace

// Both pointers of the view must be set; callers test view.scope first. `rows` must be the rows
// that the check was made over, since its row numbers index them: for a comparison, the new
// side's.
JsonObject scopeJson(const ScopeView& view, const std::vector<SummaryRow>& rows) {
  const Scope& scope = *view.scope;
  const ScopeCheck& check = *view.check;
  JsonArray missing;
  // Entries of check.missing are positions in scope.names, not line numbers; the line written is
  // the one kept with the name.
  for (const size_t s : check.missing) {
    missing.object(JsonObject()
                       .text("name", scope.names[s].name)
                       .number("line", static_cast<int64_t>(scope.names[s].line)));
  }
  JsonArray outside;
  for (const size_t i : check.outside) {
    outside.object(JsonObject().textOrNull("host", rows[i].host).text("file", rows[i].file));
  }
  JsonArray many;
  // Two kinds of index meet here: m.name is a position in scope.names, each of m.rows a position
  // in `rows`.
  for (const ScopeMany& m : check.many) {
    JsonArray files;
    for (const size_t i : m.rows) {
      files.text(rows[i].file);
    }
    many.object(JsonObject().text("name", scope.names[m.name].name).array("files", files));
  }
  JsonArray repeated;
  for (const ScopeName& name : scope.repeated) {
    repeated.object(
        JsonObject().text("name", name.name).number("line", static_cast<int64_t>(name.line)));
  }
  JsonArray empty;
  // These are the line numbers themselves, not positions in a list.
  for (const uint64_t line : scope.emptyRows) {
    empty.number(static_cast<int64_t>(line));
  }
  JsonObject object;
  object.text("file", scope.file).textOrNull("column", scope.column);
  return object.number("names", static_cast<int64_t>(check.names))
      .number("matched", static_cast<int64_t>(check.matched))
      .number("machinesInScope", static_cast<int64_t>(check.machinesInScope))
      .number("machinesOutside", static_cast<int64_t>(check.outside.size()))
      .number("machinesMissing", static_cast<int64_t>(check.missing.size()))
      .array("missing", missing)
      .array("outside", outside)
      .array("matchedByMany", many)
      .array("repeated", repeated)
      .array("emptyRows", empty);
}

void writeCompareJson(const EstateComparison& comparison, const CompareSide& before,
                      const CompareSide& after, const ScopeView& scope, const TextOut& out) {
  const CompareTotals& t = comparison.totals;
  const std::vector<SummaryRow>& old = *before.rows;
  const std::vector<SummaryRow>& now = *after.rows;
  out("{\"format\": " + std::to_string(kCompareFormat) + ", \"qcpuReplay\": " +
      jsonQuoted(QCPU_VERSION) + ", \"old\": " + sideJson(before, t.before).json() +
      ", \"new\": " + sideJson(after, t.after).json() + ", \"machines\": [");
  // Whether a machine has been written yet; it decides the separator before each one and the line
  // break before the closing bracket.
  bool any = false;
  for (const MachineChange& m : comparison.machines) {
    JsonObject machine;
    machine.text("change", changeKey(m.change));
    // A machine that was matched with none gets null, not a word that a reader would have to know.
    if (m.matchedBy == MatchedBy::None) {
      machine.null("matchedBy");
    } else {
      machine.text("matchedBy", matchedByKey(m.matchedBy));
    }
    machine.boolean("renamed", m.renamed);
    // A machine without a new row still has "name" and "file", as null, so that each machine has
    // the same keys; the old side below is treated alike.
    if (m.newRow != kNoRow) {
      machine.textOrNull("name", now[m.newRow].host).text("file", now[m.newRow].file);
    } else {
      machine.null("name").null("file");
    }
    if (m.oldRow != kNoRow) {
      machine.textOrNull("oldName", old[m.oldRow].host).text("oldFile", old[m.oldRow].file);
    } else {
      machine.null("oldName").null("oldFile");
    }
    JsonArray changes;
    for (uint32_t bit = 0; bit < kChangedFieldCount; ++bit) {
      if (((m.fields >> bit) & 1U) != 0) {
        changes.text(changedFieldKey(bit));
      }
    }
    machine.array("changes", changes);
    if (m.oldRow != kNoRow) {
      machine.object("old", fieldsJson(old[m.oldRow]));
    } else {
      machine.null("old");
    }
    if (m.newRow != kNoRow) {
      machine.object("new", fieldsJson(now[m.newRow]));
    } else {
      machine.null("new");
    }
    machine.number("serverCpus", m.serverCpus).number("machinePackages", m.machinePackages);
    // Without a scope the key is left out. With one, a removed machine gets null: inScope has an
    // entry for a row of the new side, and there is none.
    if (scope.scope != nullptr) {
      if (m.newRow != kNoRow) {
        machine.boolean("inScope", scope.check->inScope[m.newRow]);
      } else {
        machine.null("inScope");
      }
    }
    // The comma goes before a machine, not after it, so none is left hanging: two machines give
    // "[", a line each with a comma between, and "]"; no machines give "[]".
    out((any ? ",\n" : "\n") + machine.json());
    any = true;
  }
  JsonObject totals;
  totals
      .object("machines", JsonObject()
                              .number("old", static_cast<int64_t>(t.before.machines))
                              .number("new", static_cast<int64_t>(t.after.machines))
                              .number("renamed", static_cast<int64_t>(t.renamed)))
      .object("serverCpus", JsonObject()
                                .number("old", static_cast<int64_t>(t.before.serverCpus))
                                .number("new", static_cast<int64_t>(t.after.serverCpus)))
      .object("machinePackages",
              JsonObject()
                  .number("old", static_cast<int64_t>(t.before.machinePackages))
                  .number("new", static_cast<int64_t>(t.after.machinePackages))
                  .number("oldMachinesNotKnown", static_cast<int64_t>(t.before.machineUnknown))
                  .number("newMachinesNotKnown", static_cast<int64_t>(t.after.machineUnknown)))
      .object("added", kindJson(t.added))
      .object("removed", kindJson(t.removed))
      .object("changed", kindJson(t.changed))
      .object("unchanged", kindJson(t.unchanged));
  JsonObject byField;
  for (uint32_t bit = 0; bit < kChangedFieldCount; ++bit) {
    byField.number(changedFieldKey(bit), static_cast<int64_t>(t.fieldChanged[bit]));
  }
  totals.object("changedBy", byField);
  // The old side's unread profiles come first, then the new side's, each in the order of its rows.
  JsonArray errors;
  errorsOf(old, "old", &errors);
  errorsOf(now, "new", &errors);
  out(std::string(any ? "\n" : "") + "], \"totals\": " + totals.json() +
      ", \"errors\": " + errors.json());
  // The scope is described against the new side's rows, the same that "inScope" was read from.
  if (scope.scope != nullptr) {
    out(", \"scope\": " + scopeJson(scope, now).json());
  }
  out("}\n");
}

}  // namespace qcpu
