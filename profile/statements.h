// The statements of a machine profile, each keyword and fixed word spelled once: the reader
// looks them up here and the writer writes them from here. profile/machine_profile.md tells
// what each statement means.
#ifndef QCPU_PROFILE_STATEMENTS_H_
#define QCPU_PROFILE_STATEMENTS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace qcpu {

enum class Statement {
  Recorded,    // recorded windows | recorded linux
  Windows,     // windows MAJOR.MINOR | windows fail
  Kernel32,    // kernel32 absent
  Glpi,        // glpi absent | glpi error CODE
  Record,      // record RELATIONSHIP MASK FLAGS
  Trailing,    // trailing N
  Affinity,    // affinity PROCESS SYSTEM | affinity fail
  Widen,       // widen fail
  Refuse,      // refuse BIT
  Processors,  // processors N
  Cpuid,       // cpuid CPU LEAF SUBLEAF EAX EBX ECX EDX
  // The whole machine: the operating system's own views of every processor.
  Glpiex,  // glpiex FORM ..., each GlpiexForm with fields of its own
  Sysfs,   // sysfs CPU PACKAGE DIE CORE SIBLINGS
  // What the firmware and the kernel say of the processors the machine has.
  Smbios,  // smbios MAJOR.MINOR | smbios unreadable WORDS... | smbios system ... | smbios socket
           // ...
  Cpus,    // cpus present LIST | cpus online LIST
  Smt,     // smt control WORD
  // The recording: which machine, and when. They change no answer.
  Host,  // host NAME
  Date,  // date YYYY-MM-DDTHH:MM:SSZ
  // The profile whole: its first statement says that its last one counts those before it.
  Format,  // format VERSION
  End,     // end STATEMENTS
};

// The forms of glpiex, the word after its keyword: which part of the extended table the line
// gives. Messages name a form with its keyword ("glpiex core: ..."), except absent and error.
enum class GlpiexForm {
  Absent,   // glpiex absent: the call is not there
  Error,    // glpiex error CODE: the call fails
  Masks,    // glpiex masks 32: the masks are as a 32-bit process receives them
  Groups,   // glpiex groups ACTIVE MAXIMUM: the group record
  Group,    // glpiex group G ACTIVE MAXIMUM MASK: one group of it
  Core,     // glpiex core FLAGS EFFICIENCY G:MASK...
  Package,  // glpiex package G:MASK...
  Die,      // glpiex die G:MASK...
};

// The statement's keyword, the first word of its line.
const char* keyword(Statement statement);

// The statement whose keyword this is; false when none is.
bool statementOf(const std::string& word, Statement* statement);

// The form's word, the second of its line.
const char* formWord(GlpiexForm form);

// The glpiex form whose word this is; false when none is.
bool glpiexFormOf(const std::string& word, GlpiexForm* form);

// The words of the statement's forms as a message lists them, "absent, error, ... or die";
// empty for a statement that has none.
std::string formList(Statement statement);

// The fixed words that follow a keyword.
constexpr char kFailWord[] = "fail";        // windows, affinity, widen
constexpr char kAbsentWord[] = "absent";    // kernel32, glpi
constexpr char kErrorWord[] = "error";      // glpi error CODE
constexpr char kEveryCpuWord[] = "*";       // cpuid: every processor
constexpr char kWindowsWord[] = "windows";  // recorded
constexpr char kLinuxWord[] = "linux";      // recorded
constexpr char kMasks32Word[] = "32";      // glpiex masks 32: the width of a 32-bit process's masks
constexpr char kGroupMaskSeparator = ':';  // G:MASK
constexpr char kNoDieWord[] = "-";         // sysfs: no die_id
constexpr char kUnknownIdWord[] = "-";     // sysfs: a package or core id of -1, unknown
constexpr char kUnreadableWord[] = "unreadable";  // smbios unreadable WORDS...
constexpr char kSystemWord[] = "system";          // smbios system UUID MAKER PRODUCT
constexpr char kSocketWord[] = "socket";          // smbios socket TYPE STATUS ...
constexpr char kPresentWord[] = "present";        // cpus present LIST
constexpr char kOnlineWord[] = "online";          // cpus online LIST
constexpr char kControlWord[] = "control";        // smt control WORD
constexpr char kNoTextWord[] = "-";               // smbios: an empty text or no UUID

// The words of the kernel's SMT control file, in the order a message lists them.
constexpr const char* kSmtControlWords[] = {"on", "off", "forceoff", "notsupported",
                                            "notimplemented"};

// format VERSION: the format of the profiles that qcpu-record writes now, which begin with
// 'format 2' and end with 'end STATEMENTS', so that a cut anywhere in them is found. A profile
// without a format statement is of the older format, which has no end.
constexpr uint32_t kProfileFormat = 2;

// host NAME: at most this many characters, the longest name that DNS gives a host.
constexpr size_t kMaxHostName = 253;

// A machine's name as a host statement's NAME: each character that a field cannot hold (a blank,
// '#', anything but printable ASCII) as '?'. The name fits the statement when the result has 1 to
// kMaxHostName characters.
std::string hostField(const std::string& name);

// Whether the text is a date statement's DATE: a time in UTC as YYYY-MM-DDTHH:MM:SSZ (RFC 3339's
// form with its 'T' and 'Z'), a day that the calendar has, hours 00 to 23, minutes 00 to 59,
// seconds 00 to 60 (a leap second). Texts of this form sort as the times they name.
bool isUtcDate(const std::string& text);

// The firmware's text as one field: each byte that is not printable ASCII, a blank, '#' or '%'
// as %XX (two upper-case hexadecimal digits); an empty text as '-', and a text that is '-'
// itself as %2D.
std::string encodedText(const std::string& text);

// The text of such a field; false, and *text unchanged, where a '%' is not followed by two
// hexadecimal digits or a byte decodes to NUL (a firmware string holds none).
bool decodeText(const std::string& field, std::string* text);

// Whether the text is a UUID as a profile holds it: 36 characters, lower-case hexadecimal digits
// in groups of 8-4-4-4-12 joined by '-'.
bool isUuidText(const std::string& text);

}  // namespace qcpu

#endif  // QCPU_PROFILE_STATEMENTS_H_
