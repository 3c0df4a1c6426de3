// An audit entry written inside the caller's open transaction, so it lands or rolls back with the change it records.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/audit_change.hpp"

namespace db {

class DbInner;

// Writes the entry and the stored sequence number in the open transaction and
// throws when either write fails, so the caller rolls its change back too.
// The in-memory sequence number moves on once both writes went in; a caller
// whose COMMIT then fails puts back the number it saw before.
void audit_in_transaction(DbInner& db, size_t pos, const std::string& action, const std::string& detail);
// n entries alike but for their numbers, in one statement (a row appended n times).
void audit_many_in_transaction(DbInner& db, size_t pos, const std::string& action, const std::string& detail,
                               uint64_t n);
// The same for an entry with its changed cells (masked as the log's writer
// masks them) and their full count, placed on a row and column when given.
void audit_changes_in_transaction(DbInner& db, size_t pos, const std::string& action, const std::string& detail,
                                  std::vector<CellChange> changes, uint64_t total,
                                  std::optional<int64_t> rid = std::nullopt, std::optional<size_t> col = std::nullopt);

}  // namespace db
