/*
 * Turns the JSON of a summary back into rows, or refuses it with one message that gives file, line
 * and column. readSummaryJson decodes the bytes to text and parses that text; the parser hands
 * each machine to a callback, where MachineReader builds a row and two running sums grow. What is
 * left of the document is then checked in a fixed order: shape, format, the first bad machine,
 * errors, totals. A reader that meets a missing or wrong member throws Malformed, and
 * readSummaryJson turns it into the message, so callers see just false and the text.
 */
#include "compare/summary_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cpuid/identity.h"
#include "output/json_reader.h"
#include "output/text.h"

namespace qcpu {

// A text shorter than a mark fails that comparison and falls through, so empty input ends at the
// last line with npos and yields false.
bool looksLikeJson(const std::string& text) {
  size_t at = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    at = 3;
  } else if (text.size() >= 2 && (text.compare(0, 2, "\xFF\xFE") == 0)) {
    // Little-endian UTF-16 stores '{' as 7B 00, so the brace comes before its zero byte; the size
    // test keeps index 3 in range.
    return text.size() >= 4 && text[2] == '{' && text[3] == '\0';
  } else if (text.size() >= 2 && (text.compare(0, 2, "\xFE\xFF") == 0)) {
    return text.size() >= 4 && text[2] == '\0' && text[3] == '{';
  }
  // The search starts past a UTF-8 mark, at 3, or at 0 without one. A text of nothing but white
  // space gives npos, which must be tested before indexing.
  at = text.find_first_not_of(" \t\r\n", at);
  return at != std::string::npos && text[at] == '{';
}

namespace {

// A member that the comparison needs was missing or of the wrong kind, at `where`.
struct Malformed {
  // Counted in the decoded text, not in the file's raw bytes, because lineAndColumn is later given
  // that text.
  size_t offset;
  std::string what;
};

// Keeps a reference to the machine's JSON, so a reader must not outlive that value; the callback
// uses one within a single call. The static helpers take their object as an argument and so also
// serve the errors and totals.
class MachineReader {
 public:
  explicit MachineReader(const JsonValue& object) : object_(object) {}

  // A member that is there but null is returned like any other; its kind is the caller's to check.
  // An absent member has no position of its own, so the error points at the object that lacks it.
  static const JsonValue& need(const JsonValue& in, const char* name) {
    const JsonValue* value = in.member(name);
    if (value == nullptr) {
      throw Malformed{in.offset, std::string("no \"") + name + "\""};
    }
    return *value;
  }
  static std::string text(const JsonValue& in, const char* name, bool nullable) {
    const JsonValue& value = need(in, name);
    // Null and an empty string become the same in the row.
    if (nullable && value.isNull()) {
      return "";
    }
    if (value.kind != JsonValue::Kind::Text) {
      throw Malformed{value.offset, std::string("\"") + name + "\" is not a string" +
                                        (nullable ? " or null" : "")};
    }
    return value.text;
  }
  static uint32_t count(const JsonValue& in, const char* name) {
    const JsonValue& value = need(in, name);
    uint64_t n = 0;
    // The range is tested on the 64-bit value before the cast: 4294967296 would otherwise be cut
    // to 0 and pass as a count.
    if (!value.unsignedNumber(&n) || n > UINT32_MAX) {
      throw Malformed{value.offset,
                      std::string("\"") + name + "\" is not a whole number from 0 to 4294967295"};
    }
    return static_cast<uint32_t>(n);
  }
  static bool boolean(const JsonValue& in, const char* name) {
    const JsonValue& value = need(in, name);
    if (value.kind != JsonValue::Kind::Boolean) {
      throw Malformed{value.offset, std::string("\"") + name + "\" is not true or false"};
    }
    return value.boolean;
  }

  // Members are checked in the order written here, and the first failure throws, so with several
  // faults this order decides which one is reported.
  SummaryRow row() {
    SummaryRow row;
    row.file = text(object_, "file", false);
    row.sha256 = text(object_, "sha256", true);
    row.host = text(object_, "host", true);
    row.date = text(object_, "date", true);
    row.processorName = text(object_, "processorName", true);
    row.logicalCpus = count(object_, "logicalCpus");
    row.cores = count(object_, "cores");
    row.physicalPackages = count(object_, "physicalPackages");
    const uint32_t configuration = count(object_, "configuration");
    row.configuration = static_cast<TopologyConfiguration>(configuration);
    row.checked = boolean(object_, "checked");
    row.counted = boolean(object_, "countedInTotals");
    const JsonValue& hypervisor = need(object_, "hypervisor");
    const std::string role = text(hypervisor, "role", false);
    if (role == "metal") {
      row.role = MachineRole::Metal;
    } else if (role == "virtualMachine") {
      row.role = MachineRole::VirtualMachine;
    } else if (role == "hypervisorRoot") {
      row.role = MachineRole::HypervisorRoot;
    } else {
      // text() gave back just the characters, so the member is looked up again for its offset. It
      // is known to exist by now.
      throw Malformed{need(hypervisor, "role").offset,
                      "\"role\" is '" + shownAsText(role) + "', not one of this version's"};
    }
    row.virtualMachine = row.role == MachineRole::VirtualMachine;
    // Read for the metal too, so the member must be present as a string or null there, although
    // its value is then ignored.
    const std::string name = text(hypervisor, "name", true);
    if (row.role != MachineRole::Metal) {
      bool known = false;
      // Walks the enumerators by number, so they must stay contiguous, and one added after Qnx
      // needs this bound moved. None is left out: a virtual machine whose hypervisor is "none" is
      // refused, as is one with a null name, which arrives here as "".
      for (auto h = static_cast<uint8_t>(Hypervisor::Unknown);
           h <= static_cast<uint8_t>(Hypervisor::Qnx); ++h) {
        if (name == hypervisorName(static_cast<Hypervisor>(h))) {
          row.hypervisor = static_cast<Hypervisor>(h);
          known = true;
        }
      }
      if (!known) {
        throw Malformed{need(hypervisor, "name").offset,
                        "the hypervisor '" + shownAsText(name) + "' is not one this version knows"};
      }
    }
    const JsonValue& firmware = need(object_, "firmware");
    // The member "firmware" must exist, but it may be null or an object without "uuid"; row.uuid
    // then stays as SummaryRow initialises it.
    if (firmware.kind == JsonValue::Kind::Object && firmware.member("uuid") != nullptr) {
      row.uuid = text(firmware, "uuid", true);
    } else if (firmware.kind != JsonValue::Kind::Object && !firmware.isNull()) {
      throw Malformed{firmware.offset, "\"firmware\" is not an object or null"};
    }
    const JsonValue& machine = need(object_, "machine");
    if (machine.kind == JsonValue::Kind::Object) {
      row.machineKnown = true;
      row.machineLogicalCpus = count(machine, "logicalCpus");
      row.machineCores = count(machine, "cores");
      row.machinePackages = count(machine, "physicalPackages");
    } else if (!machine.isNull()) {
      throw Malformed{machine.offset, "\"machine\" is not an object or null"};
    }
    // Read as a cross-check and not kept in the row: a machine with 2 physicalPackages and a
    // serverCpus of 1 is refused.
    const uint32_t server = count(object_, "serverCpus");
    if (server != row.physicalPackages) {
      throw Malformed{need(object_, "serverCpus").offset,
                      R"("serverCpus" is not the machine's "physicalPackages")"};
    }
    return row;
  }

 private:
  const JsonValue& object_;
};

}  // namespace

// On failure *rows is left as it was, since the rows gather in a local vector that is moved out
// after the last check. On success the old contents of *rows are replaced and *error is not
// written.
bool readSummaryJson(const std::string& bytes, const std::string& file,
                     std::vector<SummaryRow>* rows, std::string* error) {
  const std::string shown = shownAsText(file);
  JsonError bad;
  std::string text;
  if (!decodeJsonText(bytes, &text, &bad)) {
    *error = shown + ":" + std::to_string(bad.line) + ":" + std::to_string(bad.column) +
             ": not JSON: " + bad.what;
    return false;
  }
  // Each machine made a row as it is read, so that the file is never held as a tree; the first
  // that is malformed is said once the file is known to be a summary's of the format read.
  std::vector<SummaryRow> read;
  // The sums are 64 bits wide so that adding 32-bit package counts does not wrap: two machines of
  // 4294967295 make 8589934590.
  uint64_t counted = 0;
  uint64_t server = 0;
  bool machineBad = false;
  Malformed firstBad{0, ""};
  // Malformed is caught here, so it does not unwind through the parser. Parsing goes on after a
  // bad machine, and a syntax error further down the file is therefore reported in preference to
  // it.
  const JsonItemSink sink = [&](const JsonValue& machine) {
    if (machineBad) {
      return;
    }
    try {
      if (machine.kind != JsonValue::Kind::Object) {
        throw Malformed{machine.offset, "a machine that is not an object"};
      }
      read.push_back(MachineReader(machine).row());
      // The row is stored before it is summed, and row() throws before anything is stored, so a
      // bad machine adds nothing. Counted machines of 2 and 4 packages with an uncounted one of 8
      // give counted 2 and server 6.
      counted += read.back().counted ? 1 : 0;
      server += read.back().counted ? read.back().physicalPackages : 0;
    } catch (const Malformed& m) {
      machineBad = true;
      firstBad = m;
    }
  };
  JsonValue top;
  if (!readJson(text, &top, &bad, "machines", sink)) {
    *error = shown + ":" + std::to_string(bad.line) + ":" + std::to_string(bad.column) +
             ": not JSON: " + bad.what;
    return false;
  }
  // Returns false in every case, so that a failing check can fill *error and leave in one
  // statement.
  const auto at = [&](size_t offset, const std::string& what) {
    size_t line = 0;
    size_t column = 0;
    lineAndColumn(text, offset, &line, &column);
    *error = shown + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what;
    return false;
  };
  // The later dereferences of "machines" and "totals" rely on this test.
  if (top.kind != JsonValue::Kind::Object || top.member("machines") == nullptr ||
      top.member("totals") == nullptr) {
    return at(0, R"(not the JSON of qcpu-replay --summary --json (no "machines" and "totals"))");
  }
  // The format is judged before firstBad is reported, so a summary of another format is named as
  // such and not blamed for a member it lacks.
  const JsonValue* format = top.member("format");
  uint64_t version = 0;
  if (format == nullptr) {
    return at(0,
              "a summary's JSON without \"format\", written before qcpu-replay 2.0: not read "
              "(run qcpu-replay --summary --json again over its profiles)");
  }
  if (!format->unsignedNumber(&version) || version != kReadSummaryFormat) {
    return at(format->offset, "a summary's JSON of format " + shownAsText(format->text) +
                                  ", which this version does not read (it reads format " +
                                  std::to_string(kReadSummaryFormat) + ")");
  }
  const JsonValue& machines = *top.member("machines");
  if (machines.kind != JsonValue::Kind::Array) {
    return at(machines.offset, "\"machines\" is not an array");
  }
  if (machineBad) {
    return at(firstBad.offset, firstBad.what);
  }
  try {
    // Absent errors are accepted. Their rows follow the machines' rows and do not touch the sums,
    // which the totals are compared with below.
    const JsonValue* errors = top.member("errors");
    if (errors != nullptr && errors->kind == JsonValue::Kind::Array) {
      for (const JsonValue& e : errors->items) {
        const std::string message = MachineReader::text(e, "message", false);
        read.push_back(unreadRow(MachineReader::text(e, "file", false), message, message));
      }
    }
    const JsonValue& totals = *top.member("totals");
    if (MachineReader::count(totals, "machines") != counted) {
      // The pointer cannot be null here: count() has just found this member or thrown.
      return at(totals.member("machines")->offset,
                "the totals' \"machines\" is not the number of machines counted in them (" +
                    std::to_string(counted) + ")");
    }
    if (MachineReader::count(totals, "serverCpus") != server) {
      return at(totals.member("serverCpus")->offset,
                "the totals' \"serverCpus\" is not the sum over the machines counted in them (" +
                    std::to_string(server) + ")");
    }
  } catch (const Malformed& m) {
    return at(m.offset, m.what);
  }
  *rows = std::move(read);
  return true;
}

}  // namespace qcpu
