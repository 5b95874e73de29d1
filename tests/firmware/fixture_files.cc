// Lays a firmware fixture out as the systems hand its tables over, for the recorder and for
// dmidecode:
//
//   fixture_files FIXTURE.hex DIR
//
// writes DIR/smbios_entry_point and DIR/DMI, the two files of Linux's
// /sys/firmware/dmi/tables (a table alone, or Windows' table, gets a 64-bit entry point of the
// version its README reads it as), and DIR/dump.bin, the same as dmidecode's --dump-bin writes
// it: the entry point with its table address set to 32 and its checksums made to hold, then
// the table at offset 32. Status 1, with the reason, for a fixture it cannot read.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cpuid/little_endian.h"
#include "firmware/smbios_entry.h"
#include "firmware/smbios_writer.h"
#include "tests/firmware/hex_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The entry point as dmidecode's dump keeps it: the table at offset 32.
Bytes dumpEntry(Bytes entry) {
  using qcpu::setSmbiosChecksum;
  using qcpu::writeLittle;
  if (entry.size() >= 0x18 && entry[4] == '_') {  // "_SM3_"
    writeLittle(&entry[0x10], 32, 8);
    setSmbiosChecksum(entry, 0x05, 0, entry[0x06]);
  } else if (entry.size() >= 0x1F && entry[3] == '_') {  // "_SM_"
    writeLittle(&entry[0x18], 32, 4);
    setSmbiosChecksum(entry, 0x15, 0x10, 15);
    setSmbiosChecksum(entry, 0x04, 0, entry[0x05]);
  } else if (entry.size() >= 0x0F) {  // "_DMI_"
    writeLittle(&entry[0x08], 32, 4);
    setSmbiosChecksum(entry, 0x05, 0, 0x0F);
  }
  entry.resize(32, 0);
  return entry;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fixture_files FIXTURE.hex DIR\n");
    return 2;
  }
  const qcpu::HexFixture fixture = qcpu::readHexFixture(argv[1]);
  if (!fixture.error.empty()) {
    std::fprintf(stderr, "%s\n", fixture.error.c_str());
    return 1;
  }
  const auto section = [&fixture](const char* name) {
    const auto found = fixture.sections.find(name);
    return found == fixture.sections.end() ? Bytes() : found->second;
  };
  Bytes entry = section("entry");
  Bytes table = section("table");
  const Bytes windows = section("windows");
  if (!windows.empty()) {
    const qcpu::RawSmbiosData raw = qcpu::decodeRawSmbiosData(windows.data(), windows.size());
    table.assign(windows.begin() + qcpu::kRawSmbiosHeaderSize,
                 windows.begin() + qcpu::kRawSmbiosHeaderSize + raw.length);
    entry = qcpu::writeSmbiosEntryPoint64(raw.written, raw.length);
  } else if (entry.empty()) {
    // A table alone: read as 3.0, as the README says.
    entry = qcpu::writeSmbiosEntryPoint64({3, 0}, static_cast<uint32_t>(table.size()));
  }
  Bytes dump = dumpEntry(entry);
  dump.insert(dump.end(), table.begin(), table.end());
  const std::string dir = argv[2];
  if (!write(dir + "/smbios_entry_point", entry) || !write(dir + "/DMI", table) ||
      !write(dir + "/dump.bin", dump)) {
    std::fprintf(stderr, "%s: cannot be written\n", dir.c_str());
    return 1;
  }
  return 0;
}
