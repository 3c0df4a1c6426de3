// Trimming Unicode white space from UTF-8 bytes, and counting and cutting by code point.
#include "util/white_space.hpp"

#include <cstdint>
#include <vector>

namespace kelvra {

namespace {

bool is_white(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed sequence at i, or 1 for a stray byte.
size_t seq_len(std::string_view s, size_t i) {
  unsigned char b = s[i];
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if (!cont(s[i + k])) return 1;
  return n;
}

uint32_t decode(std::string_view s, size_t i, size_t n) {
  unsigned char b = s[i];
  if (n == 1) return b;
  uint32_t c = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

}  // namespace

std::string_view trim_white(std::string_view s) {
  size_t a = 0;
  while (a < s.size()) {
    size_t n = seq_len(s, a);
    if (!is_white(decode(s, a, n)) || (n == 1 && static_cast<unsigned char>(s[a]) >= 0x80)) break;
    a += n;
  }
  size_t b = s.size();
  while (b > a) {
    // Step back to the start of the last sequence.
    size_t st = b - 1;
    while (st > a && cont(s[st]) && b - st < 4) --st;
    size_t n = seq_len(s, st);
    if (st + n != b) n = 1, st = b - 1;
    if (!is_white(decode(s, st, n)) || (n == 1 && static_cast<unsigned char>(s[st]) >= 0x80)) break;
    b = st;
  }
  return s.substr(a, b - a);
}

size_t utf8_length(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); i += seq_len(s, i)) ++count;
  return count;
}

std::string_view utf8_tail(std::string_view s, size_t n) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); i += seq_len(s, i)) starts.push_back(i);
  if (starts.size() <= n) return s;
  return s.substr(starts[starts.size() - n]);
}

}  // namespace kelvra
