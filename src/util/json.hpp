// JSON in and out. Writing keeps keys in declaration order (ordered_json);
// reading is strict: no BOM, no trailing text, no repeated keys, exact types.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

// Every file uses the one JSON type: its members are compiled once, in json.cpp.
extern template class nlohmann::basic_json<nlohmann::ordered_map>;

namespace kelvra {

using Json = nlohmann::ordered_json;

// The reader's message, e.g. "missing field `name`"; callers wrap it in their sentence.
struct JsonError : std::runtime_error {
  explicit JsonError(const std::string& m) : std::runtime_error(m) {}
  ExpectedMark mark_;
};

// Parses text strictly. Throws JsonError. Objects under the top-level keys in
// `map_keys` are maps, where a repeated key keeps its last value.
Json parse_strict(std::string_view text, std::initializer_list<std::string_view> map_keys = {});

// Compact text ("{"a":1}"), invalid UTF-8 replaced rather than thrown.
std::string dump(const Json& j);
// Two-space indented text, as files on disk are written.
std::string dump_pretty(const Json& j);

// "string \"x\"", "integer `5`", "map", "sequence", "null", "boolean `true`", "floating point `1.5`".
std::string describe(const Json& j);

// ---- strict value reading -------------------------------------------------
// read_value(j, out) throws JsonError with an "invalid type: …, expected …" message.
void read_value(const Json& j, std::string& out);
void read_value(const Json& j, bool& out);
void read_value(const Json& j, int64_t& out);
void read_value(const Json& j, int32_t& out);
void read_value(const Json& j, uint64_t& out);
void read_value(const Json& j, uint32_t& out);
void read_value(const Json& j, uint16_t& out);
void read_value(const Json& j, double& out);
inline void read_value(const Json& j, Json& out) { out = j; }

// Declared together before any is defined, so each nests in the others (an optional list of records).
template <class T>
void read_value(const Json& j, std::optional<T>& out);
template <class T>
void read_value(const Json& j, std::vector<T>& out);
template <class T>
void read_value(const Json& j, std::map<std::string, T>& out);

template <class T>
void read_value(const Json& j, std::optional<T>& out) {
  if (j.is_null()) {
    out.reset();
    return;
  }
  T v{};
  read_value(j, v);
  out = std::move(v);
}

template <class T>
void read_value(const Json& j, std::vector<T>& out) {
  if (!j.is_array()) throw JsonError("invalid type: " + describe(j) + ", expected a sequence");
  out.clear();
  out.reserve(j.size());
  for (const auto& e : j) {
    T v{};
    read_value(e, v);
    out.push_back(std::move(v));
  }
}

template <class T>
void read_value(const Json& j, std::map<std::string, T>& out) {
  if (!j.is_object()) throw JsonError("invalid type: " + describe(j) + ", expected a map");
  out.clear();
  for (auto it = j.begin(); it != j.end(); ++it) {
    T v{};
    read_value(it.value(), v);
    out.emplace(it.key(), std::move(v));
  }
}

template <class T>
T read_as(const Json& j) {
  T v{};
  read_value(j, v);
  return v;
}

// Strict reading of one record: every field is read once by name; unknown keys
// are ignored (records grow), missing required ones are refused.
class RecordReader {
 public:
  RecordReader(const Json& j, std::string_view record_name);

  template <class T>
  void req(const char* key, T& out) {
    auto it = obj_->find(key);
    if (it == obj_->end()) throw JsonError(std::string("missing field `") + key + "`");
    read_value(*it, out);
  }
  // Absent or null leaves the default in place.
  template <class T>
  void opt(const char* key, T& out) {
    auto it = obj_->find(key);
    if (it == obj_->end() || it->is_null()) return;
    read_value(*it, out);
  }
  bool has(const char* key) const { return obj_->contains(key); }
  const Json& json() const { return *obj_; }

 private:
  const Json* obj_;
};

}  // namespace kelvra
