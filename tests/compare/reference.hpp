// The table diff and three-way merge as first written (a string per cell), kept to check the rewrite against.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compare/histdiff.hpp"
#include "compare/merge3.hpp"

namespace reference {

std::vector<histdiff::Row> parse_csv(std::string_view text);
histdiff::TableDiff diff_tables(
    const std::optional<std::string>& older, const std::optional<std::string>& newer, size_t limit);

struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  static Table parse(std::string_view csv);
  std::string to_csv() const;
};

std::vector<std::pair<std::string, size_t>> keys(const Table& t, const std::string& key_col);
merge3::Plan plan(const std::optional<Table>& base, const Table& mine, const Table& theirs);
Table apply(const Table& mine, const merge3::Plan& p);

}  // namespace reference
