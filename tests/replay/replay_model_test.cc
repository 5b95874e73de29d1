// The model of a replay over the golden profiles: the method and counts that the reading finds,
// the groups that the picture draws, the notes, and each renderer against its golden output.
// Then logs that are not this run's: the reading says where it went out of step, and the words
// stop exactly there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/report_text.h"
#include "render/json.h"
#include "render/machine_picture.h"
#include "render/names.h"
#include "render/words.h"
#include "replay/model.h"
#include "simulated/simulated_machine.h"
#include "tests/machines.h"
#include "tests/replayed.h"
#include "tests/testing.h"
#include "topology/cpu_topology.h"

namespace qcpu {
namespace {

const std::string kGolden = QCPU_GOLDEN_DIR;

// A golden profile replayed: the machine after detect, and what detect reported.
struct Replayed {
  SimulatedMachine machine;
  Detection reported{};
};

Replayed replayGolden(const std::string& name) {
  Replayed replayed;
  ProfileError error;
  EXPECT_TRUE(readMachine(readText(kGolden + "/" + name + ".profile"), replayed.machine, error))
      << name << ":" << error.line << ": " << error.message;
  replayed.reported.method = replayed.reported.topology.detect(replayed.machine);
  return replayed;
}

// The groups as the picture draws them, one literal: a package's field or mask, then its cores
// with the processors (bits) in each; "apart" and "refused" for what lies in no package.
std::string groupsOf(const ReplayModel& m) {
  std::string text;
  const auto positions = [](const std::vector<uint32_t>& set) {
    std::string list;
    for (const uint32_t bit : set) {
      list += (list.empty() ? "" : " ") + std::to_string(bit);
    }
    return "[" + list + "]";
  };
  const auto coreRecord = [&](const TableCore& record) {
    return " core " + std::to_string(record.fields.mask) + positions(record.processors);
  };
  for (const TablePackage& record : m.table.packages) {
    text += "package " + std::to_string(record.fields.mask) + ":";
    for (const TableCore& held : record.cores) {
      text += coreRecord(held);
    }
    text += "; ";
  }
  for (const TableCore& record : m.table.apart) {
    text += "apart:" + coreRecord(record) + "; ";
  }
  for (const ApicPackage& field : m.apic.packages) {
    text += "package " + std::to_string(field.field) + ":";
    for (const ApicCore& key : field.cores) {
      std::vector<uint32_t> visited(key.visits.size());
      std::transform(key.visits.begin(), key.visits.end(), visited.begin(),
                     [&m](size_t visit) { return m.apic.visits[visit].bit; });
      text += " core " + std::to_string(key.key) + positions(visited);
    }
    text += "; ";
  }
  if (!m.apic.refusedInSystemMask.empty()) {
    text += "refused " + positions(m.apic.refusedInSystemMask) + "; ";
  }
  return text;
}

TEST(ReplayModel, ReadsTheGoldenProfiles) {
  const struct {
    const char* name;
    DetectionMethod method;
    CpuTopology summary;
    const char* groups;
    std::vector<NoteFound> notes;
  } cases[] = {
      // clang-format off
      {"table", DetectionMethod::RelationshipTable, {4, 2, 1, MultiCoreSmtEnabled},
       "package 15: core 3[0 1] core 12[2 3]; ", {}},
      {"linux-vm", DetectionMethod::RelationshipTable, {2, 2, 1, MultiCoreSmtDisabled},
       "package 3: core 1[0] core 2[1]; ", {{Note::Hypervisor, CountEffect::Unchanged}}},
      // Identifiers 8 to 11 read as a second package; processors 1 to 7 reached by widening.
      {"apic-widened", DetectionMethod::ApicIdentifiers, {8, 4, 2, MultiCoreSmtEnabled},
       "package 0: core 0[0 1] core 2[2 3]; package 8: core 8[4 5] core 10[6 7]; ", {}},
      {"apic-refused", DetectionMethod::ApicIdentifiers, {5, 3, 1, MultiCoreSmtEnabled},
       "package 0: core 0[0 1] core 2[2 3] core 4[4]; refused [5]; ", {}},
      {"last-resort", DetectionMethod::ProcessorCount, {2, 2, 2, Undetermined}, "", {}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Replayed replayed = replayGolden(c.name);
    const ReplayModel m =
        readReplay(replayed.machine.callLog(), replayed.machine.config(), replayed.reported);
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(m.stop, ReadingStop::None);
    EXPECT_EQ(m.method, c.method);
    EXPECT_EQ(replayed.reported.method, c.method);
    EXPECT_EQ(m.topology, c.summary);
    EXPECT_EQ(replayed.reported.topology, c.summary);
    EXPECT_EQ(groupsOf(m), c.groups);
    EXPECT_EQ(m.notes, c.notes);

    // Each renderer against its golden output, where there is one.
    const std::string explained = readText(kGolden + "/" + c.name + ".explain");
    if (!explained.empty()) {
      EXPECT_EQ(explanationText(m) + "\n" + reportText(replayed.reported.topology), explained);
    }
    const std::string picture = readText(kGolden + "/" + c.name + ".svg");
    if (!picture.empty()) {
      EXPECT_EQ(drawMachine(m), picture);
    }
    EXPECT_NE(
        replayJson(m).json().find(std::string("\"method\": \"") + namesOf(c.method).key + "\""),
        std::string::npos);
  }
}

TEST(ReplayModel, JsonOfTheDetection) {
  const Replayed replayed = replayGolden("apic-widened");
  const ReplayModel m =
      readReplay(replayed.machine.callLog(), replayed.machine.config(), replayed.reported);
  EXPECT_EQ(replayJson(m).json(),
            "{\"logicalCpus\": 8, \"cores\": 4, \"physicalPackages\": 2, \"configuration\": 5, "
            "\"configurationName\": \"MultiCoreSmtEnabled\", \"method\": \"apicIdentifiers\", "
            "\"host\": null, \"date\": null, \"processorName\": null, "
            "\"hypervisor\": {\"role\": \"metal\", \"name\": null, \"cpuidSignature\": null, "
            "\"viewsDisagree\": false}, \"firmware\": null, "
            "\"machine\": null, \"sources\": [], \"sourcesDisagree\": [], \"differences\": null, "
            "\"reasons\": null, \"notes\": [], \"verdict\": {\"serverCpus\": 2, "
            "\"machinePackages\": null, \"count\": \"unknown\", \"by\": 0, \"certain\": true}, "
            "\"checked\": false, \"qcpuReplay\": \"2.0\"}");

  ReplayModel recorded = m;
  recorded.host = "db\"01\\";
  recorded.date = "2026-12-14T09:30:00Z";
  const std::string json = replayJson(recorded).json();
  EXPECT_EQ(
      json.substr(json.find("\"host\""), json.find("\"processorName\"") - json.find("\"host\"")),
      "\"host\": \"db\\\"01\\\\\", \"date\": \"2026-12-14T09:30:00Z\", ");
}

// The picture marks SMT where the report reads it, from the table's flags: core records of two
// processors each that are not flagged as shared are drawn without SMT, as the report says
// "SMT disabled".
TEST(ReplayModel, ThePictureReadsTheTablesSmtFlag) {
  std::string text = readText(kGolden + "/table.profile");
  for (const char* record : {"record 0 0x3 1", "record 0 0xC 1"}) {
    text.replace(text.find(record), std::string(record).size(), std::string(record, 13) + "0");
  }
  const ReplayModel m = replayed(text);
  EXPECT_EQ(m.topology, (CpuTopology{4, 2, 1, MultiCoreSmtDisabled}));
  const std::string picture = drawMachine(m);
  EXPECT_EQ(picture.find("data-smt=\"1\""), std::string::npos);
  EXPECT_EQ(picture.find(", SMT in use"), std::string::npos);
  EXPECT_NE(picture.find("data-smt=\"0\""), std::string::npos);
}

// The shape leaves out what is the machine's own, so that machines of one shape draw the same
// bytes: the processor's name in the title, and why the server's count differs from the whole
// machine (the page says that beside the machine). The picture alone keeps both.
TEST(ReplayModel, TheShapeLeavesOutWhatIsTheMachinesOwn) {
  ReplayModel m = replayed(readText(std::string(QCPU_MACHINES_DIR) +
                                    "/../machines-whole/AMD-19h-Zen4-2xEpyc-9654.profile"));
  ASSERT_FALSE(m.comparison.reasons.empty());
  m.identity.processorName = "AMD EPYC 9654 96-Core Processor";
  ReplayModel renamed = m;
  renamed.identity.processorName = "AMD EPYC 9654 (another)";
  const std::string shape = drawShape(m);
  EXPECT_EQ(drawShape(renamed), shape);
  EXPECT_NE(drawMachine(renamed), drawMachine(m));
  EXPECT_EQ(shape.find("EPYC"), std::string::npos);
  EXPECT_EQ(shape.find("Why the server"), std::string::npos);
  EXPECT_NE(shape.find("<title>qcpu-replay: 1 package, 32 cores, 32 logical processors</title>"),
            std::string::npos);
  EXPECT_NE(shape.find("class=\"whole-package\""), std::string::npos);
  const std::string alone = drawMachine(m);
  EXPECT_NE(alone.find("<title>qcpu-replay: AMD EPYC 9654 96-Core Processor: 1 package"),
            std::string::npos);
  EXPECT_NE(alone.find("Why the server"), std::string::npos);
}

// The log with the nth call (from 1) of an operation taken out, or everything from it on.
std::vector<LoggedCall> without(const std::vector<LoggedCall>& log, Operation operation, int nth,
                                bool andAfter) {
  std::vector<LoggedCall> tampered = log;
  int seen = 0;
  const auto at = std::find_if(tampered.begin(), tampered.end(), [&](const LoggedCall& call) {
    return call.operation == operation && ++seen == nth;
  });
  EXPECT_NE(at, tampered.end()) << "no call " << nth << " of " << operationName(operation);
  tampered.erase(at, andAfter ? tampered.end() : at + 1);
  return tampered;
}

// The last line of the words before the sentence that ends a log that is not this run's.
std::string lastLineTold(const std::string& words) {
  const std::string ending =
      "The log of calls does not follow these steps from here on; the report below is the "
      "program's own.\n";
  EXPECT_GE(words.size(), ending.size());
  EXPECT_EQ(words.substr(words.size() - ending.size()), ending);
  const std::string told = words.substr(0, words.size() - ending.size() - 1);
  return told.substr(told.rfind('\n') + 1);
}

TEST(ReplayModel, StopsWhereTheLogGoesOutOfStep) {
  const struct {
    const char* name;
    const char* profile;
    Operation operation;  // the call taken out
    int nth;
    bool andAfter;  // the log cut short there
    ReadingStop stop;
    const char* lastLine;
  } cases[] = {
      // clang-format off
      {"no version answer",       "table",        Operation::Version,            1, false, ReadingStop::VersionQuery,   "1. Windows version"},
      {"no lookup",               "table",        Operation::Lookup,             1, false, ReadingStop::TableService,   "  The relationship table is asked for."},
      {"no last error",           "table",        Operation::LastError,          1, false, ReadingStop::TableCalls,     "2. The relationship table (GetLogicalProcessorInformation)"},
      {"no buffer allocated",     "table",        Operation::Reallocate,         1, false, ReadingStop::TableCalls,     "  Call 1, no buffer, length 0: failed, last error 122 (buffer too small), 96 bytes needed."},
      {"the table not released",  "table",        Operation::Release,            1, true,  ReadingStop::TableCalls,     "  Call 2, buffer of 96 bytes: succeeded with 96 bytes."},
      {"a probe missing",         "table",        Operation::Cpuid,              1, false, ReadingStop::TableProbes,    "3. CPUID probes, for the threads-per-core quotient"},
      {"no masks",                "apic-widened", Operation::ProcessAffinity,    1, false, ReadingStop::Affinity,       "2. The APIC identifiers: affinity and processor generation"},
      {"no generation",           "apic-widened", Operation::Cpuid,              1, true,  ReadingStop::Generation,     "  Process mask 0x00000001, system mask 0x000000FF."},
      {"a yield missing",         "apic-widened", Operation::Yield,              3, false, ReadingStop::Visit,          "      1  0x01 00000001  8/4            2  3  00000... = 0x00  .....00. = 0x00  .......1   0x00"},
      {"the process not set back","apic-widened", Operation::SetProcessAffinity, 2, false, ReadingStop::SetBack,        "  The thread is left on 0x000000FF."},
      {"no processor count",      "last-resort",  Operation::ProcessorCount,     1, false, ReadingStop::ProcessorCount, "4. The last resort: the operating system's processor count"},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Replayed replayed = replayGolden(c.profile);
    const ReplayModel m =
        readReplay(without(replayed.machine.callLog(), c.operation, c.nth, c.andAfter),
                   replayed.machine.config(), replayed.reported);
    EXPECT_FALSE(m.complete);
    EXPECT_EQ(m.stop, c.stop);
    EXPECT_EQ(lastLineTold(explanationText(m)), c.lastLine);
  }
}

// A log read in step that goes on past the steps, or whose method is not the one detect
// reported, is not this run's either: every step is told, and no summary.
TEST(ReplayModel, CallsLeftOverOrAnotherMethodAreNotThisRunsLog) {
  const Replayed replayed = replayGolden("table");
  std::vector<LoggedCall> longer = replayed.machine.callLog();
  longer.push_back(longer.back());
  Detection otherMethod = replayed.reported;
  otherMethod.method = DetectionMethod::ApicIdentifiers;
  for (const ReplayModel& m :
       {readReplay(longer, replayed.machine.config(), replayed.reported),
        readReplay(replayed.machine.callLog(), replayed.machine.config(), otherMethod)}) {
    EXPECT_FALSE(m.complete);
    EXPECT_EQ(m.stop, ReadingStop::None);
    const std::string words = explanationText(m);
    EXPECT_EQ(lastLineTold(words), "Method: the relationship table.");
    EXPECT_EQ(words.find("In short"), std::string::npos);
  }
}

// Which machine it is: a guest is named with its hypervisor, by CPUID or by the firmware, and the
// root partition of Hyper-V (leaf 0x40000003 EBX[0], CreatePartitions) is the metal. A guest's
// note is the guest's, and bears on the count only where the APIC identifiers count; the root's
// note says that it may be given fewer processors than the machine has, so that its count may be
// low, unless the firmware's sockets, the machine's own, are no more than the packages counted.
TEST(ReplayModel, AGuestIsNamedAndAHyperVRootIsTheMetal) {
  // Leaf 0x40000000's signatures as EBX ECX EDX; the last, 'Zz"Hv\Zz Vmm', known to no table.
  const std::string kvm = "cpuid * 0x40000000 0 0x40000001 0x4B4D564B 0x564B4D56 0x0000004D\n";
  const std::string hyperV = "cpuid * 0x40000000 0 0x40000006 0x7263694D 0x666F736F 0x76482074\n";
  const std::string odd = "cpuid * 0x40000000 0 0x40000001 0x48227A5A 0x7A5A5C76 0x6D6D5620\n";
  const std::string guest = hyperV + "cpuid * 0x40000003 0 0 0x00000000 0 0\n";
  const std::string root = hyperV + "cpuid * 0x40000003 0 0 0x00000001 0 0\n";
  const std::string firmware = "smbios 3.2\nsmbios system - Acme Server\n";
  const std::string socket = "smbios socket 3 65 2 2 4 4 CPU%201 Xeon\n";
  const std::string secondSocket = "smbios socket 3 65 2 2 4 4 CPU%202 Xeon\n";
  struct Case {
    const char* name;
    std::string lines;  // beside the golden table machine
    bool hypervisorBit;
    bool asWindowsXp;  // the APIC identifiers count in place of the table
    MachineRole role;
    bool virtualMachine;
    const char* runsOn;
    std::vector<NoteFound> notes;
  };
  const NoteFound guestNote{Note::Hypervisor, CountEffect::Unchanged};
  const NoteFound rootMayBeLow{Note::HypervisorRoot, CountEffect::MayBeLow};
  // clang-format off
  const Case cases[] = {
      {"the metal",                 "", false, false, MachineRole::Metal, false, "the metal", {}},
      {"a KVM guest",               kvm, true, false, MachineRole::VirtualMachine, true, "a virtual machine under KVM", {guestNote}},
      {"a KVM guest as Windows XP", kvm, true, true, MachineRole::VirtualMachine, true, "a virtual machine under KVM", {{Note::Hypervisor, CountEffect::Uncertain}}},
      {"a Hyper-V guest",           guest, true, false, MachineRole::VirtualMachine, true, "a virtual machine under Hyper-V", {guestNote}},
      {"a guest, its hypervisor's leaf not recorded", firmware, true, false, MachineRole::VirtualMachine, true, "a virtual machine under a hypervisor whose name the profile does not hold", {guestNote}},
      {"a guest of a hypervisor that does not name itself", "cpuid * 0x40000000 0 0 0 0 0\n" + firmware, true, false, MachineRole::VirtualMachine, true, "a virtual machine under a hypervisor that does not name itself", {guestNote}},
      {"a guest of a hypervisor that no table knows", odd, true, false, MachineRole::VirtualMachine, true, R"(a virtual machine under a hypervisor that names itself "Zz\"Hv\\Zz Vmm", a name qcpu does not know)", {guestNote}},
      {"the Hyper-V root",          root, true, false, MachineRole::HypervisorRoot, false, "the metal, as the root of Hyper-V (it may create partitions)", {rootMayBeLow}},
      {"the Hyper-V root as Windows XP", root, true, true, MachineRole::HypervisorRoot, false, "the metal, as the root of Hyper-V (it may create partitions)", {rootMayBeLow}},
      {"the Hyper-V root, its one socket", root + firmware + socket, true, false, MachineRole::HypervisorRoot, false, "the metal, as the root of Hyper-V (it may create partitions)", {{Note::HypervisorRoot, CountEffect::Unchanged}}},
      {"the Hyper-V root, a socket beyond it", root + firmware + socket + secondSocket, true, false, MachineRole::HypervisorRoot, false, "the metal, as the root of Hyper-V (it may create partitions)", {rootMayBeLow}},
      // The firmware's sockets beside the server's count: a note on the metal alone.
      {"the metal, its one socket", firmware + socket, false, false, MachineRole::Metal, false, "the metal", {}},
      {"the metal, a socket beyond it", firmware + socket + secondSocket, false, false, MachineRole::Metal, false, "the metal", {{Note::FirmwareSockets, CountEffect::MayBeLow}}},
      {"a KVM guest's two sockets", kvm + "smbios 2.8\nsmbios system - QEMU Standard%20PC\n" + socket + secondSocket, true, false, MachineRole::VirtualMachine, true, "a virtual machine under KVM", {guestNote}},
      {"QEMU's firmware",           "smbios 2.8\nsmbios system - QEMU Standard%20PC%20(i440FX%20+%20PIIX,%201996)\n", false, false, MachineRole::Metal, true, "a virtual machine under KVM; but CPUID says the metal and the firmware KVM", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = readText(kGolden + "/table.profile") + c.lines;
    if (c.hypervisorBit) {  // leaf 1 ECX[31] on each processor
      for (size_t at = 0; (at = text.find(" 0 0x10000000\n", at)) != std::string::npos;) {
        text.replace(at, 2, " 0x80000000");
      }
    }
    const ReplayModel m = replayed(text, c.asWindowsXp);
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(m.identity.cpuid.role, c.role);
    EXPECT_EQ(m.identity.virtualMachine(), c.virtualMachine);
    EXPECT_EQ(m.notes, c.notes);
    // The verdict follows the note: a guest's doubt is not the root's.
    EXPECT_EQ(m.verdict.doubt, c.notes.empty() ? CountEffect::Unchanged : c.notes[0].effect);
    // Said of every profile, an older recorder's too (the golden table's).
    EXPECT_EQ(identityText(m).rfind("The machine: ", 0), 0U) << identityText(m);
    EXPECT_NE(identityText(m).find("runs on    " + std::string(c.runsOn) + "\n"), std::string::npos)
        << identityText(m);
    // One thing said of the machine: the root is not told that it is a virtual machine.
    const std::string words = explanationText(m);
    EXPECT_EQ(words.find("this is a virtual machine") != std::string::npos,
              c.role == MachineRole::VirtualMachine)
        << words;
  }
}

}  // namespace
}  // namespace qcpu
