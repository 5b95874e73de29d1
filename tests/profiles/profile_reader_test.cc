/*
 * Turns profile texts into a configuration or a refusal and compares either with what is expected.
 * A good text becomes a SimulatedMachine that its row's check then questions through the platform
 * calls; a bad text must give the exact line and the exact message, so a reworded refusal in the
 * reader needs the same change here. Two tables of rows drive the parameterized tests, and a new
 * statement or refusal usually needs only a new row. The single tests after them take what a row
 * cannot hold: a recording cut at each length, the size limit, text fed in pieces, and files on
 * disk. Small helpers re-save one text with other line ends and encodings, so that the same
 * expectations serve for each form.
 */
#include "profile/profile_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/report.h"
#include "profile/profile_file.h"
#include "profile/recorder.h"
#include "profile/statements.h"
#include "simulated/simulated_machine.h"
#include "simulated/simulated_whole_machine.h"
#include "tests/machines.h"
#include "topology/cpu_topology.h"

namespace qcpu {
namespace {

using namespace std::string_literals;

// What CPUID answers on processor `cpu`, reached the way the methods reach it: pin, yield.
CpuidRegs cpuidOn(SimulatedMachine& machine, uint32_t cpu, uint32_t leaf, uint32_t subleaf = 0) {
  // `cpu` must be below 32, because shifting a 32-bit 1 further is undefined. The check is an
  // EXPECT since an ASSERT returns without a value and would not compile in a function that
  // returns registers; after a refused pin the answer is therefore still read, from whatever
  // processor the thread is on.
  EXPECT_TRUE(machine.setThreadAffinity(1U << cpu)) << "processor " << cpu;
  machine.yield();
  return machine.cpuid(leaf, subleaf);
}

// The answer of one affinity query as a value, so that a check can look at the result and at both
// masks without declaring variables for them.
struct Masks {
  bool ok;
  uint32_t process;
  uint32_t system;
};

Masks masksOf(SimulatedMachine& machine) {
  // Starts as a failure with zero masks, so that the fields are defined even when the query fails
  // and writes nothing.
  Masks masks{false, 0, 0};
  masks.ok = machine.processAffinity(&masks.process, &masks.system);
  return masks;
}

// One row of a text that must be read. The check runs only once the text has been accepted, so it
// can ask about values without testing for a refusal first.
struct GoodCase {
  // Becomes part of the test's name as it stands, so it must be unique in the table and made of
  // letters, digits and underscores, which is what GoogleTest accepts.
  const char* name;
  std::string text;
  // Takes the machine by non-const reference because the questions change it: cpuidOn moves the
  // thread, for one. It returns nothing, which the ASSERT macros need; a failed ASSERT leaves only
  // the check.
  std::function<void(SimulatedMachine&)> check;
};

// Has no state of its own: each test builds its machine afresh, so one row's pins or affinity
// changes cannot reach the next.
class GoodProfile : public ::testing::TestWithParam<GoodCase> {};

// Stops at a refused text, since readMachine then leaves the machine as constructed, and a check
// that expects defaults could pass on a text that was never read.
TEST_P(GoodProfile, BuildsTheMachineItDescribes) {
  SimulatedMachine machine;
  ProfileError error;
  ASSERT_TRUE(readMachine(GetParam().text, machine, error))
      << "line " << error.line << ": " << error.message;
  GetParam().check(machine);
}

// Can be worked out by either method. By the table, two core records with masks 0x3 and 0xC in one
// package give 4 processors, 2 cores, 1 package, with SMT from flag 1. By CPUID, leaf 1 EBX[23:16]
// is 0x10 = 16 and leaf 4 EAX[31:26] + 1 is 7 + 1 = 8, so 16 / 8 = 2 threads per core, and the
// identifiers 0 to 3 in EBX[31:24] pair up as two cores. Version 6.1 selects the table.
const std::string kFormatExample =
    "# Intel, 2 cores x 2 threads, Windows 7\n"
    "windows 6.1\n"
    "record 3 0xF 0          # package\n"
    "record 0 0x3 1          # core with SMT\n"
    "record 0 0xC 1\n"
    "record 2 0x1 1          # a cache record: skipped by the walk\n"
    "affinity 0xF 0xF\n"
    "cpuid * 0x0 0 0x0000000D 0x756E6547 0x6C65746E 0x49656E69\n"
    "cpuid * 0x4 0 0x1C004121 0x01C0003F 0x0000003F 0\n"
    "cpuid 0 0x1 0 0x000206A7 0x00100800 0 0x10000000\n"
    "cpuid 1 0x1 0 0x000206A7 0x01100800 0 0x10000000\n"
    "cpuid 2 0x1 0 0x000206A7 0x02100800 0 0x10000000\n"
    "cpuid 3 0x1 0 0x000206A7 0x03100800 0 0x10000000\n";

// Judges a profile by running the whole detection on it, so a field that was read but put in the
// wrong place shows up as a wrong count. The four comparisons are EXPECTs, so one run reports each
// value that differs.
void expectReport(SimulatedMachine& machine, int32_t logical, int32_t cores, int32_t packages,
                  TopologyConfiguration configuration) {
  CpuTopology topology;
  topology.detect(machine);
  EXPECT_EQ(topology.logicalCpus, logical);
  EXPECT_EQ(topology.cores, cores);
  EXPECT_EQ(topology.physicalPackages, packages);
  EXPECT_EQ(topology.configuration, configuration);
}

// How a profile saved on Windows may come: with a mark, as UTF-8 or UTF-16, and with CR LF.
const std::string kUtf8Mark = "\xEF\xBB\xBF";

// The text as UTF-16 with its byte-order mark, little-endian as PowerShell's ">" saves it, or
// big-endian.
std::string utf16(const std::u16string& text, bool bigEndian = false) {
  // The mark is the code unit 0xFEFF in the chosen byte order. Neither literal holds a zero byte,
  // so building the string from a C string keeps both bytes.
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    // For 'w', 0x0077, the high byte is 0x00 and the low byte 0x77: big-endian gives 00 77,
    // little-endian 77 00.
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    // The braces make a string of exactly two characters, of which one is zero for ASCII text.
    // Appending a C string instead would stop at that zero and lose bytes.
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// Expects line ends of LF alone. A CR LF already in the text would become CR CR LF, which the
// reader refuses as a carriage return not followed by a line feed.
std::string crLf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    out += c == '\n' ? "\r\n" : std::string(1, c);
  }
  return out;
}

// Each char becomes one code unit, which is right for ASCII only: where char is signed, a byte
// such as 0xC3 would widen to 0xFFC3. Texts with other characters are written as u"" literals
// instead.
std::u16string wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// Some rows ask about what their text leaves out, since the defaults are as much a part of the
// format as the statements. The table copies kFormatExample while the program starts, and objects
// of one source file are initialized in the order of their definitions, so that string has to stay
// above it.
const GoodCase kGoodCases[] = {
    {"OneStatementLeavesEveryOtherDefault", "windows 6.1\n",
     [](SimulatedMachine& m) {
       // Zero is neither of the expected numbers, so the query has to write both for the row to
       // pass.
       uint32_t major = 0;
       uint32_t minor = 0;
       ASSERT_TRUE(m.queryVersion(&major, &minor));
       EXPECT_EQ(major, 6U);
       EXPECT_EQ(minor, 1U);
       const ModuleHandle kernel32 = m.kernel32Handle();
       // An ASSERT, so that a missing handle ends the check here and is not passed on to the
       // lookup below.
       ASSERT_NE(kernel32, nullptr);
       EXPECT_NE(m.lookupTableService(kernel32), nullptr);
       EXPECT_TRUE(m.tableBytes().empty());
       const Masks masks = masksOf(m);
       EXPECT_TRUE(masks.ok);
       // With no affinity statement and no numbered cpuid line, the machine has a single
       // processor, number 0, in both masks.
       EXPECT_EQ(masks.process, 0x1U);
       EXPECT_EQ(masks.system, 0x1U);
       EXPECT_EQ(m.processorCount(), 1U);
       EXPECT_EQ(m.cpuid(1, 0).ebx, 0U);
       EXPECT_TRUE(m.setProcessAffinity(0x1));
     }},
    {"FormatExampleGivesItsReport", kFormatExample,
     [](SimulatedMachine& m) { expectReport(m, 4, 2, 1, MultiCoreSmtEnabled); }},
    {"MasksAndCountDefaultToTheNumberedProcessors",
     "cpuid 1 0x1 0 0 0 0 0\ncpuid 3 0x1 0 0 0 0 0\ncpuid 3 0x0 0 0 0 0 0\ncpuid * 0x0 0 0 0 0 0\n",
     [](SimulatedMachine& m) {
       // Processors 1 and 3 have lines of their own, so both masks are 0x2 | 0x8 = 0xA. Processor
       // 3 has two lines but counts once, and the '*' line names no processor, which leaves a
       // count of 2.
       const Masks masks = masksOf(m);
       EXPECT_EQ(masks.process, 0xAU);
       EXPECT_EQ(masks.system, 0xAU);
       EXPECT_EQ(m.processorCount(), 2U);
       EXPECT_EQ(m.currentProcessor(), 1U);  // the lowest bit of the process mask
     }},
    {"CountDefaultsToTheSystemMaskBits", "affinity 0x3 0xF0F\n",
     [](SimulatedMachine& m) {
       // The count comes from the system mask: 0xF0F has 4 + 4 = 8 bits, where the process mask
       // 0x3 would give 2.
       const Masks masks = masksOf(m);
       EXPECT_EQ(masks.process, 0x3U);
       EXPECT_EQ(masks.system, 0xF0FU);
       EXPECT_EQ(m.processorCount(), 8U);
     }},
    {"FailedAffinityCountsTheNumberedProcessors",
     "affinity fail\ncpuid 0 1 0 0 0 0 0\ncpuid 2 1 0 0 0 0 0\ncpuid 5 1 0 0 0 0 0\n",
     [](SimulatedMachine& m) {
       // Without masks the count falls back on the distinct numbers in the cpuid lines: 0, 2 and 5
       // make 3 processors, not the 6 that the highest number plus one would give.
       EXPECT_FALSE(masksOf(m).ok);
       EXPECT_EQ(m.processorCount(), 3U);
       EXPECT_EQ(m.currentProcessor(), 0U);
     }},
    {"FailedAffinityWithoutProcessorsCountsOne", "affinity fail\ncpuid * 1 0 0 0 0 0\n",
     [](SimulatedMachine& m) { EXPECT_EQ(m.processorCount(), 1U); }},
    {"ExplicitCountWins", "affinity 0xFF 0xFF\nprocessors 0\n",
     [](SimulatedMachine& m) { EXPECT_EQ(m.processorCount(), 0U); }},
    {"NumberedCpuidWinsOverStarWhateverTheOrder",
     "affinity 0x7 0x7\ncpuid 2 0x1 0 0 0x02000000 0 0\ncpuid * 0x1 0 0 0x0F000000 0 0\n",
     [](SimulatedMachine& m) {
       // The '*' line comes last in the text, so a reader in which the later line wins would
       // answer 0x0F000000 here. Processor 1 has no line of its own and takes the answer of '*'.
       EXPECT_EQ(cpuidOn(m, 2, 1).ebx, 0x02000000U);
       EXPECT_EQ(cpuidOn(m, 1, 1).ebx, 0x0F000000U);
       EXPECT_EQ(cpuidOn(m, 1, 0x80000000).eax, 0U);  // a leaf never given answers zeros
     }},
    {"LeafFourKeepsItsSubleaves",
     "cpuid 0 4 0 0x11 0 0 0\ncpuid 0 4 1 0x22 0 0 0\ncpuid 0 4 0xFFFFFFFF 0x33 0 0 0\n",
     [](SimulatedMachine& m) {
       // No pin is needed: processor 0 is the only one numbered, so the default process mask is
       // 0x1 and the thread starts there. The third line shows that a sub-leaf may use its full 32
       // bits.
       EXPECT_EQ(m.cpuid(4, 0).eax, 0x11U);
       EXPECT_EQ(m.cpuid(4, 1).eax, 0x22U);
       EXPECT_EQ(m.cpuid(4, 0xFFFFFFFF).eax, 0x33U);
     }},
    {"CrLfTabsCommentsAndNoFinalLineEnd",
     "# recorded on Windows\r\n\r\n  \twindows\t5.2  # Server 2003\r\n#\r\n"
     "cpuid 0 0X1 0 0xabcDEF01 4294967295 0 0\r\nprocessors 0x10",
     [](SimulatedMachine& m) {
       // The text mixes what the format allows: blank and comment lines, leading blanks, tabs
       // between fields, an upper-case 0X, hexadecimal digits of either case and plain decimal.
       uint32_t major = 0;
       uint32_t minor = 0;
       ASSERT_TRUE(m.queryVersion(&major, &minor));
       EXPECT_EQ(major, 5U);
       EXPECT_EQ(minor, 2U);
       EXPECT_EQ(m.cpuid(1, 0).eax, 0xABCDEF01U);
       // 4294967295 is the largest value that 32 bits hold; the table of refusals has 4294967296,
       // one more.
       EXPECT_EQ(m.cpuid(1, 0).ebx, 0xFFFFFFFFU);
       // 0x10 is 16. This last statement ends with the text and no line feed, so the reader must
       // still take the line that is pending when it finishes.
       EXPECT_EQ(m.processorCount(), 16U);
     }},
    {"SaysWhereItWasRecorded", "recorded linux\n",
     [](SimulatedMachine& m) { EXPECT_EQ(m.config().recordedOn, RecordedOn::Linux); }},
    {"SaysWhichMachineAndWhen",
     "host SV-DB-01.corp.example  # its DNS name\ndate 2024-02-29T23:59:60Z\n",
     [](SimulatedMachine& m) {
       // The name ends before the blanks and the comment. The date sits on two limits: 2024 is a
       // leap year, so 29 February exists, and second 60 is accepted as a leap second, while the
       // table of refusals has 61.
       EXPECT_EQ(m.config().host, "SV-DB-01.corp.example");
       EXPECT_EQ(m.config().date, "2024-02-29T23:59:60Z");
     }},
    {"HostAndDateAreEmptyWhereNotSaid", "windows 6.1\n",
     [](SimulatedMachine& m) {
       EXPECT_EQ(m.config().host, "");
       EXPECT_EQ(m.config().date, "");
     }},
    {"AHostNameIsAnyFieldOfItsLength", "host " + std::string(kMaxHostName, '<') + "\n",
     [](SimulatedMachine& m) { EXPECT_EQ(m.config().host, std::string(kMaxHostName, '<')); }},
    {"VersionQueryFails", "windows fail\n",
     [](SimulatedMachine& m) {
       uint32_t major = 0;
       uint32_t minor = 0;
       EXPECT_FALSE(m.queryVersion(&major, &minor));
     }},
    {"Kernel32Absent", "kernel32 absent\n",
     [](SimulatedMachine& m) { EXPECT_EQ(m.kernel32Handle(), nullptr); }},
    {"ServiceAbsent", "glpi absent\n",
     [](SimulatedMachine& m) { EXPECT_EQ(m.lookupTableService(m.kernel32Handle()), nullptr); }},
    {"ServiceFailsWithItsCode", "glpi error 0x5\nrecord 3 1 0\n",
     [](SimulatedMachine& m) {
       // A null buffer would also fail with a working service, but with the insufficient-buffer
       // code 122. The result alone therefore proves little, and the code below shows that the
       // stated error was given, even though the profile holds a record.
       uint32_t length = 0;
       EXPECT_FALSE(m.readTable(m.lookupTableService(m.kernel32Handle()), nullptr, &length));
       EXPECT_EQ(m.lastError(), 5U);
     }},
    {"RecordsInFileOrderThenTrailingBytes",
     "record 0 0xFFFFFFFF 255\ntrailing 23\nrecord 0x12345678 0x3 1\n",
     [](SimulatedMachine& m) {
       // The trailing statement stands between the two records, yet its bytes come after both: 2
       // records of 24 bytes and then 23. That is the most a profile may ask for, since 24 bytes
       // would amount to another record. The relationship 0x12345678 is kept although it is no
       // known kind.
       const std::vector<uint8_t> bytes = m.tableBytes();
       ASSERT_EQ(bytes.size(), 2 * 24 + 23U);
       EXPECT_EQ(bytes[0], 0xFF);  // first record's ProcessorMask, offset 0
       EXPECT_EQ(bytes[8], 255);   // its Flags, offset 8
       EXPECT_EQ(bytes[24 + 0], 0x03);
       EXPECT_EQ(bytes[24 + 4], 0x78);  // Relationship, offset 4, little-endian
       EXPECT_EQ(bytes[24 + 7], 0x12);
       EXPECT_EQ(bytes[24 + 8], 1);
     }},
    {"TheFirmwareAndTheKernelsProcessors",
     "smbios 3.6\n"
     "smbios system 4c4c4544-0035-5110-8032-b4c04f4e3232 Dell%20Inc. %2D\n"
     "smbios socket 3 65 300 256 600 0 CPU%201 100%25%23%C3%A9\n"
     "smbios socket 3 0 0 0 0 0 - -\n"
     "cpus present 0-7\ncpus online 0-3,6\nsmt control forceoff\n",
     [](SimulatedMachine& m) {
       // Names are percent-encoded so that each stays one field: %20 is a space, %23 a '#' that
       // would otherwise begin a comment, %25 the percent sign itself. A bare '-' stands for an
       // empty name, which is why a product that really is a dash is written %2D.
       const FirmwareView& f = m.config().firmware;
       EXPECT_EQ(f.state, FirmwareView::State::Read);
       EXPECT_EQ(f.major, 3);
       EXPECT_EQ(f.minor, 6);
       EXPECT_EQ(f.uuid, "4c4c4544-0035-5110-8032-b4c04f4e3232");
       EXPECT_EQ(f.maker, "Dell Inc.");
       EXPECT_EQ(f.product, "-");
       ASSERT_EQ(f.sockets.size(), 2U);
       EXPECT_EQ(f.sockets[0].designation, "CPU 1");
       EXPECT_EQ(f.sockets[0].version, "100%#\xC3\xA9");
       // Status 65 is 0x41, with bit 6 set, the bit by which SMBIOS marks a populated socket. The
       // second socket's status 0 has it clear.
       EXPECT_TRUE(f.sockets[0].populated());
       // 300, 256 and 600 do not fit in 8 bits, so a count narrowed to a byte on its way would
       // show here.
       EXPECT_EQ(f.sockets[0].cores, 300);
       EXPECT_EQ(f.sockets[0].coresEnabled, 256);
       EXPECT_EQ(f.sockets[0].threads, 600);
       EXPECT_EQ(f.sockets[1].designation, "");
       EXPECT_FALSE(f.sockets[1].populated());
       const KernelCpus& k = m.config().kernelCpus;
       EXPECT_TRUE(k.recorded);
       EXPECT_EQ(cpuRangesText(k.present), "0-7");
       EXPECT_EQ(cpuRangesText(k.online), "0-3,6");
       EXPECT_EQ(k.smtControl, "forceoff");
     }},
    // An earlier recorder kept a version that firmware wrote wrongly, and printed the UUID of
    // a 2.33 table (meant as 2.3, stored in the order printed) as 2.6 stores it.
    {"AVersionWrittenWronglyIsReadAsMeant",
     "smbios 2.33\nsmbios system 4c4c4544-0035-5110-8032-b4c04f4e3232 - -\n",
     [](SimulatedMachine& m) {
       // 2.33 is taken as 2.3, and the UUID's first three groups have their bytes reversed:
       // 4c4c4544 becomes 44454c4c, 0035 becomes 3500 and 5110 becomes 1051. The last two groups
       // stay as they are.
       const FirmwareView& f = m.config().firmware;
       EXPECT_EQ(f.major, 2);
       EXPECT_EQ(f.minor, 3);
       EXPECT_EQ(f.uuid, "44454c4c-3500-1051-8032-b4c04f4e3232");
     }},
    {"AVersionWrittenWronglyOfTheSameOrderKeepsItsUuid",
     "smbios 2.51\nsmbios system 4c4c4544-0035-5110-8032-b4c04f4e3232 - -\n",
     [](SimulatedMachine& m) {
       // 2.51 is taken as 2.6, whose byte order is the one the UUID was printed in, so the version
       // changes and the UUID does not.
       const FirmwareView& f = m.config().firmware;
       EXPECT_EQ(f.minor, 6);
       EXPECT_EQ(f.uuid, "4c4c4544-0035-5110-8032-b4c04f4e3232");
     }},
    {"TheFirmwareUnreadable", "smbios unreadable error 5\n",
     [](SimulatedMachine& m) {
       EXPECT_EQ(m.config().firmware.state, FirmwareView::State::Unreadable);
       // The reason is several words in the statement and comes back as one string.
       EXPECT_EQ(m.config().firmware.why, "error 5");
       EXPECT_FALSE(m.config().kernelCpus.recorded);
     }},
    {"WidenFailAndRefusedPins", "affinity 0x1 0xF\nwiden fail\nrefuse 0\nrefuse 31\n",
     [](SimulatedMachine& m) {
       // 0xF is the system mask, so the request would be valid: the refusal comes from 'widen
       // fail'. In the same way processor 0 is in the process mask, and its pin fails because of
       // 'refuse 0'.
       EXPECT_FALSE(m.setProcessAffinity(0xF));
       EXPECT_FALSE(m.setThreadAffinity(0x1));
     }},
    // The end counts the statements before it, comments and blank lines aside, and only
    // comments and blank lines may follow it.
    {"AProfileWithItsEndIsChecked",
     "# a recording\nformat 2\n\nwindows 5.1  # XP\n# the end\nend 2\n\n# after it\n",
     [](SimulatedMachine& m) {
       // The two statements counted are 'format 2' and 'windows 5.1': the format statement counts
       // itself, the end does not.
       EXPECT_TRUE(m.config().checked);
       EXPECT_EQ(m.config().major, 5U);
     }},
    {"AnOlderProfileIsUnchecked", "windows 6.1\n",
     [](SimulatedMachine& m) { EXPECT_FALSE(m.config().checked); }},
};

INSTANTIATE_TEST_SUITE_P(Reader, GoodProfile, ::testing::ValuesIn(kGoodCases),
                         [](const ::testing::TestParamInfo<GoodCase>& row) {
                           // Without this function GoogleTest would number the rows, and a failure
                           // or a filter would show an index in place of the case's name.
                           return std::string(row.param.name);
                         });

// One row of a text that must be refused. It has no name, so the test prints the text itself to
// say which row failed.
struct BadCase {
  std::string text;
  // Counted from 1, with comments and blank lines included. 0 means that the refusal is about the
  // whole profile and no single line.
  uint64_t line;
  // Compared whole, so it also fixes the quoting, the statement's name in front and the plural of
  // 'field'.
  std::string message;
};

class BadProfile : public ::testing::TestWithParam<BadCase> {};

// Calls readProfile directly, as a refused text yields no machine to question. The ASSERT comes
// first because the error means something only after a refusal.
TEST_P(BadProfile, IsRefusedWithItsLineAndReason) {
  MachineConfig machine;
  ProfileError error;
  ASSERT_FALSE(readProfile(GetParam().text, machine, error)) << GetParam().text;
  EXPECT_EQ(error.line, GetParam().line) << GetParam().text;
  EXPECT_EQ(error.message, GetParam().message) << GetParam().text;
}

// What follows every refusal of a character that is not ASCII.
const std::string kSavePlainly =
    ": save the profile as ASCII with qcpu-record -o FILE (a host name that is not ASCII is "
    "written with '?' for each such character, as it says)";

// Texts with a zero byte in them use the s suffix, which keeps the literal's full length; a plain
// C string would end at the zero and the row would test a shorter text. The emoji in the UTF-16
// rows is one character but two code units, 0xD83D and 0xDE00, and the message names the first.
// The marks and kSavePlainly are copied in at start-up and must be defined above the table.
const BadCase kBadCases[] = {
    // A profile that describes nothing, as a failed or cut-short recording leaves: of the whole
    // profile, no one line.
    {"", 0, "the profile is empty (no statement)"},
    {"# a comment\n\n \t\r\n# another\n", 0, "the profile is empty (no statement)"},
    {"recorded\n", 1, "recorded: expected 'windows' or 'linux'"},
    {"recorded windows\nrecorded linux\n", 2, "recorded: given twice (first on line 1)"},
    // The recording: a host name of a field, a date in UTC that the calendar has.
    {"host\n", 1, "host: expected NAME, found 0 fields"},
    {"host db 01\n", 1, "host: expected NAME, found 2 fields"},
    {"host " + std::string(254, 'h') + "\n", 1,
     "host: NAME '" + std::string(32, 'h') +
         "...' has 254 characters, more than the 253 of a host name"},
    {"host a\nhost A\n", 2, "host: given twice (first on line 1)"},
    {"date 2026-12-14 00:37:08\n", 1, "date: expected YYYY-MM-DDTHH:MM:SSZ, found 2 fields"},
    {"date 2026-12-14T00:37:08+01:00\n", 1,
     "date: expected a time in UTC as YYYY-MM-DDTHH:MM:SSZ, found '2026-12-14T00:37:08+01:00'"},
    {"date 2026-12-14t00:37:08z\n", 1,
     "date: expected a time in UTC as YYYY-MM-DDTHH:MM:SSZ, found '2026-12-14t00:37:08z'"},
    {"date 2026-12-4T00:37:08Z\n", 1,
     "date: expected a time in UTC as YYYY-MM-DDTHH:MM:SSZ, found '2026-12-4T00:37:08Z'"},
    {"date 2026-13-01T00:00:00Z\n", 1,
     "date: expected a time in UTC as YYYY-MM-DDTHH:MM:SSZ, found '2026-13-01T00:00:00Z'"},
    {"date 2026-00-01T00:00:00Z\n", 1,
     "date: expected a time in UTC as YYYY-MM-DDTHH:MM:SSZ, found '2026-00-01T00:00:00Z'"},
    {"date 2025-02-29T00:00:00Z\n", 1,
     "date: expected a time in UTC as YYYY-MM-DDTHH:MM:SSZ, found '2025-02-29T00:00:00Z'"},
    {"date 2100-02-29T00:00:00Z\n", 1,
     "date: expected a time in UTC as YYYY-MM-DDTHH:MM:SSZ, found '2100-02-29T00:00:00Z'"},
    {"date 2026-04-31T00:00:00Z\n", 1,
     "date: expected a time in UTC as YYYY-MM-DDTHH:MM:SSZ, found '2026-04-31T00:00:00Z'"},
    {"date 2026-12-00T00:00:00Z\n", 1,
     "date: expected a time in UTC as YYYY-MM-DDTHH:MM:SSZ, found '2026-12-00T00:00:00Z'"},
    {"date 2026-12-14T24:00:00Z\n", 1,
     "date: expected a time in UTC as YYYY-MM-DDTHH:MM:SSZ, found '2026-12-14T24:00:00Z'"},
    {"date 2026-12-14T00:60:00Z\n", 1,
     "date: expected a time in UTC as YYYY-MM-DDTHH:MM:SSZ, found '2026-12-14T00:60:00Z'"},
    {"date 2026-12-14T00:00:61Z\n", 1,
     "date: expected a time in UTC as YYYY-MM-DDTHH:MM:SSZ, found '2026-12-14T00:00:61Z'"},
    {"date 2026-12-14T00:00:00Z\ndate 2026-12-14T00:00:00Z\n", 2,
     "date: given twice (first on line 1)"},
    // Statements and their fields.
    {"Windows 6.1\n", 1, "unknown statement 'Windows'"},
    {"windows 6.1\n\n# note\ncores 4\n", 4, "unknown statement 'cores'"},
    {"windows\n", 1, "windows: expected MAJOR.MINOR or 'fail'"},
    {"windows 6\n", 1, "windows: expected MAJOR.MINOR or 'fail', found '6'"},
    {"windows 6.1 SP1\n", 1, "windows: expected MAJOR.MINOR or 'fail'"},
    {"windows 6.1.7601\n", 1, "windows: MINOR '1.7601' is not a number"},
    {"windows 4294967296.0\n", 1, "windows: MAJOR 4294967296 does not fit in 32 bits"},
    {"kernel32 present\n", 1, "kernel32: expected 'kernel32 absent'"},
    {"glpi\n", 1, "glpi: expected 'glpi absent' or 'glpi error CODE'"},
    {"glpi error\n", 1, "glpi: expected 'glpi absent' or 'glpi error CODE'"},
    {"glpi error 122\n", 1,
     "glpi: CODE 122 is the insufficient-buffer answer, which the service gives by itself"},
    {"glpi error 0x7A\n", 1,
     "glpi: CODE 122 is the insufficient-buffer answer, which the service gives by itself"},
    {"record 3 0xF\n", 1, "record: expected RELATIONSHIP MASK FLAGS, found 2 fields"},
    {"record 3 0xF 0 0\n", 1, "record: expected RELATIONSHIP MASK FLAGS, found 4 fields"},
    {"affinity 0xF\n", 1, "affinity: expected PROCESS SYSTEM, found 1 field"},
    {"widen\n", 1, "widen: expected 'widen fail'"},
    {"processors\n", 1, "processors: expected N, found 0 fields"},
    {"cpuid * 1 0 0 0 0\n", 1, "cpuid: expected CPU LEAF SUBLEAF EAX EBX ECX EDX, found 6 fields"},
    {"record" + std::string(1000, ' ') + std::string(2000, '7') + " 1 2 3 4 5 6 7 8 9\n", 1,
     "record: expected RELATIONSHIP MASK FLAGS, found 10 fields"},
    // Numbers: their form, their field's width and range.
    {"cpuid 8192 1 0 0 0 0 0\n", 1, "cpuid: CPU 8192 is out of range 0..8191"},
    {"cpuid 0x2000 1 0 0 0 0 0\n", 1, "cpuid: CPU 0x2000 is out of range 0..8191"},
    {"cpuid 0 1 0 4294967296 0 0 0\n", 1, "cpuid: EAX 4294967296 does not fit in 32 bits"},
    {"cpuid 0 1 0 0 0 0 0x1FFFFFFFF\n", 1, "cpuid: EDX 0x1FFFFFFFF does not fit in 32 bits"},
    {"record 0 0x3 256\n", 1, "record: FLAGS 256 does not fit in 8 bits"},
    {"record 0 0x3 0x100\n", 1, "record: FLAGS 0x100 does not fit in 8 bits"},
    {"trailing 24\n", 1, "trailing: N 24 is out of range 0..23"},
    {"refuse 32\n", 1, "refuse: BIT 32 is out of range 0..31"},
    {"processors -1\n", 1, "processors: N '-1' is not a number"},
    {"processors +1\n", 1, "processors: N '+1' is not a number"},
    {"processors 0x\n", 1, "processors: N '0x' is not a number"},
    {"processors 0xG\n", 1, "processors: N '0xG' is not a number"},
    {"processors 1_000\n", 1, "processors: N '1_000' is not a number"},
    {"processors 12abc\n", 1, "processors: N '12abc' is not a number"},
    {"affinity 0x3,0x3 0x3\n", 1, "affinity: PROCESS '0x3,0x3' is not a number"},
    {"cpuid 0 0x1 1 0 0 0 0\n", 1,
     "cpuid: SUBLEAF 1 given for leaf 0x1, which has no sub-leaves (write 0)"},
    // The plain count of the largest machine that the format names, 8192 processors, at most.
    {"processors 8193\n", 1, "processors: N 8193 is out of range 0..8192"},
    // Offending text is quoted up to 32 characters, however long it is.
    {std::string(100000, 'w') + "\n", 1, "unknown statement '" + std::string(32, 'w') + "...'"},
    {"processors " + std::string(100000, '9') + "x\n", 1,
     "processors: N '" + std::string(32, '9') + "...' is not a number"},
    {"cpuid 0 0x1 " + std::string(100000, '0') + "1 0 0 0 0\n", 1,
     "cpuid: SUBLEAF " + std::string(32, '0') +
         "... given for leaf 0x1, which has no sub-leaves (write 0)"},
    // The same thing twice, in either of its forms.
    {"windows 6.1\nwindows fail\n", 2, "windows: given twice (first on line 1)"},
    {"kernel32 absent\nkernel32 absent\n", 2, "kernel32: given twice (first on line 1)"},
    {"glpi absent\n\nglpi error 5\n", 3, "glpi: given twice (first on line 1)"},
    {"trailing 1\ntrailing 1\n", 2, "trailing: given twice (first on line 1)"},
    {"affinity fail\naffinity 1 1\n", 2, "affinity: given twice (first on line 1)"},
    {"widen fail\nwiden fail\n", 2, "widen: given twice (first on line 1)"},
    {"refuse 3\nrefuse 0x3\n", 2, "refuse: bit 3 given twice (first on line 1)"},
    {"processors 2\nprocessors 2\n", 2, "processors: given twice (first on line 1)"},
    {"cpuid 1 4 2 0 0 0 0\ncpuid 1 4 3 0 0 0 0\ncpuid 0x1 0x4 0x2 1 1 1 1\n", 3,
     "cpuid: CPU 1 leaf 0x4 sub-leaf 2 given twice (first on line 1)"},
    {"cpuid * 0 0 0 0 0 0\ncpuid * 0x0 0 0 0 0 0\n", 2,
     "cpuid: * leaf 0x0 sub-leaf 0 given twice (first on line 1)"},
    // The firmware and the kernel's lists.
    {"smbios\n", 1,
     "smbios: expected MAJOR.MINOR, 'unreadable WORDS...', 'system UUID MAKER PRODUCT' or "
     "'socket ...'"},
    {"smbios 3\n", 1,
     "smbios: expected MAJOR.MINOR, 'unreadable WORDS...', 'system UUID MAKER PRODUCT' or "
     "'socket ...', found '3'"},
    {"smbios 3.256\n", 1, "smbios: MINOR 256 does not fit in 8 bits"},
    {"smbios unreadable\n", 1, "smbios: expected 'smbios unreadable WORDS...', the reason"},
    {"smbios unreadable not root\nsmbios 3.0\n", 2, "smbios: given twice (first on line 1)"},
    {"smbios system - a b\n", 1,
     "smbios system: no 'smbios MAJOR.MINOR' before it says the tables were read"},
    {"smbios 2.8\nsmbios system 4C4C4544-0035-5110-8032-B4C04F4E3232 a b\n", 2,
     "smbios system: UUID '4C4C4544-0035-5110-8032-B4C04F4E...' is neither '-' nor 36 lower-case "
     "characters 8-4-4-4-12"},
    {"smbios 2.8\nsmbios system - a%2 b\n", 2,
     "smbios system: MAKER 'a%2' has a '%' without two hexadecimal digits, or %00"},
    {"smbios 2.8\nsmbios system - a b\nsmbios system - a b\n", 3,
     "smbios system: given twice (first on line 2)"},
    {"smbios 2.8\nsmbios socket 3 65 4 4 8 8 CPU0\n", 2,
     "smbios socket: expected TYPE STATUS CORES ENABLED THREADS THREADS-ENABLED DESIGNATION "
     "VERSION, found 7 fields"},
    {"smbios 2.8\nsmbios socket 3 65 65536 4 8 8 CPU0 x\n", 2,
     "smbios socket: CORES 65536 does not fit in 16 bits"},
    {"smbios 2.8\nsmbios socket 3 65 4 4 8 8 CPU%00 x\n", 2,
     "smbios socket: DESIGNATION 'CPU%00' has a '%' without two hexadecimal digits, or %00"},
    {"cpus present\n", 1, "cpus: expected 'cpus present LIST' or 'cpus online LIST'"},
    {"cpus offline 0\n", 1, "cpus: expected 'cpus present LIST' or 'cpus online LIST'"},
    {"cpus online 0-3,2\n", 1, "cpus online: LIST '0-3,2' is not a CPU list"},
    {"cpus present 0-8192\n", 1, "cpus present: LIST 0-8192 names a processor above 8191"},
    {"cpus online 0\ncpus online 0\n", 2, "cpus online: given twice (first on line 1)"},
    {"smt on\n", 1,
     "smt: expected 'smt control WORD', WORD one of on, off, forceoff, notsupported, "
     "notimplemented"},
    {"smt control 2\n", 1,
     "smt: WORD '2' is not one of on, off, forceoff, notsupported, notimplemented"},
    {"sysfs 0 -1 - 0 0\n", 1, "sysfs: PACKAGE '-1' is not a number"},
    // Text that is not a profile's.
    {"windows 6.1\r\nprocessors 2\rprocessors 3\r\n", 2,
     "carriage return not followed by a line feed"},
    {"# caf\xC3\xA9\n", 1, "not ASCII text (byte 0xC3)" + kSavePlainly},
    {"windows 6.1\r\n\r\nprocessors 2\0\n"s, 3, "a control character, 0x00" + kSavePlainly},
    {"# \x01\n# \x7F\n", 1, "a control character, 0x01" + kSavePlainly},
    {"#\n# \x7F\n", 2, "a control character, 0x7F" + kSavePlainly},
    // Text saved with a byte-order mark is read after it, and must be ASCII all the same; the
    // message names the encoding. A byte-order mark that does not come whole is no mark.
    {kUtf8Mark + "windows 6.1\n# caf\xC3\xA9\n", 2,
     "not ASCII text (UTF-8 byte 0xC3)" + kSavePlainly},
    {utf16(u"windows 6.1\r\n# caf\u00E9\r\n"), 2,
     "not ASCII text (UTF-16 character U+00E9)" + kSavePlainly},
    {utf16(u"windows 6.1\n\nprocessors 2\0\n"s, true), 3,
     "a control character, 0x00" + kSavePlainly},
    {utf16(u"# \U0001F600\n"), 1, "not ASCII text (UTF-16 surrogate 0xD83D)" + kSavePlainly},
    {utf16(u"windows 6.1\n") + "w", 2,
     "not ASCII text (UTF-16 with an odd byte at its end)" + kSavePlainly},
    {utf16(u"windows 6.1\rprocessors 2\r\n", true), 1,
     "carriage return not followed by a line feed"},
    {utf16(u"windows 6.1\nwindows 5.1\n"), 2, "windows: given twice (first on line 1)"},
    {"\xEF\xBBwindows 6.1\n", 1, "not ASCII text (byte 0xEF)" + kSavePlainly},
    {"\xFE", 1, "not ASCII text (byte 0xFE)" + kSavePlainly},
    {"\xFF\xFE", 0, "the profile is empty (no statement)"},
    // A profile that begins with 'format 2' ends with 'end', which counts the statements before
    // it: one that stops without it was cut short, refused at the last line read, whatever that
    // line holds.
    {"# recorded\nformat 2\nwindows 6.1\n", 3,
     "the profile stops after this line with no 'end' statement: it was cut short (line 2's "
     "'format 2' says that it ends with one)"},
    {"format 2\nwindows 6.1\n\n# a comment", 4,
     "the profile stops after this line with no 'end' statement: it was cut short (line 1's "
     "'format 2' says that it ends with one)"},
    {"format 2\nwindows 6.1\nprocessors 2\nend 2\n", 4,
     "end: the profile was cut short or changed: its end counts 2 statements before it, but 3 "
     "were read"},
    {"format 2\nend 0\n", 2,
     "end: the profile was cut short or changed: its end counts 0 statements before it, but 1 "
     "was read"},
    {"format 2\nwindows 6.1\nend\n", 3, "end: expected STATEMENTS, found 0 fields"},
    {"format 2\nend 1\n# more\nprocessors 2\n", 4, "the profile goes on after its end on line 2"},
    {"format 2\nend 1\nend 1\n", 3, "the profile goes on after its end on line 2"},
    {"windows 6.1\nend 1\n", 2, "end: only a profile that begins with 'format 2' has an end"},
    {"# recorded\nwindows 6.1\nformat 2\nend 2\n", 3,
     "format: must be the profile's first statement (line 2 holds one before it)"},
    {"format 3\nend 1\n", 1, "format: VERSION 3 is not one that this reader knows (it reads 2)"},
};

// With no naming function the rows are known by their index, so a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Reader, BadProfile, ::testing::ValuesIn(kBadCases));

// A recording, cut anywhere, is refused: at the end of a line as cut short, at the last line
// read; within a line for what that line lacks, or for the end that does not follow. Whole,
// and as Windows may save it (UTF-16, CR LF line ends, the same lines), it reads and is checked.
TEST(ReadProfile, ARecordingCutAnywhereIsRefused) {
  MachineConfig machine;  // two processors on Linux, each in sysfs
  machine.recordedOn = RecordedOn::Linux;
  // Bits 0 and 1, which must agree with the count below and with the processors that the loop
  // fills in.
  machine.processMask = machine.systemMask = 0x3;
  machine.processorCount = 2;
  for (const uint32_t cpu : {0U, 1U}) {
    // Each processor's identifier goes in the top byte of leaf 1 EBX: 0 for processor 0 and
    // 0x01000000 for processor 1.
    machine.cpuid[CpuidKey{static_cast<int>(cpu), 0x1, 0}] = {0x000206A7, cpu << 24, 0, 0};
    machine.sysfsCpus[cpu] = {0, false, 0, cpu, {{cpu, cpu}}};
  }
  // Both views are built from the same configuration, so what the recorder asks of one agrees with
  // what it asks of the other. The host, tool and date given to it are fixed, which keeps the text
  // free of the present time and the real machine's name.
  SimulatedMachine platform(machine);
  SimulatedWholeMachine whole(machine);
  const std::string profile =
      recordMachine(platform, whole, {"sv-01", "qcpu-record test", "2026-12-14T00:37:08Z"}).profile;
  // Makes sure that the recording reaches the last processor's sysfs line; without such lines the
  // cuts below would not pass through them.
  ASSERT_NE(profile.find("\nsysfs 1 "), std::string::npos) << profile;

  // The second form lacks only the final line feed. Its end statement is still whole, so it counts
  // as complete and must read like the first.
  for (const std::string& saved :
       {profile, profile.substr(0, profile.size() - 1), utf16(wide(crLf(profile)))}) {
    MachineConfig read;
    ProfileError error;
    ASSERT_TRUE(readProfile(saved, read, error)) << error.line << ": " << error.message;
    // Accepting the text is not enough: the flag shows that the end statement was found and its
    // count agreed.
    EXPECT_TRUE(read.checked);
  }
  // The bound leaves out two lengths, the whole profile and the profile without its last line
  // feed, as both are complete. The longest cut tried therefore lacks the last character of the
  // end statement's count.
  for (size_t cut = 0; cut + 1 < profile.size(); ++cut) {
    const std::string text = profile.substr(0, cut);
    MachineConfig read;
    ProfileError error;
    ASSERT_FALSE(readProfile(text, read, error)) << "cut after " << text;
    // For a text that ends in a line feed this is also the number of its last line, which is the
    // line that the refusal must name.
    const auto lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
    if (lines >= 2 && text.back() == '\n') {  // a whole line or more after the first comment
      EXPECT_EQ(error.line, lines) << text;
      EXPECT_EQ(error.message,
                "the profile stops after this line with no 'end' statement: it was cut short "
                "(line 2's 'format 2' says that it ends with one)");
    }
  }
}

// Up to the limit a profile is read; one byte more is refused on the line where it comes.
TEST(ReadProfile, RefusesAProfileLongerThanTheLimit) {
  // The comment and the first line have the same length, so the text grows in steps of 64 bytes,
  // and a line number can be had from a size by division.
  const std::string comment = "#" + std::string(62, '-') + "\n";     // 64 bytes
  std::string text = "windows 6.1 #" + std::string(50, '-') + "\n";  // 64 bytes, a statement
  while (text.size() < kMaxProfileBytes) {
    text += comment;
  }
  // Holds because the limit, 29360128, is 64 x 458752. With a limit that is no multiple of 64 the
  // loop would overshoot, and the lines above would need another length.
  ASSERT_EQ(text.size(), kMaxProfileBytes);
  MachineConfig atTheLimit;
  ProfileError error;
  EXPECT_TRUE(readProfile(text, atTheLimit, error)) << error.message;

  MachineConfig past;
  // The added statement repeats the first one, so reading it would give 'given twice'. The message
  // expected below shows that the limit is applied before the line is taken as a statement.
  for (const std::string& longer : {text + "windows 6.1\n", utf16(wide(text + "windows 6.1\n"))}) {
    ASSERT_FALSE(readProfile(longer, past, error));
    EXPECT_EQ(error.line, kMaxProfileBytes / comment.size() + 1);
    EXPECT_EQ(error.message,
              "the profile goes on past 29360128 bytes, more than any machine needs");
  }
  // The limit counts the text's characters, not the bytes that UTF-16 takes for them.
  MachineConfig wideAtTheLimit;
  // The same characters take 58720256 bytes here, plus 2 for the mark, which is twice the limit
  // and still accepted.
  EXPECT_TRUE(readProfile(utf16(wide(text)), wideAtTheLimit, error)) << error.message;
}

// A profile saved by Windows tools is the same profile: with UTF-8's byte-order mark (editors),
// or as UTF-16 with its mark, little-endian with CR LF line ends as PowerShell 5.1's ">" saves
// what qcpu-record writes, or big-endian. It may come in pieces of any size, which cut the mark
// and the code units anywhere.
TEST(ReadProfile, ReadsTheTextHoweverItWasSaved) {
  // The CR LF form is the base of the four, so line ends are exercised together with each
  // encoding.
  const std::string text = crLf(kFormatExample);
  const struct {
    const char* name;
    std::string bytes;
  } saved[] = {
      {"ASCII", text},
      {"UTF-8 with its mark", kUtf8Mark + text},
      {"UTF-16 little-endian with its mark (PowerShell)", utf16(wide(text))},
      {"UTF-16 big-endian with its mark", utf16(wide(text), true)},
  };
  for (const auto& file : saved) {
    // One byte at a time splits the mark and each two-byte unit. Three, being odd, puts the cuts
    // now inside a unit and now between two; its first piece is exactly the UTF-8 mark, or a
    // UTF-16 mark and half a unit. The last size passes the text whole.
    for (const size_t piece : {size_t{1}, size_t{3}, file.bytes.size()}) {
      SCOPED_TRACE(std::string(file.name) + ", pieces of " + std::to_string(piece));
      // A new reader for each run, since it carries the encoding it found and any unfinished line
      // from piece to piece.
      ProfileReader reader;
      for (size_t at = 0; at < file.bytes.size(); at += piece) {
        // The last piece may be shorter than the others, so its length is capped at what remains
        // of the bytes.
        ASSERT_TRUE(reader.read(file.bytes.data() + at, std::min(piece, file.bytes.size() - at)))
            << reader.error().line << ": " << reader.error().message;
      }
      MachineConfig config;
      ASSERT_TRUE(reader.finish(config)) << reader.error().message;
      SimulatedMachine machine(config);
      // The same report as the good row for this text, so a character lost or altered by the
      // decoding shows as a refusal above or as a wrong count here.
      expectReport(machine, 4, 2, 1, MultiCoreSmtEnabled);
    }
  }
}

// The reader takes a profile in pieces of any size: a line, even a CR LF, may be cut anywhere.
// It stops at the first malformed line and takes nothing after it.
TEST(ReadProfile, ReadsInPiecesAndStopsAtTheFirstMalformedLine) {
  ProfileReader reader;
  // The cuts fall inside a word, inside the version and between CR and LF. A piece that ends in CR
  // must not be refused yet, because only the next byte tells whether a line feed follows.
  for (const char* piece : {"wind", "ows 5.", "1\r", "\nprocessors 3", "\r", "\n"}) {
    ASSERT_TRUE(reader.read(piece, std::strlen(piece))) << reader.error().message;
  }
  MachineConfig machine;
  ASSERT_TRUE(reader.finish(machine));
  EXPECT_EQ(machine.major, 5U);
  EXPECT_EQ(machine.processorCount, 3U);

  ProfileReader stops;
  const std::string text = "windows 6.1\nbogus\nwindows 5.1\n";
  EXPECT_FALSE(stops.read(text.data(), text.size()));
  // A valid statement, 13 characters with its line feed, is refused all the same: once it has
  // failed, the reader takes no more text.
  EXPECT_FALSE(stops.read("processors 2\n", 13));
  MachineConfig untouched;
  EXPECT_FALSE(stops.finish(untouched));
  // Asked after another read and a finish, so it also shows that later calls do not replace the
  // first error.
  EXPECT_EQ(stops.error().line, 2U);
  EXPECT_EQ(stops.error().message, "unknown statement 'bogus'");
  // 1 is the default of a new configuration; the 2 offered after the error did not reach it.
  EXPECT_EQ(untouched.processorCount, 1U);
}

// Three valid statements come before the bad one, so a reader that filled in the caller's
// configuration as it went would leave version 5 and 2 processors. The values expected are the
// defaults, 6 and 1.
TEST(ReadProfile, LeavesTheConfigurationUntouchedWhenTheProfileIsBad) {
  MachineConfig machine;
  ProfileError error;
  ASSERT_FALSE(readProfile("windows 5.1\naffinity 0x3 0x3\nprocessors 2\nbogus\n", machine, error));
  EXPECT_EQ(machine.major, 6U);
  EXPECT_EQ(machine.processorCount, 1U);
}

// A named file: its configuration, or what kept it from being read, said as the tools say it.
TEST(ReadProfileFile, GivesTheConfigurationOrAMessage) {
  // File names are appended with no separator, so this relies on TempDir() ending in one.
  const std::string folder = ::testing::TempDir();
  const std::string good = folder + "qcpu_good.profile";
  const std::string bad = folder + "qcpu_bad.profile";
  const std::string powerShell = folder + "qcpu_powershell.profile";
  const std::string badUtf16 = folder + "qcpu_bad_utf16.profile";
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before readProfileFile opens the file.
  std::ofstream(good) << "windows 5.1\nprocessors 3\n";
  std::ofstream(bad) << "windows 5.1\nbogus\n";
  // UTF-16 read from a file line by line: each line feed's code unit is cut after its first byte.
  std::ofstream(powerShell, std::ios::binary) << utf16(u"windows 5.1\r\nprocessors 3\r\n");
  std::ofstream(badUtf16, std::ios::binary) << utf16(u"windows 5.1\r\n\r\nbogus\r\n");
  const std::string empty = folder + "qcpu_empty.profile";
  std::ofstream(empty) << "# nothing\n";
  // The message names the file; beside the file's name (as the summary's row says it) it does
  // not name it again.
  const struct {
    std::string name;
    // What readProfileFile must return; it also decides which processor count is expected
    // afterwards.
    bool read;
    // True when the file itself could not be opened or read, false when its text was read and
    // refused. The folder is such a case: its message says 'cannot read', not 'cannot open', so it
    // got past opening. The reasons at the ends of both messages are the system's own words, in
    // their POSIX form.
    bool unreadable;
    std::string message;
    std::string beside;
  } cases[] = {
      {good, true, false, "", ""},
      {bad, false, false, bad + ":2: unknown statement 'bogus'",
       "line 2: unknown statement 'bogus'"},
      {powerShell, true, false, "", ""},
      {badUtf16, false, false, badUtf16 + ":3: unknown statement 'bogus'",
       "line 3: unknown statement 'bogus'"},
      {empty, false, false, empty + ": the profile is empty (no statement)",
       "the profile is empty (no statement)"},
      {folder + "qcpu_none.profile", false, true,
       "cannot open '" + folder + "qcpu_none.profile': No such file or directory",
       "cannot open: No such file or directory"},
      {folder, false, true, "cannot read '" + folder + "': Is a directory",
       "cannot read: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so that neither a count nor a message left by the case before can satisfy
    // the checks.
    MachineConfig machine;
    ProfileFileError error;
    EXPECT_EQ(readProfileFile(ProfileSource{c.name}, machine, error), c.read);
    EXPECT_EQ(error.unreadable, c.unreadable);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.besideFile, c.beside);
    // The two good files say 3 processors. After a failure of either kind the configuration must
    // still hold its default of 1.
    EXPECT_EQ(machine.processorCount, c.read ? 3U : 1U);
  }
  // Removes the five files written above; the other two cases are a file that never existed and
  // the folder itself. The checks in the loop are EXPECTs, so a failed one does not skip this
  // step.
  for (const std::string& file : {good, bad, powerShell, badUtf16, empty}) {
    std::remove(file.c_str());
  }
}

}  // namespace
}  // namespace qcpu
