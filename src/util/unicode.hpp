// Unicode text rules (white space, case, letters and digits) through GLib, so
// every script is treated alike. Invalid UTF-8 is replaced by U+FFFD first.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// White space in the Unicode sense removed at both ends.
std::string trim_ws(std::string_view s);
// Unicode lower case.
std::string lower_text(std::string_view s);
// The text as code points (invalid bytes become U+FFFD).
std::u32string code_points(std::string_view s);
std::string utf8_of(const std::u32string& cps);
bool is_space_cp(char32_t c);
// Alphabetic or numeric in the Unicode sense.
bool is_alnum_cp(char32_t c);

}  // namespace kelvra
