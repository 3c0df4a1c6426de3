// One step of a table's history. In memory only: never stored, lost on close.
// The undo subsystem records and reverses these; the table list only needs to
// find the backup tables that snapshot steps own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/column_info.hpp"

namespace db {

struct UndoOp;

namespace undo {

// The value one cell had before a write; NULL kept apart from ''.
struct Cell {
  int64_t rid = 0;
  size_t col = 0;
  std::optional<std::string> old;
};

// A copy of the whole table ("{tbl}_u{n}") and its column list. cells_kept: the
// change it undoes wrote no cell value, so undoing it meets no value or row lock.
struct Snapshot {
  std::string backup;
  std::vector<ColumnInfo> columns;
  bool cells_kept = false;
};

struct Inserted {
  std::vector<int64_t> rids;
};

struct DeletedRow {
  int64_t rid = 0;
  double ord = 0;
  std::vector<std::optional<std::string>> values;  // one per column of Deleted::columns; NULL kept
};

struct Deleted {
  std::vector<ColumnInfo> columns;
  std::vector<DeletedRow> rows;
};

struct Cells {
  std::vector<Cell> cells;
};

struct ColSnap {
  std::string name;
  std::string type;
  std::vector<std::pair<int64_t, std::optional<std::string>>> values;  // (rid, value) in display order; NULL kept
  size_t pos = 0;
};

struct AddedColumns {
  std::vector<ColSnap> cols;
};

struct DeletedColumns {
  std::vector<ColSnap> cols;
};

// A private file of old cell texts; removed when the last step holding it goes.
class CellFile {
 public:
  explicit CellFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~CellFile();
  CellFile(const CellFile&) = delete;
  CellFile& operator=(const CellFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // How many cells of each column it holds, by column.
  const std::map<size_t, uint64_t>& columns() const { return columns_; }
  void count(size_t col, uint64_t n) { columns_[col] += n; }
  // Where a block lies in the file: its cells' bytes from `at`, row ids first to last.
  struct Span {
    int64_t first = 0, last = 0;
    uint64_t at = 0, bytes = 0;
  };
  // A column's blocks, kept while its row ids rise from block to block and
  // within each, so a cell can be found by its row id; empty otherwise.
  const std::vector<Span>& spans(size_t col) const;
  void span(size_t col, const Span& s, bool rising);

 private:
  std::filesystem::path path_;
  std::map<size_t, uint64_t> columns_;
  std::map<size_t, std::vector<Span>> spans_;
  std::map<size_t, bool> unordered_;  // columns whose ids did not rise
};

// The old texts of many cells in a private file (rid, col, old), for a
// whole-column edit or an accept. The step lives only as long as the process, so the texts
// need neither memory nor a table of the database.
struct FileCells {
  std::shared_ptr<const CellFile> file;
};

// Several steps of one action, undone together.
struct Batch {
  std::vector<UndoOp> steps;
};

}  // namespace undo

struct UndoOp {
  std::variant<undo::Cell, undo::Snapshot, undo::Inserted, undo::Deleted, undo::Cells, undo::AddedColumns,
      undo::DeletedColumns, undo::Batch, undo::FileCells>
      step;
};

// Backup tables owned by a step, nested batches included.
void collect_backups(const UndoOp& op, std::vector<std::string>& out);

}  // namespace db
