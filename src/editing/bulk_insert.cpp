// The one writer of many new rows. Values go through the appender into a
// staging table and then in one INSERT … SELECT, or for a few rows are bound
// to one INSERT; either way no value is ever part of SQL text.
#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "util/utf8.hpp"

namespace db {

namespace {

// A few rows go in as one INSERT of bound values: the staging table's making and
// dropping cost more than the rows. Each value is cast from text as the staged
// copy would be. Text the appender alone would take (not UTF-8) goes the staged way.
bool insert_few_rows(duck::Connection& conn, const std::string& tbl, const std::vector<std::string>& cols,
    const std::vector<std::vector<std::string>>& rows, size_t start_col, int64_t first_rid, double first_ord) {
  constexpr size_t kMostValues = 512;
  if (rows.size() * (cols.size() + 2) > kMostValues) return false;
  for (const auto& row : rows)
    for (const auto& v : row)
      if (!kelvra::valid_utf8(v)) return false;
  std::string names = "__rid, __ord", one = "(?, ?";
  for (const auto& c : cols) {
    names += ", " + qident(c);
    one += ", CAST(? AS VARCHAR)";
  }
  one += ")";
  std::string values;
  std::vector<duck::Bind> binds;
  binds.reserve(rows.size() * (cols.size() + 2));
  int64_t rid = first_rid;
  double ord = first_ord;
  for (const auto& row : rows) {
    values += (values.empty() ? "" : ", ") + one;
    binds.emplace_back(rid++);
    binds.emplace_back(ord);
    ord += 1.0;
    for (size_t c = 0; c < cols.size(); ++c)
      binds.emplace_back(c >= start_col && c - start_col < row.size() ? row[c - start_col] : std::string());
  }
  conn.query("INSERT INTO " + qident(tbl) + " (" + names + ") VALUES " + values, binds);
  return true;
}

}  // namespace

void DbInner::insert_rows_core(const std::string& tbl, const std::vector<std::string>& cols,
    const std::vector<std::vector<std::string>>& rows, size_t start_col, int64_t first_rid, double first_ord) {
  if (rows.empty()) return;
  if (insert_few_rows(*conn, tbl, cols, rows, start_col, first_rid, first_ord)) return;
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
    const std::vector<std::vector<std::string>>& rows, size_t start_col, int64_t first_rid, double first_ord) {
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
