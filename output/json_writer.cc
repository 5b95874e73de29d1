/*
 * Builds JSON text by appending to one string per object or array, with no tree in between. Each
 * public method turns its value into finished JSON text and hands it to member or item, which put
 * in the separators; json() only adds the brackets. Each call returns the object itself, so calls
 * can be chained.
 */
#include "output/json_writer.h"

#include <cstdio>

namespace qcpu {

std::string jsonQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The value is inserted as it stands, so it must already be JSON. Names are quoted here but not
// checked for repeats.
JsonObject& JsonObject::member(const char* name, const std::string& value) {
  members_ += (members_.empty() ? "" : ", ") + jsonQuoted(name) + ": " + value;
  return *this;
}

JsonObject& JsonObject::number(const char* name, int64_t value) {
  return member(name, std::to_string(value));
}

JsonObject& JsonObject::text(const char* name, const std::string& value) {
  return member(name, jsonQuoted(value));
}

JsonObject& JsonObject::boolean(const char* name, bool value) {
  return member(name, value ? "true" : "false");
}

JsonObject& JsonObject::object(const char* name, const JsonObject& value) {
  return member(name, value.json());
}

JsonObject& JsonObject::array(const char* name, const JsonArray& value) {
  return member(name, value.json());
}

JsonObject& JsonObject::null(const char* name) { return member(name, "null"); }

JsonObject& JsonObject::textOrNull(const char* name, const std::string& value) {
  return value.empty() ? null(name) : text(name, value);
}

JsonObject& JsonObject::members(const JsonObject& other) {
  // An empty `other` would leave a separator with nothing after it.
  if (!other.members_.empty()) {
    members_ += (members_.empty() ? "" : ", ") + other.members_;
  }
  return *this;
}

JsonArray& JsonArray::item(const std::string& value) {
  // Empty items_ means no item yet, which holds because even an empty string is written as two
  // quotes.
  items_ += (items_.empty() ? "" : ", ") + value;
  return *this;
}

JsonArray& JsonArray::number(int64_t value) { return item(std::to_string(value)); }

JsonArray& JsonArray::text(const std::string& value) { return item(jsonQuoted(value)); }

JsonArray& JsonArray::object(const JsonObject& value) { return item(value.json()); }

}  // namespace qcpu
