// Collects a sheet's cells sparsely and cuts its used area, refusing areas far larger than their contents.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbook/cell.hpp"

namespace workbook {

class AreaBuilder {
 public:
  explicit AreaBuilder(const CellText& text) : text_(text) {}
  // Row and column count from 0. Empty cells are not given.
  void put(uint32_t row, uint32_t col, const Cell& c);
  // A filled cell already turned into text.
  void put_text(uint32_t row, uint32_t col, std::string text);
  // The used area; throws the reader's sentence when the area would dwarf its
  // filled cells (A1 and XFD1048576 alone ask for 17 billion cells).
  SheetRows finish();

 private:
  struct Row {
    uint32_t r;
    std::vector<std::pair<uint32_t, std::string>> cells;
  };
  const CellText& text_;
  std::vector<Row> rows_;
  uint64_t filled_ = 0;
  size_t last_width_ = 0;
  bool sorted_ = true;
};

}  // namespace workbook
