// Read-only comparisons of snapshots: which tables changed and how risky, one table's row review, a pull's effect.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"
#include "versions/hooks.hpp"

namespace db {

class DbInner;

struct TableDiff {
  std::string name;
  std::string status;  // "added", "removed", "changed" or "same"
  uint64_t added = 0;
  uint64_t modified = 0;
  uint64_t removed = 0;
  bool structural = false;
};

struct WorkspaceDiff {
  std::vector<TableDiff> tables;
  std::string level;  // "risky" or "low"
  std::vector<std::string> reasons;
};

struct ChangedCell {
  std::string col;
  std::string old_text;  // JSON "old"
  std::string new_text;  // JSON "new"
};

struct ChangedRow {
  std::string key;
  std::vector<ChangedCell> cells;
};

struct TableReview {
  std::string key;
  std::vector<std::string> added_columns;
  std::vector<std::vector<std::string>> added;
  uint64_t added_total = 0;
  std::vector<std::string> removed_columns;
  std::vector<std::vector<std::string>> removed;
  uint64_t removed_total = 0;
  std::vector<ChangedRow> changed;
  uint64_t changed_total = 0;
  uint64_t sample = 0;
};

struct PullTable {
  std::string name;
  std::string status;  // "changed", "added" or "removed"
  uint64_t rows_before = 0;
  uint64_t rows_after = 0;
};

struct PullPreview {
  std::vector<PullTable> tables;
  uint64_t total_before = 0;
  uint64_t total_after = 0;
  uint64_t rows_removed = 0;
  uint64_t tables_removed = 0;
};

void to_json(kelvra::Json& j, const TableDiff& t);
void to_json(kelvra::Json& j, const WorkspaceDiff& d);
void to_json(kelvra::Json& j, const ChangedCell& c);
void to_json(kelvra::Json& j, const ChangedRow& r);
void to_json(kelvra::Json& j, const TableReview& r);
void to_json(kelvra::Json& j, const PullTable& t);
void to_json(kelvra::Json& j, const PullPreview& p);

// Each reads our own table texts in place and answers as the engine's work
// tables would; a text the engine might read otherwise is loaded into work
// tables on the caller's workspace (locked by the caller), dropped again on
// every way out. Nothing else changes. Failures throw kelvra::UserError (a file that can't be written, a manifest
// that is not JSON) or duck::Error (a text the engine refuses).
WorkspaceDiff diff_snapshots(DbInner& db, const sync::Snapshot& base, const sync::Snapshot& head);
TableReview table_review_rows(DbInner& db, const std::string& base_text, const std::string& head_text,
    const std::vector<std::string>& head_columns, uint64_t sample);
PullPreview pull_preview(DbInner& db, const std::string& manifest, const std::map<std::string, std::string>& files);

// The same three answers without the workspace, for a caller that lets go of
// its lock first. The texts are read in place; one the engine might read
// otherwise is loaded into a private in-memory database.
WorkspaceDiff diff_snapshots(const sync::Snapshot& base, const sync::Snapshot& head);
TableReview table_review_rows(const std::string& base_text, const std::string& head_text,
    const std::vector<std::string>& head_columns, uint64_t sample);
// local_tables: the workspace's tables of kind "data" in table order, with
// their recorded row counts (pull_preview_tables, taken under the lock).
PullPreview pull_preview(const std::vector<std::pair<std::string, uint64_t>>& local_tables, const std::string& manifest,
    const std::map<std::string, std::string>& files);
std::vector<std::pair<std::string, uint64_t>> pull_preview_tables(const DbInner& db);

}  // namespace db
