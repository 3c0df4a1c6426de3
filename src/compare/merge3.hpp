// The three-way merge of one table held as CSV text: the plan of column, cell and row changes, and its application.
#pragma once
#include <cstddef>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "compare/csv_cells.hpp"
#include "util/json.hpp"

namespace merge3 {

// The rows of a table: views into its parsed text, each as wide as the header.
class Rows {
 public:
  class Row {
   public:
    size_t size() const { return width_; }
    std::string_view operator[](size_t c) const { return cells_->cell(record_, c); }

   private:
    friend class Rows;
    Row(const histdiff::CsvCells* cells, size_t record, size_t width) : cells_(cells), record_(record), width_(width) {}
    const histdiff::CsvCells* cells_;
    size_t record_, width_;
  };

  Rows() = default;
  Rows(std::shared_ptr<const histdiff::CsvCells> cells, size_t first, size_t count, size_t width)
      : cells_(std::move(cells)), first_(first), count_(count), width_(width) {}

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  size_t width() const { return width_; }
  Row operator[](size_t r) const { return Row(cells_.get(), first_ + r, width_); }
  std::string_view cell(size_t r, size_t c) const {
    return c < width_ ? cells_->cell(first_ + r, c) : std::string_view();
  }
  bool operator==(const std::vector<std::vector<std::string>>& other) const;
  // The parsed or written text the rows are read from.
  const histdiff::CsvCells* source() const { return cells_.get(); }
  friend std::ostream& operator<<(std::ostream& os, const Rows& rows);

 private:
  std::shared_ptr<const histdiff::CsvCells> cells_;
  size_t first_ = 0, count_ = 0, width_ = 0;
};

struct Plan;

// One CSV table: the header and its rows over the text read (or written)
// once; copies share that text.
struct Table {
  std::vector<std::string> header;
  Rows rows;

  static Table parse(std::string csv);
  std::string to_csv() const;

 private:
  friend Table apply(const Table& mine, const Plan& p);
  std::shared_ptr<const histdiff::CsvCells> written_;  // set when the text is already in the writer's form
};

// One cell both sides changed differently.
struct Clash {
  std::string key;
  size_t nth = 0;
  std::string column;
  std::string base;
  std::string mine;
  std::string theirs;
};

struct Edit {
  std::string column;
  size_t row = 0;
  std::string value;
};

struct Plan {
  std::vector<std::string> add_columns;
  std::vector<std::string> drop_columns;
  std::vector<Edit> edits;
  std::vector<std::vector<std::string>> add_rows;
  std::vector<size_t> drop_rows;
  std::vector<Clash> clashes;
  size_t changed = 0;
  size_t added = 0;
  size_t removed = 0;
  size_t kept = 0;

  // The header without the dropped columns, then the added ones.
  std::vector<std::string> columns(const std::vector<std::string>& header) const;
};

void to_json(kelvra::Json& j, const Clash& c);
void read_value(const kelvra::Json& j, Clash& c);

// (value, nth) per row: the n-th row holding that value in the key column.
std::vector<std::pair<std::string, size_t>> keys(const Table& t, const std::string& key_col);
Plan plan(const std::optional<Table>& base, const Table& mine, const Table& theirs);

// The rows of three tables matched as plan matches them, by (key, occurrence):
// per row of each table, the row of each other table holding it, or npos.
struct Matched {
  static constexpr size_t npos = SIZE_MAX;
  std::vector<size_t> mine_base, mine_theirs, base_mine, base_theirs, theirs_mine, theirs_base;
};
Matched match(const std::optional<Table>& base, const Table& mine, const Table& theirs);
Table apply(const Table& mine, const Plan& p);

}  // namespace merge3
