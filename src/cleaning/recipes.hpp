// Recipes: steps run in order on a table as one undo step, or tried on a copy and measured.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "cleaning/records.hpp"
#include "db/db_inner.hpp"

namespace db {

// Nothing, or the step's error sentence (thrown as kelvra::UserError or duck::Error).
void apply_recipe_step(DbInner& db, const std::string& id, const RecipeStep& step);
DatasetInfo recipe_run(DbInner& db, const std::string& id, const std::vector<RecipeStep>& steps);
RecipeTrial recipe_trial(DbInner& db, const std::string& id, const std::vector<RecipeStep>& steps, uint64_t limit);
// (changed cells, rows gone) from table a to table b.
std::pair<uint64_t, uint64_t> table_diff(DbInner& db, const std::string& a, const std::vector<std::string>& a_cols,
    const std::string& b, const std::vector<std::string>& b_cols);
// The backup tables a record owns, batches looked into.
void snaps(const UndoOp& op, std::vector<std::string>& out);

}  // namespace db
