// What table edits ask of relationships between tables.
#pragma once
#include <cstddef>
#include <set>
#include <string>

namespace db {

class DbInner;

// Refreshes the lookups that copy values out of the table, its derived columns
// and the rollups that read from it.
// Nothing in a recipe trial or for a position outside the list. Never fails.
void rollups_after_change(DbInner& db, size_t pos);
// The same for each of the positions, the definitions read once to pass over
// the tables nothing depends on.
void rollups_after_changes(DbInner& db, const std::set<size_t>& positions);
// Fills every rollup column that lives in the table (each after its undo
// snapshot) and re-applies its derived columns, as after rows were added to
// it. Failures are passed over.
void fill_columns_into(DbInner& db, const std::string& table);
// Links and lookups that name the old table name take the new one.
void relationships_table_renamed(DbInner& db, const std::string& old_name, const std::string& new_name);
// Links and lookups that name the deleted table are marked broken.
void relationships_table_deleted(DbInner& db, const std::string& name);
// Links and lookups that name the deleted column are marked broken.
void relationships_column_deleted(DbInner& db, const std::string& table, const std::string& column);
// Links and lookups that name the renamed column follow the new name.
void relationships_column_renamed(
    DbInner& db, const std::string& table, const std::string& old_name, const std::string& new_name);

}  // namespace db
