// Copying a document and its lines under a new key, into the same pair of tables or another.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace db {

class DbInner;
class RowsTxn;

// A [column, value] pair of the page: a JSON array of exactly two strings.
struct ColumnValue {
  std::string column, value;
};
void read_value(const kelvra::Json& j, ColumnValue& p);

struct CopySpec {
  std::string source, source_key, target, target_key;
  std::string lines, line_parent, line_key;
  std::string target_lines, target_line_parent, target_line_key;
  std::vector<std::string> clear;
  std::vector<ColumnValue> set;
  std::vector<ColumnValue> skip_when;
};
void read_value(const kelvra::Json& j, CopySpec& s);

struct Copied {
  std::string key;
  uint64_t lines = 0;
  std::vector<std::string> not_carried;
};
void to_json(kelvra::Json& j, const Copied& c);

// Copies the document `from_key` (as given) under `new_key` (trimmed) inside
// the caller's transaction: the new row, its lines, and the target marked for
// the fill of its own rollups after the commit. Throws the user's sentence or
// the database's error; the caller holds the lock and writes the audit entry.
Copied copy_document(
    DbInner& db, RowsTxn& txn, const CopySpec& spec, const std::string& from_key, const std::string& new_key);

// The command's whole copy in one transaction: the copy, the new key written
// back into `back_column` of the source rows (when not blank) and the
// "Copied a document" entry. A failure anywhere leaves nothing.
Copied document_copy(DbInner& db, const CopySpec& spec, const std::string& from_key, const std::string& new_key,
    const std::string& back_column);

}  // namespace db
