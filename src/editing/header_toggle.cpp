// Turning a table's first row into its column names and back. The table is
// rebuilt by one set-based statement under a temporary name and swapped in.
#include <cstdio>

#include "editing/column_names.hpp"
#include "db/db_inner.hpp"
#include "db/whole_change.hpp"
#include "store/workspace_call.hpp"
#include "relations/hooks.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

DatasetInfo DbInner::toggle_header(const std::string& id) {
  size_t pos = idx(id);
  if (datasets[pos].info.kind == "comparison")
    throw kelvra::UserError("Comparison results don't have a header toggle.");
  if (datasets[pos].info.columns.empty()) return datasets[pos].info;
  // Every row and every column name changes: locks apply as to any edit.
  if (auto e = check_values_in(pos, std::nullopt)) throw kelvra::UserError(*e);
  if (auto e = check_rows_sweep(pos)) throw kelvra::UserError(*e);
  // Row ids and orders are made anew, so no step could be reversed.
  forget_undo(pos);
  // The new table, the list and the totals worked out from it land together.
  db::WholeChange whole(*this);
  const std::string tbl = datasets[pos].tbl;
  const std::string hx = tbl + "_hx";
  try {
    conn->exec("DROP TABLE IF EXISTS " + qident(hx));
  } catch (const std::exception&) {
  }
  const auto& cols = datasets[pos].info.columns;
  const bool to_header = !datasets[pos].info.first_row_is_header;
  if (to_header) {
    std::string list;
    for (const auto& c : cols) list += ", " + qident(c.name);
    // Exactly one row leaves: the first by order, ties broken by id.
    auto r = conn->query("SELECT __rid" + list + " FROM " + qident(tbl) + " ORDER BY __ord, __rid LIMIT 1");
    std::vector<std::string> names;
    std::string where;
    if (r.rows() == 0) {
      for (const auto& c : cols) names.push_back(c.name);
    } else {
      where = " WHERE __rid <> " + std::to_string(r.i64(0, 0));
      for (size_t k = 0; k < cols.size(); ++k) {
        std::string base = r.is_null(0, k + 1) ? std::string() : kelvra::trimmed(r.text(0, k + 1));
        if (base.empty()) base = "Column " + std::to_string(k + 1);
        names.push_back(free_column_name(base, names));
      }
    }
    std::string picks;
    for (size_t k = 0; k < cols.size(); ++k)
      picks += (k ? ", " : "") + qident(cols[k].name) + " AS " + qident(names[k]);
    conn->exec("CREATE TABLE " + qident(hx) +
               " AS SELECT CAST(row_number() OVER (ORDER BY __ord, __rid) AS BIGINT) AS __rid, "
               "CAST(row_number() OVER (ORDER BY __ord, __rid) AS DOUBLE) AS __ord, " +
               picks + " FROM " + qident(tbl) + where + " ORDER BY __ord, __rid");
    datasets[pos].info.first_row_is_header = true;
  } else {
    std::string fresh, head, data;
    for (size_t k = 0; k < cols.size(); ++k) {
      std::string v = "v" + std::to_string(k);
      fresh += (k ? ", " : "") + v + " AS " + qident("Column " + std::to_string(k + 1));
      head += (k ? ", " : "") + sql_str(cols[k].name) + " AS " + v;
      data += (k ? ", " : "") + qident(cols[k].name) + " AS " + v;
    }
    conn->exec("CREATE TABLE " + qident(hx) +
               " AS SELECT CAST(row_number() OVER (ORDER BY ord, rid) AS BIGINT) AS __rid, "
               "CAST(row_number() OVER (ORDER BY ord, rid) AS DOUBLE) AS __ord, " +
               fresh + " FROM ( SELECT CAST(-1 AS DOUBLE) AS ord, CAST(-1 AS BIGINT) AS rid, " + head +
               " UNION ALL SELECT __ord AS ord, __rid AS rid, " + data + " FROM " + qident(tbl) +
               " ) ORDER BY ord, rid");
    datasets[pos].info.first_row_is_header = false;
  }
  // In one transaction, so the table is never dropped without its successor.
  conn->exec("BEGIN TRANSACTION");
  try {
    conn->exec("DROP TABLE " + qident(tbl) + "; ALTER TABLE " + qident(hx) + " RENAME TO " + qident(tbl) + ";");
  } catch (...) {
    try {
      conn->exec("ROLLBACK");
    } catch (const std::exception&) {
    }
    throw;
  }
  conn->exec("COMMIT");
  order_cache.erase(tbl);
  datasets[pos].info.columns = read_columns(*conn, tbl);
  refresh_rows(pos);
  audit_at(pos, "Toggled header row", to_header ? "data \u2192 header" : "header \u2192 data");
  try {
    persist_meta();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[kelvra] table list not saved: %s\n", e.what());
  }
  rollups_after_change(*this, pos);
  whole.commit();
  return datasets[pos].info;
}

namespace {

const dispatch::Register r_toggle_header{{.name = "toggle_header",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto id = c.args.get<std::string>("id");
      return with_here(c, [&](DbInner& db) { return Json(db.toggle_header(id)); });
    }}};

}  // namespace

}  // namespace db
