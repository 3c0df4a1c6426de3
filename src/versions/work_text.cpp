// Reading a table text the way the work-table loader's engine would, and telling when only the engine can say.
#include "versions/work_text.hpp"

#include <emmintrin.h>

#include <cstdint>

#include "util/ascii.hpp"

namespace db {

namespace {

// The engine refuses a record of 2,000,000 bytes; well below that is safe.
constexpr size_t kLongRecord = size_t{1} << 20;

// The length of a valid UTF-8 sequence starting at t[i], or 0.
size_t utf8_at(std::string_view t, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(t[k]); };
  const unsigned char c = b(i);
  size_t n;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > t.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return n;
}

// One pass over the bytes that matter (quotes, line ends, NUL, non-ASCII):
// true when every quote opens a field and closes before a separator, every
// line ends alike, no line is blank or starts with '#', no record is very
// long, and the text is UTF-8 without a byte-order mark.
bool plain_text(std::string_view t) {
  const size_t n = t.size();
  if (n == 0 || t[0] == '#' || t.substr(0, 3) == "\xEF\xBB\xBF") return false;
  bool quoted = false;
  size_t record = 0, skip_to = 0, last_close = SIZE_MAX, crlf = 0, lf = 0;
  auto byte = [&](size_t i) -> bool {
    const char c = t[i];
    switch (c) {
      case '"':
        if (quoted) {
          quoted = false;
          last_close = i;
          if (i + 1 < n && t[i + 1] != '"' && t[i + 1] != ',' && t[i + 1] != '\n' && t[i + 1] != '\r') return false;
        } else {
          if (i > 0 && t[i - 1] != ',' && t[i - 1] != '\n' && !(t[i - 1] == '"' && last_close == i - 1)) return false;
          quoted = true;
        }
        return true;
      case '\n': {
        if (quoted) return true;
        const bool cr = i > record && t[i - 1] == '\r';
        if (i == record + (cr ? 1 : 0)) return false;  // blank line
        if (i + 1 - record >= kLongRecord) return false;
        (cr ? crlf : lf) += 1;
        record = i + 1;
        return record >= n || t[record] != '#';
      }
      case '\r': return quoted || (i + 1 < n && t[i + 1] == '\n');
      case '\0': return false;
      default: {
        const size_t len = utf8_at(t, i);
        skip_to = i + len;
        return len != 0;
      }
    }
  };
  const __m128i q = _mm_set1_epi8('"'), nl = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, q), _mm_cmpeq_epi8(v, nl)),
        _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, zero)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit) | _mm_movemask_epi8(v));
    while (mask) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      mask &= mask - 1;
      if (at < skip_to) continue;
      if (!byte(at)) return false;
    }
  }
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (i >= skip_to && (c == '"' || c == '\n' || c == '\r' || c == 0 || c >= 0x80) && !byte(i)) return false;
  }
  if (quoted || n - record >= kLongRecord) return false;
  return crlf == 0 || lf == 0;
}

// The engine trims blanks off a header name and renames an empty one.
bool plain_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  size_t first = 1;
  while (first < s.size() && (static_cast<unsigned char>(s[first]) & 0xC0) == 0x80) ++first;
  size_t last = s.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80) --last;
  return !histdiff::blank(s.substr(0, first)) && !histdiff::blank(s.substr(last));
}

}  // namespace

bool reserved_name(std::string_view name) {
  for (const char* r : {"rowid", "__rid", "__ord", "__status", "__diffs"})
    if (kelvra::ascii_ieq(name, r)) return true;
  return false;
}

int WorkText::column(std::string_view name) const {
  for (size_t c = 0; c < names_.size(); ++c)
    if (kelvra::ascii_ieq(names_[c], name)) return static_cast<int>(c);
  return -1;
}

std::optional<WorkText> WorkText::read(std::string_view text) {
  WorkText w;
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return w;
  if (!plain_text(text)) return std::nullopt;
  w.cells_ = histdiff::CsvCells::borrow(text);
  const size_t width = w.cells_.width(0);
  for (size_t c = 0; c < width; ++c) {
    const std::string_view name = w.cells_.cell(0, c);
    if (!plain_name(name) || reserved_name(name) || w.column(name) >= 0) return std::nullopt;
    w.names_.emplace_back(name);
  }
  for (size_t r = 1; r < w.cells_.records(); ++r)
    if (w.cells_.width(r) > width) return std::nullopt;
  return w;
}

}  // namespace db
