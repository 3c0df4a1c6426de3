// The row-change hook: a snapshot of watched cells and the highest row id
// before an edit, and the matching switched-on automations fired after it.
#include "automations/hooks.hpp"

#include "automations/run.hpp"
#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "relations/bindings.hpp"
#include "util/ascii.hpp"
#include "util/white_space.hpp"

namespace db {

namespace {

std::vector<Automation> active_in(const std::vector<Automation>& all, const std::string& table,
                                  const std::set<std::string>& plugins) {
  std::vector<Automation> out;
  if (plugins.count(table)) return out;
  for (const auto& a : all)
    if (a.on && a.table == table) out.push_back(a);
  return out;
}

std::string read_cell(DbInner& db, const std::string& tbl, int64_t rid, const std::string& col) {
  try {
    return db.cell_value(tbl, rid, col).value_or("");
  } catch (const std::exception&) {
    return "";
  }
}

bool matches_to(std::string_view to, std::string_view value) {
  std::string_view want = kelvra::trim_white(to);
  return want.empty() || kelvra::ascii_ieq(want, kelvra::trim_white(value));
}

}  // namespace

std::vector<Automation> active_for(DbInner& db, const std::string& table) {
  std::set<std::string> plugins;
  for (const auto& [name, bound] : db.bindings().tables) plugins.insert(name);
  return active_in(automations(db), table, plugins);
}

std::optional<EditBefore> auto_begin(DbInner& db, const std::string& id,
                                     const std::vector<std::pair<int64_t, size_t>>& cells) {
  try {
    size_t pos = 0;
    while (pos < db.datasets.size() && db.datasets[pos].info.id != id) ++pos;
    if (pos == db.datasets.size()) return std::nullopt;
    const Dataset& d = db.datasets[pos];
    auto active = active_for(db, d.info.name);
    if (active.empty()) return std::nullopt;
    std::set<std::string> watched;
    for (const auto& a : active)
      if (a.when.kind == "changed") watched.insert(a.when.column);
    EditBefore before;
    before.pos = pos;
    for (const auto& [rid, col] : cells) {
      if (col >= d.info.columns.size() || !watched.count(d.info.columns[col].name)) continue;
      const std::string& name = d.info.columns[col].name;
      before.watched.push_back({name, rid, read_cell(db, d.tbl, rid, name)});
    }
    // Cell writes add no rows, so only the row commands need the highest id.
    if (cells.empty()) {
      try {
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
    const std::string name = db.datasets[before->pos].info.name;
    const std::string tbl = db.datasets[before->pos].tbl;
    std::vector<int64_t> added;
    if (before->max_rid) {
      try {
        auto r = db.c().query("SELECT __rid FROM " + qident(tbl) + " WHERE __rid > ? ORDER BY __rid", {*before->max_rid});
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
    for (const auto& w : before->watched) {
      std::string now = read_cell(db, tbl, w.rid, w.column);
      if (now != w.old) changed.push_back({w.column, w.rid, std::move(now)});
    }
    if (added.empty() && changed.empty()) return;

    AutoRun run(db);
    const auto active = active_in(run.rules(), name, run.plugin_tables());
    for (const auto& a : active) {
      std::vector<int64_t> rids;
      if (a.when.kind == "added") {
        rids = added;
      } else if (a.when.kind == "changed") {
        for (const auto& c : changed)
          if (c.column == a.when.column && matches_to(a.when.to, c.now)) rids.push_back(c.rid);
        for (int64_t rid : added) {
          std::string v = read_cell(db, tbl, rid, a.when.column);
          if (!kelvra::trim_white(v).empty() && matches_to(a.when.to, v)) rids.push_back(rid);
        }
      }
      for (size_t i = 0; i < rids.size(); ++i) {
        if (i > 0 && rids[i] == rids[i - 1]) continue;
        (void)fire(run, a.id, rids[i]);
      }
    }
    run.finish();
  } catch (const std::exception&) {
  }
}

}  // namespace db
