// The diff of two CSV texts of one table (added, removed and changed rows), and the reader of the shared CSV text.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace histdiff {

using Row = std::vector<std::string>;

struct CellChange {
  std::string column;
  std::string old;
  std::string new_;  // JSON key "new"
};

struct ChangedRow {
  std::string key;
  std::vector<CellChange> cells;
};

struct TableDiff {
  std::vector<std::string> columns;
  std::vector<Row> added;
  std::vector<Row> removed;
  std::vector<ChangedRow> changed;
  size_t added_count = 0;
  size_t removed_count = 0;
  size_t changed_count = 0;
  bool keyed = false;
};

void to_json(kelvra::Json& j, const CellChange& c);
void to_json(kelvra::Json& j, const ChangedRow& c);
void to_json(kelvra::Json& j, const TableDiff& d);

// Rows of fields exactly as written by the shared CSV writer; never fails.
std::vector<Row> parse_csv(std::string_view text);
// An absent text is a table that does not exist in that version. Lists hold at
// most `limit` entries; counts are complete.
TableDiff diff_tables(const std::optional<std::string>& older, const std::optional<std::string>& newer, size_t limit);

}  // namespace histdiff
