// Recurring documents: which schedule rows are due on a day, and raising their drafts as copies.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "documents/copy.hpp"
#include "util/json.hpp"

namespace db {

class DbInner;

// The columns of the schedule table that play each role (blank: not kept).
struct RecurringSpec {
  std::string table, key, template_, source_table, source_key, every, next_on, until, active, raised, last_raised,
      doc_date, doc_due;
  int64_t due_days = 0;
};
void read_value(const kelvra::Json& j, RecurringSpec& s);

struct DueDocument {
  std::string key, template_;
  std::vector<std::string> dates;
  std::string description;
};
void to_json(kelvra::Json& j, const DueDocument& d);

// n days after the civil date (a month number past 12 rolls into the years);
// nothing past the year 9999.
std::optional<std::string> add_days(int64_t year, int64_t month, int64_t day, int64_t n);
// The date after `date` under the repeat rule ("weekly", "monthly", …), a month
// step aiming at `aim_day` when it is above 0; nothing for an unknown rule or a
// date that does not read.
std::optional<std::string> next_occurrence(const std::string& date, const std::string& rule, int64_t aim_day);

std::vector<DueDocument> recurring_due(DbInner& db, const RecurringSpec& spec, const std::string& today);
// One copy of the template document per date, the schedule row moved on and
// one audit entry, all in one transaction: a failure leaves nothing.
std::vector<Copied> recurring_raise(DbInner& db, const RecurringSpec& spec, const CopySpec& copy,
    const std::string& key, const std::string& template_key, const std::vector<std::string>& new_keys,
    const std::vector<std::string>& dates);

}  // namespace db
