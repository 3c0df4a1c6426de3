// Writing one table's three-way merge plan into the table in place.
#include <algorithm>
#include <map>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "editing/column_types.hpp"
#include "editing/show.hpp"
#include "relations/hooks.hpp"
#include "team/base_marks.hpp"
#include "team/hooks.hpp"
#include "team/placement.hpp"
#include "team/take_in.hpp"
#include "team/trace.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "versions/files_read.hpp"

namespace db {

// Carries a three-way merge plan into the open table itself, then brings types, caches, audit,
// marks and rollups into line with it. The plan names rows by their index in mine; rids and ords,
// read in that same order, turn an index into a stored row. Columns change first so that edits
// find them, and rows are dropped and reordered before new ones are placed among those that
// remain. row_ids gives the order that all of this rests on.
template <class V>
void fields(V& v, Arrived& a) {
  v.req("table", a.table);
  v.req("dsid", a.dsid);
  v.req("who", a.who);
  v.req("changed", a.changed);
  v.req("added", a.added);
  v.req("removed", a.removed);
  v.req("new_table", a.new_table);
}
KELVRA_JSON_WRITER(Arrived)

namespace {

// Limits the cell changes listed in the audit entry; the full number is passed beside them.
constexpr size_t kAuditSample = 200;
// Applies to changed_marks and added_marks separately.
constexpr size_t kMarkCap = 20000;

std::string plural(size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

}  // namespace

// Entry i of rids and of ords belongs to the same row. __rid settles equal __ord values, so the
// order is the same on each read.
RowIds row_ids(duck::Connection& c, const std::string& tbl) {
  // In the order the table's CSV text gives its rows.
  auto rr = c.query("SELECT __rid, __ord FROM " + qident(tbl) + " ORDER BY __ord, __rid");
  RowIds out;
  out.rids.resize(rr.rows());
  out.ords.resize(rr.rows());
  for (size_t i = 0; i < rr.rows(); ++i) {
    out.rids[i] = rr.i64(i, 0);
    out.ords[i] = rr.f64(i, 1);
  }
  return out;
}

// ids, if given, must follow the order of row_ids, and its contents are moved out. A null
// team_order means the order is worked out here, while one that holds nothing means the caller
// found no reordering. Without theirs and base the rows keep their order, and without theirs new
// rows go to the end.
Arrived apply_plan(DbInner& db, size_t pos, const merge3::Table& mine, const merge3::Plan& plan, const std::string& who,
    int64_t now, const std::string& action, bool mark, const merge3::Table* theirs, const merge3::Table* base,
    const std::optional<std::vector<size_t>>* team_order, RowIds* ids) {
  Dataset& d = db.datasets.at(pos);
  const std::string tbl = d.tbl, T = qident(tbl), name = d.info.name, dsid = d.info.id;
  // Held in an optional so that the traced step can be ended by reset before the scope closes.
  std::optional<team::trace::Phase> ph_ids(std::in_place, "apply: row ids");
  RowIds read = ids ? std::move(*ids) : row_ids(db.c(), tbl);
  // Must come before the first write: the plan addresses rows by index, so with a row more or less
  // in the table the edits would land on other rows.
  if (read.rids.size() != mine.rows.size())
    throw kelvra::UserError(
        "“" + name + "” changed while the team's changes were coming in. They'll come in on the next look.");
  std::vector<int64_t> rids = std::move(read.rids);
  std::vector<double> ords = std::move(read.ords);
  ph_ids.reset();
  // Searches the current list on each call, because positions shift as columns are dropped and
  // added below. SIZE_MAX means there is no such column.
  auto col_pos = [&](const std::string& c) -> size_t {
    for (size_t i = 0; i < d.info.columns.size(); ++i)
      if (d.info.columns[i].name == c) return i;
    return SIZE_MAX;
  };

  for (const auto& c : plan.drop_columns) {
    const size_t at = col_pos(c);
    if (at == SIZE_MAX) continue;
    db.c().exec("ALTER TABLE " + T + " DROP COLUMN " + qident(c));
    // Kept in step with the ALTER above, since later steps take column positions from this list.
    d.info.columns.erase(d.info.columns.begin() + static_cast<std::ptrdiff_t>(at));
    forget_column_marks(db, dsid, c);
  }
  for (const auto& c : plan.add_columns) {
    if (col_pos(c) != SIZE_MAX) continue;
    // The default gives existing rows an empty text instead of NULL.
    db.c().exec("ALTER TABLE " + T + " ADD COLUMN " + qident(c) + " VARCHAR DEFAULT ''");
    ColumnInfo info;
    info.name = c;
    // The new column stands after the column that comes before it in theirs.
    size_t at = d.info.columns.size();
    if (theirs) {
      // Walks left from the new column to the nearest one that exists here. With theirs as A, B,
      // New, C and only A and C here, B is passed over and New goes to position 1, right after A.
      // If none is found it stays last. This place is kept in d.info.columns only; the ALTER adds
      // the column at the table's end.
      auto it = std::find(theirs->header.begin(), theirs->header.end(), c);
      while (it != theirs->header.begin()) {
        --it;
        if (size_t p = col_pos(*it); p != SIZE_MAX) {
          at = p + 1;
          break;
        }
      }
    }
    d.info.columns.insert(d.info.columns.begin() + static_cast<std::ptrdiff_t>(at), info);
  }

  // Cell edits.
  std::map<std::string, size_t> mine_col;
  for (size_t c = 0; c < mine.header.size(); ++c) mine_col.emplace(mine.header[c], c);
  const auto sensitive = db.sensitive_columns(name);
  std::vector<CellChange> changes;
  std::vector<team::MarkCell> changed_marks, added_marks;
  std::vector<undo::Cell> writes;
  writes.reserve(plan.edits.size());
  for (const auto& e : plan.edits) {
    const size_t cp = col_pos(e.column);
    // Passes over an edit whose column is not in the table or whose row lies beyond those read.
    if (cp == SIZE_MAX || e.row >= rids.size()) continue;
    auto mc = mine_col.find(e.column);
    // The old value comes from mine, not from the table. A column that mine lacks, such as one
    // just added, has "" as its old value.
    const std::string was = mc == mine_col.end() ? std::string() : std::string(mine.rows.cell(e.row, mc->second));
    // The audit sample is cut to 120 for both values, whereas the write below takes the full
    // value.
    if (changes.size() < kAuditSample) changes.push_back({rids[e.row], e.column, clip(was, 120), clip(e.value, 120)});
    // The mark keeps the old value, except in a sensitive column, where dots take its place.
    if (changed_marks.size() < kMarkCap)
      changed_marks.push_back({rids[e.row], e.column, sensitive.count(e.column) ? "••••" : was});
    writes.push_back({rids[e.row], cp, e.value});
  }
  // Counted from writes because changes stops at its limit: 5000 edits give 200 listed changes and
  // a total of 5000.
  const uint64_t total_edits = writes.size();
  if (!writes.empty()) {
    team::trace::Phase ph("apply: cell writes");
    db.apply_cell_edits(tbl, d.info.columns, writes);
  }

  // Removed rows.
  std::vector<uint8_t> dropped(mine.rows.size(), 0);
  std::vector<int64_t> gone;
  std::vector<std::vector<std::string>> gone_values;
  for (size_t r : plan.drop_rows) {
    if (r >= rids.size()) continue;
    // Indexed like mine. The reordering and the placing of new rows both use it to leave these
    // rows out.
    dropped[r] = 1;
    gone.push_back(rids[r]);
    // The row is copied whole from mine, as it was before this merge, for the recovery entry saved
    // near the end.
    std::vector<std::string> row;
    for (size_t c = 0; c < mine.header.size(); ++c) row.emplace_back(mine.rows.cell(r, c));
    gone_values.push_back(std::move(row));
  }
  if (!gone.empty()) {
    db.delete_rids(tbl, gone);
    forget_mark_rows(db, dsid, gone);
  }

  // Only the team reordered the rows all three hold: their order stands.
  bool reordered = false;
  std::optional<team::trace::Phase> ph_order(std::in_place, "apply: order");
  if (theirs && base) {
    std::optional<std::vector<size_t>> worked_out;
    // A team_order from the caller is taken as it is, even when it holds nothing, so the work is
    // not done twice.
    if (!team_order) {
      std::optional<merge3::Table> b(*base);
      worked_out = team::team_order(b, mine, *theirs, dropped);
    }
    if (const auto& order = team_order ? *team_order : worked_out) {
      // The listed rows share out the __ord values they already have, so they stay in the same
      // places among rows not listed. With ords 1, 2, 3 and the order {2, 0, 1}, row 2 gets 1, row
      // 0 gets 2 and row 1 gets 3.
      std::vector<double> slots;
      for (size_t i : *order) slots.push_back(ords[i]);
      std::sort(slots.begin(), slots.end());
      // Collects the new places so that one UPDATE can move all the rows, instead of one statement
      // per row.
      db.c().exec("CREATE OR REPLACE TEMP TABLE __team_ord(rid BIGINT, o DOUBLE)");
      {
        duck::Appender ap(db.c(), "__team_ord", "main", "temp");
        for (size_t j = 0; j < order->size(); ++j) {
          // ords is changed along with the table, because the new rows below are placed by these
          // values.
          ords[(*order)[j]] = slots[j];
          ap.i64(rids[(*order)[j]]);
          ap.f64(slots[j]);
          ap.end_row();
        }
        // The appender buffers its rows; closing it writes them out before the UPDATE reads the
        // table.
        ap.close();
      }
      db.c().exec("UPDATE " + T + " SET __ord = o.o FROM __team_ord o WHERE " + T + ".__rid = o.rid");
      db.c().exec("DROP TABLE IF EXISTS __team_ord");
      reordered = true;
    }
  }

  ph_order.reset();
  // New rows, each after the row that comes before it in theirs.
  if (!plan.add_rows.empty()) {
    const auto header = plan.columns(mine.header);
    std::map<std::string, size_t> hpos;
    // Values are matched by column name, since the plan's columns and the table's may stand in
    // different orders.
    for (size_t c = 0; c < header.size(); ++c) hpos.emplace(header[c], c);
    std::vector<std::string> names;
    for (const auto& c : d.info.columns) names.push_back(c.name);
    std::vector<std::vector<std::string>> rows;
    rows.reserve(plan.add_rows.size());
    for (const auto& src : plan.add_rows) {
      std::vector<std::string> row;
      row.reserve(names.size());
      for (const auto& n : names) {
        auto h = hpos.find(n);
        // A column the plan does not know, or a source row that is too short, gives an empty cell.
        row.push_back(h != hpos.end() && h->second < src.size() ? src[h->second] : std::string());
      }
      rows.push_back(std::move(row));
    }
    // New row k is taken to have the id first_rid + k, both when it is placed and when it is
    // marked.
    const int64_t first_rid = db.next_rid(tbl);
    const double first_ord = db.next_ord(tbl);
    // Left empty, the new rows keep the places counted up from first_ord, at the end of the table.
    std::vector<double> want;
    if (theirs) {
      if (const auto after = team::new_row_anchors(mine, plan, *theirs, dropped)) {
        // Surviving rows of mine in the order they now stand, with their ords.
        std::vector<size_t> alive;
        for (size_t i = 0; i < dropped.size(); ++i)
          if (!dropped[i]) alive.push_back(i);
        // Sorted by ords and not by index, because a reordering above may have changed which row
        // follows which.
        std::stable_sort(alive.begin(), alive.end(), [&](size_t a, size_t b) { return ords[a] < ords[b]; });
        // New rows with the same anchor share one gap, in the order the plan gives them.
        std::map<size_t, std::vector<size_t>> groups;  // anchor → new rows
        for (size_t k = 0; k < after->size(); ++k) groups[(*after)[k]].push_back(k);
        want.assign(rows.size(), 0);
        bool fits = true;
        for (const auto& [anchor, list] : groups) {
          const double m = static_cast<double>(list.size());
          double lo, hi;
          if (anchor == team::kFirst) {
            // Before the first row, the gap is made wide enough for steps of 1: with that row at 5
            // and two new ones, lo is 2 and they get 3 and 4. With no rows left, they count up
            // from first_ord.
            hi = alive.empty() ? first_ord + m : ords[alive.front()];
            lo = hi - m - 1;
          } else {
            lo = ords[anchor];
            auto it = std::find(alive.begin(), alive.end(), anchor);
            if (it != alive.end()) ++it;
            // After the last row there is no upper neighbour, so the gap is again made wide enough
            // for steps of 1.
            hi = it == alive.end() ? lo + m + 1 : ords[*it];
          }
          for (size_t j = 0; j < list.size(); ++j) {
            // Splits the gap evenly without touching its ends: three new rows between 4 and 5 get
            // 4.25, 4.5 and 4.75.
            want[list[j]] = lo + (hi - lo) * static_cast<double>(j + 1) / (m + 1);
            // In a very narrow gap a double can round onto one of the ends. The new row would then
            // tie with its neighbour, so want is cleared below and all new rows go to the end.
            if (!(want[list[j]] > lo && want[list[j]] < hi)) fits = false;
          }
        }
        if (!fits) want.clear();
      }
    }
    // The rows and their places are stored together or not at all. DuckDB does not nest
    // transactions, so the caller must not have one open on this connection.
    db.c().exec("BEGIN TRANSACTION");
    try {
      db.insert_rows_core(tbl, names, rows, 0, first_rid, first_ord);
      if (!want.empty()) {
        db.c().exec("CREATE OR REPLACE TEMP TABLE __team_ord(rid BIGINT, o DOUBLE)");
        {
          duck::Appender ap(db.c(), "__team_ord", "main", "temp");
          for (size_t k = 0; k < want.size(); ++k) {
            ap.i64(first_rid + static_cast<int64_t>(k));
            ap.f64(want[k]);
            ap.end_row();
          }
          ap.close();
        }
        db.c().exec("UPDATE " + T + " SET __ord = o.o FROM __team_ord o WHERE " + T + ".__rid = o.rid");
        db.c().exec("DROP TABLE IF EXISTS __team_ord");
      }
      db.c().exec("COMMIT");
    } catch (...) {
      // A failing ROLLBACK is passed over so that the error that caused it is the one thrown on.
      try {
        db.c().exec("ROLLBACK");
      } catch (const std::exception&) {
      }
      throw;
    }
    // Only cells with a value are marked, with "" as their old value; both loops stop at the
    // limit.
    for (size_t k = 0; k < rows.size() && added_marks.size() < kMarkCap; ++k)
      for (size_t c = 0; c < names.size() && added_marks.size() < kMarkCap; ++c)
        if (!rows[k][c].empty()) added_marks.push_back({first_rid + static_cast<int64_t>(k), names[c], ""});
  }

  // Types follow the values, as after the user's own edits, so both sides
  // describe the same table alike.
  std::optional<team::trace::Phase> ph(std::in_place, "apply: retype");
  {
    std::vector<size_t> touched;
    for (size_t c = 0; c < d.info.columns.size(); ++c) {
      const std::string& n = d.info.columns[c].name;
      const bool edited =
          std::any_of(plan.edits.begin(), plan.edits.end(), [&](const merge3::Edit& e) { return e.column == n; });
      const bool added = std::find(plan.add_columns.begin(), plan.add_columns.end(), n) != plan.add_columns.end();
      // A row that came or went can affect the type of all columns, so then all are looked at
      // again. With cell edits alone, only the edited columns are.
      if (edited || added || !plan.add_rows.empty() || !gone.empty()) touched.push_back(c);
    }
    retype_columns(db, pos, std::move(touched));
  }
  ph.emplace("apply: refresh");
  // The cached order and the undo steps describe the table before the merge, so both go before the
  // rows are refreshed and the metadata stored.
  db.order_cache.erase(tbl);
  db.forget_undo(pos);
  db.refresh_rows(pos);
  db.persist_meta();

  std::vector<std::string> parts;
  // Parts that are zero are left out, so the summary may read "2 rows changed · 1 added · rows
  // reordered".
  if (plan.changed)
    parts.push_back(std::to_string(plan.changed) + plural(plan.changed, " row changed", " rows changed"));
  if (plan.added) parts.push_back(std::to_string(plan.added) + " added");
  if (plan.removed) parts.push_back(std::to_string(plan.removed) + " removed");
  if (!plan.add_columns.empty())
    parts.push_back(plural(plan.add_columns.size(), "column ", "columns ") + plain_list(plan.add_columns) + " added");
  if (!plan.drop_columns.empty())
    parts.push_back(
        plural(plan.drop_columns.size(), "column ", "columns ") + plain_list(plan.drop_columns) + " removed");
  if (reordered) parts.push_back("rows reordered");
  std::string summary;
  for (size_t i = 0; i < parts.size(); ++i) summary += (i ? " · " : "") + parts[i];

  ph.emplace("apply: audit");
  // Makes the audit entry carry the teammate's name; it is reset right after so that later entries
  // do not.
  db.actor_override = who;
  db.audit_full(
      dsid, name, action, summary, std::nullopt, std::nullopt, DbInner::ChangeList{std::move(changes), total_edits});
  db.actor_override.reset();
  // Saved under mine.header, since the row values were taken from mine and may include columns
  // dropped above.
  if (!gone.empty()) db.save_recovery("rows", "Removed by " + who + " · " + name, mine.header, gone_values);
  ph.emplace("apply: marks");
  if (mark) {
    put_marks(db, dsid, changed_marks, who, now, "changed");
    put_marks(db, dsid, added_marks, who, now, "added");
  }
  ph.emplace("apply: rollups");
  // Comes after the table's values, types and rows are final, so that rollups are not worked out
  // from a half-merged table.
  rollups_after_change(db, pos);
  ph.reset();
  // The last value is new_table, false because the plan went into a table that was already open.
  return {name, dsid, who, plan.changed, plan.added, plan.removed, false};
}

}  // namespace db
