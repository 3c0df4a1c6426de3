/*
 * Trims and lower-cases UTF-8 text, choosing between two sets of rules by a validity check at the
 * start of each operation. Valid text gets Unicode rules through GLib, whose character functions
 * need valid input. Other text, including any with a NUL byte, gets ASCII rules, so its invalid
 * bytes come back unchanged rather than replaced.
 */
#include "util/unitext.hpp"

#include <glib.h>

namespace kelvra {

namespace {

bool is_white(gunichar c) {
  // White_Space: the separators glib knows plus NEL, which it files as a control.
  return c == 0x85 || g_unichar_isspace(c);
}

}  // namespace

std::string trim_ws(std::string_view s) {
  if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) {
    size_t a = s.find_first_not_of(" \t\n\v\f\r");
    if (a == std::string_view::npos) return "";
    size_t b = s.find_last_not_of(" \t\n\v\f\r");
    // b is the index of the last byte kept, hence the + 1: for " x " a and b are both 1 and one
    // byte remains.
    return std::string(s.substr(a, b - a + 1));
  }
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  while (begin < end && is_white(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  // Steps back a whole character at a time; the bound at `begin` stops it when the first loop has
  // already consumed everything.
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev || !is_white(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::string lower_utf8(std::string_view s) {
  if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) {
    std::string out(s);
    for (auto& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return out;
  }
  gchar* low = g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
  std::string out(low);
  g_free(low);
  return out;
}

}  // namespace kelvra
