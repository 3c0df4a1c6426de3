// Rows added to several tables in one transaction, with their undo steps and refreshes after the commit.
#include "editing/rows_txn.hpp"

#include <algorithm>
#include <optional>

#include "db/db_inner.hpp"
#include "db/fault_point.hpp"
#include "db/sql.hpp"
#include "editing/audit_txn.hpp"
#include "editing/row_pairs.hpp"
#include "fields/fields.hpp"
#include "relations/hooks.hpp"
#include "util/error.hpp"

namespace db {

namespace {

std::optional<size_t> table_pos(const DbInner& db, const std::string& name) {
  for (size_t i = 0; i < db.datasets.size(); ++i)
    if (db.datasets[i].info.name == name) return i;
  return std::nullopt;
}

}  // namespace

RowsTxn::RowsTxn(DbInner& db, std::string commit_point)
    : db_(db), commit_point_(std::move(commit_point)), audit_seq_(db.audit_seq) {
  db_.c().exec("BEGIN TRANSACTION");
  open_ = true;
}

RowsTxn::~RowsTxn() {
  if (!open_) return;
  try {
    db_.c().exec("ROLLBACK");
  } catch (const std::exception&) {
  }
  db_.audit_seq = audit_seq_;
  for (const auto& [pos, rids] : added_)
    if (pos < db_.datasets.size()) db_.order_cache.erase(db_.datasets[pos].tbl);
}

void RowsTxn::append(const std::string& table, const std::vector<Pairs>& rows) {
  auto pos = table_pos(db_, table);
  if (!pos) throw kelvra::UserError("\u201c" + table + "\u201d isn't open in this workspace.");
  const Dataset& d = db_.datasets[*pos];
  const auto& cols = d.info.columns;
  std::vector<std::vector<std::string>> full;
  full.reserve(rows.size());
  for (const auto& pairs : rows) full.push_back(row_of_pairs(table, cols, pairs));
  if (full.empty()) return;
  std::vector<std::string> names;
  for (const auto& c : cols) names.push_back(c.name);
  // The next row id and order. The row count is at most the highest id, and the order of the row with
  // that id at most the highest order, so each read skips the row groups that can't hold its answer
  // (the highest order alone read 11 ms of a million rows); a bound that misses reads everything.
  int64_t first = 0;
  double ord = 0;
  bool bounded = false;
  if (d.info.rows > 0) {
    auto last =
        db_.c().query("SELECT __rid, __ord FROM " + qident(d.tbl) + " WHERE __rid >= ? ORDER BY __rid DESC LIMIT 1",
            {static_cast<int64_t>(d.info.rows)});
    if (last.rows() && !last.is_null(0, 0) && !last.is_null(0, 1)) {
      auto top = db_.c().query("SELECT max(__ord) FROM " + qident(d.tbl) + " WHERE __ord >= ?", {last.f64(0, 1)});
      first = last.i64(0, 0) + 1;
      ord = top.f64(0, 0) + 1;
      bounded = true;
    }
  }
  if (!bounded) {
    auto next = db_.c().query("SELECT coalesce(max(__rid), 0) + 1, coalesce(max(__ord), 0) + 1 FROM " + qident(d.tbl));
    first = next.i64(0, 0);
    ord = next.f64(0, 1);
  }
  db_.insert_rows_core(d.tbl, names, full, 0, first, ord);
  db_.order_cache.erase(d.tbl);
  std::vector<int64_t> rids;
  for (size_t i = 0; i < full.size(); ++i) rids.push_back(first + static_cast<int64_t>(i));
  // Each row is its own change: one "Added rows" entry apiece.
  add_entry(*pos, "Added rows", "1 row", full.size());
  added_.emplace_back(*pos, std::move(rids));
  touched_.insert(*pos);
}

void RowsTxn::audit(const std::string& table, const std::string& action, const std::string& detail) {
  auto pos = table_pos(db_, table);
  if (!pos) throw kelvra::UserError("\u201c" + table + "\u201d isn't open in this workspace.");
  add_entry(*pos, action, detail, 1);
}

void RowsTxn::add_entry(size_t pos, const std::string& action, const std::string& detail, uint64_t count) {
  if (db_.trial_mode || count == 0) return;
  entries_.push_back({pos, action, detail, DbInner::now_ts(), db_.audit_seq + 1, count});
  db_.audit_seq += count;
}

void RowsTxn::touch(const std::string& table) {
  if (auto pos = table_pos(db_, table)) touched_.insert(*pos);
}

void RowsTxn::fill_into(const std::string& table) {
  if (std::find(fill_.begin(), fill_.end(), table) == fill_.end()) fill_.push_back(table);
}

void RowsTxn::step(const char* where) { fault_point(where); }

void RowsTxn::commit() {
  audit_numbered_in_transaction(db_, entries_);
  entries_.clear();
  fault_point(commit_point_);
  db_.c().exec("COMMIT");
  open_ = false;
  for (auto& [pos, rids] : added_) {
    for (int64_t rid : rids) db_.record_inserted(pos, {rid});
  }
  // Every touched table counted in one read.
  std::vector<size_t> counted;
  std::string counts;
  for (size_t pos : touched_)
    if (pos < db_.datasets.size()) {
      counts +=
          std::string(counts.empty() ? "" : ", ") + "(SELECT count(*) FROM " + qident(db_.datasets[pos].tbl) + ")";
      counted.push_back(pos);
    }
  std::optional<duck::Result> n;
  try {
    if (!counted.empty()) n = db_.c().query("SELECT " + counts);
  } catch (const std::exception&) {
  }
  for (size_t i = 0; i < counted.size(); ++i) {
    try {
      if (n) db_.refresh_rows(counted[i], static_cast<uint64_t>(n->i64(0, i)));
      else db_.refresh_rows(counted[i]);
    } catch (const std::exception&) {
    }
  }
  // The field settings read once: most tables have no filled-in columns to fill.
  const Fields f = db_.fields();
  for (const auto& [pos, rids] : added_) {
    if (pos >= db_.datasets.size()) continue;
    const DatasetInfo& info = db_.datasets[pos].info;
    const bool autos = std::any_of(f.defs.begin(), f.defs.end(), [&](const FieldDef& d) {
      return d.table == info.name && is_auto_kind(d.kind) &&
             std::any_of(
                 info.columns.begin(), info.columns.end(), [&](const ColumnInfo& c) { return c.name == d.column; });
    });
    if (autos) auto_fill(db_, pos, {}, {});
  }
  for (const auto& t : fill_) fill_columns_into(db_, t);
  rollups_after_changes(db_, touched_);
}

}  // namespace db
