// What the cleaning edits share: targets, the one-transaction runner, the preview sampler, audit wording.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cleaning/records.hpp"
#include "db/cell_file.hpp"
#include "db/db_inner.hpp"

namespace db {

// One column an edit works on, with the rows a selection restricts it to.
struct Target {
  size_t col = 0;
  std::string name;
  std::optional<std::string> rows;  // rid_in of a scope entry
};

// One target per scope entry inside the table, in entry order.
std::vector<Target> scope_targets(const Dataset& d, const std::vector<ColScope>& scope);
// Every row id of the scope, in entry order, repeats kept.
std::vector<int64_t> scope_rids(const std::vector<ColScope>& scope);
std::vector<size_t> scope_cols(const std::vector<ColScope>& scope);
// The one column, or every column.
std::vector<Target> column_targets(const Dataset& d, std::optional<uint64_t> col);
// Refuses a column position outside the table with "Bad column".
void need_column(const Dataset& d, uint64_t col);

// Runs body between BEGIN and COMMIT; any failure rolls back and passes on.
template <class F>
void in_transaction(DbInner& db, F&& body);
void begin_tx(DbInner& db);
void commit_tx(DbInner& db);
void rollback_tx(DbInner& db) noexcept;

template <class F>
void in_transaction(DbInner& db, F&& body) {
  begin_tx(db);
  try {
    body();
  } catch (...) {
    rollback_tx(db);
    throw;
  }
  commit_tx(db);
}

// As in_transaction, for a body that writes its audit entry inside: a failure
// also puts back the audit sequence number the entry took.
template <class F>
void in_audited_transaction(DbInner& db, F&& body) {
  const uint64_t seq = db.audit_seq;
  try {
    in_transaction(db, std::forward<F>(body));
  } catch (...) {
    db.audit_seq = seq;
    throw;
  }
}

// A listed cell's first old text wins when a selection names a cell twice, so
// undo gives back what the cell held before the whole edit.
std::vector<undo::Cell> first_old_texts(std::vector<undo::Cell> cells);

// The old texts of the cells an edit changes, listed before its updates inside
// its transaction: in memory for a selection (small, and a cell named twice keeps
// its first old text), else streamed to a cell file the undo step owns.
class Listing {
 public:
  Listing(DbInner& db, size_t pos, bool in_memory);
  // Lists the target column's cells where cond holds.
  void add(const Target& t, const Frag& cond);
  uint64_t count();
  // The first n (at most kFirst) listed cells, in listing order.
  std::vector<undo::Cell> first(size_t n);
  // Pushes the undo step when any cell was listed; call after the commit.
  void record();

  static constexpr size_t kFirst = 200;

 private:
  DbInner& db_;
  size_t pos_;
  bool memory_;
  std::unique_ptr<CellWriter> file_;
  std::vector<undo::Cell> cells_;     // all of them in memory, else the first kFirst
  std::vector<std::string> columns_;  // the columns a streamed listing covers
};

// Around the commit of an edit written as several updates. The engine guesses
// a commit's log from every vector its updates touched, counted in full, so a
// few cells changed in each of several columns would checkpoint the whole
// table inside the commit, though the log holds only those cells. While this
// lives that guess is set aside; when it ends, a log that really outgrew the
// bound is checkpointed, as the engine would have. Only for edits of few
// cells: where the cells alone fill the log the engine's own way stands (a
// checkpoint of its own after the commit cost more). Nested in another
// transaction, it leaves the checkpoint to the outer commit.
class CheckpointByLog {
 public:
  CheckpointByLog(DbInner& db, uint64_t cells);
  ~CheckpointByLog();
  CheckpointByLog(const CheckpointByLog&) = delete;
  CheckpointByLog& operator=(const CheckpointByLog&) = delete;

 private:
  DbInner& db_;
  std::string bound_;  // the setting as the engine shows it; empty: left alone
  uint64_t bytes_ = 0;
};

// Bytes of a size as the engine shows its settings ("64.0 MiB"); nullopt when unread.
std::optional<uint64_t> shown_bytes(const std::string& text);

// Up to this limit a preview counts in one scan and reads its first rows from a window of row ids.
constexpr uint64_t kOneScanLimit = 100000;
// What a preview counts for one plan: its rows, where the text changes.
Frag plan_change(const ColPlan& plan);
// Reads each plan's first rows, in plan order while under limit, into p.shown
// sorted by row, then column. where[i] holds for
// plan i's changed rows, from[i] is at most the least of their ids, and count[i] says
// how many there are (none: no read).
void preview_samples_where(duck::Connection& c, const std::string& tbl, const std::vector<ColPlan>& plans,
    const std::vector<Frag>& where, const std::vector<int64_t>& from, const std::vector<uint64_t>& count,
    uint64_t limit, EditPreview& p);
// Counts and samples the cells a plan would change; changes nothing.
EditPreview preview_plan(
    duck::Connection& c, const std::string& tbl, const std::vector<ColPlan>& plans, uint64_t limit);

// A teammate's mark goes once the user's own edit writes its cell.
void forget_cell_marks(DbInner& db, size_t pos, const std::vector<undo::Cell>& cells);

// A copy of the table as a backup for a snapshot step; the step is recorded only
// once the edit it guards has succeeded.
std::string backup_copy(DbInner& db, size_t pos);
// Also forgets the table's change marks: a whole-table edit leaves none standing.
void record_backup(DbInner& db, size_t pos, const std::string& backup, std::vector<ColumnInfo> columns);
void drop_quietly(DbInner& db, const std::string& table) noexcept;

// Audit wording.
std::string clip_chars(const std::string& text, size_t n);
std::string shown(const std::string& text);
// "{n} {noun}" with "s" unless n is 1.
std::string counted(uint64_t n, const std::string& noun);

}  // namespace db
