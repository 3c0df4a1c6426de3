// The one writer of many new rows. Values go through the appender into a
// staging table and then in one INSERT … SELECT, so no value is ever part of
// SQL text and any byte is stored as given.
#include "db/db_inner.hpp"
#include "db/sql.hpp"

namespace db {

void DbInner::insert_rows_core(const std::string& tbl, const std::vector<std::string>& cols,
                               const std::vector<std::vector<std::string>>& rows, size_t start_col,
                               int64_t first_rid, double first_ord) {
  if (rows.empty()) return;
  std::string decl = "rid BIGINT, ord DOUBLE", names = "__rid, __ord", picks = "rid, ord";
  for (size_t i = 0; i < cols.size(); ++i) {
    decl += ", v" + std::to_string(i) + " VARCHAR";
    names += ", " + qident(cols[i]);
    picks += ", v" + std::to_string(i);
  }
  conn->exec("CREATE OR REPLACE TEMP TABLE __bulkrows(" + decl + ");");
  {
    duck::Appender ap(*conn, "__bulkrows");
    int64_t rid = first_rid;
    double ord = first_ord;
    for (const auto& row : rows) {
      ap.i64(rid++);
      ap.f64(ord);
      ord += 1.0;
      for (size_t c = 0; c < cols.size(); ++c) {
        if (c >= start_col && c - start_col < row.size()) ap.text(row[c - start_col]);
        else ap.text("");
      }
      ap.end_row();
    }
    ap.close();
  }
  conn->exec("INSERT INTO " + qident(tbl) + " (" + names + ") SELECT " + picks + " FROM __bulkrows ORDER BY rid");
  conn->exec("DROP TABLE IF EXISTS __bulkrows");
}

void DbInner::insert_rows_bulk(const std::string& tbl, const std::vector<std::string>& cols,
                               const std::vector<std::vector<std::string>>& rows, size_t start_col,
                               int64_t first_rid, double first_ord) {
  if (rows.empty()) return;
  conn->exec("BEGIN TRANSACTION");
  try {
    insert_rows_core(tbl, cols, rows, start_col, first_rid, first_ord);
  } catch (...) {
    try {
      conn->exec("ROLLBACK");
    } catch (const std::exception&) {
    }
    throw;
  }
  conn->exec("COMMIT");
}

}  // namespace db
