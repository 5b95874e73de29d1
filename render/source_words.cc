// The whole machine's sources in words: what each is, what it found, where they disagree.
#include "render/words.h"

#include <algorithm>
#include <string>

namespace qcpu {

// Each source of the whole machine and what it found, and where the sources disagree.
std::string sourcesInWords(const ReplayModel& m) {
  const MachineCount& whole = m.whole;
  std::string text = "The whole machine\n";
  // The sentence ends in a colon only where a source could count the machine. Otherwise it says
  // that none could, and the list below tells what each one met.
  text += wrapWords(
      "Beside what qcpu sees, the profile holds the whole machine, every logical processor, as " +
          std::string(whole.sources.size() == 1 ? "one source tells"
                                                : "each of its sources tells") +
          " it" + (whole.machine() == nullptr ? "; none could count it." : ":"),
      "  ");
  for (const SourceCount& source : whole.sources) {
    // The bullet takes the place of the first line's four-space indent, so the two must stay
    // equally wide.
    text += wrapWords(sourceName(source) + ": " + sourceText(source), "    ").replace(0, 4, "  - ");
  }
  for (const SourceDisagreement& d : whole.disagreements) {
    // A disagreement holds only which source it means, while sourceName needs the whole count for
    // its leaves and folded masks, so the count is looked up here. A source that is not in the
    // list gets an empty name.
    const auto nameOf = [&whole](MachineSource s) {
      const auto named =
          std::find_if(whole.sources.begin(), whole.sources.end(),
                       [s](const SourceCount& source) { return source.source == s; });
      return named != whole.sources.end() ? sourceName(*named) : std::string();
    };
    std::string words = "The sources disagree: " + nameOf(d.first) + " and " + nameOf(d.second);
    if (!d.fields.empty()) {
      words += " count different " + fieldList(d.fields);
    }
    if (d.placement) {
      // Counts and placement can differ apart or together. Together they read "count different
      // cores, and put processor 5 in different cores or packages"; with placement alone the comma
      // and the first "and" drop out.
      words += std::string(d.fields.empty() ? "" : ", and") + " put processor " +
               std::to_string(d.cpu) + " in different cores or packages";
    }
    if (d.finding == SourceDisagreement::Finding::SocketsUnseen) {
      words +=
          ": the firmware has sockets populated that the system does not see (processors "
          "taken offline, or left out by the system)";
    } else if (d.finding == SourceDisagreement::Finding::SocketPerProcessor) {
      words +=
          ": the firmware gives a socket of one core for each processor, as hypervisors "
          "present virtual processors, so its sockets are no physical packages";
    }
    // This holds only while d.first is the source whose count is used, so the order of the pair
    // matters to whoever fills it.
    text += wrapWords(words + ". The first is the one used.", "  ");
  }
  return text;
}

std::string sourceName(const SourceCount& source) {
  const std::string name = namesOf(source.source).words;
  // This source returns before the folded masks are looked at. Where no leaf is named the brackets
  // hold "CPUID" alone, otherwise for example "CPUID, leaf 0x1F".
  if (source.source == MachineSource::TopologyLeaves) {
    const char* leaves = namesOf(source.leaves).words;
    return name + " (CPUID" + (leaves != nullptr ? std::string(", ") + leaves : "") + ")";
  }
  return source.foldedMasks ? name + ", as a 32-bit program receives it" : name;
}

// The firmware's count: its sockets, and their cores and logical processors where it gives them.
std::string firmwareText(const SourceCount& s) {
  const MachineTotals& t = s.totals;
  const std::string sockets = counted(t.packages, "package", "packages") + " (" +
                              counted(t.packages, "populated socket", "populated sockets") + ")";
  std::string text;
  // SMT can be told only from cores and logical processors together, so t.smt is read only where
  // both are known. The other branches leave out the unknown count rather than print its number.
  if (!s.coresUnknown && !s.cpusUnknown) {
    text = totalsInWords(t) + (t.smt ? ", with SMT in use." : ", no SMT.");
  } else if (!s.coresUnknown) {
    text = counted(t.cores, "core", "cores") + " in " + sockets +
           "; it does not give their logical processors, so whether SMT is in use is unknown.";
  } else if (!s.cpusUnknown) {
    text = counted(t.logicalCpus, "logical processor", "logical processors") + " in " + sockets +
           "; it does not give their cores, so whether SMT is in use is unknown.";
  } else {
    text = sockets + "; it gives neither their cores nor their logical processors.";
  }
  // These sockets are told apart from the count above and not added to it.
  if (s.placeholders > 0) {
    text += " " +
            counted(s.placeholders, "more socket, populated but disabled, is",
                    "more sockets, populated but disabled, are") +
            " left out: a virtual machine's firmware lists them for processors the hypervisor "
            "may add while it runs.";
  }
  return text;
}

std::string sourceText(const SourceCount& s) {
  // The firmware's count must be taken first: it may lack cores or logical processors, and the
  // general words below would give all its totals as known.
  if (s.counted() && s.source == MachineSource::Firmware) {
    return firmwareText(s);
  }
  if (s.counted()) {
    return totalsInWords(s.totals) + (s.totals.smt ? ", with SMT in use." : ", no SMT.") +
           (s.foldedMasks ? " Its masks are folded onto 32 bits, so which processor each bit "
                            "names, and so each processor's core and package, is unknown."
                          : "");
  }
  // Only a source that did not count gets here, and it must have a fault: the row for None has
  // null for its words.
  const FaultNames& fault = namesOf(s.fault);
  // Equal numbers are not enough. A fault with no words for a single processor keeps its usual
  // ones, even where both numbers are the same.
  const bool sameCpu = s.cpus[0] == s.cpus[1] && fault.sameCpuWords != nullptr;
  return filled(sameCpu ? fault.sameCpuWords : fault.words, {{"a", std::to_string(s.cpus[0])},
                                                             {"b", std::to_string(s.cpus[1])},
                                                             {"error", std::to_string(s.error)}});
}

}  // namespace qcpu
