// Each table's undo and redo stacks: recording a step clears the redo stack
// and keeps at most 25 steps; a discarded snapshot step drops its backup table.
#include "db/db_inner.hpp"
#include "util/error.hpp"
#include "db/sql.hpp"

namespace db {

namespace {

// Keeps what a later undo needs. The recording functions wrap a change as an UndoOp and pass it to
// record_step, which puts it on the undo stack. A snapshot step has a backup table in the
// database, so a step that leaves a stack for good goes through discard, or its backup would stay
// behind.
constexpr size_t kMaxUndo = 25;

// Each drop has its own try, so one failure doesn't keep the other backups.
void discard(duck::Connection& c, const UndoOp& op) {
  std::vector<std::string> backups;
  collect_backups(op, backups);
  for (const auto& b : backups) {
    try {
      c.exec("DROP TABLE IF EXISTS " + qident(b));
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

void DbInner::clear_redo(size_t pos) {
  auto redo_steps = std::move(datasets.at(pos).redo);
  // A moved-from container has no promised contents, hence the explicit clear.
  datasets[pos].redo.clear();
  for (const auto& op : redo_steps) discard(*conn, op);
}

void DbInner::cap_undo(size_t pos) {
  auto& u = datasets.at(pos).undo;
  while (u.size() > kMaxUndo) {
    discard(*conn, u.front());
    u.erase(u.begin());
  }
}

void DbInner::record_step(size_t pos, UndoOp op) {
  clear_redo(pos);
  datasets[pos].undo.push_back(std::move(op));
  cap_undo(pos);
}

void DbInner::push_cell_undo(size_t pos, int64_t rid, size_t col, std::optional<std::string> old) {
  record_step(pos, UndoOp{undo::Cell{rid, col, std::move(old)}});
}

void DbInner::record_cells(size_t pos, std::vector<undo::Cell> cells) {
  // An empty change returns before record_step, so the redo stack survives it.
  if (cells.empty()) return;
  record_step(pos, UndoOp{undo::Cells{std::move(cells)}});
}

void DbInner::record_inserted(size_t pos, std::vector<int64_t> rids) {
  if (rids.empty()) return;
  record_step(pos, UndoOp{undo::Inserted{std::move(rids)}});
}

void DbInner::record_deleted(size_t pos, std::vector<ColumnInfo> columns, std::vector<undo::DeletedRow> rows) {
  if (rows.empty()) return;
  record_step(pos, UndoOp{undo::Deleted{std::move(columns), std::move(rows)}});
}

void DbInner::record_added_columns(size_t pos, std::vector<undo::ColSnap> cols) {
  if (cols.empty()) return;
  record_step(pos, UndoOp{undo::AddedColumns{std::move(cols)}});
}

void DbInner::snapshot(size_t pos, bool cells_kept) {
  Dataset& d = datasets.at(pos);
  std::string backup = d.tbl + "_u" + std::to_string(++undo_seq);
  order_cache.erase(d.tbl);
  // Copied before the step is recorded: if this throws, both stacks are as they were.
  conn->exec("CREATE TABLE " + qident(backup) + " AS SELECT * FROM " + qident(d.tbl));
  record_step(pos, UndoOp{undo::Snapshot{backup, d.info.columns, cells_kept}});
}

void DbInner::forget_undo(size_t pos) {
  clear_redo(pos);
  auto steps = std::move(datasets.at(pos).undo);
  datasets[pos].undo.clear();
  for (const auto& op : steps) discard(*conn, op);
}

}  // namespace db
