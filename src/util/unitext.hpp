#pragma once
// Unicode-aware trimming and lower-casing of UTF-8 text.
#include <string>
#include <string_view>

namespace kelvra {

// The text without Unicode White_Space characters at either end.
std::string trim_ws(std::string_view s);
// Full Unicode lower case; text that is not valid UTF-8 is lower-cased in ASCII only.
std::string lower_utf8(std::string_view s);

}  // namespace kelvra
