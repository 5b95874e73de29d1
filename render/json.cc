/*
 * Turns a finished replay model into JSON, one machine at a time. replayJson builds the object
 * from top to bottom in the order its members are to appear, hands each source to sourceJson and
 * each reason to reasonJson, and nests what they return. Keys come from the namesOf tables and
 * sentences from the words functions, so nothing is worded here. Where a fact is absent the code
 * either writes null or leaves the member out, and scripts depend on which of the two it is.
 */
#include "render/json.h"

#include <vector>

#include "platform/hex_text.h"
#include "render/words.h"

namespace qcpu {
namespace {

JsonArray fieldsJson(const std::vector<MachineField>& fields) {
  JsonArray array;
  for (const MachineField field : fields) {
    array.text(namesOf(field).key);
  }
  return array;
}

// Returned by value so that a caller can add to it: replayJson appends source for the machine,
// while reasonJson nests it as it is.
JsonObject totalsJson(const MachineTotals& t) {
  return JsonObject()
      .number("logicalCpus", t.logicalCpus)
      .number("cores", t.cores)
      .number("physicalPackages", t.packages)
      .boolean("smt", t.smt);
}

JsonObject reasonJson(const ReplayModel& m, const Reason& r) {
  JsonObject object;
  object.text("reason", namesOf(r.key).key).array("fields", fieldsJson(r.fields));
  // A flag, not the numbers, says whether a pair of processors belongs to the reason, since 0 is
  // itself a processor number.
  if (r.hasCpus) {
    object.array("cpus", JsonArray().number(r.cpus[0]).number(r.cpus[1]));
  }
  // Some kinds of reason carry figures of their own. A kind that falls to the default gets only
  // the shared members, so a new kind with figures needs a case here.
  switch (r.key) {
    case ReasonKey::BeyondView:
      object.number("seen", r.seen).number("unseen", r.unseen);
      // The range of unseen processors and the totals of the machine seen are written together or
      // not at all; seen and unseen stand without them.
      if (r.restrictedKnown) {
        object.number("firstUnseen", r.firstUnseen)
            .number("lastUnseen", r.lastUnseen)
            .object("machineSeen", totalsJson(r.restricted))
            .number("packagesUnseen", r.packagesUnseen);
      }
      break;
    case ReasonKey::ThreadsAsCores:
    case ReasonKey::SmtNotSeen:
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
  return object.text("words", reasonText(m.comparison, r));
}

}  // namespace

// A source that could not count returns early with its fault and a sentence and without any count;
// one that counted gives counts and no sentence. A script can tell the two apart by whether fault
// is there.
JsonObject sourceJson(const SourceCount& s) {
  JsonObject object;
  object.text("source", namesOf(s.source).key);
  if (!s.counted()) {
    object.text("fault", namesOf(s.fault).key);
    if (s.fault == SourceFault::Failed) {
      object.number("error", s.error);
    }
    // The fault's row in the table of names decides this: coreAcrossPackages names two processors,
    // while failed has only its error number.
    if (namesOf(s.fault).namesCpus) {
      object.array("cpus", JsonArray().number(s.cpus[0]).number(s.cpus[1]));
    }
    return object.text("words", sourceText(s));
  }
  // A count the source does not give is null, and SMT with it.
  if (s.cpusUnknown) {
    object.null("logicalCpus");
  } else {
    object.number("logicalCpus", s.totals.logicalCpus);
  }
  if (s.coresUnknown) {
    object.null("cores");
  } else {
    object.number("cores", s.totals.cores);
  }
  object.number("physicalPackages", s.totals.packages);
  // Eight logical processors with an unknown number of cores may or may not share cores, so one
  // missing count is enough for null.
  if (s.cpusUnknown || s.coresUnknown) {
    object.null("smt");
  } else {
    object.boolean("smt", s.totals.smt);
  }
  if (s.source == MachineSource::Firmware) {
    object.number("placeholderSockets", s.placeholders);
  }
  if (s.source == MachineSource::TopologyLeaves) {
    object.text("leaves", namesOf(s.leaves).key);
  }
  // Written only when true, so a script must read its absence as false.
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
      .text("method", namesOf(model.reported.method).key)
      .textOrNull("host", model.host)
      .textOrNull("date", model.date);
  const MachineIdentity& id = model.identity;
  JsonObject hypervisor;
  const MachineRole role = id.role();
  // These strings are the same as the keys of the role table in names.cc, so the two must change
  // together.
  hypervisor.text("role", role == MachineRole::HypervisorRoot   ? "hypervisorRoot"
                          : role == MachineRole::VirtualMachine ? "virtualMachine"
                                                                : "metal");
  if (role != MachineRole::Metal) {
    hypervisor.text("name", hypervisorName(id.hypervisor()));
  } else {
    hypervisor.null("name");
  }
  hypervisor.textOrNull("cpuidSignature", id.cpuid.signature)
      .boolean("viewsDisagree", id.viewsDisagree());
  JsonObject firmware;
  if (id.firmwareRead) {
    firmware.text("maker", id.maker).text("product", id.product).textOrNull("uuid", id.uuid);
  }
  object.textOrNull("processorName", id.processorName).object("hypervisor", hypervisor);
  // Three outcomes: what the firmware says of the machine, an object that holds only unread, or
  // null when there is neither.
  if (id.firmwareRead) {
    object.object("firmware", firmware);
  } else if (!id.firmwareUnread.empty()) {
    object.object("firmware", JsonObject().text("unread", id.firmwareUnread));
  } else {
    object.null("firmware");
  }

  const SourceCount* machine = model.whole.machine();
  if (machine == nullptr) {
    object.null("machine");
  } else {
    object.object("machine",
                  totalsJson(machine->totals).text("source", namesOf(machine->source).key));
  }
  JsonArray sources;
  for (const SourceCount& source : model.whole.sources) {
    sources.object(sourceJson(source));
  }
  object.array("sources", sources);
  JsonArray disagree;
  for (const SourceDisagreement& d : model.whole.disagreements) {
    JsonObject item;
    item.array("sources", JsonArray().text(namesOf(d.first).key).text(namesOf(d.second).key))
        .array("fields", fieldsJson(d.fields));
    // Left out when the disagreement is not about a placement, so that cpu 0 can mean processor 0.
    if (d.placement) {
      item.number("cpu", d.cpu);
    }
    if (d.finding != SourceDisagreement::Finding::None) {
      item.text("finding", d.finding == SourceDisagreement::Finding::SocketsUnseen
                               ? "socketsUnseen"
                               : "socketPerProcessor");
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
      // Only the keys go under a difference; the figures and the sentence of each reason are in
      // the reasons array below.
      for (const ReasonKey key : c.reasonsFor(d.field)) {
        keys.text(namesOf(key).key);
      }
      JsonObject difference;
      difference.text("field", namesOf(d.field).key);
      // SMT is on or off, a boolean as under machine; the counts are numbers.
      if (d.field == MachineField::Smt) {
        difference.boolean("report", d.report != 0).boolean("machine", d.machine != 0);
      } else {
        difference.number("report", d.report).number("machine", d.machine);
      }
      differences.object(difference.array("reasons", keys));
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
                     .text("note", namesOf(note.note).key)
                     .text("licenceCount", namesOf(note.effect).key)
                     .text("words", noteText(model, note)));
  }
  const Verdict& v = model.verdict;
  JsonObject verdict;
  verdict.number("serverCpus", v.serverCpus);
  if (v.machineKnown) {
    verdict.number("machinePackages", v.machinePackages);
  } else {
    verdict.null("machinePackages");
  }
  verdict.text("count", namesOf(v.count).key).number("by", v.by).boolean("certain", v.certain());
  return object.array("notes", notes)
      .object("verdict", verdict)
      .boolean("checked", model.checked)
      .text("qcpuReplay", QCPU_VERSION);
}

JsonObject replayJson(const std::string& file, const ReplayModel& model) {
  // members() puts the replay's members beside file in the same object, so they are not nested one
  // level down.
  return JsonObject().text("file", file).members(replayJson(model));
}

}  // namespace qcpu
