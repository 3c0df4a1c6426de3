// What every writing ledger command shares: an entry's totals, its row locks, and the one transaction an entry is written in.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ledger/specs.hpp"
#include "util/json.hpp"

namespace duck {
class Result;
}

namespace db {

struct EntryTotals {
  int64_t debit = 0, credit = 0, lines = 0;
};
void to_json(kelvra::Json& j, const EntryTotals& t);

// A HUGEINT sum of cents as int64, saturating at the ends of the range.
int64_t cents_cell(const duck::Result& r, size_t row, size_t col);

// The entry's line sums in cents (the shared SQL reader) and its line count.
EntryTotals ledger_balance(DbInner& db, const LedgerSpec& spec, const std::string& key);

// Row-locks (or unlocks) the entries and their lines: blank line keys are
// numbered first when locking, then the lock settings are read for a change
// (unreadable ones refuse) and written with their key columns pinned.
// Throws; writes nothing of its own transaction (run it inside one).
void lock_entries(DbInner& db, const LedgerSpec& spec, const std::vector<std::string>& keys, bool on);

// An entry's writes as one transaction: the rows (one INSERT per table, each
// row its own undo step and "Added rows" entry), cell changes, locks, the
// ledger's audit entry. Nothing lands unless commit() ran; undo steps, row
// counts, automatic fields and dependent columns follow the commit.
class LedgerTxn {
 public:
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  explicit LedgerTxn(DbInner& db);
  ~LedgerTxn();
  LedgerTxn(const LedgerTxn&) = delete;
  LedgerTxn& operator=(const LedgerTxn&) = delete;

  // Every pair's column is checked before anything is written.
  void append(const std::string& table, const std::vector<Pairs>& rows);
  // An audit entry on the open table of that display name.
  void audit(const std::string& table, const std::string& action, const std::string& detail);
  // A table whose dependent columns refresh after the commit.
  void touch(const std::string& table);
  // A named point where tests break the write part-way.
  void step(const char* where);
  void commit();

 private:
  DbInner& db_;
  bool open_ = false;
  uint64_t audit_seq_;
  std::vector<std::pair<size_t, std::vector<int64_t>>> added_;  // table position → new row ids
  std::set<size_t> touched_;
};

}  // namespace db
