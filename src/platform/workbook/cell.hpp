// One spreadsheet cell as a workbook reader reports it, and a sheet read back as rows.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace workbook {

struct Cell {
  enum class Kind { Empty, Error, Int, Float, Text, Bool, Date, IsoText };
  Kind kind = Kind::Empty;
  double num = 0;    // Float and Date (the serial number)
  int64_t i = 0;     // Int
  bool b = false;    // Bool
  std::string text;  // Text and IsoText
};

// How a caller turns a cell into text (the import and the app rows differ on booleans).
using CellText = std::function<std::string(const Cell&)>;

// A sheet's used area: from the first to the last row and column holding a
// value. Rows are kept short (a row ends at its last value); `width` is the
// area's width, so callers pad only where they need full rows.
struct SheetRows {
  std::vector<std::vector<std::string>> rows;
  size_t width = 0;
  uint32_t top = 0, left = 0;  // the area's first row and column, from 0
};

struct SheetInfo {
  std::string name;
  bool hidden = false;
};

}  // namespace workbook
