// Replacing each invalid UTF-8 sequence with U+FFFD, one per maximal valid prefix.
#include "util/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace kelvra {

namespace {

// The length of the valid sequence starting at s[i], or 0; `good` is the
// length of its longest valid beginning (at least 1).
size_t sequence_at(std::string_view s, size_t i, size_t* good = nullptr) {
  unsigned char c = s[i];
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  }
  if (good) *good = 1;
  if (len == 0) return 0;
  for (size_t j = 1; j < len; ++j) {
    if (i + j >= s.size()) return 0;
    unsigned char d = s[i + j];
    if (d < (j == 1 ? lo : 0x80) || d > (j == 1 ? hi : 0xBF)) return 0;
    if (good) *good = j + 1;
  }
  return len;
}

}  // namespace

bool valid_utf8(std::string_view s) {
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len = sequence_at(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  if (valid_utf8(s)) return std::string(s);
  static const char kRepl[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out += s[i++];
      continue;
    }
    size_t good = 0;
    if (size_t len = sequence_at(s, i, &good)) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // Maximal valid prefix becomes one replacement, as the usual decoders do.
      out += kRepl;
      i += good;
    }
  }
  return out;
}

}  // namespace kelvra
