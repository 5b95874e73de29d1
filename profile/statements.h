// The statements of a machine profile, each keyword and fixed word spelled once: the reader
// looks them up here and the writer writes them from here. profile/machine_profile.md tells
// what each statement means.
#ifndef QCPU_PROFILE_STATEMENTS_H_
#define QCPU_PROFILE_STATEMENTS_H_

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
};

// The statement's keyword, the first word of its line.
const char* keyword(Statement statement);

// The statement whose keyword this is; false when none is.
bool statementOf(const std::string& word, Statement* statement);

// The fixed words that follow a keyword.
constexpr char kFailWord[] = "fail";        // windows, affinity, widen
constexpr char kAbsentWord[] = "absent";    // kernel32, glpi
constexpr char kErrorWord[] = "error";      // glpi error CODE
constexpr char kEveryCpuWord[] = "*";       // cpuid: every processor
constexpr char kWindowsWord[] = "windows";  // recorded
constexpr char kLinuxWord[] = "linux";      // recorded

}  // namespace qcpu

#endif  // QCPU_PROFILE_STATEMENTS_H_
