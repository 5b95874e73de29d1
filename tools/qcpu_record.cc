// qcpu-record: writes the machine profile of this machine to standard output, that is what
// the platform answers to every question that qcpu's detection asks. Replaying the profile with
// qcpu-replay gives the report that qcpu prints here.
//
// Affinity: each processor of the system mask is pinned in turn (the process widened to the
// system mask first when the two differ). Afterwards the process gets back the mask it had,
// and the thread gets the process mask: a program's only thread starts with its process's
// mask, and the seam has no way to read a thread's own mask on Windows without changing it.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/hex_text.h"
#include "platform/platform.h"
#include "platform/relationship_record.h"
#include "platform/table_read.h"
#include "tools/tool_output.h"

namespace {

using qcpu::kFlagsOffset;
using qcpu::kMaskOffset;
using qcpu::kRecordSize;
using qcpu::kRelationshipOffset;
using qcpu::readU32;

const char kUsage[] =
    "Usage: qcpu-record\n"
    "Writes this machine's profile to standard output: the version, the relationship table,\n"
    "the affinity masks, the processor count and each processor's CPUID answers, as qcpu\n"
    "asks for them. qcpu-replay prints the report that qcpu would print from it.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 with the profile written; 1 when the machine could not be recorded or its\n"
    "affinity could not be set back; 2 for a bad command line; 3 when standard output cannot\n"
    "be written.\n";

// The leaves that the probes and the methods read, with their sub-leaves.
struct Leaf {
  uint32_t leaf;
  uint32_t subleaf;
};
constexpr Leaf kLeaves[] = {{0x0, 0},        {0x1, 0},        {0x4, 0},
                            {0x80000000, 0}, {0x80000001, 0}, {0x80000008, 0}};
constexpr size_t kLeafCount = sizeof kLeaves / sizeof kLeaves[0];

// Two numbers in a format that takes exactly two.
std::string format(const char* fmt, unsigned a, unsigned b) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

// Every number of a profile written with eight digits, so that the columns line up.
std::string hex(uint32_t value) { return qcpu::hexText(value, 8); }

// The host's name in printable ASCII, as a profile's comment needs it.
std::string hostName() {
  std::string name;
#ifdef _WIN32
  const char* computer = std::getenv("COMPUTERNAME");
  if (computer != nullptr) {
    name = computer;
  }
#else
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) == 0) {
    name = buffer;
  }
#endif
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c < 0x20 || c > 0x7E; }, '?');
  return name.empty() ? "unknown host" : name;
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  const std::tm* utc = std::gmtime(&now);
  char text[32] = "unknown date";
  if (utc != nullptr) {
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", utc);
  }
  return text;
}

// The table read through the service as the relationship-table method reads it.
void recordTable(qcpu::Platform& platform, qcpu::ServiceEntry service, std::string& out) {
  const qcpu::TableRead read = qcpu::readRelationshipTable(platform, service);
  switch (read.outcome) {
    case qcpu::TableOutcome::Read:
      break;
    case qcpu::TableOutcome::ServiceError:
      out += "glpi error " + std::to_string(read.error) + "\n";
      return;
    case qcpu::TableOutcome::NoSize:
      out += "# the relationship service asks for no bytes: an empty table\n";
      return;
    case qcpu::TableOutcome::NoMemory:
      throw std::runtime_error("no memory for the relationship table");
  }
  const uint32_t length = read.length;
  const auto* table = static_cast<const uint8_t*>(read.buffer);
  uint32_t offset = 0;
  for (; length - offset >= kRecordSize; offset += kRecordSize) {
    const uint8_t* at = table + offset;
    out += "record " + std::to_string(readU32(at + kRelationshipOffset)) + " " +
           hex(readU32(at + kMaskOffset)) + " " + std::to_string(at[kFlagsOffset]) + "\n";
  }
  if (length != offset) {
    out += "trailing " + std::to_string(length - offset) + "\n";
  }
  platform.release(read.buffer);
}

struct Answers {
  uint32_t cpu;
  qcpu::CpuidRegs regs[kLeafCount];
};

Answers readLeaves(qcpu::Platform& platform, uint32_t cpu) {
  Answers answers{cpu, {}};
  for (size_t i = 0; i < kLeafCount; ++i) {
    answers.regs[i] = platform.cpuid(kLeaves[i].leaf, kLeaves[i].subleaf);
  }
  return answers;
}

bool sameRegs(const qcpu::CpuidRegs& a, const qcpu::CpuidRegs& b) {
  return a.eax == b.eax && a.ebx == b.ebx && a.ecx == b.ecx && a.edx == b.edx;
}

std::string cpuidLine(const std::string& cpu, size_t leaf, const qcpu::CpuidRegs& r) {
  return "cpuid " + cpu + " " + format("0x%X %u", kLeaves[leaf].leaf, kLeaves[leaf].subleaf) + " " +
         hex(r.eax) + " " + hex(r.ebx) + " " + hex(r.ecx) + " " + hex(r.edx) + "\n";
}

// A leaf that every processor answers alike is written once, for `*`.
void writeCpuid(const std::vector<Answers>& all, std::string& out) {
  bool shared[kLeafCount];
  for (size_t leaf = 0; leaf < kLeafCount; ++leaf) {
    shared[leaf] = all.size() >= 2;
    for (const Answers& answers : all) {
      shared[leaf] = shared[leaf] && sameRegs(answers.regs[leaf], all[0].regs[leaf]);
    }
    if (shared[leaf]) {
      out += cpuidLine("*", leaf, all[0].regs[leaf]);
    }
  }
  for (const Answers& answers : all) {
    for (size_t leaf = 0; leaf < kLeafCount; ++leaf) {
      if (!shared[leaf]) {
        out += cpuidLine(std::to_string(answers.cpu), leaf, answers.regs[leaf]);
      }
    }
  }
}

// The affinity sequence of CpuTopology::detectFromApicIds (topology/apic_method.cc), step for
// step: both masks read once, the process widened to the system mask when the two differ, then
// each processor pinned, and the thread yields before the processor is asked. A replay is
// faithful only while the two agree: a change to one is a change to the other. They differ on
// purpose in three places: only the bits of the mask are pinned (the method's pins to the
// other positions are refused, on the machine and in the replay alike), a refused widening
// still records the processors that can be reached, and the affinity is set back as it was
// found. Returns false when it could not be.
bool recordProcessors(qcpu::Platform& platform, std::string& out) {
  uint32_t process = 0;
  uint32_t system = 0;
  const std::string processors = "processors " + std::to_string(platform.processorCount()) + "\n";
  if (!platform.processAffinity(&process, &system)) {
    // Nothing can be pinned: what the current processor answers stands for every processor.
    out += "affinity fail\n" + processors;
    writeCpuid({readLeaves(platform, 0)}, out);
    return true;
  }
  out += "affinity " + hex(process) + " " + hex(system) + "\n" + processors;
  bool widened = false;
  uint32_t visit = system;
  if (process != system) {
    widened = platform.setProcessAffinity(system);
    if (!widened) {
      // qcpu's own widening would be refused too; only the process's processors can be read.
      out += "widen fail\n";
      visit = process & system;
    }
  }
  std::vector<Answers> all;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    const uint32_t mask = 1U << bit;
    if ((visit & mask) == 0) {
      continue;
    }
    if (!platform.setThreadAffinity(mask)) {
      out += "refuse " + std::to_string(bit) + "\n";
      continue;
    }
    platform.yield();  // move onto the processor just pinned before asking it
    all.push_back(readLeaves(platform, bit));
  }
  bool restored = true;
  if (widened) {
    platform.setThreadAffinity(system);
    restored = platform.setProcessAffinity(process);
  }
  restored = platform.setThreadAffinity(process) && restored;
  platform.yield();
  if (all.empty()) {
    out += "# no processor could be pinned\n";
  } else {
    writeCpuid(all, out);
  }
  return restored;
}

int record() {
  qcpu::Platform& platform = qcpu::nativePlatform();
  std::string out =
      "# " + hostName() + ", recorded by qcpu-record " QCPU_VERSION " on " + utcNow() + "\n";
  uint32_t major = 0;
  uint32_t minor = 0;
  out += platform.queryVersion(&major, &minor) ? format("windows %u.%u\n", major, minor)
                                               : "windows fail\n";
  const qcpu::ModuleHandle kernel32 = platform.kernel32Handle();
  if (kernel32 == nullptr) {
    out += "kernel32 absent\n";
  } else {
    const qcpu::ServiceEntry service = platform.lookupTableService(kernel32);
    if (service == nullptr) {
      out += "glpi absent\n";
    } else {
      recordTable(platform, service, out);
    }
  }
  const bool restored = recordProcessors(platform, out);
  // Written in one piece once everything is known, so a failure leaves no partial profile.
  std::fputs(out.c_str(), stdout);
  if (!restored) {
    std::fputs("qcpu-record: the affinity could not be set back as it was found\n", stderr);
    return 1;
  }
  return 0;
}

int parseAndRecord(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && arguments[0] == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::fputs("qcpu-record " QCPU_VERSION "\n", stdout);
    return 0;
  }
  if (!arguments.empty()) {
    std::fputs("qcpu-record: takes no arguments; see qcpu-record --help\n", stderr);
    return 2;
  }
  try {
    return record();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qcpu-record: %s\n", e.what());
  } catch (...) {
    std::fputs("qcpu-record: unexpected failure\n", stderr);
  }
  return 1;
}

int run(const std::vector<std::string>& arguments) {
  const int status = parseAndRecord(arguments);
  // A profile (or help text) that did not reach its reader is no success.
  return qcpu::exitStatusAfterOutput("qcpu-record", status);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::string text;
    for (const wchar_t* c = argv[i]; *c != L'\0'; ++c) {
      text += *c < 0x80 ? static_cast<char>(*c) : '?';
    }
    arguments.push_back(text);
  }
  return run(arguments);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
