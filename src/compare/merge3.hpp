// The three-way merge of one table held as CSV text: the plan of column, cell and row changes, and its application.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace merge3 {

struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  // each exactly as wide as header

  static Table parse(std::string_view csv);
  std::string to_csv() const;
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
Table apply(const Table& mine, const Plan& p);

}  // namespace merge3
