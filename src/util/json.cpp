// The strict JSON parser, the two writers, type descriptions and the typed readers' range checks.
#include "util/json.hpp"
#include "util/json_answer.hpp"
#include "util/json_check.hpp"
#include "util/json_text.hpp"
#include "util/utf8.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

template class nlohmann::basic_json<nlohmann::ordered_map>;

namespace kelvra {

namespace {

std::string where(const std::string_view text, size_t byte) {
  size_t line = 1, col = 1;
  for (size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(col);
}

}  // namespace

namespace {

// Counts what a document would build, building nothing: the library's
// callback parser is far slower than its plain one.
struct AnswerCount {
  size_t values = 0, max_values;
  int depth = 0, max_depth;
  bool value() {
    if (++values > max_values) throw JsonError("the answer holds more than " + std::to_string(max_values) + " values");
    return true;
  }
  bool open() {
    if (++depth > max_depth)
      throw JsonError("the answer is nested more than " + std::to_string(max_depth) + " levels deep");
    return value();
  }
  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(Json::number_integer_t) { return value(); }
  bool number_unsigned(Json::number_unsigned_t) { return value(); }
  bool number_float(Json::number_float_t, const std::string&) { return value(); }
  bool string(std::string&) { return value(); }
  bool binary(Json::binary_t&) { return value(); }
  bool start_object(std::size_t) { return open(); }
  bool key(std::string&) { return true; }
  bool end_object() {
    --depth;
    return true;
  }
  bool start_array(std::size_t) { return open(); }
  bool end_array() {
    --depth;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

}  // namespace

Json parse_answer(std::string_view text, size_t max_values, int max_depth) {
  AnswerCount count{0, max_values, 0, max_depth};
  // A malformed text is left to the parse below, which says what is wrong.
  Json::sax_parse(text.begin(), text.end(), &count);
  return Json::parse(text.begin(), text.end());
}

namespace {

void refuse_bom(std::string_view text) {
  if (text.size() >= 3 && (unsigned char)text[0] == 0xEF && (unsigned char)text[1] == 0xBB &&
      (unsigned char)text[2] == 0xBF)
    throw JsonError("expected value at line 1 column 1");
}

[[noreturn]] void refuse_malformed(std::string_view text, const nlohmann::json::parse_error& e) {
  std::string m = e.what();
  size_t byte = e.byte > 0 ? e.byte - 1 : 0;
  if (m.find("unexpected end of input") != std::string::npos ||
      text.find_first_not_of(" \t\r\n") == std::string_view::npos)
    throw JsonError("EOF while parsing a value" + where(text, text.size()));
  if (m.find("expected end of input") != std::string::npos) throw JsonError("trailing characters" + where(text, byte));
  throw JsonError("expected value" + where(text, byte));
}

// Takes every event and keeps the first error: reading builds nothing.
struct WellFormed : nlohmann::json_sax<Json> {
  std::optional<nlohmann::json::parse_error> error;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (auto p = dynamic_cast<const nlohmann::json::parse_error*>(&e)) error.emplace(*p);
    return false;
  }
};

}  // namespace

void check_well_formed(std::string_view text) {
  refuse_bom(text);
  WellFormed w;
  if (Json::sax_parse(text.begin(), text.end(), &w, nlohmann::json::input_format_t::json, true, false)) return;
  if (w.error) refuse_malformed(text, *w.error);
  throw JsonError("expected value" + where(text, 0));
}

Json parse_strict(std::string_view text, std::initializer_list<std::string_view> map_keys) {
  refuse_bom(text);
  // One set of keys per open object; a repeated key is refused.
  struct Open {
    std::set<std::string> keys;
    bool is_map = false;
  };
  std::vector<Open> seen;
  std::string dup, last_top_key;
  auto cb = [&](int depth, Json::parse_event_t ev, Json& parsed) {
    using E = Json::parse_event_t;
    switch (ev) {
      case E::object_start: {
        Open o;
        if (depth == 1)
          for (auto k : map_keys)
            if (k == last_top_key) o.is_map = true;
        seen.push_back(std::move(o));
        break;
      }
      case E::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case E::key: {
        const auto& k = parsed.get_ref<const std::string&>();
        if (depth == 1) last_top_key = k;
        if (!seen.empty() && !seen.back().is_map && !seen.back().keys.insert(k).second && dup.empty()) dup = k;
        break;
      }
      default: break;
    }
    return true;
  };
  Json out;
  try {
    out = Json::parse(text.begin(), text.end(), cb, true, false);
  } catch (const nlohmann::json::parse_error& e) {
    refuse_malformed(text, e);
  }
  if (!dup.empty()) throw JsonError("duplicate field `" + dup + "`");
  return out;
}

namespace {

// What each byte becomes inside a JSON string: itself, a two-character escape, or \u00XX.
struct Escape {
  char text[8];
  uint8_t size;
};
const std::array<Escape, 256>& escapes() {
  static const auto table = [] {
    std::array<Escape, 256> t{};
    static const char* hex = "0123456789abcdef";
    for (int c = 0; c < 256; ++c) {
      Escape& e = t[c];
      e.size = 1;
      e.text[0] = static_cast<char>(c);
      if (c < 0x20) {
        std::memcpy(e.text, "\\u00", 4);
        e.text[4] = hex[c >> 4];
        e.text[5] = hex[c & 15];
        e.size = 6;
      }
    }
    static const std::pair<char, char> twos[] = {
        {'"', '"'}, {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};
    for (auto [c, x] : twos) {
      Escape& e = t[static_cast<unsigned char>(c)];
      e.text[0] = '\\';
      e.text[1] = x;
      e.size = 2;
    }
    return t;
  }();
  return table;
}

// Each byte by the table, one whole entry stored and the pointer moved by its length.
inline char* escape_bytes(char* o, const char* from, const char* end) {
  const auto& esc = escapes();
  for (; from < end; ++from) {
    const Escape& e = esc[static_cast<unsigned char>(*from)];
    std::memcpy(o, e.text, 8);
    o += e.size;
  }
  return o;
}

// 0x80 in each byte of w that needs an escape: a quote or backslash (`quotes`), a control byte (`controls`).
struct Marks {
  uint64_t quotes, controls;
};
inline Marks marks8(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ULL, low7 = 0x7F7F7F7F7F7F7F7FULL;
  // Exact per byte: the high bit of (b & 0x7F) + k is set iff b's low seven bits reach 0x80 - k.
  auto zero = [](uint64_t x) { return ~(((x & low7) + low7) | x | low7); };
  const uint64_t below = ~(((w & low7) + ones * (0x80 - 0x20)) | w | low7);
  return {zero(w ^ (ones * '"')) | zero(w ^ (ones * '\\')), below};
}

#if defined(__x86_64__)
// For each pattern of quotes and backslashes among eight bytes: where each written byte comes from
// (0x80 writes a zero) and the backslashes laid over them, so eight bytes spread out in one shuffle.
struct Spread {
  alignas(16) uint8_t from[256][16];
  alignas(16) uint8_t slash[256][16];
  uint8_t size[256];
};
const Spread& spreads() {
  static const Spread table = [] {
    Spread t{};
    for (int m = 0; m < 256; ++m) {
      int o = 0;
      for (int i = 0; i < 8; ++i) {
        if (m >> i & 1) {
          t.from[m][o] = 0x80;
          t.slash[m][o++] = '\\';
        }
        t.from[m][o++] = static_cast<uint8_t>(i);
      }
      for (; o < 16; ++o) t.from[m][o] = 0x80;
      t.size[m] = static_cast<uint8_t>(8 + std::popcount(static_cast<unsigned>(m)));
    }
    return t;
  }();
  return table;
}

// Sixteen bytes' quotes and backslashes, and their control bytes, one bit a byte.
__attribute__((target("ssse3,popcnt"))) inline void marks16(__m128i v, unsigned& quotes, unsigned& controls) {
  const __m128i low = _mm_set1_epi8(0x1F);
  quotes = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))));
  controls = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, low), low)));
}

__attribute__((target("ssse3,popcnt"))) inline char* spread8(char* o, __m128i v, unsigned m, const Spread& sp) {
  const __m128i from = _mm_load_si128(reinterpret_cast<const __m128i*>(sp.from[m]));
  const __m128i slash = _mm_load_si128(reinterpret_cast<const __m128i*>(sp.slash[m]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(_mm_shuffle_epi8(v, from), slash));
  return o + sp.size[m];
}

// escape_into sixteen bytes at a time: texts such as a service's JSON answer have a quote every
// few bytes, where finding them one by one costs more than the copy.
__attribute__((target("ssse3,popcnt"))) void escape_into16(std::string& to, std::string_view s, bool quoted) {
  const auto& esc = escapes();
  const Spread& sp = spreads();
  const char* p = s.data();
  const size_t n = s.size();
  size_t size = n + (quoted ? 2 : 0);
  size_t i = 0;
  unsigned q, c;
  for (; i + 16 <= n; i += 16) {
    marks16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), q, c);
    if (c) {
      for (size_t k = i; k < i + 16; ++k) size += esc[static_cast<unsigned char>(p[k])].size - 1u;
    } else {
      size += static_cast<size_t>(_mm_popcnt_u32(q));
    }
  }
  for (; i < n; ++i) size += esc[static_cast<unsigned char>(p[i])].size - 1u;
  const size_t at = to.size();
  // Room for a whole store or table entry past the last byte; cut back below.
  to.resize(at + size + 16);
  char* o = to.data() + at;
  if (quoted) *o++ = '"';
  for (i = 0; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    marks16(v, q, c);
    if (c) {
      for (size_t k = i; k < i + 16; ++k) {
        const Escape& e = esc[static_cast<unsigned char>(p[k])];
        std::memcpy(o, e.text, 8);
        o += e.size;
      }
    } else if (!q) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      o += 16;
    } else {
      o = spread8(o, v, q & 0xFF, sp);
      o = spread8(o, _mm_srli_si128(v, 8), q >> 8, sp);
    }
  }
  o = escape_bytes(o, p + i, p + n);
  if (quoted) *o = '"';
  to.resize(at + size);
}

const bool kHasSpread = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
#endif

// The bytes escaped as the library writes them inside a string, between quotes when `quoted`;
// sized first and then filled in place. Eight bytes are read at a time, and the bytes that need
// an escape are found from the word's marks rather than by testing every byte.
void escape_into(std::string& to, std::string_view s, bool quoted) {
#if defined(__x86_64__)
  if (kHasSpread) return escape_into16(to, s, quoted);
#endif
  static_assert(std::endian::native == std::endian::little, "words are read lowest byte first");
  const auto& esc = escapes();
  const char* p = s.data();
  const size_t n = s.size();
  size_t size = n + (quoted ? 2 : 0);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const Marks m = marks8(w);
    if (m.controls) {
      for (size_t k = i; k < i + 8; ++k) size += esc[static_cast<unsigned char>(p[k])].size - 1u;
    } else {
      size += static_cast<size_t>(((m.quotes >> 7) * 0x0101010101010101ULL) >> 56);  // one bit a byte, summed
    }
  }
  for (; i < n; ++i) size += esc[static_cast<unsigned char>(p[i])].size - 1u;
  const size_t at = to.size();
  // Room for a whole word or table entry past the last byte; cut back below.
  to.resize(at + size + 8);
  char* o = to.data() + at;
  if (quoted) *o++ = '"';
  i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const Marks m = marks8(w);
    if (m.controls) {
      for (size_t k = i; k < i + 8; ++k) {
        const Escape& e = esc[static_cast<unsigned char>(p[k])];
        std::memcpy(o, e.text, 8);
        o += e.size;
      }
      continue;
    }
    // A quote or backslash is the same byte after a backslash: write the word in runs, a backslash
    // before each marked byte. Runs are stored whole from the register; the slack takes the overrun.
    size_t from = 0;
    for (uint64_t q = m.quotes; q; q &= q - 1) {
      const size_t k = static_cast<size_t>(__builtin_ctzll(q)) / 8;
      const uint64_t run = w >> (from * 8);
      std::memcpy(o, &run, 8);
      o += k - from;
      *o++ = '\\';
      from = k;
    }
    const uint64_t rest = w >> (from * 8);
    std::memcpy(o, &rest, 8);
    o += 8 - from;
  }
  o = escape_bytes(o, p + i, p + n);
  if (quoted) *o = '"';
  to.resize(at + size);
}

// A string written as the library writes it; false (nothing written) when it is not valid
// UTF-8 (the library then replaces).
bool append_valid_text(std::string& to, std::string_view s) {
  if (!valid_utf8(s)) return false;
  escape_into(to, s, true);
  return true;
}

}  // namespace

void append_json_chars(std::string& to, std::string_view bytes) { escape_into(to, bytes, false); }

std::string unescape_json_chars(std::string_view e) {
  std::string out;
  out.reserve(e.size());
  for (size_t i = 0; i < e.size(); ++i) {
    if (e[i] != '\\' || i + 1 == e.size()) {
      out += e[i];
      continue;
    }
    switch (const char x = e[++i]) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u':
        // Only \u00XX is written, for control bytes.
        if (i + 4 < e.size()) {
          auto hex = [](char h) { return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10; };
          out += static_cast<char>(hex(e[i + 3]) << 4 | hex(e[i + 4]));
          i += 4;
        }
        break;
      default: out += x;
    }
  }
  return out;
}

void append_dumped(std::string& to, std::string_view s) {
  if (!append_valid_text(to, s)) to += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump(const Json& j) {
  // Long texts (a service's answer handed to the page) skip the library's byte-at-a-time writer.
  if (j.is_string()) {
    std::string out;
    if (append_valid_text(out, j.get_ref<const std::string&>())) return out;
  }
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}
std::string dump_pretty(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string describe(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + j.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + j.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + j.dump() + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

void read_value(const Json& j, std::string& out) {
  if (!j.is_string()) throw JsonError("invalid type: " + describe(j) + ", expected a string");
  out = j.get_ref<const std::string&>();
}
void read_value(const Json& j, bool& out) {
  if (!j.is_boolean()) throw JsonError("invalid type: " + describe(j) + ", expected a boolean");
  out = j.get<bool>();
}

namespace {
template <class T>
T read_integer(const Json& j, const char* expected) {
  if (j.is_number_unsigned()) {
    uint64_t v = j.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      throw JsonError("invalid value: integer `" + j.dump() + "`, expected " + expected);
    return static_cast<T>(v);
  }
  if (j.is_number_integer()) {
    int64_t v = j.get<int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0 || static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        throw JsonError("invalid value: integer `" + j.dump() + "`, expected " + expected);
    } else {
      if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<int64_t>(std::numeric_limits<T>::max()))
        throw JsonError("invalid value: integer `" + j.dump() + "`, expected " + expected);
    }
    return static_cast<T>(v);
  }
  throw JsonError("invalid type: " + describe(j) + ", expected " + expected);
}
}  // namespace

void read_value(const Json& j, int64_t& out) { out = read_integer<int64_t>(j, "i64"); }
void read_value(const Json& j, int32_t& out) { out = read_integer<int32_t>(j, "i32"); }
void read_value(const Json& j, uint64_t& out) { out = read_integer<uint64_t>(j, "u64"); }
void read_value(const Json& j, uint32_t& out) { out = read_integer<uint32_t>(j, "u32"); }
void read_value(const Json& j, uint16_t& out) { out = read_integer<uint16_t>(j, "u16"); }
void read_value(const Json& j, double& out) {
  if (!j.is_number()) throw JsonError("invalid type: " + describe(j) + ", expected f64");
  out = j.get<double>();
}

RecordReader::RecordReader(const Json& j, std::string_view record_name) : obj_(&j) {
  if (!j.is_object()) throw JsonError("invalid type: " + describe(j) + ", expected struct " + std::string(record_name));
}

}  // namespace kelvra
