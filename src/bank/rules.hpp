// The workspace's bank matching rules under the __kv key "bank_rules", and whether a rule applies to a line.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace db {

class DbInner;

struct BankRule {
  std::string id, contains, min, max, account, memo, direction;
};
void to_json(kelvra::Json& j, const BankRule& r);
void read_value(const kelvra::Json& j, BankRule& r);

struct BankRules {
  std::vector<BankRule> rules;
};
void to_json(kelvra::Json& j, const BankRules& r);
void read_value(const kelvra::Json& j, BankRules& r);

// Missing, failed and unreadable stored values all read as no rules.
BankRules bank_rules(DbInner& db);
// A failed write is dropped.
void save_bank_rules(DbInner& db, const BankRules& rules);

// Does the rule apply to a line whose description and memo, joined by a
// blank and ASCII lower-cased, are `text`, for a signed amount in cents?
bool rule_applies(const BankRule& rule, std::string_view text, int64_t amount);

}  // namespace db
