// Inserting, appending, deleting, duplicating, moving and copying whole rows.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "editing/row_missing.hpp"
#include "editing/row_pairs.hpp"
#include "db/db_inner.hpp"
#include "db/whole_change.hpp"
#include "editing/with_automations.hpp"
#include "store/workspace_call.hpp"
#include "fields/fields.hpp"
#include "fields/locks.hpp"
#include "relations/hooks.hpp"
#include "editing/show.hpp"
#include "db/sql.hpp"
#include "team/hooks.hpp"
#include "util/error.hpp"
#include "editing/edit_records.hpp"

namespace db {

using kelvra::Json;

namespace {

// Carries out whole-row edits on a table and registers the commands that call them. A handler at
// the bottom unpacks its arguments, reaches the database through with_here and calls the matching
// DbInner method; inserting, appending and duplicating also run the table's automations around
// that call. Inside a method, __rid identifies a row and __ord places it on screen. The edits that
// add or remove rows share one sequence under a WholeChange: write the table, record the undo
// step, refresh the row count, audit, bring rollups up to date, then commit. Moving takes a
// snapshot instead, and copying only reads.
std::vector<std::string> names_of(const std::vector<ColumnInfo>& cols) {
  std::vector<std::string> out;
  out.reserve(cols.size());
  for (const auto& c : cols) out.push_back(c.name);
  return out;
}

// Gives an empty string for a table with no columns, so callers have to drop the comma before it
// or select a constant in its place.
std::string quoted_list(const std::vector<ColumnInfo>& cols) {
  std::string out;
  for (const auto& c : cols) out += (out.empty() ? "" : ", ") + qident(c.name);
  return out;
}

// Runs inside catch blocks that rethrow. A ROLLBACK that fails as well is swallowed, so the caller
// sees the error that stopped the edit and not this one.
void rollback_quietly(duck::Connection& c) {
  try {
    c.exec("ROLLBACK");
  } catch (const std::exception&) {
  }
}

}  // namespace

// Adds one blank row below the row `after`, or at the end when `after` is empty. An `after` that
// is no longer in the table ends in row_missing(), thrown by next_ord.
DatasetInfo DbInner::insert_row(const std::string& id, std::optional<int64_t> after) {
  size_t pos = idx(id);
  const std::string tbl = datasets[pos].tbl;
  const auto& cols = datasets[pos].info.columns;
  std::string list = quoted_list(cols), blanks;
  // New cells are empty strings, not NULL. Each column adds one literal behind the two
  // placeholders, so two columns make VALUES (?, ?, '', '').
  for (size_t i = 0; i < cols.size(); ++i) blanks += ", ''";
  int64_t rid = 0;
  // The row, its undo step and audit, and the totals it changes land together or not at all.
  db::WholeChange change(*this);
  // Opened before the order is worked out, because next_ord may renumber the whole table to make
  // room. If the insert then fails, the rollback takes the renumbering back too.
  conn->exec("BEGIN TRANSACTION");
  try {
    double ord = next_ord(tbl, after);
    rid = next_rid(tbl);
    conn->query("INSERT INTO " + qident(tbl) + " (__rid, __ord" + (cols.empty() ? "" : ", ") + list + ") VALUES (?, ?" +
                    blanks + ")",
        {rid, ord});
    conn->exec("COMMIT");
  } catch (...) {
    rollback_quietly(*conn);
    order_cache.erase(tbl);
    throw;
  }
  // Whatever is cached for this table was built without the new row, so it is dropped before the
  // refresh and the steps after it.
  order_cache.erase(tbl);
  record_inserted(pos, {rid});
  refresh_rows(pos);
  audit_at(pos, "Inserted row", "1 blank row", rid);
  // Filling comes after the row exists and before the rollups, so totals are worked out from the
  // filled values.
  db::auto_fill(*this, pos, {}, {rid});
  rollups_after_change(*this, pos);
  change.commit();
  return datasets[pos].info;
}

// Adds the rows at the end of the table, their first value going to column start_col. An empty
// list returns the table as it is, with no undo step or audit entry.
DatasetInfo DbInner::append_rows(
    const std::string& id, const std::vector<std::vector<std::string>>& rows, size_t start_col) {
  size_t pos = idx(id);
  if (rows.empty()) return datasets[pos].info;
  const std::string tbl = datasets[pos].tbl;
  db::WholeChange change(*this);
  // Neither call reserves anything: both read the current maximum, so the insert has to follow
  // before another row is added.
  int64_t first = next_rid(tbl);
  double ord = next_ord(tbl);
  insert_rows_bulk(tbl, names_of(datasets[pos].info.columns), rows, start_col, first, ord);
  // The undo step needs the new ids, which are taken to run on from `first` in the order of
  // `rows`: with first 11 and three rows they are 11, 12 and 13.
  std::vector<int64_t> rids(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) rids[i] = first + static_cast<int64_t>(i);
  record_inserted(pos, std::move(rids));
  refresh_rows(pos);
  audit_at(pos, "Added rows", rows_word(rows.size()));
  db::auto_fill(*this, pos, {}, {});
  rollups_after_change(*this, pos);
  change.commit();
  return datasets[pos].info;
}

// Removes the rows after keeping their contents twice: in the undo step, with ids, orders and
// NULLs, and as a plain text recovery copy. The ids are checked before anything else, even before
// the test for an empty list.
DatasetInfo DbInner::delete_rows(const std::string& id, const std::vector<int64_t>& rids) {
  size_t pos = idx(id);
  db::check_rows(*this, pos, rids);
  if (rids.empty()) return datasets[pos].info;
  const std::string tbl = datasets[pos].tbl;
  // A copy rather than a reference, so the undo step and the recovery copy use the columns the
  // rows were read with.
  const std::vector<ColumnInfo> cols = datasets[pos].info.columns;
  db::WholeChange change(*this);
  // Has to come before delete_rids, since afterwards there is nothing left to read.
  auto rows = read_rows_full(tbl, cols, rids);
  delete_rids(tbl, rids);
  forget_mark_rows(*this, id, rids);
  std::vector<std::vector<std::string>> values;
  values.reserve(rows.size());
  // Built before `rows` is moved into the undo step below. The recovery copy holds plain text, so
  // a NULL cell becomes an empty string here, while the undo step keeps it as NULL.
  for (const auto& r : rows) {
    auto& v = values.emplace_back();
    for (const auto& cell : r.values) v.push_back(cell.value_or(""));
  }
  record_deleted(pos, cols, std::move(rows));
  refresh_rows(pos);
  audit_at(pos, "Deleted rows", rows_word(rids.size()));
  save_recovery("rows", "Recovered rows \u00b7 " + datasets[pos].info.name, names_of(cols), values);
  rollups_after_change(*this, pos);
  change.commit();
  return datasets[pos].info;
}

// Puts a copy of each named row right below its source, with new ids in the order of `rids`. An id
// named twice gives two copies.
DatasetInfo DbInner::duplicate_rows(const std::string& id, const std::vector<int64_t>& rids) {
  size_t pos = idx(id);
  if (rids.empty()) return datasets[pos].info;
  const std::string tbl = datasets[pos].tbl;
  const auto& cols = datasets[pos].info.columns;
  db::WholeChange change(*this);

  // Each source's order and the next larger order in the table, in one pass.
  fill_rid_set(rids);
  // DISTINCT matters where rows share an order: lead() then gives the next larger order and not
  // the same one again. The largest order has no successor, and its NULL becomes nullopt in
  // `place`.
  auto r = conn->query("WITH o AS (SELECT o, lead(o) OVER (ORDER BY o) AS n FROM (SELECT DISTINCT __ord AS o FROM " +
                       qident(tbl) + ")) SELECT t.__rid, t.__ord, o.n FROM " + qident(tbl) +
                       " t JOIN o ON t.__ord = o.o WHERE t.__rid IN (SELECT rid FROM __ridset)");
  std::unordered_map<int64_t, std::pair<double, std::optional<double>>> place;
  for (size_t i = 0; i < r.rows(); ++i)
    place[r.i64(i, 0)] = {r.f64(i, 1), r.is_null(i, 2) ? std::nullopt : std::optional<double>(r.f64(i, 2))};

  // A copy lands midway to the nearest larger order; a later copy of a row at
  // the same order lands between it and the copy made before.
  std::map<double, double> latest;  // source order → order of its latest copy
  int64_t rid = next_rid(tbl);
  std::vector<int64_t> fresh;
  fresh.reserve(rids.size());
  conn->exec("CREATE OR REPLACE TEMP TABLE __dupset(src BIGINT, rid BIGINT, ord DOUBLE);");
  {
    duck::Appender ap(*conn, "__dupset");
    for (int64_t src : rids) {
      auto it = place.find(src);
      // A source deleted in the meantime has no entry in `place`. Throwing here leaves the table
      // untouched, as nothing but the temp table has been written.
      if (it == place.end()) row_missing();
      double o = it->second.first;
      std::optional<double> n = it->second.second;
      // With sources at orders 1 and 2, copying the first twice gives 1.5 and then (1 + 1.5) / 2 =
      // 1.25, so the later copy sits closer to its source. A last row at 5 gets its first copy at
      // 6 and the next at 5.5.
      if (auto l = latest.find(o); l != latest.end()) n = l->second;
      double ord = n ? (o + *n) * 0.5 : o + 1.0;
      latest[o] = ord;
      ap.i64(src);
      ap.i64(rid);
      ap.f64(ord);
      ap.end_row();
      fresh.push_back(rid++);
    }
    // The appender buffers rows, so it must be closed before the INSERT below reads __dupset.
    ap.close();
  }
  // Every name brings its own leading comma, so a table with no columns still yields valid SQL.
  std::string list, picks;
  for (const auto& c : cols) {
    list += ", " + qident(c.name);
    picks += ", t." + qident(c.name);
  }
  conn->exec("BEGIN TRANSACTION");
  try {
    // The cells are copied inside the database, which keeps NULLs as NULL. Joining on d.src
    // repeats a source once for each copy asked for.
    conn->exec("INSERT INTO " + qident(tbl) + " (__rid, __ord" + list + ") SELECT d.rid, d.ord" + picks +
               " FROM __dupset d JOIN " + qident(tbl) + " t ON t.__rid = d.src ORDER BY d.rid");
  } catch (...) {
    rollback_quietly(*conn);
    throw;
  }
  conn->exec("COMMIT");
  conn->exec("DROP TABLE IF EXISTS __dupset");
  order_cache.erase(tbl);
  record_inserted(pos, fresh);
  refresh_rows(pos);
  audit_at(pos, "Duplicated rows", rows_word(rids.size()));
  db::auto_fill(*this, pos, {}, fresh);
  rollups_after_change(*this, pos);
  change.commit();
  return datasets[pos].info;
}

// Moves the rows in front of `before`, or to the end when it is empty, in the order `rids` lists
// them. Only __ord changes; the ids stay. The new orders are spread evenly through the gap between
// the neighbours lo and hi.
DatasetInfo DbInner::move_rows(const std::string& id, const std::vector<int64_t>& rids, std::optional<int64_t> before) {
  size_t pos = idx(id);
  if (rids.empty()) return datasets[pos].info;
  const std::string tbl = datasets[pos].tbl;
  // Taken before any order changes, because it has to hold the old positions.
  snapshot(pos, true);
  fill_rid_set(rids);
  // The moved rows are leaving their places, so they must not count as the neighbour that bounds
  // the gap.
  const std::string others = " __rid NOT IN (SELECT rid FROM __ridset)";
  double lo = 0, hi = 0;
  const double n = static_cast<double>(rids.size());
  if (before) {
    auto h = conn->query("SELECT __ord FROM " + qident(tbl) + " WHERE __rid = ?", {*before});
    if (h.rows() == 0) row_missing();
    hi = h.f64(0, 0);
    // Finds the nearest row above the target that stays put. In front of the first row there is
    // none, so the gap starts one below hi.
    lo = conn->query(
                 "SELECT coalesce(max(__ord), ? - 1.0) FROM " + qident(tbl) + " WHERE __ord < ? AND" + others, {hi, hi})
             .f64(0, 0);
    // A section band inside the gap would split the moved rows across it; they go below
    // the band, with the row they were dropped in front of.
    for (const auto& s : datasets[pos].info.segments)
      if (s.ord > lo && s.ord < hi) lo = s.ord;
  } else {
    // At the end the gap is made wide enough for whole steps: with 7 as the highest remaining
    // order and two rows, hi is 10 and the rows land on 8 and 9.
    lo = conn->query("SELECT coalesce(max(__ord), 0.0) FROM " + qident(tbl) + " WHERE" + others).f64(0, 0);
    hi = lo + n + 1.0;
  }
  // A row named twice takes the later place, as one update after another would.
  std::unordered_map<int64_t, double> ord;
  // Splits the gap into n + 1 equal steps and uses the inner points, so no row lands on lo or hi.
  // Two rows between 2 and 5 get 1 * 3 / 3 + 2 = 3 and 2 * 3 / 3 + 2 = 4.
  for (size_t k = 0; k < rids.size(); ++k) ord[rids[k]] = ((static_cast<double>(k) + 1.0) * (hi - lo)) / (n + 1.0) + lo;
  conn->exec("CREATE OR REPLACE TEMP TABLE __moveset(rid BIGINT, ord DOUBLE);");
  {
    duck::Appender ap(*conn, "__moveset");
    // The map's iteration order doesn't matter, since each id carries its own new order.
    for (const auto& [rid, o] : ord) {
      ap.i64(rid);
      ap.f64(o);
      ap.end_row();
    }
    ap.close();
  }
  conn->exec("UPDATE " + qident(tbl) + " SET __ord = m.ord FROM __moveset m WHERE " + qident(tbl) + ".__rid = m.rid");
  conn->exec("DROP TABLE IF EXISTS __moveset");
  order_cache.erase(tbl);
  refresh_rows(pos);
  audit_at(pos, "Moved rows", rows_word(rids.size()));
  return datasets[pos].info;
}

// Returns the cells in display order, whatever the order of `rids`. An id named twice comes back
// once, and an id not in the table is left out.
std::vector<std::vector<std::string>> DbInner::copy_rows(const std::string& id, const std::vector<int64_t>& rids) {
  size_t pos = idx(id);
  std::vector<std::vector<std::string>> out;
  if (rids.empty()) return out;
  const auto& cols = datasets[pos].info.columns;
  fill_rid_set(rids);
  std::string list = quoted_list(cols);
  // Selecting a constant keeps one result row per match when there are no columns, so the caller
  // still gets the right number of empty rows.
  auto r = conn->query("SELECT " + (list.empty() ? std::string("1") : list) + " FROM " + qident(datasets[pos].tbl) +
                       " WHERE __rid IN (SELECT rid FROM __ridset) ORDER BY __ord");
  out.resize(r.rows());
  for (size_t i = 0; i < r.rows(); ++i) {
    out[i].reserve(cols.size());
    for (size_t c = 0; c < cols.size(); ++c) out[i].push_back(r.is_null(i, c) ? std::string() : r.text(i, c));
  }
  return out;
}

std::vector<std::string> row_of_pairs(
    const std::string& table, const std::vector<ColumnInfo>& cols, const ColumnPairs& pairs) {
  std::vector<std::string> row(cols.size());
  // Tracks which columns have been set apart from their values, because the first pair may carry
  // an empty string: A = "" followed by A = "x" leaves A blank.
  std::vector<bool> set(cols.size());
  for (const auto& [name, value] : pairs) {
    auto it = std::find_if(cols.begin(), cols.end(), [&](const ColumnInfo& c) { return c.name == name; });
    if (it == cols.end())
      throw kelvra::UserError("\u201c" + table + "\u201d has no column called \u201c" + name + "\u201d.");
    size_t c = static_cast<size_t>(it - cols.begin());
    if (!set[c]) {
      row[c] = value;
      set[c] = true;
    }
  }
  return row;
}

// Finds the table by display name, taking the first match, and appends a single record as a
// full-width row, hence start column 0.
void DbInner::insert_row_into(const std::string& table, const std::vector<std::pair<std::string, std::string>>& pairs) {
  size_t pos = datasets.size();
  for (size_t i = 0; i < datasets.size(); ++i)
    if (datasets[i].info.name == table) {
      pos = i;
      break;
    }
  if (pos == datasets.size()) throw kelvra::UserError("\u201c" + table + "\u201d isn't open in this workspace.");
  append_rows(datasets[pos].info.id, {row_of_pairs(table, datasets[pos].info.columns, pairs)}, 0);
}

namespace {

const dispatch::Register r_insert_row{{.name = "insert_row",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::opt<int64_t>("afterRid")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto id = c.args.get<std::string>("id");
      auto after = c.args.opt<int64_t>("afterRid");
      return with_here(
          c, [&](DbInner& db) { return Json(with_automations(db, id, {}, [&] { return db.insert_row(id, after); })); });
    }}};

const dispatch::Register r_append_rows{{.name = "append_rows",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<AppendRowsReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<AppendRowsReq>("req");
      const auto start = static_cast<size_t>(req.start_col);
      return with_here(c, [&](DbInner& db) {
        // As with_automations, with the rules' values for the new rows written as
        // they go in: one insert of whole rows, not an insert and then an update.
        auto before = auto_begin(db, req.id, {});
        if (!before) return Json(db.append_rows(req.id, req.rows, start));
        WholeChange change(db);
        // Prefilled rows cover the table from its first column, so they are appended at 0. Without
        // them the original rows keep the requested start column.
        auto full = prefill_added(db, *before, req.rows, start);
        DatasetInfo info = full ? db.append_rows(req.id, *full, 0) : db.append_rows(req.id, req.rows, start);
        // Runs before the commit, so an error thrown here leaves the whole change uncommitted, new
        // rows included.
        auto_end(db, before);
        change.commit();
        // `info` was taken before auto_end ran, so the table is looked up again to answer with its
        // present state. `info` serves only if the id is no longer found.
        for (const auto& d : db.datasets)
          if (d.info.id == req.id) return Json(d.info);
        return Json(info);
      });
    }}};

const dispatch::Register r_delete_rows{{.name = "delete_rows",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::vector<int64_t>>("rids")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto id = c.args.get<std::string>("id");
      auto rids = c.args.get<std::vector<int64_t>>("rids");
      return with_here(c, [&](DbInner& db) { return Json(db.delete_rows(id, rids)); });
    }}};

const dispatch::Register r_duplicate_rows{{.name = "duplicate_rows",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::vector<int64_t>>("rids")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto id = c.args.get<std::string>("id");
      auto rids = c.args.get<std::vector<int64_t>>("rids");
      return with_here(c,
          [&](DbInner& db) { return Json(with_automations(db, id, {}, [&] { return db.duplicate_rows(id, rids); })); });
    }}};

const dispatch::Register r_move_rows{{.name = "move_rows",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<MoveRowsReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<MoveRowsReq>("req");
      return with_here(c, [&](DbInner& db) { return Json(db.move_rows(req.id, req.rids, req.before)); });
    }}};

const dispatch::Register r_copy_rows{{.name = "copy_rows",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::vector<int64_t>>("rids")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto id = c.args.get<std::string>("id");
      auto rids = c.args.get<std::vector<int64_t>>("rids");
      return with_here(c, [&](DbInner& db) { return Json(db.copy_rows(id, rids)); });
    }}};

}  // namespace

}  // namespace db
