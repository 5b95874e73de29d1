// The whole machine beside the server's count, and why they differ: the reasons in words and in
// brief.
#include "render/words.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace qcpu {
namespace {

// "processors 3 and 35".
std::string processorPair(const Reason& r) {
  // Reads both numbers without a check. For a reason that may come without a pair, the caller
  // tests hasCpus first, as SmtNotSeen and EachAPackage do in reasonText.
  return "processors " + std::to_string(r.cpus[0]) + " and " + std::to_string(r.cpus[1]);
}

// The whole machine beside the server's count, as a small table; the report's SMT in the
// report's words.
std::string comparisonTable(const Comparison& c, TopologyConfiguration configuration) {
  // Lays out one line of the table. The SMT words come in as text because the two sides know them
  // in different forms: the report as a state with several values, the machine as a plain yes or
  // no.
  const auto row = [](const char* name, const MachineTotals& t, const char* smt) {
    char line[128];
    // The widths 20, 18, 8 and 10 are the heading's too; change them in both places or the columns
    // no longer line up. A number wider than its column is not cut, it pushes the rest of the line
    // to the right.
    std::snprintf(line, sizeof line, "    %-20s %18u %8u %10u   %s\n", name, t.logicalCpus, t.cores,
                  t.packages, smt);
    return std::string(line);
  };
  char heading[128];
  std::snprintf(heading, sizeof heading, "    %-20s %18s %8s %10s   %s\n", "", "logical processors",
                "cores", "packages", "SMT");
  return heading + row("the server's count", c.report, namesOf(smtStateOf(configuration)).state) +
         row("the whole machine", c.machine, c.machine.smt ? "in use" : "not in use");
}

}  // namespace

// The server's count beside the whole machine, and why they differ; or that they agree.
std::string wholeInWords(const ReplayModel& m) {
  const Comparison& c = m.comparison;
  // The machine's source is dereferenced with no test for null, so this may be called only for a
  // model in which a source has counted the whole machine.
  const std::string source = sourceName(*m.whole.machine());
  if (!c.differs()) {
    return wrapWords("The whole machine agrees: counted from " + source + ", it has the same " +
                         totalsInWords(c.machine) + (c.machine.smt ? ", with SMT in use." : "."),
                     "  ");
  }
  std::string text = wrapWords("The whole machine is not what the server counts: counted from " +
                                   source + ", it has " + totalsInWords(c.machine) +
                                   (c.machine.smt ? ", with SMT in use" : "") + ":",
                               "  ");
  // The table goes in as it stands, since its lines are already laid out in columns; only the
  // sentences around it are wrapped.
  text += "\n" + comparisonTable(c, m.topology.configuration) + "\n";
  // With no reason at all this one sentence ends the text, and the fields in c.unexplained are not
  // named. They are named only beside at least one reason, through whyTheyDiffer.
  text += wrapWords(c.reasons.empty() ? "qcpu found no reason for the difference in the data."
                                      : "Why they differ, as the data show:",
                    "  ");
  if (!c.reasons.empty()) {
    for (const std::string& why : whyTheyDiffer(c)) {
      // The text is wrapped with an indent of four spaces, then the first four characters become
      // the bullet. Both are four wide, so the following lines stand under the first word; a
      // change to one needs the same change to the other.
      text += wrapWords(why, "    ").replace(0, 4, "  - ");
    }
  }
  return text;
}

std::vector<std::string> whyTheyDiffer(const Comparison& c) {
  // Sized before the transform, which writes over elements that exist. The sentences keep the
  // order of c.reasons, and the one about unexplained fields, if there is one, comes last.
  std::vector<std::string> why(c.reasons.size());
  std::transform(c.reasons.begin(), c.reasons.end(), why.begin(),
                 [&c](const Reason& reason) { return reasonText(c, reason); });
  if (!c.unexplained.empty()) {
    why.push_back("No reason for the difference in the " + fieldList(c.unexplained) +
                  " was found in the data.");
  }
  return why;
}

std::string reasonText(const Comparison& c, const Reason& r) {
  // There is no default: a new key without a case of its own would leave the switch and get the
  // words for TableDiffers below it.
  switch (r.key) {
    case ReasonKey::BeyondView: {
      // The first sentence is left open here, and each path below has to close it. With 32
      // processors seen and 40 not, it runs so far: "counts 32 processors and not the machine's
      // other 40".
      std::string text =
          "Only the first 32 logical processors are seen: a processor mask has 32 bits, so "
          "qcpu, as the server does, counts " +
          counted(r.seen, "processor", "processors") + " and not the machine's other " +
          std::to_string(r.unseen);
      // What follows rests on knowing where the unseen processors lie: their numbers, the totals
      // over the seen ones and the packages missed. Without that, the text must end here.
      if (!r.restrictedKnown) {
        return text + ". Which packages those lie in cannot be told from this source.";
      }
      // One unseen processor is given by its number alone, more as a range: 40 of them from 32 on
      // read "(processors 32 to 71)".
      text += " (" + std::string(r.unseen == 1 ? "processor " : "processors ") +
              std::to_string(r.firstUnseen) +
              (r.unseen == 1 ? "" : " to " + std::to_string(r.lastUnseen)) +
              "). Counted over the processors seen, the machine has " +
              totalsInWords(r.restricted) + (r.restricted.smt ? ", with SMT in use" : "") + ".";
      if (!r.fields.empty()) {
        text += " That accounts for the difference in " + fieldList(r.fields) + ".";
      }
      // A package is counted as soon as one of its processors is seen, so the packages with none
      // seen are the shortfall itself: 2 of the machine's 4 make the server's count too low by 2.
      if (r.packagesUnseen > 0) {
        text += " " + counted(r.packagesUnseen, "package", "packages") + " of the machine's " +
                std::to_string(c.machine.packages) + " " +
                plural(r.packagesUnseen, "holds", "hold") +
                " none of them: the server's count is too low by " +
                std::to_string(r.packagesUnseen) + ".";
      } else {
        text += " Every package holds some of them, so the licence count is right.";
      }
      return text;
    }
    case ReasonKey::ThreadsAsCores:
      // The quotient is logical processors over cores, per package. Where the processor gives 16
      // for both, it is 1, no bit of the identifier is left for the thread, and two threads of one
      // core get two core numbers.
      return "The method reads SMT threads as cores on this processor: " + processorPair(r) +
             " are two threads of one core in the machine, but their APIC identifiers give "
             "two cores, since the processor's counts of cores and of logical processors per "
             "package make a threads-per-core quotient of " +
             std::to_string(r.quotient) +
             ". The core count is too high and SMT is not seen; the packages are not changed.";
    case ReasonKey::SmtNotSeen:
      // The sentence must read well with or without the pair and the words on AMD. The leading
      // std::string is needed because a literal cannot be added to the character pointer or string
      // that follows in every form of this expression.
      return std::string("The machine has SMT") +
             (r.hasCpus ? " (" + processorPair(r) + " are two threads of one core)" : "") +
             ", but the report says \"not SMT capable\": the processor's own count of cores "
             "per package counts its threads" +
             (r.amd ? " (as on AMD since Zen)" : "") +
             ", so qcpu reads one thread a core. Only the SMT words are wrong; the packages are "
             "not changed.";
    // The opposite of ThreadsAsCores: with a quotient of 2, identifiers 0 and 1 differ only in the
    // thread's bit and fall into one core, even where each is a core of its own.
    case ReasonKey::CoresAsThreads:
      return "The method reads cores as SMT threads of one core: " + processorPair(r) +
             " lie in two cores of the machine, but their APIC identifiers give one core, since "
             "the processor's counts make a threads-per-core quotient of " +
             std::to_string(r.quotient) +
             ", wider than its threads. The core count is too low, and \"SMT enabled\" is "
             "wrong where the machine has none.";
    case ReasonKey::PackageSplit:
      return "Gaps in the identifiers make one package look like two: " + processorPair(r) +
             " lie in one package of the machine, but their APIC identifiers fall in two "
             "package fields. The server's count is too high.";
    case ReasonKey::PackagesJoined:
      // The pair opens the sentence here, so its first letter is made a capital: "Processors 3 and
      // 35 lie in two packages".
      return processorPair(r).replace(0, 1, "P") +
             " lie in two packages of the machine, but their APIC identifiers fall in one "
             "package field. The server's count is too low.";
    case ReasonKey::UnknownVendor:
      // The word "above" counts on a reason about the cores standing earlier in c.reasons, whose
      // order the callers keep.
      return "The processor's vendor, \"" + r.vendor +
             "\", is neither Intel nor AMD, whose counts the probes know: qcpu takes one core "
             "per package for it, which is what misreads the cores above.";
    case ReasonKey::EachAPackage:
      return std::string(
                 "The processor reads as one from before multi-core and SMT (its CPUID "
                 "signature), so each processor is taken as a package of one core") +
             (r.hasCpus ? ": " + processorPair(r) + " lie in one package of the machine" : "") +
             ". The server's count is too high.";
    // One number stands for three counts: with 8 processors the report has 8 logical processors, 8
    // cores and 8 packages.
    case ReasonKey::LastResort:
      return "No method found how the processors are built, so the operating system's count of "
             "processors, " +
             std::to_string(r.processorCount) +
             ", is taken for the logical processors, the cores and the packages alike.";
    case ReasonKey::TableDiffers:
      break;
  }
  return "The system's 32-bit relationship table groups " + processorPair(r) +
         " otherwise than its whole view of the same processors does: the system contradicts "
         "itself (an emulation such as Wine can). The report follows the 32-bit table.";
}

std::string reasonInBrief(const Reason& r) {
  // The total is made from the two parts, so 32 seen and 40 unseen give 72.
  return filled(namesOf(r.key).brief, {{"seen", std::to_string(r.seen)},
                                       {"total", std::to_string(r.seen + r.unseen)},
                                       {"vendor", r.vendor}});
}

std::string differencesInBrief(const Comparison& c) {
  // A difference holds its two values as numbers for every field; for SMT they are a yes or no,
  // and any value but 0 reads as "on".
  const auto value = [](MachineField field, uint32_t n) {
    return field == MachineField::Smt ? std::string(n != 0 ? "on" : "off") : std::to_string(n);
  };
  std::string text;
  for (size_t i = 0; i < c.differences.size(); ++i) {
    const Difference& d = c.differences[i];
    // The first item is tested before the last, so a single difference gets no "and". Three read
    // "logical processors 32 (machine 72), cores 16 (machine 36) and SMT off (machine on)".
    text += (i == 0                          ? ""
             : i + 1 == c.differences.size() ? " and "
                                             : ", ") +
            std::string(namesOf(d.field).words) + " " + value(d.field, d.report) + " (machine " +
            value(d.field, d.machine) + ")";
  }
  return text;
}

std::string reasonsInBrief(const Comparison& c) {
  std::string text;
  for (const Reason& reason : c.reasons) {
    text += (text.empty() ? "" : "; ") + reasonInBrief(reason);
  }
  // Unlike wholeInWords, this names the unexplained fields even where there is no reason at all.
  // With neither, the text is empty.
  if (!c.unexplained.empty()) {
    text += (text.empty() ? "" : "; ") + std::string("no reason found for the ") +
            fieldList(c.unexplained);
  }
  return text;
}

}  // namespace qcpu
