// One document row by key: every column of the table as text.
#include "documents/document_row.hpp"

#include "db/db_inner.hpp"
#include "db/needs_columns.hpp"
#include "db/sql.hpp"

namespace db {

// Checks the table and key column first, then reads the matching row in a single query with each
// column cast to text, and returns it as a map from column name to cell text.
std::optional<DocumentRow> document_row(
    DbInner& db, const std::string& table, const std::string& key_column, const std::string& key) {
  require_columns(db, table, {key_column});
  if (key_column.empty()) throw kelvra::UserError("\u201c" + table + "\u201d has no column called \u201c\u201d.");
  const Dataset* ds = nullptr;
  for (const auto& d : db.datasets)
    if (d.info.name == table) {
      ds = &d;
      break;
    }
  // The select list follows the order of ds->info.columns, so result column i belongs to
  // columns[i] when the row is filled below.
  std::string list;
  for (const auto& c : ds->info.columns)
    list += (list.empty() ? "" : ", ") + std::string("CAST(") + qident(c.name) + " AS VARCHAR)";
  if (list.empty()) list = "NULL";
  auto r = db.c().query(
      "SELECT " + list + " FROM " + qident(ds->tbl) + " WHERE CAST(" + qident(key_column) + " AS VARCHAR) = ? LIMIT 1",
      {key});
  if (r.rows() == 0) return std::nullopt;
  DocumentRow row;
  for (size_t i = 0; i < ds->info.columns.size(); ++i)
    row[ds->info.columns[i].name] = r.is_null(0, i) ? "" : r.text(0, i);
  return row;
}

}  // namespace db
