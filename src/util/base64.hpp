// Base64 (RFC 4648, standard alphabet): writing with padding, reading strictly.
#pragma once
#include <string>
#include <string_view>

namespace kelvra {

std::string base64(std::string_view bytes);
void base64_append(std::string& out, std::string_view bytes);
// Canonical padding and zero trailing bits only; line breaks skipped only when allowed.
// Throws UserError ("invalid Base64: …").
std::string unbase64(std::string_view text, bool line_breaks = false);

}  // namespace kelvra
