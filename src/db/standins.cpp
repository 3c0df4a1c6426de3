// A minimal form of the text filter, enough for the workspace store; its
// owner's full version replaces this file.
#include "db/standins.hpp"

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "util/unicode.hpp"

namespace db {

std::string where_clause(const std::vector<ColumnInfo>& columns, const std::string& query) {
  if (columns.empty() || query.empty()) return "";
  std::vector<std::string> pieces;
  size_t start = 0;
  const std::string sep = "\x1f";
  while (true) {
    size_t at = query.find(sep, start);
    std::string p = query.substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (!p.empty()) pieces.push_back(p);
    if (at == std::string::npos) break;
    start = at + sep.size();
  }
  if (pieces.empty()) return "";
  std::string out = " WHERE (";
  bool first = true;
  for (const auto& p : pieces) {
    for (const auto& c : columns) {
      if (!first) out += " OR ";
      first = false;
      out += "CAST(" + qident(c.name) + " AS VARCHAR) ILIKE " + like_literal(p) + " ESCAPE '\\'";
    }
  }
  return out + ")";
}

}  // namespace db
