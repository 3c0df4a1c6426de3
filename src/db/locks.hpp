#pragma once
// Lock checks that table edits run before they change anything.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace db {

class DbInner;

// Throws kelvra::UserError with the value-lock sentence naming the first column,
// in the given order, whose values are locked; positions past the end pass.
void check_values(DbInner& db, size_t pos, const std::vector<size_t>& cols);
// Throws kelvra::UserError with the row-lock sentence for a locked row among rids.
void check_rows(DbInner& db, size_t pos, const std::vector<int64_t>& rids);
// Whether the table of that display name is locked as a whole.
bool table_locked(DbInner& db, const std::string& name);

}  // namespace db
