// Column edits of the cleaning tools: trimming spaces, splitting at a separator, adding columns by rule.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "cleaning/records.hpp"
#include "db/db_inner.hpp"

namespace db {

DatasetInfo trim_spaces(DbInner& db, const std::string& id, std::optional<uint64_t> col);
DatasetInfo split_column(DbInner& db, const SplitReq& r);
DatasetInfo add_by_rule(DbInner& db, const std::string& id, uint64_t source, const std::vector<ReshapeCol>& cols);

}  // namespace db
