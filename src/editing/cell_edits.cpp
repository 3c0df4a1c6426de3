// Writing a batch of cells: old values read in one query, one transaction
// with one UPDATE per column, then one undo step, one audit entry and one
// recovery entry for the rows whose values were overwritten or cleared.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "db/db_inner.hpp"
#include "editing/column_types.hpp"
#include "util/error.hpp"
#include "editing/with_automations.hpp"
#include "store/workspace_call.hpp"
#include "fields/fields.hpp"
#include "fields/locks.hpp"
#include "relations/hooks.hpp"
#include "editing/show.hpp"
#include "db/sql.hpp"
#include "db/whole_change.hpp"
#include "team/hooks.hpp"
#include "editing/edit_records.hpp"

namespace db {

using kelvra::Json;

namespace {

// Column position → (row id, value) in request order; no value writes NULL.
using Groups = std::map<size_t, std::vector<std::pair<int64_t, std::optional<std::string>>>>;

// Values travel through the appender, never through SQL text, so any byte
// (U+0000 included) is stored as given. Within a column the last write of a
// row wins: UPDATE … FROM with two source rows for one target picks either.
void write_groups(
    duck::Connection& c, const std::string& tbl, const std::vector<ColumnInfo>& cols, const Groups& groups) {
  // Keep the last write of each cell, in request order.
  std::map<size_t, std::vector<std::pair<int64_t, const std::optional<std::string>*>>> cells;
  size_t total = 0;
  for (const auto& [col, list] : groups) {
    std::unordered_map<int64_t, size_t> last;
    last.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) last[list[i].first] = i;
    auto& out = cells[col];
    for (size_t i = 0; i < list.size(); ++i)
      if (last[list[i].first] == i) out.emplace_back(list[i].first, &list[i].second);
    total += out.size();
  }
  // A few cells go as bound point updates, which the row-id zone maps make
  // cheap; many go as one joined UPDATE per column.
  const bool few = total <= 32;
  if (!few) {
    c.exec("CREATE OR REPLACE TEMP TABLE __cellset(col BIGINT, rid BIGINT, val VARCHAR);");
    duck::Appender ap(c, "__cellset");
    for (const auto& [col, list] : cells)
      for (const auto& [rid, text] : list) {
        ap.i64(static_cast<int64_t>(col));
        ap.i64(rid);
        if (*text) ap.text(**text);
        else ap.null();
        ap.end_row();
      }
    ap.close();
  }
  c.exec("BEGIN TRANSACTION");
  try {
    for (const auto& [col, list] : cells) {
      if (few) {
        auto st = c.prepare("UPDATE " + qident(tbl) + " SET " + qident(cols[col].name) + " = ? WHERE __rid = ?");
        for (const auto& [rid, text] : list) {
          st.clear();
          st.bind_all({*text ? duck::Bind(**text) : duck::Bind(std::monostate{}), rid});
          st.run();
        }
        continue;
      }
      // The range of the rows lets the scan skip the blocks outside it, most of a big table.
      const auto [lo, hi] =
          std::minmax_element(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      c.exec("UPDATE " + qident(tbl) + " SET " + qident(cols[col].name) +
             " = v.val FROM (SELECT rid, val FROM __cellset WHERE col = " + std::to_string(col) + ") AS v WHERE " +
             qident(tbl) + ".__rid = v.rid AND " + qident(tbl) + ".__rid BETWEEN " + std::to_string(lo->first) +
             " AND " + std::to_string(hi->first));
    }
  } catch (...) {
    try {
      c.exec("ROLLBACK");
    } catch (const std::exception&) {
    }
    throw;
  }
  c.exec("COMMIT");
}

// Old values of all columns of these rows, by row id; NULL as nullopt.
std::unordered_map<int64_t, std::vector<std::optional<std::string>>> read_old_rows(
    DbInner& db, const std::string& tbl, const std::vector<ColumnInfo>& cols, const std::vector<int64_t>& rids) {
  std::string list;
  for (const auto& c : cols) list += ", " + qident(c.name);
  std::string where;
  if (rids.size() <= 1000) {
    std::string in;
    for (int64_t r : rids) in += (in.empty() ? "" : ",") + std::to_string(r);
    where = " WHERE __rid IN (" + in + ")";
  } else {
    // The ids are sorted and distinct; their range lets the scan skip the blocks
    // outside it, and where they fill it (rows just added) it is all that's needed.
    where = " WHERE __rid BETWEEN " + std::to_string(rids.front()) + " AND " + std::to_string(rids.back());
    if (static_cast<uint64_t>(rids.back()) - static_cast<uint64_t>(rids.front()) + 1 != rids.size()) {
      db.fill_rid_set(rids);
      where += " AND __rid IN (SELECT rid FROM __ridset)";
    }
  }
  auto r = db.c().query("SELECT __rid" + list + " FROM " + qident(tbl) + where);
  std::unordered_map<int64_t, std::vector<std::optional<std::string>>> out;
  out.reserve(r.rows());
  for (size_t i = 0; i < r.rows(); ++i) {
    auto& row = out[r.i64(i, 0)];
    row.reserve(cols.size());
    for (size_t c = 0; c < cols.size(); ++c) row.push_back(r.opt_text(i, c + 1));
  }
  return out;
}

std::string set_cells_detail(uint64_t filled, uint64_t cleared, uint64_t changed, const std::vector<CellChange>& list) {
  uint64_t total = filled + cleared + changed;
  std::string detail;
  if (total == 1 && list.size() == 1) {
    detail = list[0].col + ": " + show_value(list[0].before) + " \u2192 " + show_value(list[0].after);
  } else {
    std::vector<std::string> parts;
    if (filled) parts.push_back(std::to_string(filled) + " filled");
    if (cleared) parts.push_back(std::to_string(cleared) + " cleared");
    if (changed) parts.push_back(std::to_string(changed) + " changed");
    if (parts.size() >= 2) {
      for (size_t i = 0; i < parts.size(); ++i) detail += (i ? " \u00b7 " : "") + parts[i];
    } else {
      detail = std::to_string(total) + " cell" + (total == 1 ? "" : "s");
    }
  }
  if (list.size() < total) detail += " \u00b7 first " + std::to_string(list.size()) + " shown";
  return detail;
}

}  // namespace

void DbInner::apply_cell_edits(
    const std::string& tbl, const std::vector<ColumnInfo>& cols, const std::vector<undo::Cell>& edits) {
  if (edits.empty()) return;
  Groups groups;
  for (const auto& e : edits)
    if (e.col < cols.size()) groups[e.col].emplace_back(e.rid, e.old);
  if (groups.empty()) return;
  write_groups(*conn, tbl, cols, groups);
}

DatasetInfo DbInner::set_cells(const std::string& id, const std::vector<CellEdit>& edits) {
  size_t pos = idx(id);
  {
    std::vector<size_t> cols;
    std::vector<int64_t> rids;
    for (const auto& e : edits) {
      cols.push_back(static_cast<size_t>(e.col));
      rids.push_back(e.rid);
    }
    db::check_cells(*this, pos, cols, rids);
  }
  if (edits.empty()) return datasets[pos].info;

  const std::string tbl = datasets[pos].tbl;
  const std::string name = datasets[pos].info.name;
  const std::vector<ColumnInfo> cols = datasets[pos].info.columns;
  std::vector<int64_t> rids;
  rids.reserve(edits.size());
  for (const auto& e : edits) rids.push_back(e.rid);
  std::sort(rids.begin(), rids.end());
  rids.erase(std::unique(rids.begin(), rids.end()), rids.end());

  std::unordered_map<int64_t, std::vector<std::optional<std::string>>> old;
  if (!cols.empty()) old = read_old_rows(*this, tbl, cols, rids);
  // A row that isn't there would be counted, logged and undoable without any change.
  for (const auto& e : edits)
    if (e.col < cols.size() && !old.count(e.rid))
      throw kelvra::UserError(
          "Some of these rows are no longer in \u201c" + name + "\u201d, so no cells were changed.");

  uint64_t filled = 0, cleared = 0, changed = 0;
  std::vector<undo::Cell> undo_list;
  std::vector<CellChange> change_list;
  std::set<int64_t> recover;
  Groups groups;
  static const std::optional<std::string> blank;
  for (const auto& e : edits) {
    if (e.col >= cols.size()) continue;
    size_t col = static_cast<size_t>(e.col);
    auto it = old.find(e.rid);
    const std::optional<std::string>& was = it == old.end() ? blank : it->second[col];
    const std::string before = was.value_or("");
    if (e.value != before) {
      if (before.empty()) {
        ++filled;
      } else {
        if (e.value.empty()) ++cleared;
        else ++changed;
        recover.insert(e.rid);
      }
      if (change_list.size() < 200)
        change_list.push_back({e.rid, cols[col].name, clip(before, 120), clip(e.value, 120)});
      undo_list.push_back({e.rid, col, was});
    }
    // '' over a NULL changes nothing shown and is not undoable, so the NULL stays.
    if (!was && e.value.empty()) groups[col].emplace_back(e.rid, std::nullopt);
    else groups[col].emplace_back(e.rid, e.value);
  }

  // The cells, their log, undo and recovery entries, and the columns worked
  // out from them land together.
  db::WholeChange change(*this);
  if (!groups.empty()) write_groups(*conn, tbl, cols, groups);
  {
    std::vector<size_t> touched;
    for (const auto& [col, list] : groups) touched.push_back(col);
    retype_columns(*this, pos, std::move(touched));
  }

  std::vector<std::pair<int64_t, std::string>> marks;
  marks.reserve(undo_list.size());
  for (const auto& u : undo_list) marks.emplace_back(u.rid, cols[u.col].name);
  forget_marks(*this, id, marks);
  record_cells(pos, std::move(undo_list));
  refresh_rows(pos);

  uint64_t total = filled + cleared + changed;
  std::string action = "Edited cells";
  if (cleared && !filled && !changed) action = "Cleared cells";
  else if (filled && !cleared && !changed) action = "Filled cells";
  else if (changed && !filled && !cleared) action = "Changed cells";
  std::string detail = set_cells_detail(filled, cleared, changed, change_list);
  audit_i_changes(pos, action, detail, std::move(change_list), total);

  std::vector<std::string> col_names;
  for (const auto& c : cols) col_names.push_back(c.name);
  std::vector<std::vector<std::string>> rows;
  for (int64_t r : recover) {
    std::vector<std::string> texts;
    for (const auto& v : old.at(r)) texts.push_back(v.value_or(""));
    rows.push_back(std::move(texts));
  }
  save_recovery("rows", "Recovered rows \u00b7 " + name, col_names, rows);

  db::auto_fill(*this, pos, rids, {});
  rollups_after_change(*this, pos);
  change.commit();
  return datasets[pos].info;
}

namespace {

const dispatch::Register r_set_cells{{.name = "set_cells",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<SetCellsReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<SetCellsReq>("req");
      std::vector<std::pair<int64_t, size_t>> cells;
      cells.reserve(req.edits.size());
      for (const auto& e : req.edits) cells.emplace_back(e.rid, static_cast<size_t>(e.col));
      return with_here(c, [&](DbInner& db) {
        return Json(with_automations(db, req.id, cells, [&] { return db.set_cells(req.id, req.edits); }));
      });
    }}};

}  // namespace

}  // namespace db
