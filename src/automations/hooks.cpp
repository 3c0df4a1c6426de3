// The row-change hook: a snapshot of watched cells and the highest row id
// before an edit, and the matching switched-on automations fired after it.
#include "automations/hooks.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "automations/run.hpp"
#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "relations/bindings.hpp"
#include "util/ascii.hpp"
#include "util/white_space.hpp"

namespace db {

namespace {

// Compares a table before and after a command and fires the rules that match the difference.
// auto_begin keeps the rules, the plugin table names, the old texts of edited cells in watched
// columns and, for row commands, the highest row id. auto_end reads the same cells again, takes
// ids above that mark as added rows, and fires the active rules in their stored order through one
// AutoRun. The dataset must keep its position between the two calls, since auto_end finds it by
// index. Both catch standard exceptions, so the command itself doesn't fail because of them.
std::vector<Automation> active_in(
    const std::vector<Automation>& all, const std::string& table, const std::set<std::string>& plugins) {
  std::vector<Automation> out;
  if (plugins.count(table)) return out;
  for (const auto& a : all)
    if (a.on && a.table == table) out.push_back(a);
  return out;
}

// The texts of one column in these rows, in one read; a row that isn't there
// or can't be read is missing, which counts as empty text.
std::unordered_map<int64_t, std::string> read_cells(
    DbInner& db, const std::string& tbl, const std::string& col, const std::vector<int64_t>& rids) {
  std::unordered_map<int64_t, std::string> out;
  if (rids.empty()) return out;
  try {
    // The query reads these ids from __ridset, so the set has to be filled first. For rows 5 and 9
    // the range admits 5 to 9 and the set then keeps just the two.
    db.fill_rid_set(rids);
    // The range lets the scan skip the blocks of rows outside it.
    const auto [lo, hi] = std::minmax_element(rids.begin(), rids.end());
    auto r = db.c().query("SELECT __rid, CAST(" + qident(col) + " AS VARCHAR) FROM " + qident(tbl) +
                              " WHERE __rid BETWEEN ? AND ? AND __rid IN (SELECT rid FROM __ridset)",
        {*lo, *hi});
    out.reserve(r.rows());
    for (size_t i = 0; i < r.rows(); ++i) out.emplace(r.i64(i, 0), r.opt_text(i, 1).value_or(""));
  } catch (const std::exception&) {
    // A read that breaks off midway gives no cells at all, not a mix of real texts and gaps.
    out.clear();
  }
  return out;
}

std::string in(const std::unordered_map<int64_t, std::string>& cells, int64_t rid) {
  auto it = cells.find(rid);
  return it == cells.end() ? std::string() : it->second;
}

// The old or new texts of the watched cells, one read per column.
std::vector<std::string> watched_texts(
    DbInner& db, const std::string& tbl, const std::vector<EditBefore::Watched>& watched) {
  std::map<std::string, std::vector<int64_t>> by_column;
  for (const auto& w : watched) by_column[w.column].push_back(w.rid);
  std::map<std::string, std::unordered_map<int64_t, std::string>> read;
  for (const auto& [col, rids] : by_column) read[col] = read_cells(db, tbl, col, rids);
  // Same length and order as `watched`: both callers pair the texts with the cells by index.
  std::vector<std::string> out;
  out.reserve(watched.size());
  for (const auto& w : watched) out.push_back(in(read[w.column], w.rid));
  return out;
}

// A blank `to` accepts any value, the empty one too. Otherwise both sides are trimmed and compared
// without regard to ASCII case, so " Done " meets "done", while letters beyond ASCII must be
// identical.
bool matches_to(std::string_view to, std::string_view value) {
  std::string_view want = kelvra::trim_white(to);
  return want.empty() || kelvra::ascii_ieq(want, kelvra::trim_white(value));
}

std::set<std::string> plugin_names(DbInner& db) {
  std::set<std::string> plugins;
  for (const auto& [name, bound] : db.bindings().tables) plugins.insert(name);
  return plugins;
}

}  // namespace

// Reads the stored rules and plugin names at each call, unlike auto_end, which works from the
// snapshot.
std::vector<Automation> active_for(DbInner& db, const std::string& table) {
  return active_in(automations(db), table, plugin_names(db));
}

// An edit of cells passes them and gets their old texts; a row command passes an empty list and
// gets the highest row id instead.
std::optional<EditBefore> auto_begin(
    DbInner& db, const std::string& id, const std::vector<std::pair<int64_t, size_t>>& cells) {
  try {
    size_t pos = 0;
    while (pos < db.datasets.size() && db.datasets[pos].info.id != id) ++pos;
    if (pos == db.datasets.size()) return std::nullopt;
    const Dataset& d = db.datasets[pos];
    EditBefore before;
    before.rules = std::make_shared<const std::vector<Automation>>(automations(db));
    before.plugins = plugin_names(db);
    auto active = active_in(*before.rules, d.info.name, before.plugins);
    // With nothing returned, auto_end stops at its first line, so a table without active rules
    // costs no cell reads.
    if (active.empty()) return std::nullopt;
    std::set<std::string> watched;
    for (const auto& a : active)
      if (a.when.kind == "changed") watched.insert(a.when.column);
    before.pos = pos;
    for (const auto& [rid, col] : cells) {
      // Columns out of range are passed over, as are those that no active "changed" rule watches,
      // which keeps the reads down to what can fire a rule.
      if (col >= d.info.columns.size() || !watched.count(d.info.columns[col].name)) continue;
      before.watched.push_back({d.info.columns[col].name, rid, ""});
    }
    auto old = watched_texts(db, d.tbl, before.watched);
    for (size_t i = 0; i < old.size(); ++i) before.watched[i].old = std::move(old[i]);
    // Cell writes add no rows, so only the row commands need the highest id.
    if (cells.empty()) {
      try {
        // The maximum of an empty table is NULL, which becomes 0, so ids from 1 up count as added.
        // If the query fails, max_rid stays unset and auto_end takes no row as added.
        auto r = db.c().query("SELECT COALESCE(max(__rid), 0) FROM " + qident(d.tbl));
        if (r.rows() == 1) before.max_rid = r.i64(0, 0);
      } catch (const std::exception&) {
      }
    }
    return before;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void auto_end(DbInner& db, const std::optional<EditBefore>& before) {
  if (!before || before->pos >= db.datasets.size()) return;
  try {
    // Name and table are copied out so they stay usable whatever the rules fired below do to
    // db.datasets.
    const std::string name = db.datasets[before->pos].info.name;
    const std::string tbl = db.datasets[before->pos].tbl;
    std::vector<int64_t> added;
    if (before->max_rid) {
      try {
        auto r =
            db.c().query("SELECT __rid FROM " + qident(tbl) + " WHERE __rid > ? ORDER BY __rid", {*before->max_rid});
        for (size_t i = 0; i < r.rows(); ++i) added.push_back(r.i64(i, 0));
      } catch (const std::exception&) {
        added.clear();
      }
    }
    struct Changed {
      std::string column;
      int64_t rid;
      std::string now;
    };
    std::vector<Changed> changed;
    auto now = watched_texts(db, tbl, before->watched);
    for (size_t i = 0; i < now.size(); ++i) {
      const auto& w = before->watched[i];
      // Writing a cell's own text back is no change and fires nothing.
      if (now[i] != w.old) changed.push_back({w.column, w.rid, std::move(now[i])});
    }
    if (added.empty() && changed.empty()) return;

    AutoRun run(db);
    run.start_from(*before->rules, before->plugins);
    run.set_added(db.datasets[before->pos].info.id, added);
    // The prefilled values are kept by position, not by id: with 40 as the highest id before the
    // insert, the first of them belongs to row 41.
    if (before->prefill && before->max_rid) run.set_prefill(before->prefill, *before->max_rid + 1);
    const auto active = active_in(run.rules(), name, run.plugin_tables());
    for (const auto& a : active) {
      std::vector<int64_t> rids;
      if (a.when.kind == "added") {
        rids = added;
      } else if (a.when.kind == "changed") {
        for (const auto& c : changed)
          if (c.column == a.when.column && matches_to(a.when.to, c.now)) rids.push_back(c.rid);
        if (!added.empty()) {
          // Read now: an earlier rule may have written the column of the new rows.
          auto values = read_cells(db, tbl, a.when.column, added);
          for (int64_t rid : added) {
            const std::string v = in(values, rid);
            // A blank cell in a new row doesn't count as changed, even for a rule with a blank
            // `to`. An existing cell that was emptied does fire such a rule, through `changed`
            // above.
            if (!kelvra::trim_white(v).empty() && matches_to(a.when.to, v)) rids.push_back(rid);
          }
        }
      }
      rids.erase(std::unique(rids.begin(), rids.end()), rids.end());
      (void)fire_many(run, a.id, rids);
    }
    run.finish();
  } catch (const std::exception&) {
  }
}

}  // namespace db
