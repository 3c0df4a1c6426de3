// A table's rows read from the engine and made ready for the sheet writer on a thread of their own.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "duck/duck.hpp"

namespace db {

// One cell as the writer takes it: a number, or a NUL-ended text in the chunk.
struct SheetCell {
  uint32_t col;
  bool number;
  double value;
  size_t text;  // offset into SheetChunk::texts
};

// A run of rows; row r's cells are cells[row_end[r - 1] .. row_end[r]).
struct SheetChunk {
  std::vector<size_t> row_end;
  std::vector<SheetCell> cells;
  std::string texts;
  const char* text(const SheetCell& c) const { return texts.data() + c.text; }
};

// The writer is single-threaded, so reading and typing the next rows runs
// beside it, a few chunks ahead: memory stays bounded by those chunks.
// The connection belongs to the reader until this is destroyed.
class SheetRows {
 public:
  // `sql` has text columns only; a column with numeric[c] sends the texts
  // that read back unchanged as numbers. Empty and NULL cells are left out.
  SheetRows(duck::Connection& c, std::string sql, std::vector<bool> numeric);
  ~SheetRows();
  SheetRows(const SheetRows&) = delete;
  SheetRows& operator=(const SheetRows&) = delete;

  // The next rows, valid until the next call; nullptr after the last. Rethrows
  // the reader's failure (duck::Error for the engine's) after the rows before it.
  const SheetChunk* next();

 private:
  void read(duck::Connection& c, const std::string& sql);
  void fill(duck::Connection& c, const std::string& sql);

  std::vector<bool> numeric_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<SheetChunk>> ready_, spare_;
  std::unique_ptr<SheetChunk> taken_;
  bool done_ = false, stop_ = false;
  std::exception_ptr error_;
  std::thread reader_;
};

}  // namespace db
