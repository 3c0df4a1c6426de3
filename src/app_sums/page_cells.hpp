// The apps' cells as the page's row reader sees them, for sums worked out in the engine: the text of a cell, the
// page's white space and its trim().
#pragma once

#include <algorithm>
#include <string>

#include "db/db_inner.hpp"
#include "db/sql.hpp"

namespace db::page_cells {

// The page's white space (its \s and trim()), inside a regular-expression class: no U+0085, but U+FEFF.
inline const std::string kWhiteIn =
    "\\t\\n\\x0B\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";
inline const std::string kWhite = "[" + kWhiteIn + "]";

// A cell as the page's row reader hands it: text, "" for NULL or a column the table lacks.
inline std::string cell(const Dataset& ds, const std::string& name) {
  const auto& cols = ds.info.columns;
  if (name.empty() || std::none_of(cols.begin(), cols.end(), [&](const ColumnInfo& c) { return c.name == name; }))
    return "''";
  return "COALESCE(CAST(" + qident(name) + " AS VARCHAR), '')";
}

// As one match of both ends: ten times cheaper than trim() with a list of characters.
inline std::string page_trim(const std::string& e) {
  return "regexp_replace(" + e + ", '^" + kWhite + "+|" + kWhite + "+$', '', 'g')";
}

}  // namespace db::page_cells
