// The only way SQL text is built from names and values.
#pragma once
#include <string>
#include <string_view>

namespace db {

// "name" with inner double quotes doubled.
std::string qident(std::string_view name);
// 'text' with inner single quotes doubled; nothing else escaped.
std::string sql_str(std::string_view text);
// '%text%' for LIKE … ESCAPE '\', with \ % _ escaped and ' doubled.
std::string like_literal(std::string_view text);

}  // namespace db

namespace db {

// The shortest decimal text that reads back as the same double, never with an
// exponent (display orders written into SQL).
std::string plain_double(double d);

}  // namespace db
