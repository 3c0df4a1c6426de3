// Private files of old cell texts for whole-column undo steps: one folder per workspace, streamed in and out.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/undo_op.hpp"
#include "duck/duck.hpp"

namespace db {

// Removes the cell files an earlier run of this workspace left: no step outlives its process.
void clear_cell_files(const std::optional<std::filesystem::path>& db_file);

// Writes cells to a new file (0600, in a 0700 folder beside the workspace, or
// a process-wide one for a database in memory). Never synced: its step dies
// with the process. A thread of its own writes one buffer while the next one
// fills. Dropped unfinished, the file goes with it.
class CellWriter {
 public:
  explicit CellWriter(const std::optional<std::filesystem::path>& db_file);
  ~CellWriter();
  CellWriter(const CellWriter&) = delete;
  CellWriter& operator=(const CellWriter&) = delete;

  // Streams the rows of a query of (BIGINT row id, text) in as cells of column
  // col, keeping the first `keep` of them in *first too; answers how many
  // rows it wrote. Everything is on disk when it returns.
  uint64_t add_rows(duck::Connection& c, const std::string& sql, const std::vector<duck::Bind>& binds, size_t col,
      std::vector<undo::Cell>* first = nullptr, size_t keep = 0);
  // Writes cells held in memory, each run of one column as one block.
  void add_cells(const std::vector<undo::Cell>& cells);
  uint64_t count() const { return count_; }
  // Closes the file and hands it to its owner.
  std::shared_ptr<const undo::CellFile> finish();

 private:
  // One chunk's cells as one block.
  void put_block(size_t col, size_t n, const int64_t* rid, duckdb_string_t* texts, uint64_t* valid);
  void put_cell(int64_t rid, const char* text, size_t size, bool null);
  void end_block(size_t at);
  // Gives the filled buffer to the writing thread once it is free; throws its last write error.
  void hand_off();
  // Returns once everything handed is written.
  void flush();
  void write_loop();
  void stop() noexcept;
  std::shared_ptr<undo::CellFile> file_;
  int fd_ = -1;
  std::string buf_;  // being filled
  uint64_t count_ = 0;
  uint64_t written_ = 0;  // bytes handed to the writing thread: where buf_ starts in the file
  std::mutex m_;
  std::condition_variable cv_;
  std::string out_;  // being written
  bool busy_ = false, stop_ = false;
  int err_ = 0;
  std::thread writer_;
};

// The cells of column col of the file as a table function call to put in a
// FROM: rows (rid BIGINT, old VARCHAR) the engine reads straight from the
// file, good while the file lives.
std::string cell_source(duck::Connection& c, const undo::CellFile& file, size_t col);
// The old text of the row whose id is the SQL expression rid, in column col
// of the file, as an expression; a row id the file lacks fails the statement
// with kCellMissing. None where the column's ids do not rise through the
// file (it was not written from one ordered scan).
std::optional<std::string> cell_lookup(
    duck::Connection& c, const undo::CellFile& file, size_t col, const std::string& rid);
inline constexpr const char* kCellMissing = "a row is not in the cell file";
// Called as a file goes.
void forget_cell_source(const std::filesystem::path& path);

// Fills a new temporary table `name` (rid BIGINT, col BIGINT, old VARCHAR)
// with the file's cells through the appender, inside any open transaction.
void load_cells(duck::Connection& c, const undo::CellFile& file, const std::string& name);

}  // namespace db
