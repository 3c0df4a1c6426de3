#pragma once
// Stand-ins for services of subsystems that are being built elsewhere right
// now; each goes when its owner's version is merged (a duplicate symbol at link
// time says so).
#include <string>
#include <vector>

#include "db/column_info.hpp"

namespace db {

// " WHERE (…)" matching rows where any column contains any non-empty piece of
// the query cut at U+001F, without regard to case; "" when nothing to match.
std::string where_clause(const std::vector<ColumnInfo>& columns, const std::string& query);

}  // namespace db
