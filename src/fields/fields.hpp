// Field definitions: how one column of one table is to be treated. They never
// change how a value is stored; the grid, forms, automatic fields, row keys
// and masking read them.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/column_info.hpp"
#include "util/json.hpp"

namespace db {

struct FieldDef {
  std::string table;  // display name, not id
  std::string column;
  std::string label;
  std::string kind;
  std::vector<std::string> options;
  std::map<std::string, std::string> colors;
  std::string depends_on;
  std::map<std::string, std::vector<std::string>> options_by;
  std::string group;
  int64_t order = 0;
  bool on_form = true;
  bool required = false;
  std::string by;
  bool mine = false;
  std::string core;
  std::string prefix;
  int64_t pad = 0;
  bool names_rows = false;
};

struct Fields {
  std::vector<FieldDef> defs;

  // An app's declaration: the user's own definition wins; otherwise it
  // replaces the stored one in place, keeping the stored choices it lacks.
  // Returns whether the list changed.
  bool declare(FieldDef def, const std::string& app);
  // The first definition of the pair, or null.
  const FieldDef* find(std::string_view table, std::string_view column) const;
  FieldDef* find(std::string_view table, std::string_view column);
};

// All 18 keys, in order, always.
void to_json(kelvra::Json& j, const FieldDef& d);
void to_json(kelvra::Json& j, const Fields& f);
// Strict: table and column required, null is a wrong type, unknown keys skipped.
void read_value(const kelvra::Json& j, FieldDef& d);
void read_value(const kelvra::Json& j, Fields& f);
// From stored text: a repeated key or trailing text fails too. Throws kelvra::JsonError.
Fields read_fields_text(std::string_view text);

// The definition a column without one is shown with.
FieldDef default_field(const std::string& table, const ColumnInfo& col, size_t position);

// "autonumber", "created_on", "changed_on", "created_by", "changed_by" — exactly.
bool is_auto_kind(std::string_view kind);

// Column names of the definitions of that table whose kind is exactly "sensitive".
std::set<std::string> sensitive_columns_of(const std::vector<FieldDef>& defs, const std::string& table);

class DbInner;
// A table's definitions from definitions already read, so a reader of two tables reads them once.
std::vector<FieldDef> field_list_with(DbInner& db, const Fields& f, const std::string& table);
// Free forms for code outside DbInner's members.
std::set<std::string> sensitive_columns(DbInner& db, const std::string& table);
void auto_fill(DbInner& db, size_t pos, const std::vector<int64_t>& changed, const std::vector<int64_t>& added);

}  // namespace db
