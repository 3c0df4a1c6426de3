// Building comparison tables: the dispatcher, the six builders, registration and status counts.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "compare/records.hpp"
#include "db/db_inner.hpp"

namespace db {

// Failures throw kelvra::UserError (a sentence) or duck::Error (the engine's message).

// Dispatches on the request's mode under the caller's lock.
DatasetInfo compare(DbInner& db, const CompareReq& req);
CmpCounts compare_counts(DbInner& db, const CompareReq& req);

// Registers the physical table as comparison "ds{n}" at the end of the list;
// its status counts are read unless the caller has them.
DatasetInfo finalize_cmp(DbInner& db, const std::string& id, const std::string& tbl, const std::string& name,
    const std::string& key, const std::vector<std::string>& clean,
    std::optional<std::vector<StatusCount>> counts = std::nullopt);

// The SQL pieces the key comparison and its counts share.
struct ReconcileParts {
  std::string with_sql;
  std::string status_sql;
  std::string diffs_sql;
  std::string key_select;
  std::string value_select;
  std::string name_a;
  std::string name_b;
  std::string tbl_a;
  std::string tbl_b;
};
// How the pairing learns whether keys name one row per side: by a look at
// both tables first, by taking it as given (the caller checks the result), or
// not at all (always over the keys' groups). Fuzzy pairing is always grouped.
enum class KeyCheck { Look, Assume, Grouped };
ReconcileParts reconcile_parts(DbInner& db, const std::string& id_a, const std::string& id_b, const std::string& key_a,
    const std::string& key_b, const std::vector<std::string>& fields, const CmpOpts& o, KeyCheck keys);
DatasetInfo compare_reconcile(DbInner& db, const std::string& id_a, const std::string& id_b, const std::string& key_a,
    const std::string& key_b, const std::vector<std::string>& fields, const CmpOpts& o);
CmpCounts compare_counts(DbInner& db, const std::string& id_a, const std::string& id_b, const std::string& key_a,
    const std::string& key_b, const CmpOpts& o);

DatasetInfo compare_cols(
    DbInner& db, const std::string& id_a, const std::string& col_x, const std::string& col_y, const CmpOpts& o);
DatasetInfo compare_validate(
    DbInner& db, const std::string& id_a, const std::string& id_b, const std::string& col, const std::string& ref_col);
DatasetInfo compare_dupes(DbInner& db, const std::string& id_a, const std::string& key);
DatasetInfo compare_schema(DbInner& db, const std::string& id_a, const std::string& id_b);
DatasetInfo compare_agg(DbInner& db, const std::string& id_a, const std::string& id_b, const std::string& group_col,
    const std::optional<std::string>& agg_col, const std::string& agg_fn);

// True when no cell of the column holds more than blanks; a failed count is false.
bool col_all_empty(duck::Connection& c, const std::string& tbl, const std::string& col);

// The next table number's id and physical name, the counter advanced.
std::pair<std::string, std::string> next_cmp_names(DbInner& db);

}  // namespace db
