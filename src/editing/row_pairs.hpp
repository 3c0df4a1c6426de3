// One record as (column, value) pairs laid out as a whole row of a table.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "db/column_info.hpp"

namespace db {

using ColumnPairs = std::vector<std::pair<std::string, std::string>>;

// Each column takes the value of the first pair naming it, every other column "".
// Throws kelvra::UserError("“{table}” has no column called “{}”.") before
// anything is laid out when a pair names a column the table lacks.
std::vector<std::string> row_of_pairs(
    const std::string& table, const std::vector<ColumnInfo>& cols, const ColumnPairs& pairs);

}  // namespace db
