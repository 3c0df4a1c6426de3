// Journal entries: creating one (posted at once when it balances), posting a draft, reading its totals.
#pragma once
#include <string>
#include <vector>

#include "ledger/books.hpp"

namespace db {

struct JournalLineIn {
  std::string account, debit, credit, memo;
};
void read_value(const kelvra::Json& j, JournalLineIn& l);

// The amount as a journal line writes it: "12.50" above zero, else empty.
std::string line_amount(int64_t cents);
// "{} {} apart": the size of the gap between two sums, as money text.
std::string gap_text(int64_t a, int64_t b);

// In the open transaction: the state becomes "Posted" and the entry and its lines (as just read) are row-locked.
void post_and_lock(DbInner& db, LedgerTxn& txn, const LedgerSpec& spec, const EntryLines& lines);

EntryTotals journal_create(DbInner& db, const LedgerSpec& spec, const std::string& entry_no, const std::string& on_date,
    const std::string& memo, const std::vector<JournalLineIn>& lines);
EntryTotals journal_post(DbInner& db, const LedgerSpec& spec, const std::string& entry);

}  // namespace db
