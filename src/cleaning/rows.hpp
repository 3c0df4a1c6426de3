// Row clean-up: blank rows, rows missing a value, duplicate rows, and the tidy scan that counts them.
#pragma once
#include <optional>
#include <string>

#include "cleaning/records.hpp"
#include "db/db_inner.hpp"

namespace db {

DatasetInfo clear_blanks(DbInner& db, const std::string& id);
DatasetInfo drop_missing(DbInner& db, const std::string& id, uint64_t col);
DatasetInfo dedupe(DbInner& db, const std::string& id);
TidyScan tidy_scan(DbInner& db, const std::string& id, std::optional<uint64_t> col, uint64_t limit);

// "trim(coalesce(CAST(c AS VARCHAR), ''))" per user column, joined by ", ".
std::string row_key(const std::vector<ColumnInfo>& cols);

}  // namespace db
