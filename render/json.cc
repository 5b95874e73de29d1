#include "render/json.h"

#include <vector>

#include "platform/hex_text.h"
#include "render/words.h"

namespace qcpu {
namespace {

JsonArray fieldsJson(const std::vector<MachineField>& fields) {
  JsonArray array;
  for (const MachineField field : fields) {
    array.text(fieldKey(field));
  }
  return array;
}

JsonObject totalsJson(const MachineTotals& t) {
  return JsonObject()
      .number("logicalCpus", t.logicalCpus)
      .number("cores", t.cores)
      .number("physicalPackages", t.packages)
      .boolean("smt", t.smt);
}

const char* leavesKey(PlaceSource source) {
  switch (source) {
    case PlaceSource::Leaf1F:
      return "0x1F";
    case PlaceSource::Leaf0B:
      return "0xB";
    case PlaceSource::Leaf80000026:
      return "0x80000026";
    case PlaceSource::Leaf8000001E:
      return "0x8000001E";
    case PlaceSource::OlderFields:
      return "olderFields";
    case PlaceSource::AmdOlderFields:
      return "amdOlderFields";
    case PlaceSource::None:
      break;
  }
  return "none";
}

JsonObject reasonJson(const ReplayModel& m, const Reason& r) {
  JsonObject object;
  object.text("reason", reasonKey(r.key)).array("fields", fieldsJson(r.fields));
  if (r.hasCpus) {
    object.array("cpus", JsonArray().number(r.cpus[0]).number(r.cpus[1]));
  }
  switch (r.key) {
    case ReasonKey::BeyondView:
      object.number("seen", r.seen).number("unseen", r.unseen);
      if (r.restrictedKnown) {
        object.number("firstUnseen", r.firstUnseen)
            .number("lastUnseen", r.lastUnseen)
            .object("machineSeen", totalsJson(r.restricted))
            .number("packagesUnseen", r.packagesUnseen);
      }
      break;
    case ReasonKey::ThreadsAsCores:
    case ReasonKey::CoresAsThreads:
      object.number("quotient", r.quotient);
      break;
    case ReasonKey::LastResort:
      object.number("processorCount", r.processorCount);
      break;
    case ReasonKey::UnknownVendor:
      object.text("vendor", r.vendor);
      break;
    default:
      break;
  }
  return object.text("words", reasonText(m, r));
}

}  // namespace

JsonObject sourceJson(const SourceCount& s) {
  JsonObject object;
  object.text("source", sourceKey(s.source));
  if (!s.counted()) {
    object.text("fault", faultKey(s.fault));
    if (s.fault == SourceFault::Failed) {
      object.number("error", s.error);
    }
    if (s.fault != SourceFault::Absent && s.fault != SourceFault::Failed &&
        s.fault != SourceFault::Empty) {
      object.array("cpus", JsonArray().number(s.cpus[0]).number(s.cpus[1]));
    }
    return object.text("words", sourceText(s));
  }
  object.number("logicalCpus", s.totals.logicalCpus)
      .number("cores", s.totals.cores)
      .number("physicalPackages", s.totals.packages)
      .boolean("smt", s.totals.smt);
  if (s.source == MachineSource::TopologyLeaves) {
    object.text("leaves", leavesKey(s.leaves));
  }
  if (s.foldedMasks) {
    object.boolean("foldedMasks", true);
  }
  return object;
}

JsonObject replayJson(const ReplayModel& model) {
  const CpuTopology& summary = model.reported.topology;
  JsonObject object;
  object.number("logicalCpus", unsignedCount(summary.logicalCpus))
      .number("cores", unsignedCount(summary.cores))
      .number("physicalPackages", unsignedCount(summary.physicalPackages))
      .number("configuration", summary.configuration)
      .text("configurationName", configurationName(summary.configuration))
      .text("method", methodKey(model.reported.method))
      .textOrNull("host", model.host)
      .textOrNull("date", model.date);

  const SourceCount* machine = model.whole.machine();
  if (machine == nullptr) {
    object.null("machine");
  } else {
    object.object("machine",
                  totalsJson(machine->totals).text("source", sourceKey(machine->source)));
  }
  JsonArray sources;
  for (const SourceCount& source : model.whole.sources) {
    sources.object(sourceJson(source));
  }
  object.array("sources", sources);
  JsonArray disagree;
  for (const SourceDisagreement& d : model.whole.disagreements) {
    JsonObject item;
    item.array("sources", JsonArray().text(sourceKey(d.first)).text(sourceKey(d.second)))
        .array("fields", fieldsJson(d.fields));
    if (d.placement) {
      item.number("cpu", d.cpu);
    }
    disagree.object(item);
  }
  object.array("sourcesDisagree", disagree);

  const Comparison& c = model.comparison;
  if (!c.machineKnown) {
    object.null("differences").null("reasons");
  } else {
    JsonArray differences;
    for (const Difference& d : c.differences) {
      JsonArray keys;
      for (const ReasonKey key : c.reasonsFor(d.field)) {
        keys.text(reasonKey(key));
      }
      differences.object(JsonObject()
                             .text("field", fieldKey(d.field))
                             .number("report", d.report)
                             .number("machine", d.machine)
                             .array("reasons", keys));
    }
    JsonArray reasons;
    for (const Reason& r : c.reasons) {
      reasons.object(reasonJson(model, r));
    }
    object.array("differences", differences).array("reasons", reasons);
  }
  JsonArray notes;
  for (const NoteFound& note : model.notes) {
    notes.object(JsonObject()
                     .text("note", noteKey(note.note))
                     .text("licenceCount", effectKey(note.effect))
                     .text("words", noteText(model, note)));
  }
  return object.array("notes", notes)
      .boolean("checked", model.checked)
      .text("qcpuReplay", QCPU_VERSION);
}

}  // namespace qcpu
