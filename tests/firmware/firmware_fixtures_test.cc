// The SMBIOS decoders on the real tables kept in this folder (README.md names each one's
// source). Every expected value is dmidecode's reading of the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "firmware/smbios.h"
#include "firmware/smbios_entry.h"
#include "firmware/virtual_firmware.h"
#include "tests/firmware/hex_fixture.h"

namespace qcpu {
namespace {

using Fault = SmbiosFault;
using Cpu = SmbiosCpuStatus;

struct ProcessorRow {
  const char* socket;
  bool populated;       // dmidecode's Status: "Populated, Enabled" is {true, Enabled},
  Cpu cpuStatus;        // "Unpopulated" {false, Unknown}
  const char* version;  // nullptr: none named
  uint16_t cores, coresEnabled, threads, threadsEnabled;
};

struct FixtureRow {
  const char* file;
  const char* wrapper;     // "windows", "entry" or "" (a table alone)
  uint32_t wrapperLength;  // the table length that the wrapper gives
  SmbiosVersion version;   // the wrapper's; for a table alone, the version its UUID is read as
  Fault fault;
  bool endOfTable;
  const char* manufacturer;
  const char* product;
  const char* uuid;
  std::vector<ProcessorRow> processors;
};

// clang-format off
const FixtureRow kFixtures[] = {
    {"surface_laptop_3.hex", "windows", 1071, {3, 2}, Fault::None, true,
     "Microsoft Corporation", "Surface Laptop 3", "4ee6523f-d56a-f3ea-8e2a-891cf96286ea",
     {{"FP5", true, Cpu::Enabled, "AMD Ryzen 7 Microsoft Surface (R) Edition", 4, 4, 8, 0}}},
    // SMBIOS 2.4: a Processor Information of 35 bytes, too short for the counts; a UUID from
    // before 2.6, printed in the order stored.
    {"gigabyte_ga_ma74gmt_s2.hex", "entry", 2797, {2, 4}, Fault::None, true,
     "Gigabyte Technology Co., Ltd.", "GA-MA74GMT-S2", "31433646-3635-3532-3445-3546ffffffff",
     {{"Socket M2", true, Cpu::Enabled, "AMD Athlon(tm) II X2 240 Processor", 0, 0, 0, 0}}},
    // Two sockets, the second empty: no version, no counts.
    {"dell_poweredge_r630.hex", "", 0, {3, 0}, Fault::None, true,
     "Dell Inc.", "PowerEdge R630", "4c4c4544-0039-3010-8048-b7c04f384432",
     {{"CPU1", true, Cpu::Enabled, "Intel(R) Xeon(R) CPU E5-2630 v3 @ 2.40GHz", 8, 8, 16, 0},
      {"CPU2", false, Cpu::Unknown, nullptr, 0, 0, 0, 0}}},
    {"supermicro_h8qg6.hex", "", 0, {3, 0}, Fault::None, true,
     "Supermicro", "H8QG6", "47513848-0036-3000-48fe-003048fec30c",
     {{"CPU 1", true, Cpu::Enabled, "AMD Opteron(tm) Processor 6174                      ", 12, 12, 12, 0},
      {"CPU 2", true, Cpu::Enabled, "AMD Opteron(tm) Processor 6174                      ", 12, 12, 12, 0},
      {"CPU 3", true, Cpu::Enabled, "AMD Opteron(tm) Processor 6174                      ", 12, 12, 12, 0},
      {"CPU 4", true, Cpu::Enabled, "AMD Opteron(tm) Processor 6174                      ", 12, 12, 12, 0}}},
    // Sockets for processors added while it runs, "Populated, Disabled By BIOS"; no thread
    // count.
    {"vmware_virtual_platform.hex", "", 0, {2, 7}, Fault::None, true,
     "VMware, Inc.", "VMware Virtual Platform", "c3e24d56-c0c3-e2e1-4622-554dc5eb6ba1",
     {{"CPU #000", true, Cpu::Enabled, "Intel(R) Core(TM) i7-5500U CPU @ 2.40GHz", 1, 1, 0, 0},
      {"CPU #001", true, Cpu::Enabled, "Intel(R) Core(TM) i7-5500U CPU @ 2.40GHz", 1, 1, 0, 0},
      {"CPU #002", true, Cpu::DisabledByBios, "Intel(R) Core(TM) i7-5500U CPU @ 2.40GHz", 1, 1, 0, 0},
      {"CPU #003", true, Cpu::DisabledByBios, "Intel(R) Core(TM) i7-5500U CPU @ 2.40GHz", 1, 1, 0, 0},
      {"CPU #127", true, Cpu::DisabledByBios, "Intel(R) Core(TM) i7-5500U CPU @ 2.40GHz", 1, 1, 0, 0}}},
    // Broken after five structures by one of length 0 (dmidecode: "Invalid entry length (0).
    // DMI table is broken! Stop."); what comes before it is kept.
    {"hyperv_virtual_machine.hex", "", 0, {3, 0}, Fault::LengthBelowHeader, false,
     "Microsoft Corporation", "Virtual Machine", "b26849ef-4fb0-4e03-a9d1-1a165a40c8d7", {}},
    // The table stops at a structure's end, short of the entry point's size, without the
    // end-of-table structure.
    {"beelink_eq12.hex", "entry", 5809, {3, 5}, Fault::None, false,
     "AZW", "EQ", "03000200-0400-0500-0006-000700080009",
     {{"U3E1", true, Cpu::Enabled, "Intel(R) N100", 4, 4, 4, 0}}},
    // The lab's emulator: a UUID of zeros, which dmidecode calls "Not Settable".
    {"qemu_pc_i440fx.hex", "entry", 456, {2, 8}, Fault::None, true,
     "QEMU", "Standard PC (i440FX + PIIX, 1996)", nullptr,
     {{"CPU 0", true, Cpu::Enabled, "pc-i440fx-7.2", 2, 2, 4, 0},
      {"CPU 1", true, Cpu::Enabled, "pc-i440fx-7.2", 2, 2, 4, 0}}},
    {"qemu_q35.hex", "entry", 382, {3, 0}, Fault::None, true,
     "QEMU", "Standard PC (Q35 + ICH9, 2009)", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
     {{"CPU 0", true, Cpu::Enabled, "pc-q35-7.2", 4, 4, 8, 0}}},
    // Counts above 255 in the words, each byte 0xFF; Thread Enabled (3.6) by the layout alone,
    // since dmidecode 3.4 does not print it.
    {"built_two_sockets_288_cores.hex", "entry", 243, {3, 6}, Fault::None, true,
     "Example Systems", "Two-socket 288-core server", "12345678-9abc-def0-0123-456789abcdef",
     {{"CPU0", true, Cpu::Enabled, "Example 288-core processor", 288, 286, 576, 572},
      {"CPU1", true, Cpu::Enabled, "Example 288-core processor", 288, 288, 576, 576}}},
    // Older servers: SMBIOS 2.3 and 2.1, Processor Information of 32 bytes without counts; the
    // running processors of the second to fourth sockets "Idle", as Dell's firmware marks them.
    {"dell_poweredge_6600.hex", "entry", 3077, {2, 3}, Fault::None, true,
     "Dell Computer Corporation", "PowerEdge 6600             ", "44454c4c-5100-1042-804b-b5c04f503131",
     {{"Proc_1", true, Cpu::Enabled, nullptr, 0, 0, 0, 0},
      {"Proc_2", true, Cpu::Idle, nullptr, 0, 0, 0, 0},
      {"Proc_3", true, Cpu::Idle, nullptr, 0, 0, 0, 0},
      {"Proc_4", true, Cpu::Idle, nullptr, 0, 0, 0, 0}}},
    // No end-of-table structure: the table ends at the entry point's length.
    {"dell_poweredge_8450.hex", "entry", 6537, {2, 1}, Fault::None, false,
     "Dell Computer Corporation", "Dell PowerEdge 8450", "81e3ac01-2467-11d4-8d56-00a0c90a365d",
     {{"Left Processor 1", true, Cpu::Enabled, "Intel Pentium (R) III Xeon(TM) Processor", 0, 0, 0, 0},
      {"Left Processor 2", true, Cpu::Enabled, "Intel Pentium (R) III Xeon(TM) Processor", 0, 0, 0, 0},
      {"Left Processor 3", true, Cpu::Enabled, "Intel Pentium (R) III Xeon(TM) Processor", 0, 0, 0, 0},
      {"Left Processor 4", true, Cpu::Enabled, "Intel Pentium (R) III Xeon(TM) Processor", 0, 0, 0, 0},
      {"Right Processor 1", false, Cpu::Unknown, nullptr, 0, 0, 0, 0},
      {"Right Processor 2", false, Cpu::Unknown, nullptr, 0, 0, 0, 0},
      {"Right Processor 3", false, Cpu::Unknown, nullptr, 0, 0, 0, 0},
      {"Right Processor 4", false, Cpu::Unknown, nullptr, 0, 0, 0, 0}}},
    // The same through the legacy DMI entry point alone: dmidecode reads "Legacy DMI 2.1".
    {"dell_poweredge_8450_legacy.hex", "entry", 6537, {2, 1}, Fault::None, false,
     "Dell Computer Corporation", "Dell PowerEdge 8450", "81e3ac01-2467-11d4-8d56-00a0c90a365d",
     {{"Left Processor 1", true, Cpu::Enabled, "Intel Pentium (R) III Xeon(TM) Processor", 0, 0, 0, 0},
      {"Left Processor 2", true, Cpu::Enabled, "Intel Pentium (R) III Xeon(TM) Processor", 0, 0, 0, 0},
      {"Left Processor 3", true, Cpu::Enabled, "Intel Pentium (R) III Xeon(TM) Processor", 0, 0, 0, 0},
      {"Left Processor 4", true, Cpu::Enabled, "Intel Pentium (R) III Xeon(TM) Processor", 0, 0, 0, 0},
      {"Right Processor 1", false, Cpu::Unknown, nullptr, 0, 0, 0, 0},
      {"Right Processor 2", false, Cpu::Unknown, nullptr, 0, 0, 0, 0},
      {"Right Processor 3", false, Cpu::Unknown, nullptr, 0, 0, 0, 0},
      {"Right Processor 4", false, Cpu::Unknown, nullptr, 0, 0, 0, 0}}},
    // SMBIOS 2.5: "Idle" sockets with their counts.
    {"hp_proliant_dl580_g5.hex", "entry", 4593, {2, 5}, Fault::None, true,
     "HP", "ProLiant DL580 G5", "34333830-3837-5347-4838-303244544442",
     {{"Proc 1", true, Cpu::Enabled, nullptr, 4, 4, 4, 0},
      {"Proc 2", true, Cpu::Idle, nullptr, 4, 4, 4, 0},
      {"Proc 3", true, Cpu::Idle, nullptr, 4, 4, 4, 0},
      {"Proc 4", true, Cpu::Idle, nullptr, 4, 4, 4, 0}}},
    // An entry point that says 2.31, which dmidecode corrects to 2.3 ("SMBIOS version fixup"),
    // and so prints the UUID in the order stored.
    {"vmware_smbios_2_31.hex", "entry", 1713, {2, 3}, Fault::None, true,
     "VMware, Inc.", "VMware Virtual Platform", "503600e5-9f24-763a-84d1-b17dfcb74aff",
     {{"CPU socket #0", true, Cpu::Enabled, "Pentium(R) Pro", 0, 0, 0, 0},
      {"CPU socket #1", false, Cpu::Unknown, "00000000000000000000000000000000", 0, 0, 0, 0},
      {"CPU socket #2", false, Cpu::Unknown, "00000000000000000000000000000000", 0, 0, 0, 0},
      {"CPU socket #3", false, Cpu::Unknown, "00000000000000000000000000000000", 0, 0, 0, 0}}},
    {"parallels_virtual_platform.hex", "entry", 777, {2, 3}, Fault::None, true,
     "Parallels Software International Inc.", "Parallels Virtual Platform", "0d3d6e6e-62e5-4fa1-b9f4-07efc01f4bb2",
     {{"CPU Socket #0", true, Cpu::Enabled, nullptr, 0, 0, 0, 0}}},
    // QEMU's BIOS of 2009: a System Information without strings and a UUID of zeros.
    {"kvm_qemu_2009.hex", "entry", 234, {2, 4}, Fault::None, true,
     nullptr, nullptr, nullptr,
     {{"CPU 1", true, Cpu::Enabled, nullptr, 0, 0, 0, 0}}},
    // An empty socket that gives counts all the same: it is no socket that counts.
    {"dell_precision_490.hex", "entry", 3887, {2, 3}, Fault::None, true,
     "Dell Inc.                ", "Precision WorkStation 490    ", "44454c4c-4c00-1056-8058-c2c04f31334a",
     {{"Microprocessor", true, Cpu::Enabled, nullptr, 2, 2, 2, 0},
      {"Microprocessor", false, Cpu::Unknown, nullptr, 1, 1, 1, 0}}},
};
// clang-format on

std::string fixturePath(const std::string& file) {
  return std::string(QCPU_FIRMWARE_FIXTURES_DIR) + "/" + file;
}

void expectText(const SmbiosText& text, const char* want, const char* what) {
  if (want == nullptr) {
    EXPECT_EQ(text.state, SmbiosTextState::Absent) << what << ": " << text.text;
  } else {
    EXPECT_EQ(text.state, SmbiosTextState::Present) << what;
    EXPECT_EQ(text.text, want) << what;
  }
}

TEST(FirmwareFixtures, DecodeAsDmidecodeReadsThem) {
  for (const FixtureRow& row : kFixtures) {
    SCOPED_TRACE(row.file);
    const HexFixture fixture = readHexFixture(fixturePath(row.file));
    ASSERT_EQ(fixture.error, "");
    std::vector<uint8_t> table;
    const std::string wrapper = row.wrapper;
    if (wrapper == "windows") {
      const std::vector<uint8_t>& bytes = fixture.sections.at("windows");
      const RawSmbiosData data = decodeRawSmbiosData(bytes.data(), bytes.size());
      ASSERT_EQ(data.fault, Fault::None);
      EXPECT_EQ(data.version.major, row.version.major);
      EXPECT_EQ(data.version.minor, row.version.minor);
      EXPECT_EQ(data.length, row.wrapperLength);
      table.assign(bytes.begin() + kRawSmbiosHeaderSize,
                   bytes.begin() + kRawSmbiosHeaderSize + data.length);
    } else {
      table = fixture.sections.at("table");
    }
    if (wrapper == "entry") {
      const std::vector<uint8_t>& bytes = fixture.sections.at("entry");
      const SmbiosEntryPoint entry = decodeSmbiosEntryPoint(bytes.data(), bytes.size());
      ASSERT_EQ(entry.fault, Fault::None);
      EXPECT_EQ(entry.is64Bit, bytes.size() == 0x18);
      EXPECT_EQ(entry.legacy, bytes.size() == 0x0F);
      EXPECT_EQ(entry.version.major, row.version.major);
      EXPECT_EQ(entry.version.minor, row.version.minor);
      EXPECT_EQ(entry.tableLength, row.wrapperLength);
    }

    const SmbiosTable read = readSmbiosTable(table.data(), table.size());
    EXPECT_EQ(read.fault, row.fault) << smbiosFaultText(read.fault);
    EXPECT_EQ(read.endOfTable, row.endOfTable);
    EXPECT_EQ(read.end == table.size(), row.fault == Fault::None);
    EXPECT_EQ(read.systemRecords, 1U);
    expectText(read.system.manufacturer, row.manufacturer, "manufacturer");
    expectText(read.system.productName, row.product, "product");
    if (row.uuid == nullptr) {
      EXPECT_EQ(read.system.uuidState, SmbiosUuidState::NotPresent);
    } else {
      EXPECT_EQ(read.system.uuidState, SmbiosUuidState::Present);
      EXPECT_EQ(smbiosUuidText(read.system.uuid, row.version), row.uuid);
    }
    ASSERT_EQ(read.processors.size(), row.processors.size());
    for (size_t i = 0; i < row.processors.size(); ++i) {
      SCOPED_TRACE(i);
      const SmbiosProcessor& p = read.processors[i];
      const ProcessorRow& want = row.processors[i];
      EXPECT_EQ(p.designation, want.socket);
      EXPECT_TRUE(p.centralProcessor());
      EXPECT_EQ(p.populated(), want.populated);
      EXPECT_EQ(p.cpuStatus(), want.cpuStatus);
      EXPECT_EQ(p.version, want.version == nullptr ? "" : want.version);
      EXPECT_EQ(p.cores, want.cores);
      EXPECT_EQ(p.coresEnabled, want.coresEnabled);
      EXPECT_EQ(p.threads, want.threads);
      EXPECT_EQ(p.threadsEnabled, want.threadsEnabled);
    }
  }
}

// The hypervisor that each virtual machine's table names by its System Information; every other
// fixture names none. QEMU's BIOS of 2009 gives no strings, so its table names none either.
TEST(FirmwareFixtures, VirtualMachinesTablesNameTheirHypervisor) {
  const std::map<std::string, Hypervisor> virtualMachines = {
      {"vmware_virtual_platform.hex", Hypervisor::VMware},
      {"vmware_smbios_2_31.hex", Hypervisor::VMware},
      {"hyperv_virtual_machine.hex", Hypervisor::HyperV},
      {"qemu_pc_i440fx.hex", Hypervisor::Kvm},
      {"qemu_q35.hex", Hypervisor::Kvm},
      {"parallels_virtual_platform.hex", Hypervisor::Parallels},
  };
  for (const FixtureRow& row : kFixtures) {
    SCOPED_TRACE(row.file);
    const auto named = virtualMachines.find(row.file);
    EXPECT_EQ(hypervisorOfFirmware(row.manufacturer == nullptr ? "" : row.manufacturer,
                                   row.product == nullptr ? "" : row.product),
              named == virtualMachines.end() ? Hypervisor::None : named->second);
  }
}

TEST(FirmwareFixtures, EveryFixtureHasARow) {
  std::set<std::string> rows;
  for (const FixtureRow& row : kFixtures) {
    rows.insert(row.file);
  }
  for (const auto& entry : std::filesystem::directory_iterator(QCPU_FIRMWARE_FIXTURES_DIR)) {
    if (entry.path().extension() == ".hex") {
      EXPECT_EQ(rows.count(entry.path().filename().string()), 1U)
          << entry.path().filename() << " has no row in kFixtures";
    }
  }
}

}  // namespace
}  // namespace qcpu
