// Quoting names and texts for SQL, LIKE literals, and doubles in fixed notation.
#include "db/sql.hpp"

namespace db {

std::string qident(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (char c : name) {
    // Doubling keeps a quote inside the name from ending the identifier: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string sql_str(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string like_literal(std::string_view text) {
  std::string out = "'%";
  for (char c : text) {
    switch (c) {
      // The backslash is the escape character, so it must be escaped as well; 5%_' becomes
      // '%5\%\_''%'.
      case '\\': out += "\\\\"; break;
      case '%': out += "\\%"; break;
      case '_': out += "\\_"; break;
      case '\'': out += "''"; break;
      default: out += c;
    }
  }
  out += "%'";
  return out;
}

}  // namespace db

#include <charconv>
#include <cmath>

namespace db {

std::string plain_double(double d) {
  if (!std::isfinite(d)) return "0";
  // Fixed notation needs at most about 310 characters for the largest doubles and under 350 for
  // the tiniest, so the conversion fits.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace db
