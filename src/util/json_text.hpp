// A record's compact JSON text written straight from its field list, byte for byte as dump() writes its tree:
// long answers skip building one tree node per value.
#pragma once
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/json.hpp"
#include "util/json_record.hpp"

namespace kelvra {

// Appends a string's compact JSON text, byte for byte as dump(Json(s)) writes it.
void append_dumped(std::string& to, std::string_view s);
// Appends bytes escaped as they stand inside a JSON string, without the quotes and without looking
// at their UTF-8 (the caller checks the whole text: a piece may end inside a character).
void append_json_chars(std::string& to, std::string_view bytes);
// The bytes back from what append_json_chars wrote.
std::string unescape_json_chars(std::string_view escaped);

// A short text of printable ASCII without quote or backslash is its own JSON text between quotes;
// field names and most cells are, and the general writer's setup costs more than they do.
// before (at most 2 bytes) goes in front, in the same append.
inline bool append_plain(std::string& to, std::string_view s, std::string_view before = {}) {
  if (s.size() > 64) return false;
  char buf[72];
  size_t n = before.size();
  std::memcpy(buf, before.data(), n);
  buf[n++] = '"';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
    buf[n++] = ch;
  }
  buf[n++] = '"';
  to.append(buf, n);
  return true;
}

// Records marked with KELVRA_JSON_TEXT, whose tree is their field list (KELVRA_JSON_RECORD or
// KELVRA_JSON_WRITER); any other value is written through its tree, which gives the same bytes.
template <class T>
concept FieldsWritten = requires(const T* p) {
  kelvra_fields_written(p);
};

template <class T>
void append_json(std::string& out, const T& v);
template <class T>
void append_json(std::string& out, const std::optional<T>& v);
template <class T>
void append_json(std::string& out, const std::vector<T>& xs);
template <class T>
void append_json(std::string& out, const std::map<std::string, T>& m);

// Walks a field list as FieldWriter does, writing "key":value pairs.
class TextFieldWriter {
 public:
  explicit TextFieldWriter(std::string& out) : out_(out) {}
  template <class T>
  void req(const char* k, const T& v) {
    put(k, v);
  }
  template <class T>
  void opt(const char* k, const T& v) {
    put(k, v);
  }
  template <class T>
  void dflt(const char* k, const T& v) {
    put(k, v);
  }
  template <class T>
  void nonnull(const char* k, const T& v) {
    put(k, v);
  }
  template <class T>
  void omit(const char* k, const std::optional<T>& v) {
    if (v) put(k, *v);
  }
  template <class T>
  void out(const char* k, const T& v) {
    put(k, v);
  }
  template <class T>
  void in(const char*, const T&) {}
  template <class T>
  void nonempty(const char* k, const T& v) {
    if (!v.empty()) put(k, v);
  }

 private:
  template <class T>
  void put(const char* k, const T& v) {
    const std::string_view key(k);
    if (key.size() > 60 || !append_plain(out_, key, first_ ? "" : ",")) {
      if (!first_) out_ += ',';
      append_dumped(out_, key);
    }
    first_ = false;
    out_ += ':';
    append_json(out_, v);
  }
  std::string& out_;
  bool first_ = true;
};

template <class T>
void append_json(std::string& out, const std::optional<T>& v) {
  if (v) append_json(out, *v);
  else out += "null";
}

template <class T>
void append_json(std::string& out, const std::vector<T>& xs) {
  out += '[';
  const size_t at = out.size();
  bool first = true;
  for (const auto& x : xs) {
    if (!first) {
      out += ',';
    } else if (xs.size() > 64) {
      // Room for the rest by the first one's size: a long answer grows once, not by doubling.
      append_json(out, static_cast<const T&>(x));
      const size_t one = out.size() - at + 1;
      if (one <= 4096) out.reserve(out.size() + std::min<size_t>(one * (xs.size() - 1) * 9 / 8, size_t{256} << 20));
      first = false;
      continue;
    }
    first = false;
    append_json(out, static_cast<const T&>(x));
  }
  out += ']';
}

template <class T>
void append_json(std::string& out, const std::map<std::string, T>& m) {
  out += '{';
  bool first = true;
  for (const auto& [k, x] : m) {
    if (!first) out += ',';
    first = false;
    append_dumped(out, k);
    out += ':';
    append_json(out, x);
  }
  out += '}';
}

template <class T>
void append_json(std::string& out, const T& v) {
  using C = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<C, Json>) {
    out += dump(v);
  } else if constexpr (std::is_same_v<C, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_integral_v<C> && !std::is_same_v<C, char> && !std::is_same_v<C, signed char> &&
                       !std::is_same_v<C, unsigned char> && !std::is_same_v<C, char8_t> &&
                       !std::is_same_v<C, char16_t> && !std::is_same_v<C, char32_t> && !std::is_same_v<C, wchar_t>) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  } else if constexpr (std::is_floating_point_v<C>) {
    if (std::isfinite(v)) out += Json(v).dump();
    else out += "null";
  } else if constexpr (std::is_same_v<C, std::string> || std::is_same_v<C, std::string_view>) {
    if (!append_plain(out, v)) append_dumped(out, v);
  } else if constexpr (FieldsWritten<C>) {
    TextFieldWriter w(out);
    out += '{';
    fields(w, const_cast<C&>(v));
    out += '}';
  } else {
    out += dump(Json(v));
  }
}

// The compact JSON text of a value, as dump(Json(v)) would give it.
template <class T>
std::string json_text(const T& v) {
  std::string out;
  append_json(out, v);
  return out;
}

}  // namespace kelvra

// After a record's KELVRA_JSON_RECORD or KELVRA_JSON_WRITER: its text may be written from its field list.
#define KELVRA_JSON_TEXT(T) bool kelvra_fields_written(const T*);
