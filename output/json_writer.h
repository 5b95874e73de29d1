// A small JSON writer: objects and arrays built member by member and written on one line, as
// `{"name": value, "other": value}`, in the order the members were added.
#ifndef QCPU_OUTPUT_JSON_WRITER_H_
#define QCPU_OUTPUT_JSON_WRITER_H_

#include <cstdint>
#include <string>

namespace qcpu {

class JsonArray;

class JsonObject {
 public:
  JsonObject& number(const char* name, int64_t value);
  JsonObject& text(const char* name, const std::string& value);
  JsonObject& boolean(const char* name, bool value);
  JsonObject& object(const char* name, const JsonObject& value);
  JsonObject& array(const char* name, const JsonArray& value);
  JsonObject& null(const char* name);
  // The text as a string, or null when it is empty.
  JsonObject& textOrNull(const char* name, const std::string& value);
  // Every member of `other`, after these.
  JsonObject& members(const JsonObject& other);
  // The object as JSON text.
  std::string json() const { return "{" + members_ + "}"; }

 private:
  JsonObject& member(const char* name, const std::string& value);
  std::string members_;
};

class JsonArray {
 public:
  JsonArray& number(int64_t value);
  JsonArray& text(const std::string& value);
  JsonArray& object(const JsonObject& value);
  std::string json() const { return "[" + items_ + "]"; }

 private:
  JsonArray& item(const std::string& value);
  std::string items_;
};

// A string as a JSON string: quoted, with quotes, backslashes and control characters escaped.
std::string jsonQuoted(const std::string& text);

}  // namespace qcpu

#endif  // QCPU_OUTPUT_JSON_WRITER_H_
