/*
 * Turns a replayed detection into prose for an administrator. explanationText sets the order: a
 * warning about an unchecked profile, the machine's identity, the summary, the notes, the whole
 * machine's sources and the steps. Each part reads the same model and returns its own string, so
 * the parts share no state beyond constant pieces of sentences. Those pieces carry their own
 * spaces and full stops to suit the text they are joined to, so a change to one must be checked
 * against each place that appends to it.
 */
#include "render/words.h"

#include <algorithm>
#include <string>

#include "cpuid/vendor.h"
#include "render/trace.h"

namespace qcpu {
namespace {

// The sentences that more than one output says in part.
const char kNoStructure[] = "qcpu could not find out how the processors are built";
// Both constants are pieces of a sentence. kNoStructure has no full stop because its callers go on
// with one or with a comma, while this one starts in lower case after a comma and closes the
// sentence itself.
const char kEachItsOwn[] =
    "each taken as a core and a package of its own: the server's count is then likely too high.";

// What the relationship table is, on the system the profile was recorded on, in a few words.
const char* tableSource(RecordedOn system) {
  switch (system) {
    case RecordedOn::Windows:
      return "Windows' GetLogicalProcessorInformation";
    case RecordedOn::Linux:
      return "built from the Linux kernel's topology in sysfs";
    case RecordedOn::Unknown:
      break;
  }
  // Reached for Unknown: with no system recorded, the answer names the source on both.
  return "GetLogicalProcessorInformation on Windows; on Linux, built from the kernel's "
         "topology in sysfs";
}

// Gives the opening clause for methodInWords, which appends "qcpu counted them" directly. That is
// why each clause ends in "so " with its space, and why NotSaid gives an empty string: the
// sentence then simply begins at "qcpu".
const char* whyNotTableText(TableUnused why) {
  switch (why) {
    case TableUnused::BeforeVista:
      return "Only Windows Vista and later have the relationship table, so ";
    case TableUnused::ServiceNotFound:
      return "The relationship table's service was not found, so ";
    case TableUnused::CouldNotBeHad:
      return "The relationship table could not be had, so ";
    case TableUnused::DescribesNoMachine:
      return "The relationship table describes no machine, so ";
    case TableUnused::NotSaid:
      break;
  }
  return "";
}

// What the verdict says of the licence count beyond the count itself: off by the whole
// machine, or doubted by a note below.
std::string hedge(const Verdict& v) {
  // A count found to be off comes before a doubt, which is then not looked at. With 1 package
  // reported and 2 in the machine, the text says that the whole machine has 2 and what that makes
  // of the count.
  if (v.count == CountVerdict::Low || v.count == CountVerdict::High) {
    return " The whole machine has " + std::to_string(v.machinePackages) + ", so this count is " +
           namesOf(v.count).words + ": see below.";
  }
  // A doubt may have no hedge, which is a null pointer here; it is tested first because a
  // std::string must not be built from null. The leading space is added with the hedge, so nothing
  // trails the sentence when there is none.
  const char* doubt = namesOf(v.doubt).hedge;
  return doubt == nullptr ? "" : std::string(" ") + doubt;
}

// The summary in plain words, before the steps.
std::string inShortText(const ReplayModel& m) {
  const uint32_t packages = unsignedCount(m.topology.physicalPackages);
  const uint32_t cores = unsignedCount(m.topology.cores);
  const uint32_t logical = unsignedCount(m.topology.logicalCpus);
  std::string text = "In short\n";
  // The package count is told twice, as what qcpu reports and as what the server will count, both
  // from one variable so that they cannot drift apart. For 1 it reads "1 package" and "1 CPU", for
  // 2 "2 packages" and "2 CPUs".
  text += wrapWords(
      "The Quorvantel Server counts physical packages: the processor chips, each in a "
      "socket of its own. qcpu reports " +
          std::to_string(packages) + " package" + plural(packages, "", "s") +
          " for this machine, so the server will count " + std::to_string(packages) + " CPU" +
          plural(packages, "", "s") + "." + hedge(m.verdict),
      "  ");
  text += "\n";
  // Without a count of the whole machine there is nothing to set beside the report, so that part
  // is left out.
  if (m.comparison.machineKnown) {
    text += wholeInWords(m) + "\n";
  }
  // The plain count knows no cores or packages, so the summary ends here: the paragraph below
  // would present assumed cores as found ones. methodInWords is not called either, since this text
  // already says how the count was had.
  if (m.method == DetectionMethod::ProcessorCount) {
    return text + wrapWords(std::string(kNoStructure) +
                                ". Its counts are the operating system's plain count of logical "
                                "processors (what the operating system runs programs on), " +
                                std::to_string(logical) + ", " + kEachItsOwn,
                            "  ");
  }
  std::string smt;
  // smtStateOf folds the single-core and multi-core configurations together, so the wording
  // depends on SMT alone. Each sentence starts with a space because it is appended right after a
  // full stop.
  switch (smtStateOf(m.topology.configuration)) {
    case SmtState::Enabled:
      smt = " A core runs more than one logical processor: SMT is in use (\"SMT enabled\").";
      break;
    case SmtState::Disabled:
      smt =
          " No core runs more than one logical processor, but the processor's CPUID counts "
          "say that it could (\"SMT disabled\").";
      break;
    case SmtState::NotCapable:
    case SmtState::Unknown:
      smt =
          " The processor's CPUID counts say that a core runs one logical processor only "
          "(\"not SMT capable\").";
      break;
  }
  text += wrapWords(
      "A package holds cores, its processing units; each core runs one logical "
      "processor (what the operating system runs programs on), or two or more where "
      "simultaneous multi-threading (SMT) is in use. qcpu found " +
          std::to_string(logical) + " logical processor" + plural(logical, "", "s") + " in " +
          std::to_string(cores) + " core" + plural(cores, "", "s") + "." + smt,
      "  ");
  return text + "\n" + wrapWords(methodInWords(m), "  ");
}

}  // namespace

std::string totalsInWords(const MachineTotals& t) {
  return counted(t.logicalCpus, "logical processor", "logical processors") + " in " +
         counted(t.cores, "core", "cores") + " and " + counted(t.packages, "package", "packages");
}

std::string fieldList(const std::vector<MachineField>& fields) {
  std::vector<std::string> names(fields.size());
  // The vector is sized beforehand because transform writes through names.begin() and does not
  // grow it.
  std::transform(fields.begin(), fields.end(), names.begin(),
                 [](MachineField field) { return namesOf(field).words; });
  return listed(names);
}

// Each case sets only the note's own sentences; the effect on the count is appended once after the
// switch, so a case must end in a full stop without a trailing space. Where the wording depends on
// how cores were found, `apic` picks the ending.
std::string noteText(const ReplayModel& m, const NoteFound& found) {
  const bool apic = m.method == DetectionMethod::ApicIdentifiers;
  const ProbesFound& p = m.probesUsed();
  std::string text;
  switch (found.note) {
    // Kept apart from BeyondMask because a plain count is not cut off at the mask's 32 bits: for
    // 48 processors it can say 48, though their structure was never looked at.
    case Note::BeyondMaskLastResort:
      text = "This machine has " + std::to_string(m.processors) +
             " logical processors, more than the 32 that a processor mask names: the counts of "
             "the last resort are the operating system's plain count, not processors that qcpu "
             "has seen.";
      break;
    // With 48 processors, 16 lie beyond the mask, and a package made up only of those 16 is
    // missing from the count.
    case Note::BeyondMask:
      text = "This machine has " + std::to_string(m.processors) +
             " logical processors. A processor mask has 32 bits, so qcpu sees only the first 32 "
             "of them and counts only those: packages that hold none of the first 32 are not in "
             "the count.";
      break;
    case Note::Hypervisor: {
      text =
          "The processor says that it runs under a hypervisor: this is a virtual machine. A "
          "virtual machine's CPUID may describe the host's processor rather than the virtual "
          "processors, so the SMT words in the report may not be this machine's: ";
      // Explains the SMT words as the report prints them, so each branch quotes the phrase that
      // goes with this configuration. NotCapable and Unknown share one, as they do in inShortText.
      switch (smtStateOf(m.topology.configuration)) {
        case SmtState::Enabled:
          text += "\"SMT enabled\" says only that qcpu found virtual processors sharing a core.";
          break;
        case SmtState::Disabled:
          text += "\"SMT disabled\" can mean only that its virtual processors do not share cores.";
          break;
        case SmtState::NotCapable:
        case SmtState::Unknown:
          text += "\"not SMT capable\" may describe the host's processor.";
          break;
      }
      if (apic) {
        text +=
            " The APIC identifiers are handed out by the hypervisor, and some hypervisors "
            "give identifiers that do not say how the virtual processors are grouped.";
      }
      break;
    }
    case Note::HypervisorRoot:
      // Not a guest: what the root is, and how far its count reaches.
      text = std::string(
                 "The processor says that it runs under a hypervisor, as the root partition of ") +
             hypervisorName(m.identity.hypervisor()) +
             " does: the host's operating system runs on the hypervisor's virtual processors, "
             "each bound to a logical processor of the machine. The root may be given fewer "
             "virtual processors than the machine has logical processors, and then the operating "
             "system counts only those, as does any view of the whole machine read in it: a "
             "package that holds none of them is not counted.";
      // Only with an unchanged count are the firmware's sockets given as proof that no package was
      // left out. With another effect the reader is sent to compare the numbers instead.
      text += found.effect == CountEffect::Unchanged
                  ? " The firmware's sockets, the machine's own, are no more than the packages "
                    "counted: none is left out."
                  : " The firmware's sockets are the machine's own: compare the count with them "
                    "(under the whole machine, below, where the profile holds them) or with the "
                    "host's hardware.";
      break;
    case Note::FirmwareSockets: {
      const SourceCount* firmware = m.whole.firmware();
      // The firmware's source may be absent; 0 then takes the place of its socket count, so the
      // sentence can be built without reading through a null pointer.
      const uint32_t sockets = firmware != nullptr ? firmware->totals.packages : 0;
      // The ending depends on which side is larger. MayBeLow is told as a socket whose processor
      // the system does not run, as with 2 sockets against 1 package; another effect is told as
      // the firmware listing too few, as with 1 socket against 2 packages.
      text = "The firmware's SMBIOS tables list " +
             counted(sockets, "populated processor socket", "populated processor sockets") +
             ", where qcpu counts " +
             counted(unsignedCount(m.topology.physicalPackages), "package", "packages") +
             ". An inventory (Windows' Win32_Processor, a vendor's audit tool) counts the "
             "firmware's sockets: " +
             (found.effect == CountEffect::MayBeLow
                  ? "a processor the operating system does not run (taken offline, or left out "
                    "by the system) is still in a socket, and the machine's hardware tells."
                  : "the firmware lists fewer than the system runs, so one of the two is wrong; "
                    "the machine's hardware tells.");
      break;
    }
    // Take a package of 8 cores and 16 threads: a core count that really counts threads says 16,
    // and 16 threads over 16 cores is one thread a core. The APIC identifiers then give 16 cores
    // instead of 8, while cores taken from the table stay at 8.
    case Note::ThreadsAsCores:
      text = std::string(
                 "On AMD processors since Zen, the processor's own count of cores per package "
                 "counts its threads, so qcpu reads one thread a core and the report says \"not "
                 "SMT capable\" even where the processor has SMT.") +
             (apic ? " The APIC identifiers then read each thread as a core of its own: the "
                     "core count may be twice the real one."
                   : " The cores and packages come from the table and are not changed.");
      break;
    // Taking one core per package makes each thread of the package a thread of that core: 4 cores
    // with 8 threads are read from the APIC identifiers as 1 core with 8 threads. With the table,
    // the same assumption touches only the SMT words.
    case Note::UnknownVendor:
      text = "The processor's vendor, \"" + vendorString(p.leaf0) +
             "\", is neither Intel nor AMD, whose CPUID counts qcpu reads: it takes one core per "
             "package for it." +
             (apic ? " The APIC identifiers then read every logical processor of a package as a "
                     "thread of a single core: the report's " +
                         counted(unsignedCount(m.topology.cores), "core is", "cores are") +
                         " not to be trusted, nor is \"SMT enabled\"."
                   : " Here that only decides whether SMT is possible: the " +
                         counted(unsignedCount(m.topology.cores), "core", "cores") +
                         " come from the table.");
      break;
  }
  return text + " " + namesOf(found.effect).words;
}

// A const at namespace scope is local to its file by default; the extern declaration in
// render/words.h gives this one external linkage, so other renderers can use it only while that
// header is included here. The sentence is left open for its users to finish.
const char kLogNotFollowed[] = "The log of calls does not follow";
const char kUnchecked[] =
    "This profile has no end statement: it was written by an older qcpu-record or by hand, so a "
    "cut in it cannot be found.";

std::string methodInWords(const ReplayModel& m) {
  switch (m.method) {
    case DetectionMethod::RelationshipTable:
      return std::string(
                 "qcpu counted them in the operating system's table of which logical processors "
                 "share a core and a package (") +
             tableSource(m.recordedOn) + ").";
    case DetectionMethod::ApicIdentifiers:
      // Tested before the reason why the table was not used, so for such a processor that reason
      // is not told. Each processor counts as a package of one core, which leaves no identifier
      // bits to explain.
      if (m.apic.legacy) {
        return "The processor is of a generation from before multi-core and SMT (leaf 1 of "
               "CPUID, the instruction by which a processor describes itself), so qcpu counted "
               "each processor that the operating system names as a package of one core.";
      }
      return std::string(whyNotTableText(m.whyNotTable)) +
             "qcpu counted them from the APIC identifiers: it ran on each logical processor in "
             "turn and read its initial APIC identifier, a number that each processor gives for "
             "itself through the CPUID instruction, whose bits say which package, core and "
             "thread it is.";
    // Leaves the switch for the return below, which also gives the function a result if the value
    // is none of the named methods.
    case DetectionMethod::ProcessorCount:
      break;
  }
  return std::string(kNoStructure) +
         ", so it reported the operating system's plain count of logical processors, " +
         kEachItsOwn;
}

std::string hypervisorInWords(Hypervisor hypervisor, const std::string& signature, bool leafHeld) {
  // A hypervisor that the tables know goes by its table name, whatever the signature says. The
  // signature matters only for an unknown one, and `leafHeld` only when that signature is empty.
  if (hypervisor != Hypervisor::Unknown) {
    return hypervisorName(hypervisor);
  }
  if (signature.empty()) {
    return leafHeld ? "a hypervisor that does not name itself"
                    : "a hypervisor whose name the profile does not hold";
  }
  std::string quoted;
  for (const char c : signature) {
    // Escaping keeps the end of the name clear: the signature A"B is shown as A\"B, so a quote
    // inside it is not taken for the closing one.
    quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  }
  return "a hypervisor that names itself \"" + quoted + "\", a name qcpu does not know";
}

std::string identityText(const ReplayModel& model) {
  const MachineIdentity& id = model.identity;
  // An empty host or processor name is replaced by words that say so, while an empty date is
  // dropped together with its comma.
  std::string text =
      "The machine: " + (model.host.empty() ? std::string("its host not named") : model.host) +
      (model.date.empty() ? "" : ", recorded " + model.date) + "\n";
  text += "  processor  " +
          (id.processorName.empty() ? std::string("its name not recorded") : id.processorName) +
          "\n";
  std::string runs;
  switch (id.role()) {
    case MachineRole::HypervisorRoot:
      runs = "the metal, as the root of " +
             hypervisorInWords(id.hypervisor(), id.cpuid.signature, id.hypervisorLeafHeld) +
             " (it may create partitions)";
      break;
    case MachineRole::VirtualMachine:
      runs = "a virtual machine under " +
             hypervisorInWords(id.hypervisor(), id.cpuid.signature, id.hypervisorLeafHeld);
      break;
    case MachineRole::Metal:
      runs = "the metal";
      break;
  }
  // When CPUID and the firmware tell different stories, the role chosen above stands and both
  // views are added after it. In CPUID's half only the virtual machine role names a hypervisor, so
  // a root partition appears there as "the metal".
  if (id.viewsDisagree()) {
    runs += std::string("; but CPUID says ") +
            (id.cpuid.role == MachineRole::VirtualMachine
                 ? hypervisorInWords(id.cpuid.hypervisor, id.cpuid.signature, id.hypervisorLeafHeld)
                 : "the metal") +
            " and the firmware " +
            (id.firmwareHypervisor != Hypervisor::None ? hypervisorName(id.firmwareHypervisor)
                                                       : "the metal");
  }
  text += "  runs on    " + runs + "\n";
  // Three cases are kept apart: the firmware was read, and an empty maker or product shows as "-"
  // to hold its place; it was not read, and the reason is given; or the profile holds neither.
  if (id.firmwareRead) {
    text += "  firmware   " + (id.maker.empty() ? std::string("-") : id.maker) + ", " +
            (id.product.empty() ? std::string("-") : id.product) +
            (id.uuid.empty() ? "" : ", UUID " + id.uuid) + "\n";
  } else if (!id.firmwareUnread.empty()) {
    text += "  firmware   not read: " + id.firmwareUnread + "\n";
  } else {
    text += "  firmware   not recorded (a recorder before the firmware's view)\n";
  }
  return text + "\n";
}

std::string explanationText(const ReplayModel& model) {
  // First, since everything below rests on a profile that may have been cut.
  std::string text = model.checked ? "" : wrapWords(kUnchecked, "") + "\n";
  // Both outcomes need the steps: a complete explanation puts them last, and one whose log does
  // not follow has little else to show.
  const std::string steps = traceText(model);
  if (!model.complete) {
    // Not this run's log: nothing is said in its summary, and the steps stop where the reading
    // went out of step.
    return text + steps + kLogNotFollowed +
           " these steps from here on; the report below is the program's own.\n";
  }
  text += identityText(model) + inShortText(model);
  if (!model.notes.empty()) {
    text += "\nNotes\n";
    for (const NoteFound& note : model.notes) {
      // The bullet is as wide as the four-space indent whose place it takes on the first line, so
      // the note's later lines stay aligned under its text. Change the two together.
      text += wrapWords(noteText(model, note), "    ").replace(0, 4, "  - ");
    }
  }
  // With no sources, the section goes together with the blank line before it.
  if (!model.whole.sources.empty()) {
    text += "\n" + sourcesInWords(model);
  }
  return text + "\n" + steps;
}

}  // namespace qcpu
