// Two CSV texts of one table diffed row by row: added, removed and changed rows, capped samples, full counts.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace db::rowdiff {

using Row = std::vector<std::string>;

struct CellChange {
  std::string column;
  std::string old_text;  // JSON "old"
  std::string new_text;  // JSON "new"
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
  uint64_t added_count = 0;
  uint64_t removed_count = 0;
  uint64_t changed_count = 0;
  bool keyed = false;
};

void to_json(kelvra::Json& j, const CellChange& c);
void to_json(kelvra::Json& j, const ChangedRow& r);
void to_json(kelvra::Json& j, const TableDiff& d);

// The program's own CSV text back to its fields; never fails. Rows are not
// padded or cut, nothing is trimmed, CR outside quotes is dropped.
std::vector<Row> parse_csv(const std::string& text);

// An absent text is a table that does not exist in that version. Rows are
// matched by their first cell when it is non-blank and unique on both sides,
// else compared as a multiset of whole rows. Lists hold at most `limit`
// entries; counts are complete.
TableDiff diff_tables(const std::optional<std::string>& older, const std::optional<std::string>& newer, uint64_t limit);

}  // namespace db::rowdiff
