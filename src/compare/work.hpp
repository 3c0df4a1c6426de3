// Working with a comparison: accepting B's rows into A, taking one value, the next difference, an editable copy.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/records.hpp"
#include "db/db_inner.hpp"

namespace db {

// Failures throw kelvra::UserError (a sentence) or duck::Error (the engine's message).

// A's rows made like B's for the chosen comparison rows, in one transaction;
// with a field only that column is taken. A's description after the change.
DatasetInfo cmp_accept(
    DbInner& db, const std::string& id, const std::vector<int64_t>& rids, const std::optional<std::string>& field);
// One value of one row taken into A and settled in the comparison; the comparison's description.
DatasetInfo cmp_take_cell(DbInner& db, const std::string& id, int64_t rid, const std::string& field);
// Position of the next difference in the view after `from`, wrapping; none when the view holds none.
std::optional<int64_t> next_diff(DbInner& db, const NextDiffReq& req);
DatasetInfo comparison_to_table(DbInner& db, const std::string& id);

}  // namespace db
