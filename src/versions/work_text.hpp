// A table text read as the engine would load it into a work table, without the engine, or word that only it can say.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/csv_cells.hpp"

namespace db {

// The header's names and the data rows, the rows as spans of a text the caller keeps.
// An empty cell is the engine's NULL (it reads "" and nothing alike), and a
// short row is padded with them.
class WorkText {
 public:
  const std::vector<std::string>& names() const { return names_; }
  size_t rows() const { return cells_.records() > 0 ? cells_.records() - 1 : 0; }
  std::string_view at(size_t row, size_t col) const { return cells_.cell(row + 1, col); }
  // The column a name in a statement would bind to (ASCII case folded, as
  // the engine binds), or -1.
  int column(std::string_view name) const;

  // Reads the text as the work-table loader would, or nothing when the
  // engine might read it otherwise: it guesses comments, renames blank,
  // padded and repeated header names, widens the table for a long row,
  // reads a lone CR as a line end and a stray quote as text, skips blank
  // lines and refuses mixed line ends, broken UTF-8 and very long lines.
  // A text of nothing but blanks is a table without columns or rows.
  static std::optional<WorkText> read(std::string_view text);

 private:
  histdiff::CsvCells cells_;
  std::vector<std::string> names_;
};

// True when a name binds to something besides a loaded column (the row
// number, the loader's own columns, ones the column list leaves out).
bool reserved_name(std::string_view name);

}  // namespace db
