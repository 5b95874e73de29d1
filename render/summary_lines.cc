/*
 * Puts a finished summary into sentences, choosing which lines appear and how they are worded,
 * while the figures come from the summary's own totals and rows. Groups of rows (repeats,
 * conflicts, possible pairs) hold positions in summary.rows(), so that vector is what their names
 * and files are looked up in. Lines are appended in the order they are to be read, and a line with
 * nothing to tell is left out. The helpers that return a phrase give an empty string when there is
 * nothing to say, and their callers add the joining punctuation only when it is not empty.
 */
#include "render/summary_lines.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "cpuid/identity.h"
#include "output/text.h"
#include "render/names.h"
#include "render/words.h"

namespace qcpu {
namespace {

// "a.profile (2026-12-14T09:30:00Z)": a recording of a machine recorded more than once; with its
// host where the machine's rows give more than one name.
std::string recording(const SummaryRow& row, bool withHost) {
  // A missing host or date is said in words, so the brackets are never empty: with withHost set
  // and neither known, this gives "a.profile (no host, no date)".
  return row.file + " (" + (withHost ? (row.host.empty() ? "no host" : row.host) + ", " : "") +
         (row.date.empty() ? "no date" : row.date) + ")";
}

// "3 machines: the Quorvantel Server will count 4 CPUs; the whole machines have 6 packages".
std::string kindInWords(const KindTotals& kind, const char* what, const char* whats) {
  // For 3 machines with 4 CPUs and 6 packages, all known, this gives "3 machines, 4 CPUs for the
  // server, 6 packages in the whole machines"; the last part is dropped where no whole machine is
  // known.
  const std::string packages = machinePackagesInWords(kind);
  return counted(kind.machines, what, whats) + ", " + counted(kind.serverCpus, "CPU", "CPUs") +
         " for the server" + (packages.empty() ? "" : ", " + packages + " in the whole machines");
}

// A machine counted whose report differs from its whole machine, in a line.
std::string differsLine(const SummaryRow& row) {
  // Both the reasons and the sentence on the count may be empty. A machine that differs in cores
  // or SMT alone has no shortfall or overcount to tell, so its line ends at the first full stop.
  const std::string reasons = reasonsInBrief(row.comparison);
  const std::string count = countDifferenceInWords(row);
  std::string line = rowName(row);
  line += " differs from its whole machine in ";
  line += differencesInBrief(row.comparison);
  line += reasons.empty() ? "" : ": " + reasons;
  line += ".";
  line += count.empty() ? "" : " " + count;
  return line;
}

}  // namespace

std::string countDifferenceInWords(const SummaryRow& row) {
  // The shortfall is tested first and returns, so one row gives one sentence at most.
  if (row.shortfall > 0) {
    return "The server's count misses " + counted(row.shortfall, "package", "packages") + ".";
  }
  if (row.overcount > 0) {
    return "The server's count counts " + counted(row.overcount, "package", "packages") + " twice.";
  }
  return "";
}

std::vector<SummaryLine> summaryLines(const Summary& summary) {
  const std::vector<SummaryRow>& rows = summary.rows();
  const SummaryTotals& totals = summary.totals();
  std::vector<SummaryLine> lines;
  for (const RepeatedHost& host : summary.repeats()) {
    const SummaryRow& kept = rows[host.counted];
    std::string left;
    // The counted recording is skipped here but is part of host.rows.size() below: with rows 0, 2
    // and 5 and row 2 counted, the line says "recorded 3 times" and lists rows 0 and 5 as left
    // out.
    for (const size_t i : host.rows) {
      if (i != host.counted) {
        left += (left.empty() ? "" : ", ") + recording(rows[i], host.namesDiffer);
      }
    }
    lines.push_back({SummaryLineKind::RepeatedHost,
                     rowName(kept) + ": recorded " + std::to_string(host.rows.size()) + " times (" +
                         sameMachineWords(host.why) +
                         "), counted once, from the later recording, " +
                         recording(kept, host.namesDiffer) + "; left out: " + left + "."});
  }
  for (const UuidConflict& conflict : summary.conflicts()) {
    // Sized before the transform, which writes through begin() and does not grow the vector.
    std::vector<std::string> machines(conflict.rows.size());
    std::transform(conflict.rows.begin(), conflict.rows.end(), machines.begin(),
                   [&rows](size_t i) { return rowName(rows[i]) + " (" + rows[i].file + ")"; });
    lines.push_back({SummaryLineKind::Conflict,
                     "Firmware UUID " + conflict.uuid + " is given by " +
                         std::to_string(conflict.rows.size()) +
                         " machines of other shapes and other names, " + listed(machines) +
                         ": the UUID does not tell whether they are one, so each is counted."});
  }
  for (const PossiblySame& pair : summary.possiblySame()) {
    std::vector<std::string> names(pair.rows.size());
    // The host is shown rather than rowName, as the sentence is about a short and a full form of
    // the host's name.
    std::transform(pair.rows.begin(), pair.rows.end(), names.begin(),
                   [&rows](size_t i) { return rows[i].host + " (" + rows[i].file + ")"; });
    lines.push_back({SummaryLineKind::PossiblySame,
                     listed(names) +
                         " may be one machine, by a short name and a full one; no firmware UUID "
                         "tells, so each is counted."});
  }
  // The differences that change the count first, then the machines whose firmware lists other
  // sockets than the server counts, then the differences of cores or SMT alone.
  for (const bool countDiffers : {true, false}) {
    // Runs on the second pass alone, which puts the firmware's lines between the two groups of
    // differences. It stands before the test of how, so these lines appear even when no machine
    // differs in cores or SMT alone.
    if (!countDiffers && totals.firmwareDiffering > 0) {
      lines.push_back({SummaryLineKind::Heading,
                       "The firmware lists other populated sockets than the server counts, on " +
                           counted(totals.firmwareDiffering, "machine", "machines") +
                           " on the metal (an inventory counts the firmware's):"});
      for (const SummaryRow& row : rows) {
        // The heading's number comes from the totals and the lines from this test, so both must go
        // by the same condition.
        if (row.counted && row.firmwareDiffers) {
          lines.push_back(
              {SummaryLineKind::Differs, rowName(row) + ": the firmware lists " +
                                             counted(row.firmwareSockets, "socket", "sockets") +
                                             ", the server counts " +
                                             counted(row.physicalPackages, "CPU", "CPUs") + "."});
        }
      }
    }
    const uint64_t how = countDiffers ? totals.countDiffering : totals.otherDiffering();
    // Without this, a heading would stand with no machine under it.
    if (how == 0) {
      continue;
    }
    lines.push_back({SummaryLineKind::Heading,
                     countDiffers
                         ? "The server's count differs from the whole machine on " +
                               counted(how, "machine", "machines") + ":"
                         : "The report differs from the whole machine in cores or SMT alone, "
                           "not in the server's count, on " +
                               counted(how, "machine", "machines") + ":"});
    for (const SummaryRow& row : rows) {
      // machineKnown is asked too, so that a machine with nothing to compare against is not listed
      // as differing. Comparing countDiffers() with the pass puts a row under one heading, not
      // both.
      if (row.counted && row.machineKnown && !row.machineAgrees &&
          row.countDiffers() == countDiffers) {
        lines.push_back({SummaryLineKind::Differs, differsLine(row)});
      }
    }
  }
  // Both totals side by side: which of them is owed is for the licence terms to say.
  std::string total = counted(totals.machines, "machine", "machines") +
                      ": the Quorvantel Server will count " +
                      counted(totals.serverCpus, "CPU", "CPUs");
  const std::string packages = machinePackagesInWords(totals.all());
  // With no machine counted, nothing is said of whole machines. Otherwise 1 machine of 2 packages
  // adds "; the whole machine has 2 packages", and several with some not known add "; the whole
  // machines have at least 75 packages, 2 machines not known".
  if (totals.machines > 0) {
    total += packages.empty()
                 ? plural(totals.machines, "; the whole machine is not known",
                          "; no whole machine is known")
                 : "; the whole " +
                       std::string(plural(totals.machines, "machine has ", "machines have ")) +
                       packages;
  }
  total += ".";
  // Where no whole machine is known, the sentence above has already said so.
  if (totals.machineKnown > 0) {
    total += " The whole machine is known for " + std::to_string(totals.machineKnown) + " of " +
             counted(totals.machines, "machine", "machines");
    if (totals.differing == 0) {
      total += totals.machineKnown == 1 ? ", and agrees with the report."
                                        : ", and agrees with the report on each.";
    } else {
      total += "; the report differs from it on " + std::to_string(totals.differing) +
               ": in the server's count on " + std::to_string(totals.countDiffering) +
               ", in cores or SMT alone on " + std::to_string(totals.otherDiffering()) + ".";
    }
    if (totals.countDiffering > 0) {
      std::string count;
      // Unlike a single row, the totals can hold both, on different machines: a shortfall of 1 and
      // an overcount of 2 give "misses 1 package and counts 2 packages twice".
      if (totals.shortfall > 0) {
        count = " misses " + counted(totals.shortfall, "package", "packages");
      }
      if (totals.overcount > 0) {
        count += std::string(count.empty() ? "" : " and") + " counts " +
                 counted(totals.overcount, "package", "packages") + " twice";
      }
      total += " The server's count" + count + ".";
    }
  }
  if (totals.firmwareKnown > 0) {
    total +=
        " The firmware lists " +
        counted(totals.firmwareSockets, "populated socket", "populated sockets") + " on the " +
        counted(totals.firmwareKnown, "machine", "machines") + " whose tables are known" +
        (totals.firmwareKnown < totals.machines
             ? " (" + std::to_string(totals.machines - totals.firmwareKnown) + " without them)."
             : ".");
  }
  lines.push_back({SummaryLineKind::Totals, total});
  // Apart by kind, where there is more than one kind, or any that is not the metal.
  if (totals.machines > totals.physical.machines) {
    std::vector<std::string> kinds;
    if (totals.physical.machines > 0) {
      kinds.push_back(kindInWords(totals.physical, "physical machine", "physical machines"));
    }
    for (const HypervisorTotals& kind : totals.byHypervisor) {
      const std::string under = kind.hypervisor == Hypervisor::Unknown
                                    ? std::string(" under a hypervisor not named")
                                    : std::string(" under ") + hypervisorName(kind.hypervisor);
      // The strings behind c_str() are temporaries that last until this statement ends. That is
      // long enough because kindInWords builds its own string and keeps neither pointer.
      kinds.push_back(kindInWords(kind.totals, ("virtual machine" + under).c_str(),
                                  ("virtual machines" + under).c_str()));
    }
    if (totals.roots.machines > 0) {
      kinds.push_back(kindInWords(totals.roots, "hypervisor root (a physical machine)",
                                  "hypervisor roots (physical machines)"));
    }
    std::string apart;
    for (const std::string& kind : kinds) {
      // The first kind takes the opening word and later ones a semicolon, since the kinds have
      // commas within them.
      apart += (apart.empty() ? "Apart: " : "; ") + kind;
    }
    lines.push_back({SummaryLineKind::Kinds, apart + "."});
  }
  if (totals.unchecked > 0) {
    lines.push_back({SummaryLineKind::Unchecked,
                     "The totals rest on " + counted(totals.unchecked, "profile", "profiles") +
                         " not checked (no end statement, so a cut one would not be told): " +
                         plural(totals.unchecked, "its row says", "their rows say") +
                         " checked: no, and --require-checked refuses such profiles."});
  }
  if (totals.unread > 0) {
    lines.push_back({SummaryLineKind::Unread,
                     counted(totals.unread, "profile", "profiles") + " of " +
                         std::to_string(totals.profiles) + " could not be read: " +
                         plural(totals.unread, "its row says", "their rows say") + " why."});
  }
  return lines;
}

std::string machinePackagesInWords(const KindTotals& totals) {
  // Callers take the empty string to mean that no whole machine is known, and word their sentence
  // without a figure.
  if (totals.noMachineKnown()) {
    return "";
  }
  std::string packages = counted(totals.machinePackages, "package", "packages");
  if (totals.machineUnknown() == 0) {
    return packages;
  }
  // The sum covers the known machines alone, so it is a lower bound while others are missing.
  return "at least " + packages + ", " + counted(totals.machineUnknown(), "machine", "machines") +
         " not known";
}

}  // namespace qcpu
