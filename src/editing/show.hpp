// Shaping values for audit details.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace db {

// The first n characters (not bytes) and "…" when the text is longer.
std::string clip(const std::string& text, size_t n);
// "(blank)" for the empty text, else the text clipped to 40 in double quotes.
std::string show_value(const std::string& text);
// "{n} row" or "{n} rows".
std::string rows_word(uint64_t n);

}  // namespace db
