// Ageing of open invoices and bills: what each still owes and how old it is; bank matching reads it too.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace db {

class DbInner;

struct AgingSpec {
  std::string documents, doc_key, doc_date, doc_total, doc_party;
  std::string payments, pay_settles, pay_amount, pay_direction, direction;
  std::string credits, credit_settles, credit_amount, doc_status;
};
void read_value(const kelvra::Json& j, AgingSpec& s);

struct AgedRow {
  std::string document, party, date;
  int64_t total = 0, paid = 0, credited = 0, outstanding = 0, days = 0;
  std::string bucket;
};
void to_json(kelvra::Json& j, const AgedRow& r);

// "current" below 31 days, then "30", "60", "90" and "older" at each further 30.
std::string age_bucket(int64_t days);
// The documents with something outstanding, by date text then key text;
// only those owing exactly `outstanding` cents when it is given.
std::vector<AgedRow> aged_rows(
    DbInner& db, const AgingSpec& spec, const std::string& today, std::optional<int64_t> outstanding = std::nullopt);

}  // namespace db
