// Trimming by the Unicode White_Space property, which user text needs (a
// no-break space pasted from a spreadsheet is white space too).
#pragma once
#include <string>
#include <string_view>

namespace kelvra {

// The text without White_Space characters at either end. Invalid UTF-8 is kept.
std::string_view trim_white(std::string_view s);
inline std::string trimmed(std::string_view s) { return std::string(trim_white(s)); }
// Number of UTF-8 code points (an invalid byte counts as one).
size_t utf8_length(std::string_view s);
// The last n code points.
std::string_view utf8_tail(std::string_view s, size_t n);

}  // namespace kelvra
