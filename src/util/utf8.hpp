// Bytes made into valid UTF-8 text, for any string and for a path's native name.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvra {

// Whether the bytes are valid UTF-8 (ASCII checked eight bytes at a time).
bool valid_utf8(std::string_view bytes);
// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
inline std::string path_text(const std::filesystem::path& p) { return lossy_utf8(p.native()); }

}  // namespace kelvra
