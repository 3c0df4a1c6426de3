// Code points, trimming, letter and digit tests and lower case, through GLib.
#include "util/unicode.hpp"

#include <glib.h>

namespace kelvra {

namespace {

// Every reader below goes through this first, because g_utf8_get_char and g_utf8_next_char have
// undefined results on invalid UTF-8. GLib's copy is ours to free with g_free.
std::string valid(std::string_view s) {
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return std::string(s);
  gchar* v = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  std::string out(v);
  g_free(v);
  return out;
}

}  // namespace

std::u32string code_points(std::string_view s) {
  std::string v = valid(s);
  std::u32string out;
  const char* p = v.c_str();
  const char* end = p + v.size();
  while (p < end) {
    out.push_back(static_cast<char32_t>(g_utf8_get_char(p)));
    p = g_utf8_next_char(p);
  }
  return out;
}

std::string utf8_of(const std::u32string& cps) {
  std::string out;
  // g_unichar_to_utf8 writes at most 6 bytes and no final NUL, so the returned length decides how
  // much is appended.
  char buf[8];
  for (char32_t c : cps) {
    int n = g_unichar_to_utf8(static_cast<gunichar>(c), buf);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

bool is_space_cp(char32_t c) { return g_unichar_isspace(static_cast<gunichar>(c)); }

bool is_alnum_cp(char32_t c) { return g_unichar_isalnum(static_cast<gunichar>(c)); }

// Works on code points so that a multi-byte space counts as one element. For " a b " the five code
// points give a = 1 and b = 4, and substr(1, 3) keeps "a b"; text of white space alone ends with a
// == b and gives an empty string.
std::string trim_ws(std::string_view s) {
  auto cps = code_points(s);
  size_t a = 0, b = cps.size();
  while (a < b && is_space_cp(cps[a])) ++a;
  while (b > a && is_space_cp(cps[b - 1])) --b;
  return utf8_of(cps.substr(a, b - a));
}

std::string lower_text(std::string_view s) {
  std::string v = valid(s);
  // The result is a new allocation because lower case can take a different number of bytes than
  // the original.
  gchar* low = g_utf8_strdown(v.data(), static_cast<gssize>(v.size()));
  std::string out(low);
  g_free(low);
  return out;
}

}  // namespace kelvra
