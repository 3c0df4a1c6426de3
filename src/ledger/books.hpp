// What every writing ledger command shares: an entry's totals, its row locks, and the one transaction an entry is written in.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editing/rows_txn.hpp"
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

// A total added in 128 bits as int64 cents, or a refusal: "{whose} come to more than…".
int64_t total_or_refuse(__int128 total, const std::string& whose);

// A HUGEINT sum of cents as int64; past the range, refused as total_or_refuse does.
int64_t cents_cell(const duck::Result& r, size_t row, size_t col, const std::string& whose = "These amounts");

// The entry's line sums in cents (the shared reader) and its line count; a sum
// past the range of an amount refuses, naming the entry.
EntryTotals ledger_balance(DbInner& db, const LedgerSpec& spec, const std::string& key);

// An entry's lines as its balance reads them, kept so that locking them reads them no second time:
// each line's row id and, for each column of the lines in order, its text and whether it is blank.
struct EntryLines {
  std::string key;
  EntryTotals totals;
  std::vector<int64_t> rids;
  std::vector<std::string> columns;
  std::vector<std::vector<std::pair<std::string, bool>>> cells;
};
// ledger_balance's totals with the lines they were read from, in row order.
EntryLines read_entry_lines(DbInner& db, const LedgerSpec& spec, const std::string& key);

// Row-locks (or unlocks) the entries and their lines: blank line keys are
// numbered first when locking, then the lock settings are read for a change
// (unreadable ones refuse) and written with their key columns pinned.
// Throws; writes nothing of its own transaction (run it inside one).
void lock_entries(DbInner& db, const LedgerSpec& spec, const std::vector<std::string>& keys, bool on);

// lock_entries for the one entry whose lines were just read (nothing written to them since).
void lock_entry(DbInner& db, const LedgerSpec& spec, const EntryLines& lines);

// lock_entries for many entries at once (each in the books and balanced, in row order), adding only
// the entries and lines not locked yet; the lock settings are written only when that adds something.
// Answers whether blank line keys were numbered (the lines changed).
bool relock_entries(DbInner& db, const LedgerSpec& spec, const std::vector<std::string>& keys);

// An entry's writes as one transaction (see editing/rows_txn.hpp), stopped
// before its COMMIT at the fault point "ledger.commit".
class LedgerTxn : public RowsTxn {
 public:
  explicit LedgerTxn(DbInner& db) : RowsTxn(db, "ledger.commit") {}
};

}  // namespace db
