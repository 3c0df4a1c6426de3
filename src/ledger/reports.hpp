// The trial balance and the general ledger: per-account totals over a date range and the lines behind them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ledger/specs.hpp"
#include "util/json.hpp"

namespace db {

struct AccountTotal {
  std::string account, name, kind;
  int64_t debit = 0, credit = 0, balance = 0;
  std::string parent;
};
struct Amendment {
  std::string entry, note, date;
};
struct LedgerTotals {
  std::vector<AccountTotal> accounts;
  std::vector<Amendment> amended;
  int64_t unposted = 0;
};
void to_json(kelvra::Json& j, const AccountTotal& a);
void to_json(kelvra::Json& j, const Amendment& a);
void to_json(kelvra::Json& j, const LedgerTotals& t);

// Which entry dates count: from ≤ date ≤ to, each bound only when not blank;
// `before` (when not blank) counts dates strictly before it instead.
struct DateRange {
  std::string from, to, before;
};

// Every chart account with its counted lines' sums; the amended entries and
// the count of entries not in the books, over the range.
LedgerTotals ledger_totals(
    DbInner& db, const LedgerSpec& spec, const ChartSpec& chart, const DateRange& range, bool with_entries = true);

struct LedgerRow {
  std::string entry, date, memo, source;
  int64_t debit = 0, credit = 0, running = 0;
};
struct LedgerAccount {
  std::string account, name, kind;
  int64_t opening = 0;
  std::vector<LedgerRow> rows;
  int64_t closing = 0, truncated = 0;
};
void to_json(kelvra::Json& j, const LedgerRow& r);
void to_json(kelvra::Json& j, const LedgerAccount& a);

std::vector<LedgerAccount> general_ledger(DbInner& db, const LedgerSpec& spec, const ChartSpec& chart,
    const std::string& from, const std::string& to, int64_t per_account);

}  // namespace db
