// Taking a parsed statement into the statement table: duplicates skipped, keys from the table's series, one transaction.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bank/statement.hpp"
#include "util/json.hpp"

namespace db {

class DbInner;

struct ImportedStatement {
  uint64_t added = 0, skipped = 0, unreadable = 0;
  std::string first_date, last_date, statement_account;
};
void to_json(kelvra::Json& j, const ImportedStatement& r);

// "{date}|{amount}|{DESCRIPTION}": trimmed, the amount's leading "+" dropped,
// the description's ASCII letters made capital.
std::string txn_key(std::string_view date, std::string_view amount, std::string_view description);

// Appends the lines not already stored for the account, as "Unmatched", with
// their "Added rows" entries and the import's own audit entry, all in one
// transaction; nothing lands when any part fails. `mention_unreadable` adds
// the unreadable count to the entry's detail when there are some.
ImportedStatement absorb_statement(DbInner& db, const BankSpec& spec, const std::string& account,
    const std::vector<BankTxn>& lines, bool mention_unreadable);

}  // namespace db
