// Field definitions, locks and guarded marks following their table or column to a new name.
#pragma once
#include <string>
#include <vector>

namespace db {

class DbInner;

// Never fail: a record that can't be read is left as it is.
void fields_follow_table_rename(DbInner& db, const std::string& old, const std::string& fresh);
void fields_follow_column_rename(
    DbInner& db, const std::string& table, const std::string& old, const std::string& fresh);
// The sensitive definitions of `from` for these columns, given to `to` as well.
void fields_copy_sensitive(
    DbInner& db, const std::string& from, const std::string& to, const std::vector<std::string>& columns);

}  // namespace db
