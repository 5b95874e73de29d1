// What a machine's firmware and its kernel say of the processors it has, beside what the
// operating system runs: the SMBIOS tables' System Information and Processor Information
// records, as a profile keeps them (firmware/smbios.h decodes the tables), and on Linux the
// processors present and online and the kernel's SMT control. They change no answer of the
// 32-bit view.
#ifndef QCPU_MACHINE_FIRMWARE_VIEW_H_
#define QCPU_MACHINE_FIRMWARE_VIEW_H_

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/smbios.h"
#include "platform/system_topology.h"

namespace qcpu {

// The firmware's view as the recorder found it.
struct FirmwareView {
  enum class State {
    NotRecorded,  // the profile says nothing of the firmware (an older recorder)
    Read,         // the tables were read: the fields below
    Unreadable,   // they could not be read: `why`
  };
  State state = State::NotRecorded;
  std::string why;    // Unreadable: what kept the recorder from them, in a few words
  uint8_t major = 0;  // Read: the SMBIOS version
  uint8_t minor = 0;
  // The System Information record (type 1); empty where the firmware gives none. The UUID in
  // its usual text form, lower case; empty where it is not present or not set.
  std::string maker;
  std::string product;
  std::string uuid;
  std::vector<SmbiosProcessor> sockets;  // every Processor Information record, in table order
};

// Linux's lists of the processors it has and runs, and whether SMT was turned off in it.
struct KernelCpus {
  bool recorded = false;          // the profile holds them
  std::vector<CpuRange> present;  // /sys/devices/system/cpu/present
  std::vector<CpuRange> online;   // /sys/devices/system/cpu/online
  std::string smtControl;         // /sys/devices/system/cpu/smt/control: on, off, forceoff,
                                  // notsupported, notimplemented; empty where there is none
};

}  // namespace qcpu

#endif  // QCPU_MACHINE_FIRMWARE_VIEW_H_
