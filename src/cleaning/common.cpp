// Targets of a cleaning edit, its transaction, the preview sampler and the wording of audit details.
#include "cleaning/common.hpp"

#include <algorithm>
#include <filesystem>
#include <map>

#include "cleaning/sql_build.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"
#include "db/drop_quietly.hpp"
#include "team/hooks.hpp"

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
  if (!memory_) file_ = std::make_unique<CellWriter>(db.db_path);
}

void Listing::add(const Target& t, const Frag& cond) {
  const std::string tbl = qident(db_.datasets.at(pos_).tbl), q = qident(t.name);
  if (!memory_) {
    columns_.push_back(t.name);
    file_->add_rows(db_.c(),
        "SELECT CAST(__rid AS BIGINT), CAST(" + q + " AS VARCHAR) FROM " + tbl + " WHERE " + cond.sql, cond.binds,
        t.col, &cells_, kFirst);
    return;
  }
  auto rows = db_.c().query("SELECT __rid, " + q + " FROM " + tbl + " WHERE " + cond.sql, cond.binds);
  for (size_t i = 0; i < rows.rows(); ++i) cells_.push_back({rows.i64(i, 0), t.col, rows.opt_text(i, 1)});
}

uint64_t Listing::count() { return memory_ ? cells_.size() : file_->count(); }

std::vector<undo::Cell> Listing::first(size_t n) {
  return std::vector<undo::Cell>(
      cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(std::min(n, cells_.size())));
}

void Listing::record() {
  if (memory_) {
    forget_cell_marks(db_, pos_, cells_);
    db_.record_cells(pos_, first_old_texts(std::move(cells_)));
    return;
  }
  if (count() == 0) return;  // the writer takes its empty file with it
  // The cells of a streamed listing stay on disk: the marks of its columns go.
  const std::string& dsid = db_.datasets.at(pos_).info.id;
  for (const auto& c : columns_) forget_column_marks(db_, dsid, c);
  db_.record_step(pos_, UndoOp{undo::FileCells{file_->finish()}});
}

void forget_cell_marks(DbInner& db, size_t pos, const std::vector<undo::Cell>& cells) {
  if (cells.empty()) return;
  const Dataset& d = db.datasets.at(pos);
  std::vector<std::pair<int64_t, std::string>> marked;
  marked.reserve(cells.size());
  for (const auto& c : cells)
    if (c.col < d.info.columns.size()) marked.emplace_back(c.rid, d.info.columns[c.col].name);
  forget_marks(db, d.info.id, marked);
}

Frag plan_change(const ColPlan& plan) {
  // Without NULLs on either side a plain comparison says the same, and costs less.
  if (plan.not_null) return "(" + plan.cond + ") AND " + qident(plan.name) + " <> (" + plan.value + ")";
  return "(" + plan.cond + ") AND coalesce(" + qident(plan.name) + ", '') IS DISTINCT FROM coalesce(CAST((" +
         plan.value + ") AS VARCHAR), '')";
}

namespace {

// The texts of the first n rows where `where` holds under one plan, in row
// order. A caller that knows there are few such rows may have them read whole
// and cut here, which spares the engine a top-n step.
void sample(duck::Connection& c, const std::string& tbl, const ColPlan& plan, const Frag& where, uint64_t n,
    EditPreview& p, bool cut_here = false) {
  const std::string q = qident(plan.name);
  Frag s = "SELECT __rid, coalesce(CAST(" + q + " AS VARCHAR), ''), coalesce(CAST((" + plan.value +
           ") AS VARCHAR), '') FROM " + qident(tbl) + plan.join + " WHERE " + where;
  if (!cut_here) s = s + " ORDER BY __rid LIMIT " + std::to_string(n);
  auto r = c.query(s.sql, s.binds);
  std::vector<EditCell> got;
  got.reserve(r.rows());
  for (size_t i = 0; i < r.rows(); ++i) got.push_back(EditCell{r.i64(i, 0), plan.col, r.text(i, 1), r.text(i, 2)});
  if (cut_here) {
    std::stable_sort(got.begin(), got.end(), [](const EditCell& a, const EditCell& b) { return a.rid < b.rid; });
    if (got.size() > n) got.resize(n);
  }
  for (auto& cell : got) p.shown.push_back(std::move(cell));
}

void sort_shown(EditPreview& p) {
  std::stable_sort(p.shown.begin(), p.shown.end(),
      [](const EditCell& a, const EditCell& b) { return a.rid != b.rid ? a.rid < b.rid : a.col < b.col; });
}

}  // namespace

void preview_samples_where(duck::Connection& c, const std::string& tbl, const std::vector<ColPlan>& plans,
    const std::vector<Frag>& where, const std::vector<int64_t>& from, const std::vector<uint64_t>& count,
    uint64_t limit, EditPreview& p) {
  for (size_t i = 0; i < plans.size() && i < where.size(); ++i) {
    if (p.shown.size() >= limit) break;
    if (count[i] == 0) continue;
    // The least id lets the scan skip the row groups before the first change.
    sample(c, tbl, plans[i], sql_text("__rid >= " + std::to_string(from[i]) + " AND (") + where[i] + ")",
        limit - p.shown.size(), p);
  }
  sort_shown(p);
}

namespace {

// Reads a plan's first `take` changed rows, all of whose n changes lie between
// the ids lo and hi, from a window of ids past lo sized by how dense they are,
// widened until it holds enough. The window's bounds are constants, so the read
// skips the row groups outside it.
void sample_first(duck::Connection& c, const std::string& tbl, const ColPlan& plan, const Frag& change, uint64_t n,
    int64_t lo, int64_t hi, uint64_t take, EditPreview& p) {
  const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
  const double guess = 2.0 * static_cast<double>(take) * static_cast<double>(span) / static_cast<double>(n);
  uint64_t w = guess >= static_cast<double>(span) ? span : std::max<uint64_t>(static_cast<uint64_t>(guess), 1);
  const size_t before = p.shown.size();
  for (;;) {
    const int64_t end = w >= span ? hi : static_cast<int64_t>(static_cast<uint64_t>(lo) + w - 1);
    // Row ids are unique, so the window holds at most w rows.
    sample(c, tbl, plan,
        sql_text("__rid BETWEEN " + std::to_string(lo) + " AND " + std::to_string(end) + " AND (") + change + ")", take,
        p, std::min(w, span) <= 4 * take);
    if (end == hi || p.shown.size() - before >= take) return;
    p.shown.erase(p.shown.begin() + static_cast<std::ptrdiff_t>(before), p.shown.end());
    w = w > span / 4 ? span : w * 4;
  }
}

// Counts one plan's changes and reads its first rows. Row ids mostly start at
// 1, so where changes are dense the first ones lie below a small bound: the
// count's query reads the changed rows under it beside the count, and only
// when they are too few does a window past the least changed id follow.
void preview_one(duck::Connection& c, const std::string& tbl, const ColPlan& plan, const Frag& change, uint64_t limit,
    EditPreview& p) {
  const std::string t = qident(tbl), q = qident(plan.name), bound = std::to_string(2 * limit);
  // Filtering in the scan lets the engine test the cheap part of the condition first.
  const Frag all = "SELECT 0, count(*), min(__rid), max(__rid), NULL::VARCHAR, NULL::VARCHAR FROM " + t + plan.join +
                   " WHERE " + change + " UNION ALL SELECT 1, __rid, NULL, NULL, coalesce(CAST(" + q +
                   " AS VARCHAR), ''), coalesce(CAST((" + plan.value + ") AS VARCHAR), '') FROM " + t + plan.join +
                   " WHERE __rid <= " + bound + " AND (" + change + ")";
  auto r = c.query(all.sql, all.binds);
  uint64_t n = 0;
  int64_t lo = 0, hi = 0;
  std::vector<EditCell> got;
  got.reserve(r.rows());
  for (size_t i = 0; i < r.rows(); ++i) {
    if (r.i64(i, 0) == 1) {
      got.push_back(EditCell{r.i64(i, 1), plan.col, r.text(i, 4), r.text(i, 5)});
    } else if ((n = static_cast<uint64_t>(r.i64(i, 1))) > 0) {
      lo = r.i64(i, 2);
      hi = r.i64(i, 3);
    }
  }
  p.cells = p.rows = n;
  const uint64_t take = std::min(n, limit);
  if (take == 0) return;
  if (got.size() < take) {
    sample_first(c, tbl, plan, change, n, lo, hi, take, p);
    return;
  }
  // Every changed row under the bound is here, and none lies below them.
  std::stable_sort(got.begin(), got.end(), [](const EditCell& a, const EditCell& b) { return a.rid < b.rid; });
  got.resize(take);
  for (auto& cell : got) p.shown.push_back(std::move(cell));
}

}  // namespace

EditPreview preview_plan(
    duck::Connection& c, const std::string& tbl, const std::vector<ColPlan>& plans, uint64_t limit) {
  EditPreview p;
  if (plans.empty()) return p;
  const std::string t = qident(tbl);
  std::vector<Frag> changes;
  for (const auto& plan : plans) changes.push_back(plan_change(plan));
  if (limit > 0 && limit <= kOneScanLimit && plans.size() == 1) {
    preview_one(c, tbl, plans[0], changes[0], limit, p);
  } else if (limit > 0 && limit <= kOneScanLimit) {
    // One scan counts each plan's changes and finds the least and greatest of
    // their ids; keeping the least ids themselves in the scan cost several counts.
    Frag inner = sql_text("SELECT __rid");
    std::string aggs, any, joins;
    for (size_t i = 0; i < plans.size(); ++i) {
      const std::string ch = "__ch" + std::to_string(i), f = " FILTER (WHERE " + ch + ")";
      inner = inner + ", (" + changes[i] + ") AS " + ch;
      aggs += std::string(i ? ", " : "") + "count(*)" + f + ", min(__rid)" + f + ", max(__rid)" + f;
      any += (i ? " OR " : "") + ch;
      joins += plans[i].join;
    }
    const Frag all =
        "SELECT " + aggs + ", count(*) FILTER (WHERE " + any + ") FROM (" + inner + " FROM " + t + joins + ")";
    auto r = c.query(all.sql, all.binds);
    for (size_t i = 0; i < plans.size(); ++i) p.cells += static_cast<uint64_t>(r.i64(0, 3 * i));
    p.rows = static_cast<uint64_t>(r.i64(0, 3 * plans.size()));
    // Plans fill the limit in order, each with its first changed rows.
    uint64_t need = limit;
    for (size_t i = 0; i < plans.size() && need > 0; ++i) {
      const uint64_t n = static_cast<uint64_t>(r.i64(0, 3 * i));
      if (n == 0) continue;
      const uint64_t take = std::min(n, need);
      sample_first(c, tbl, plans[i], changes[i], n, r.i64(0, 3 * i + 1), r.i64(0, 3 * i + 2), take, p);
      need -= take;
    }
    sort_shown(p);
  } else {
    Frag any;
    for (size_t i = 0; i < plans.size(); ++i) {
      const Frag& change = changes[i];
      auto n = c.query("SELECT count(*) FROM " + t + plans[i].join + " WHERE " + change.sql, change.binds);
      p.cells += static_cast<uint64_t>(n.i64(0, 0));
      if (p.shown.size() < limit) sample(c, tbl, plans[i], change, limit - p.shown.size(), p);
      any = any.empty() ? "(" + change + ")" : any + " OR (" + change + ")";
    }
    std::string joins;
    for (const auto& plan : plans) joins += plan.join;
    p.rows =
        static_cast<uint64_t>(c.query("SELECT count(*) FROM " + t + joins + " WHERE " + any.sql, any.binds).i64(0, 0));
    sort_shown(p);
  }
  return p;
}

namespace {

// In autocommit each statement has a transaction of its own.
bool transaction_open(duck::Connection& c) {
  const std::string sql = "SELECT CAST(txid_current() AS VARCHAR)";
  return c.query(sql).text(0, 0) == c.query(sql).text(0, 0);
}

}  // namespace

std::optional<uint64_t> shown_bytes(const std::string& text) {
  static const std::pair<const char*, double> units[] = {{"bytes", 1}, {"B", 1}, {"KiB", 1024.0},
      {"MiB", 1024.0 * 1024}, {"GiB", 1024.0 * 1024 * 1024}, {"TiB", 1024.0 * 1024 * 1024 * 1024}, {"KB", 1e3},
      {"MB", 1e6}, {"GB", 1e9}, {"TB", 1e12}};
  size_t used = 0;
  double n = 0;
  try {
    n = std::stod(text, &used);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::string unit = text.substr(used);
  unit.erase(0, unit.find_first_not_of(' '));
  if (n < 0) return std::nullopt;
  for (const auto& [name, scale] : units)
    if (unit == name) return static_cast<uint64_t>(n * scale);
  return std::nullopt;
}

CheckpointByLog::CheckpointByLog(DbInner& db, uint64_t cells) : db_(db) {
  if (!db.db_path) return;  // in memory: no log
  // A generous guess of one changed cell's share of the log.
  constexpr uint64_t kCellBytes = 64;
  try {
    auto r = db.c().query("SELECT current_setting('checkpoint_threshold')");
    const std::string shown_now = r.text(0, 0);
    const auto bytes = shown_bytes(shown_now);
    if (!bytes || cells > *bytes / kCellBytes / 2) return;
    db.c().exec("SET checkpoint_threshold = '1TiB'");
    bound_ = shown_now;
    bytes_ = *bytes;
  } catch (const std::exception&) {
  }
}

CheckpointByLog::~CheckpointByLog() {
  if (bound_.empty()) return;
  try {
    db_.c().exec("SET checkpoint_threshold = " + sql_str(bound_));
  } catch (const std::exception&) {
    return;
  }
  std::error_code ec;
  const auto log = std::filesystem::file_size(db_.db_path->string() + ".wal", ec);
  if (ec || log <= bytes_) return;
  try {
    // Inside an outer change, a refused checkpoint would abort it.
    if (!transaction_open(db_.c())) db_.c().exec("CHECKPOINT");
  } catch (const std::exception&) {
    // Another writer is busy: the engine checkpoints at a later commit.
  }
}

std::string backup_copy(DbInner& db, size_t pos) {
  const Dataset& d = db.datasets.at(pos);
  std::string backup = d.tbl + "_u" + std::to_string(++db.undo_seq);
  db.order_cache.erase(d.tbl);
  db.c().exec("CREATE TABLE " + qident(backup) + " AS SELECT * FROM " + qident(d.tbl));
  return backup;
}

void record_backup(DbInner& db, size_t pos, const std::string& backup, std::vector<ColumnInfo> columns) {
  forget_table_marks(db, db.datasets.at(pos).info.id);
  db.record_step(pos, UndoOp{undo::Snapshot{backup, std::move(columns)}});
}

void drop_quietly(DbInner& db, const std::string& table) noexcept { db::drop_quietly(db.c(), table); }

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
