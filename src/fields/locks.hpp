// Locks of a workspace, per table by display name: whole tables (structure),
// the structure of single columns, the values of single columns, and rows by
// the value of their identifying column. Everything is compared byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace db {

using NameLists = std::map<std::string, std::vector<std::string>>;

struct Locks {
  NameLists columns;                // table → columns that can't be renamed or deleted
  std::vector<std::string> tables;  // tables whose columns can't be added, renamed or deleted
  NameLists values;                 // table → columns whose cells can't be written
  NameLists rows;                   // table → locked identifying values
  // table → the column its row keys were read from, so a new first column or
  // a new link doesn't move them onto other values
  std::map<std::string, std::string> row_columns;

  bool column_locked(std::string_view table, std::string_view column) const;
  bool values_locked(std::string_view table, std::string_view column) const;
  // The table's locked row keys, or null when it has none.
  const std::vector<std::string>* row_keys(std::string_view table) const;
};

void to_json(kelvra::Json& j, const Locks& l);
// Missing keys default; other keys are skipped; a wrong type fails.
void read_value(const kelvra::Json& j, Locks& l);
// From stored text: a repeated key fails too. Throws kelvra::JsonError.
Locks read_locks_text(std::string_view text);
// The text to store, byte for byte as dump(Json(l)) writes it, without the tree.
std::string locks_text(const Locks& l);

// The union, local entries first; nothing is ever removed.
Locks merge_locks(const Locks& local, const Locks& incoming);

class DbInner;

// The lock settings without the row keys kept apart (rows holds only the keys of a record
// from before, while they can't be moved over). Reading moves such a record's keys once.
Locks lock_rules(DbInner& db);
// The same for a change: an unreadable record is set aside and refused.
Locks lock_rules_for_change(DbInner& db);
// Writes the settings; the kept row keys are left as they are (rules.rows is not written).
void save_lock_rules(DbInner& db, const Locks& rules);

// Adapters for editing paths that want a refusal thrown (kelvra::UserError).
void check_values(DbInner& db, size_t pos, const std::vector<size_t>& cols);
void check_rows(DbInner& db, size_t pos, const std::vector<int64_t>& rids);
// Both, from one read of the settings.
void check_cells(DbInner& db, size_t pos, const std::vector<size_t>& cols, const std::vector<int64_t>& rids);
// Whether the table of that display name is locked as a whole.
bool table_locked(DbInner& db, const std::string& name);
// The column the table's row locks compare: the one their keys were read
// from while it exists, else the identifying column.
std::optional<std::string> row_key_column(DbInner& db, const Locks& l, const std::string& table);
// Records the column a table's row locks read now, when they have none yet
// (locks made before the column was kept). Never fails.
void pin_row_lock_column(DbInner& db, const std::string& table);
// Lock entries follow a table or column to its new name.
void locks_follow_table_rename(Locks& l, const std::string& old, const std::string& fresh);
void locks_follow_column_rename(Locks& l, const std::string& table, const std::string& old, const std::string& fresh);

// Appends each name the list lacks; with on false removes every equal entry.
void toggle_name(std::vector<std::string>& list, const std::string& name, bool on);
// Drops every table whose list is empty.
void drop_empty(NameLists& m);

}  // namespace db
