// Team change marks and the team login, as table edits use them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace db {

class DbInner;

// Removes the change marks of these (row id, column name) cells. Never fails.
void forget_marks(DbInner& db, const std::string& dsid, const std::vector<std::pair<int64_t, std::string>>& cells);
// Removes the change marks of these rows. Never fails.
void forget_mark_rows(DbInner& db, const std::string& dsid, const std::vector<int64_t>& rids);
// Removes every mark of a table, or of one of its columns (deleted or renamed). Never fails.
void forget_table_marks(DbInner& db, const std::string& dsid);
void forget_column_marks(DbInner& db, const std::string& dsid, const std::string& col);
// The "on" flag of the stored team state; false when missing or unreadable.
bool team_on(DbInner& db);
// The user's team login when team mode is on and it is not blank.
std::optional<std::string> team_me(DbInner& db);

}  // namespace db
