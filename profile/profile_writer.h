// Writes the statements of a machine profile, one line each, in the form the reader reads:
// masks and registers as eight hexadecimal digits so that the columns line up, counts,
// relationships and flags in decimal.
#ifndef QCPU_PROFILE_PROFILE_WRITER_H_
#define QCPU_PROFILE_PROFILE_WRITER_H_

#include <cstdint>
#include <string>

#include "cpuid/cpuid_source.h"
#include "machine/machine_config.h"
#include "platform/relationship_record.h"
#include "platform/system_topology.h"
#include "profile/statements.h"

namespace qcpu {

class ProfileWriter {
 public:
  // The lines are appended to `out`.
  explicit ProfileWriter(std::string& out) : out_(out) {}

  void comment(const std::string& text);             // # TEXT, printable ASCII ('?' for the rest)
  void format();                                     // format 2, the first statement
  void end();                                        // end STATEMENTS: those written before it
  void recorded(RecordedOn system);                  // recorded windows|linux; nothing for Unknown
  void host(const std::string& name);                // host NAME, as hostField() gives it
  void date(const std::string& utc);                 // date YYYY-MM-DDTHH:MM:SSZ
  void windows(uint32_t major, uint32_t minor);      // windows MAJOR.MINOR
  void windowsFails();                               // windows fail
  void kernel32Absent();                             // kernel32 absent
  void glpiAbsent();                                 // glpi absent
  void glpiError(uint32_t code);                     // glpi error CODE
  void record(const TableRecord& record);            // record RELATIONSHIP MASK FLAGS
  void trailing(uint32_t bytes);                     // trailing N
  void affinity(uint32_t process, uint32_t system);  // affinity PROCESS SYSTEM
  void affinityFails();                              // affinity fail
  void widenFails();                                 // widen fail
  void refuse(uint32_t bit);                         // refuse BIT
  void processors(uint32_t count);                   // processors N
  // cpuid CPU LEAF SUBLEAF EAX EBX ECX EDX; kEveryProcessor is written as '*'.
  void cpuid(int cpu, uint32_t leaf, uint32_t subleaf, const CpuidRegs& regs);

  // The whole machine. The extended table: nothing when it is not recorded; 'glpiex absent' or
  // 'glpiex error CODE'; else 'glpiex masks 32' where so, then its records in order, the group
  // record as 'glpiex groups' and a 'glpiex group' line for each group. Masks have 16 digits,
  // or 8 as a 32-bit process receives them.
  void extendedTable(const ExtendedTable& table);
  void sysfs(uint32_t cpu, const SysfsCpu& topology);  // sysfs CPU PACKAGE DIE CORE SIBLINGS
  // The firmware: nothing when not recorded; 'smbios unreadable WHY'; else 'smbios MAJOR.MINOR',
  // 'smbios system' and an 'smbios socket' line for each socket, in order.
  void firmware(const FirmwareView& view);
  // cpus present, cpus online and smt control, each where it is known.
  void kernelCpus(const KernelCpus& cpus);

 private:
  // One statement: its keyword, then its fields.
  void line(Statement statement, const std::string& fields);

  std::string& out_;
  uint64_t statements_ = 0;  // written so far
};

}  // namespace qcpu

#endif  // QCPU_PROFILE_PROFILE_WRITER_H_
