// Pasting copied rows below a table's content and rectangles of cells over it.
// Values go through the appender, never through SQL text.
#include <algorithm>
#include <limits>

#include "db/db_inner.hpp"
#include "db/whole_change.hpp"
#include "editing/column_types.hpp"
#include "editing/with_automations.hpp"
#include "store/workspace_call.hpp"
#include "team/hooks.hpp"
#include "fields/fields.hpp"
#include "fields/locks.hpp"
#include "relations/hooks.hpp"
#include "editing/show.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"
#include "editing/edit_records.hpp"

namespace db {

using kelvra::Json;

namespace {

// Writes a copied grid of text into a table: paste_rows starts just after the last row that has
// content in the covered columns, paste_block at a given display position. Both check locks first,
// look up the ids of the rows already standing there, then overwrite those and insert the
// remaining rows in one SQL transaction. After its commit come the marks, column types, row
// refresh, audit, automatic fill and rollups. A WholeChange spans all of it and is committed last.
// The grid's width is that of its longest row, so shorter rows are allowed throughout.
size_t width_of(const std::vector<std::vector<std::string>>& rows) {
  size_t w = 0;
  for (const auto& r : rows) w = std::max(w, r.size());
  return w;
}

// The value locks of the columns the block covers; positions past the last
// column are not checked.
void check_covered(DbInner& db, size_t pos, size_t start_col, size_t width) {
  std::vector<size_t> cols;
  size_t ncols = db.datasets[pos].info.columns.size();
  // Written as a difference because start_col comes from the request and start_col + width could
  // overflow. With five columns, start_col 3 and width 4, columns 3 and 4 are checked.
  for (size_t c = start_col; c < ncols && c - start_col < width; ++c) cols.push_back(c);
  db::check_values(db, pos, cols);
}

// Ids of the rows at display positions [from, to).
std::vector<int64_t> rids_at(duck::Connection& c, const std::string& tbl, uint64_t from, uint64_t to) {
  // row_number counts from 1, so 1 is taken off to get positions from 0; from 4 and to 6 give the
  // rows at 4 and 5. The ids come back in display order, which overwrite relies on to pair them
  // with the block's rows. A range past the end gives fewer ids.
  auto r = c.query("SELECT __rid FROM (SELECT __rid, row_number() OVER (ORDER BY __ord) - 1 AS idx FROM " +
                       qident(tbl) + ") WHERE idx >= ? AND idx < ? ORDER BY idx",
      {static_cast<int64_t>(from), static_cast<int64_t>(to)});
  std::vector<int64_t> out;
  out.reserve(r.rows());
  for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.i64(i, 0));
  return out;
}

std::vector<std::string> names_of(const std::vector<ColumnInfo>& cols) {
  std::vector<std::string> out;
  for (const auto& c : cols) out.push_back(c.name);
  return out;
}

// Writes block row k over row ids[k], column by column; a row too short to
// reach a column leaves its value, and with skip_empty so does an empty cell.
void overwrite(duck::Connection& c, const std::string& tbl, const std::vector<ColumnInfo>& cols,
    const std::vector<std::vector<std::string>>& rows, const std::vector<int64_t>& ids, size_t start_col,
    bool skip_empty) {
  // There must be no more ids than rows, since rows[k] is read for each id; both callers cap the
  // count with std::min. Returning here does not stop them from inserting the remaining rows.
  if (ids.empty() || start_col >= cols.size()) return;
  c.exec("CREATE OR REPLACE TEMP TABLE __pasteset(col BIGINT, rid BIGINT, val VARCHAR);");
  // Marks the columns that received at least one staged value; the others need no UPDATE.
  std::vector<bool> used(cols.size());
  {
    duck::Appender ap(c, "__pasteset");
    for (size_t k = 0; k < ids.size(); ++k) {
      const auto& row = rows[k];
      // Cells past the last column are dropped: three cells at start_col 3 of a five-column table
      // fill columns 3 and 4, and the third is lost.
      for (size_t j = 0; j < row.size() && start_col + j < cols.size(); ++j) {
        // Without skip_empty an empty cell is staged like any other and overwrites the old value
        // with empty text.
        if (skip_empty && row[j].empty()) continue;
        ap.i64(static_cast<int64_t>(start_col + j));
        ap.i64(ids[k]);
        ap.text(row[j]);
        ap.end_row();
        used[start_col + j] = true;
      }
    }
    // Appended rows may still be buffered, so the appender is closed before the updates read the
    // staging table.
    ap.close();
  }
  // A column name cannot be a bound parameter, hence one statement for each column. Every pair of
  // column and row id is staged at most once as long as ids holds no duplicates, so each cell has
  // one value to take.
  for (size_t col = start_col; col < cols.size(); ++col) {
    if (!used[col]) continue;
    c.exec("UPDATE " + qident(tbl) + " SET " + qident(cols[col].name) +
           " = v.val FROM (SELECT rid, val FROM __pasteset WHERE col = " + std::to_string(col) + ") AS v WHERE " +
           qident(tbl) + ".__rid = v.rid");
  }
  c.exec("DROP TABLE IF EXISTS __pasteset");
}

// Called from catch blocks that rethrow; an error from the rollback itself must not replace the
// one that caused it.
void rollback_quietly(duck::Connection& c) {
  try {
    c.exec("ROLLBACK");
  } catch (const std::exception&) {
  }
}

}  // namespace

DatasetInfo DbInner::paste_rows(
    const std::string& id, const std::vector<std::vector<std::string>>& rows, size_t start_col) {
  size_t pos = idx(id);
  const size_t width = width_of(rows);
  check_covered(*this, pos, start_col, width);
  if (rows.empty()) return datasets[pos].info;

  const std::string tbl = datasets[pos].tbl;
  // A copy, so the names used below stay the same even if a later step reloads the dataset's
  // columns.
  const std::vector<ColumnInfo> cols = datasets[pos].info.columns;
  // A row has content when a covered column holds a non-empty value.
  std::string test;
  for (size_t c = start_col; c < cols.size() && c - start_col < width; ++c) {
    std::string q = qident(cols[c].name);
    test += (test.empty() ? "(" : " OR (") + q + " IS NOT NULL AND " + q + " <> '')";
  }
  // No column is covered when start_col lies past the last one or the rows are all empty. FALSE
  // keeps the query valid, and last then comes out as -1.
  if (test.empty()) test = "FALSE";
  int64_t count = count_table(*conn, tbl);
  // max skips the NULL that CASE gives for blank rows, and coalesce turns "no content at all" into
  // -1, so first becomes 0.
  int64_t last =
      conn->query("WITH ord AS (SELECT row_number() OVER (ORDER BY __ord) - 1 AS idx, (" + test + ") AS ne FROM " +
                  qident(tbl) + ") SELECT coalesce(max(CASE WHEN ne THEN idx END), -1) FROM ord")
          .i64(0, 0);
  const uint64_t first = static_cast<uint64_t>(last + 1);
  const uint64_t trailing = static_cast<uint64_t>(count) - first;
  // Blank rows at the end are used up before new ones are added. With ten rows and content last at
  // position 6, first is 7 and trailing 3; pasting five rows overwrites three and inserts two.
  const uint64_t reuse = std::min<uint64_t>(rows.size(), trailing);
  std::vector<int64_t> ids;
  if (reuse > 0) ids = rids_at(*conn, tbl, first, first + reuse);
  // The reused rows are overwritten, so their row locks hold.
  db::check_rows(*this, pos, ids);

  // The rows, their undo step and audit, and the totals they change land together.
  db::WholeChange whole(*this);
  // Taken before the first write, so the undo step holds the table as it was.
  snapshot(pos);
  conn->exec("BEGIN TRANSACTION");
  try {
    overwrite(*conn, tbl, cols, rows, ids, start_col, false);
    // The first ids.size() rows went over existing ones; the rest are inserted in the same
    // transaction, so a failed insert also takes back the overwriting.
    if (ids.size() < rows.size()) {
      std::vector<std::vector<std::string>> rest(rows.begin() + static_cast<std::ptrdiff_t>(ids.size()), rows.end());
      int64_t rid = next_rid(tbl);
      double ord = next_ord(tbl);
      insert_rows_core(tbl, names_of(cols), rest, start_col, rid, ord);
    }
  } catch (...) {
    rollback_quietly(*conn);
    throw;
  }
  conn->exec("COMMIT");
  {
    std::vector<size_t> covered;
    for (size_t c = start_col; c < cols.size() && c - start_col < width_of(rows); ++c) covered.push_back(c);
    // Pasted over, a teammate's mark no longer describes the cell.
    std::vector<std::pair<int64_t, std::string>> marks;
    for (int64_t rid : ids)
      for (size_t c : covered) marks.emplace_back(rid, cols[c].name);
    forget_marks(*this, id, marks);
    // covered is moved away here, so the loop that builds the marks has to come first.
    retype_columns(*this, pos, std::move(covered));
  }
  refresh_rows(pos);
  audit_at(pos, "Pasted rows", rows_word(rows.size()));
  db::auto_fill(*this, pos, {}, {});
  rollups_after_change(*this, pos);
  whole.commit();
  return datasets[pos].info;
}

// Unlike paste_rows, this does not look for content: at_row alone decides which rows are
// overwritten, blank or not.
DatasetInfo DbInner::paste_block(const std::string& id, const std::vector<std::vector<std::string>>& rows,
    uint64_t at_row, size_t start_col, bool skip_empty, bool take_snapshot) {
  size_t pos = idx(id);
  check_covered(*this, pos, start_col, width_of(rows));
  if (auto e = check_rows_sweep(pos)) throw kelvra::UserError(*e);
  if (rows.empty()) return datasets[pos].info;

  db::WholeChange whole(*this);
  // Without a snapshot the paste records nothing and leaves both stacks alone.
  if (take_snapshot) snapshot(pos);
  const std::string tbl = datasets[pos].tbl;
  const std::vector<ColumnInfo> cols = datasets[pos].info.columns;
  const uint64_t count = static_cast<uint64_t>(count_table(*conn, tbl));
  // The comparison keeps the unsigned subtraction from wrapping. With ten rows and five pasted,
  // at_row 8 overwrites two and adds three; at_row 20 overwrites none and adds all five straight
  // after the last row, with no gap.
  const uint64_t over = at_row < count ? std::min<uint64_t>(rows.size(), count - at_row) : 0;
  std::vector<int64_t> ids;
  if (over > 0) ids = rids_at(*conn, tbl, at_row, at_row + over);

  conn->exec("BEGIN TRANSACTION");
  try {
    // skip_empty matters only for existing rows; the insert below does not receive it.
    overwrite(*conn, tbl, cols, rows, ids, start_col, skip_empty);
    if (ids.size() < rows.size()) {
      std::vector<std::vector<std::string>> rest(rows.begin() + static_cast<std::ptrdiff_t>(ids.size()), rows.end());
      int64_t rid = next_rid(tbl);
      double ord = next_ord(tbl);
      insert_rows_core(tbl, names_of(cols), rest, start_col, rid, ord);
    }
  } catch (...) {
    rollback_quietly(*conn);
    throw;
  }
  conn->exec("COMMIT");
  {
    std::vector<size_t> covered;
    for (size_t c = start_col; c < cols.size() && c - start_col < width_of(rows); ++c) covered.push_back(c);
    // Pasted over, a teammate's mark no longer describes the cell.
    std::vector<std::pair<int64_t, std::string>> marks;
    for (int64_t rid : ids)
      for (size_t c : covered) marks.emplace_back(rid, cols[c].name);
    forget_marks(*this, id, marks);
    retype_columns(*this, pos, std::move(covered));
  }
  refresh_rows(pos);
  audit_at(pos, "Pasted rows", rows_word(rows.size()));
  db::auto_fill(*this, pos, ids, {});
  rollups_after_change(*this, pos);
  whole.commit();
  return datasets[pos].info;
}

namespace {

const dispatch::Register r_paste_rows{{.name = "paste_rows",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<AppendRowsReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<AppendRowsReq>("req");
      return with_here(c, [&](DbInner& db) {
        // The command runs the paste inside with_automations; a direct call to paste_rows goes
        // without it.
        return Json(with_automations(
            db, req.id, {}, [&] { return db.paste_rows(req.id, req.rows, static_cast<size_t>(req.start_col)); }));
      });
    }}};

const dispatch::Register r_paste_block{{.name = "paste_block",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<PasteBlockReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<PasteBlockReq>("req");
      return with_here(c, [&](DbInner& db) {
        return Json(with_automations(db, req.id, {}, [&] {
          return db.paste_block(
              req.id, req.rows, req.at_row, static_cast<size_t>(req.start_col), req.skip_empty, req.snapshot);
        }));
      });
    }}};

}  // namespace

}  // namespace db
