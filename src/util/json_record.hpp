// A record's fields listed once: one function template that a writer and a strict reader both walk.
//
//   template <class V> void fields(V& v, Segment& s) {
//     v.req("id", s.id);          // always written; reading refuses a missing key
//     v.opt("tag", s.tag);        // always written (an empty optional as null); absent or null reads as the default
//     v.omit("group", s.group);   // written only while the optional holds a value
//   }
//   KELVRA_JSON_RECORD(Segment)   // in the .cpp: to_json and read_value from that list
//
// How each kind treats its key:
//   kind     written as                              read
//   req      the value (an empty optional as null)    missing → "missing field `k`"; null only into an optional
//   opt      the value (an empty optional as null)    absent or null → the default stays
//   dflt     the value (an empty optional as null)    absent → the default stays; null only into an optional
//   nonnull  the value                               absent → the default stays; null → "invalid type: null for `k`"
//   omit     only when the optional holds a value    absent or null → empty
//   out      the value                               not read (a key the reader never looked at)
//   in       not written                             as opt (a key only requests carry)
//   nonempty only when the container isn't empty    as dflt (a list or map left out while empty)
// Values are written recursively: optionals as null when empty, doubles that aren't finite as null,
// vectors as arrays, string maps as objects, and records through their own to_json.
#pragma once
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "util/json.hpp"

namespace kelvra {

// The JSON form of one field's value; all four are declared before any is defined, so each nests in the others.
template <class T>
Json value_of(const T& v);
template <class T>
Json value_of(const std::optional<T>& v);
template <class T>
Json value_of(const std::vector<T>& xs);
template <class T>
Json value_of(const std::map<std::string, T>& m);

template <class T>
Json value_of(const std::optional<T>& v) {
  return v ? value_of(*v) : Json(nullptr);
}

template <class T>
Json value_of(const std::vector<T>& xs) {
  Json a = Json::array();
  a.get_ref<Json::array_t&>().reserve(xs.size());
  for (const auto& x : xs) a.push_back(value_of(x));
  return a;
}

template <class T>
Json value_of(const std::map<std::string, T>& m) {
  Json o = Json::object();
  for (const auto& [k, x] : m) o[k] = value_of(x);
  return o;
}

template <class T>
Json value_of(const T& v) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
  } else {
    return Json(v);
  }
}

// Walks a field list to write an object, keys in list order.
class FieldWriter {
 public:
  explicit FieldWriter(Json& j) : j_(j) { j_ = Json::object(); }
  template <class T>
  void req(const char* k, const T& v) {
    j_[k] = value_of(v);
  }
  template <class T>
  void opt(const char* k, const T& v) {
    j_[k] = value_of(v);
  }
  template <class T>
  void dflt(const char* k, const T& v) {
    j_[k] = value_of(v);
  }
  template <class T>
  void nonnull(const char* k, const T& v) {
    j_[k] = value_of(v);
  }
  template <class T>
  void omit(const char* k, const std::optional<T>& v) {
    if (v) j_[k] = value_of(*v);
  }
  template <class T>
  void out(const char* k, const T& v) {
    j_[k] = value_of(v);
  }
  template <class T>
  void in(const char*, const T&) {}
  template <class T>
  void nonempty(const char* k, const T& v) {
    if (!v.empty()) j_[k] = value_of(v);
  }

 private:
  Json& j_;
};

// Walks a field list to read an object strictly: unknown keys are ignored.
class FieldReader {
 public:
  FieldReader(const Json& j, const char* record_name) : r_(j, record_name) {}
  template <class T>
  void req(const char* k, T& v) {
    r_.req(k, v);
  }
  template <class T>
  void opt(const char* k, T& v) {
    r_.opt(k, v);
  }
  template <class T>
  void dflt(const char* k, T& v) {
    auto it = r_.json().find(k);
    if (it != r_.json().end()) read_value(*it, v);
  }
  template <class T>
  void nonnull(const char* k, T& v) {
    auto it = r_.json().find(k);
    if (it == r_.json().end()) return;
    if (it->is_null()) throw JsonError(std::string("invalid type: null for `") + k + "`");
    read_value(*it, v);
  }
  template <class T>
  void omit(const char* k, T& v) {
    r_.opt(k, v);
  }
  template <class T>
  void out(const char*, const T&) {}
  template <class T>
  void in(const char* k, T& v) {
    r_.opt(k, v);
  }
  template <class T>
  void nonempty(const char* k, T& v) {
    dflt(k, v);
  }
  const Json& json() const { return r_.json(); }

 private:
  RecordReader r_;
};

// The writer walks the same non-const list as the reader; it only reads the record.
template <class R>
void write_fields(Json& j, const R& r) {
  FieldWriter w(j);
  fields(w, const_cast<R&>(r));
}

template <class R>
void read_fields(const Json& j, R& r, const char* record_name) {
  FieldReader rd(j, record_name);
  fields(rd, r);
}

}  // namespace kelvra

// Defines the record's to_json and read_value (declared in its header) from its field list.
#define KELVRA_JSON_RECORD(T)                                                   \
  void to_json(::kelvra::Json& j, const T& r) { ::kelvra::write_fields(j, r); } \
  void read_value(const ::kelvra::Json& j, T& r) { ::kelvra::read_fields(j, r, #T); }

// For records only written (replies) or only read (requests).
#define KELVRA_JSON_WRITER(T) \
  void to_json(::kelvra::Json& j, const T& r) { ::kelvra::write_fields(j, r); }
#define KELVRA_JSON_READER(T) \
  void read_value(const ::kelvra::Json& j, T& r) { ::kelvra::read_fields(j, r, #T); }
