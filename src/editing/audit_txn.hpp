// An audit entry written inside the caller's open transaction, so it lands or rolls back with the change it records.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/audit_change.hpp"

namespace db {

class DbInner;

// Writes the entry and the stored sequence number in the open transaction and
// throws when either write fails, so the caller rolls its change back too.
// The in-memory sequence number moves on once both writes went in; a caller
// whose COMMIT then fails puts back the number it saw before.
void audit_in_transaction(DbInner& db, size_t pos, const std::string& action, const std::string& detail);
// The same entry `count` times over, in one statement: a bulk append's
// "Added rows" for each of its rows.
void audit_each_in_transaction(
    DbInner& db, size_t pos, const std::string& action, const std::string& detail, uint64_t count);
// Entries numbered beforehand (`first` … `first` + `count` − 1 each, the same
// action and detail), all in one statement with one actor, then the stored
// sequence number as the in-memory one stands; throws when a write fails.
// The caller moved the in-memory number on when it numbered them.
struct NumberedAudit {
  size_t pos;
  std::string action, detail, ts;
  uint64_t first, count;
};
void audit_numbered_in_transaction(DbInner& db, const std::vector<NumberedAudit>& entries);
// Entries on one table, each with its own action and detail, numbered in list
// order and written in one statement; like audit_full, a failed write is only
// reported on standard error.
void audit_list(DbInner& db, const std::string& dsid, const std::string& tname,
    const std::vector<std::pair<std::string, std::string>>& entries) noexcept;
// The same for an entry with its changed cells (masked as the log's writer
// masks them) and their full count, placed on a row and column when given.
void audit_changes_in_transaction(DbInner& db, size_t pos, const std::string& action, const std::string& detail,
    std::vector<CellChange> changes, uint64_t total, std::optional<int64_t> rid = std::nullopt,
    std::optional<size_t> col = std::nullopt);

}  // namespace db
