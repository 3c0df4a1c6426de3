// Targets of a cleaning edit, its transaction, the preview sampler and the wording of audit details.
#include "cleaning/common.hpp"

#include <algorithm>
#include <map>

#include "cleaning/sql_build.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"

namespace db {

std::vector<Target> scope_targets(const Dataset& d, const std::vector<ColScope>& scope) {
  std::vector<Target> out;
  for (const auto& e : scope) {
    if (e.col >= d.info.columns.size()) continue;
    out.push_back(Target{static_cast<size_t>(e.col), d.info.columns[e.col].name, rid_in(e.rids)});
  }
  return out;
}

std::vector<int64_t> scope_rids(const std::vector<ColScope>& scope) {
  std::vector<int64_t> out;
  for (const auto& e : scope) out.insert(out.end(), e.rids.begin(), e.rids.end());
  return out;
}

std::vector<size_t> scope_cols(const std::vector<ColScope>& scope) {
  std::vector<size_t> out;
  for (const auto& e : scope) out.push_back(static_cast<size_t>(e.col));
  return out;
}

std::vector<Target> column_targets(const Dataset& d, std::optional<uint64_t> col) {
  std::vector<Target> out;
  const auto& cols = d.info.columns;
  if (col) {
    if (*col < cols.size()) out.push_back(Target{static_cast<size_t>(*col), cols[*col].name, std::nullopt});
    return out;
  }
  for (size_t i = 0; i < cols.size(); ++i) out.push_back(Target{i, cols[i].name, std::nullopt});
  return out;
}

void need_column(const Dataset& d, uint64_t col) {
  if (col >= d.info.columns.size()) throw kelvra::UserError("Bad column");
}

void begin_tx(DbInner& db) { db.c().exec("BEGIN TRANSACTION"); }
void commit_tx(DbInner& db) { db.c().exec("COMMIT"); }
void rollback_tx(DbInner& db) noexcept {
  try {
    db.c().exec("ROLLBACK");
  } catch (const std::exception&) {
  }
}

std::vector<undo::Cell> first_old_texts(std::vector<undo::Cell> cells) {
  std::map<std::pair<int64_t, size_t>, bool> seen;
  std::vector<undo::Cell> out;
  out.reserve(cells.size());
  for (auto& c : cells)
    if (seen.emplace(std::make_pair(c.rid, c.col), true).second) out.push_back(std::move(c));
  return out;
}

Listing::Listing(DbInner& db, size_t pos, bool in_memory) : db_(db), pos_(pos), memory_(in_memory) {
  if (memory_) return;
  side_ = db.datasets.at(pos).tbl + "_u" + std::to_string(++db.undo_seq);
  db.c().exec("CREATE TABLE " + qident(side_) + " (rid BIGINT, col UBIGINT, old VARCHAR)");
}

void Listing::add(const Target& t, const Frag& cond) {
  const std::string tbl = qident(db_.datasets.at(pos_).tbl), q = qident(t.name);
  if (!memory_) {
    db_.c().query("INSERT INTO " + qident(side_) + " SELECT __rid, " + std::to_string(t.col) + ", " + q + " FROM " +
                      tbl + " WHERE " + cond.sql,
                  cond.binds);
    return;
  }
  auto rows = db_.c().query("SELECT __rid, " + q + " FROM " + tbl + " WHERE " + cond.sql, cond.binds);
  for (size_t i = 0; i < rows.rows(); ++i) cells_.push_back({rows.i64(i, 0), t.col, rows.text(i, 1)});
}

uint64_t Listing::count() {
  if (memory_) return cells_.size();
  return static_cast<uint64_t>(db_.c().query("SELECT count(*) FROM " + qident(side_)).i64(0, 0));
}

std::vector<undo::Cell> Listing::first(size_t n) {
  if (memory_) return std::vector<undo::Cell>(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(std::min(n, cells_.size())));
  auto r = db_.c().query("SELECT rid, col, coalesce(old, '') FROM " + qident(side_) + " LIMIT " + std::to_string(n));
  std::vector<undo::Cell> out;
  for (size_t i = 0; i < r.rows(); ++i) out.push_back({r.i64(i, 0), static_cast<size_t>(r.i64(i, 1)), r.text(i, 2)});
  return out;
}

void Listing::record() {
  if (memory_) {
    db_.record_cells(pos_, first_old_texts(std::move(cells_)));
    return;
  }
  if (count() == 0) {
    drop_quietly(db_, side_);
    return;
  }
  db_.record_step(pos_, UndoOp{undo::SideCells{side_}});
}

EditPreview preview_plan(duck::Connection& c, const std::string& tbl, const std::vector<ColPlan>& plans,
                         uint64_t limit) {
  EditPreview p;
  const std::string t = qident(tbl);
  Frag any;
  for (const auto& plan : plans) {
    const std::string q = qident(plan.name);
    Frag change = "(" + plan.cond + ") AND coalesce(" + q + ", '') IS DISTINCT FROM coalesce(CAST((" + plan.value +
                  ") AS VARCHAR), '')";
    auto n = c.query("SELECT count(*) FROM " + t + " WHERE " + change.sql, change.binds);
    p.cells += static_cast<uint64_t>(n.i64(0, 0));
    if (p.shown.size() < limit) {
      Frag s = "SELECT __rid, coalesce(CAST(" + q + " AS VARCHAR), ''), coalesce(CAST((" + plan.value +
               ") AS VARCHAR), '') FROM " + t + " WHERE " + change + " ORDER BY __rid LIMIT " +
               std::to_string(limit - p.shown.size());
      auto r = c.query(s.sql, s.binds);
      for (size_t i = 0; i < r.rows(); ++i)
        p.shown.push_back(EditCell{r.i64(i, 0), plan.col, r.text(i, 1), r.text(i, 2)});
    }
    any = any.empty() ? "(" + change + ")" : any + " OR (" + change + ")";
  }
  if (!plans.empty()) p.rows = static_cast<uint64_t>(c.query("SELECT count(*) FROM " + t + " WHERE " + any.sql, any.binds).i64(0, 0));
  std::stable_sort(p.shown.begin(), p.shown.end(), [](const EditCell& a, const EditCell& b) {
    return a.rid != b.rid ? a.rid < b.rid : a.col < b.col;
  });
  return p;
}

std::string backup_copy(DbInner& db, size_t pos) {
  const Dataset& d = db.datasets.at(pos);
  std::string backup = d.tbl + "_u" + std::to_string(++db.undo_seq);
  db.order_cache.erase(d.tbl);
  db.c().exec("CREATE TABLE " + qident(backup) + " AS SELECT * FROM " + qident(d.tbl));
  return backup;
}

void record_backup(DbInner& db, size_t pos, const std::string& backup, std::vector<ColumnInfo> columns) {
  db.record_step(pos, UndoOp{undo::Snapshot{backup, std::move(columns)}});
}

void drop_quietly(DbInner& db, const std::string& table) noexcept {
  try {
    db.c().exec("DROP TABLE IF EXISTS " + qident(table));
  } catch (const std::exception&) {
  }
}

std::string clip_chars(const std::string& text, size_t n) {
  auto cps = kelvra::code_points(text);
  if (cps.size() <= n) return text;
  cps.resize(n);
  return kelvra::utf8_of(cps) + "\u2026";
}

std::string shown(const std::string& text) { return text.empty() ? "(blank)" : "\"" + clip_chars(text, 40) + "\""; }

std::string counted(uint64_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace db
