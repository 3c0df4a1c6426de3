// Collects a sheet's cells sparsely and cuts its used area, refusing areas far larger than their contents or their file.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbook/cell.hpp"

namespace workbook {

// The most cell text a reader gives for a file of this size: a small file
// can name one long string in every cell, and each cell gets its own copy.
uint64_t text_limit(uint64_t file_bytes);

class AreaBuilder {
 public:
  AreaBuilder(const CellText& text, uint64_t text_limit) : text_(text), limit_(text_limit) {}
  // Row and column count from 0. Empty cells are not given.
  void put(uint32_t row, uint32_t col, const Cell& c);
  // A filled cell already turned into text.
  void put_text(uint32_t row, uint32_t col, std::string text);
  // Counts text made on another thread against the limit; throws TooMuchText past it.
  void charge(uint64_t bytes);
  // A cell whose text was already charged.
  void put_charged(uint32_t row, uint32_t col, std::string text);
  // Throws TooMuchText when one more cell of this much text would pass the
  // limit: for a reader building one long cell.
  void must_fit(uint64_t bytes) const;
  // The used area; throws the reader's sentence when the area would dwarf its
  // filled cells (A1 and XFD1048576 alone ask for 17 billion cells).
  SheetRows finish();

 private:
  struct Row {
    uint32_t r;
    std::vector<std::pair<uint32_t, std::string>> cells;
    // Cells of empty text widen the area but are not kept, nor lengthen
    // their row: a sheet can hold millions of them.
    uint32_t empty_first = UINT32_MAX, empty_end = 0;
  };
  Row& row_at(uint32_t row);
  const CellText& text_;
  const uint64_t limit_;
  std::atomic<uint64_t> taken_{0};
  std::vector<Row> rows_;
  uint64_t filled_ = 0;
  size_t last_width_ = 0;
  bool sorted_ = true;
};

}  // namespace workbook
