// The sample table for trying things out: 5,000 customer rows computed from
// the row number alone, so every run gives the same table.
#include <cctype>
#include <cstdio>

#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"

namespace db {

using kelvra::Json;

namespace {

// The name lists are picked from by remainders of the row number in load_sample, and the divisors
// there are written out as 20, 8, 4 and 6. A list that changes length needs its divisor changed
// too, or entries go unused or the index runs past the end.
constexpr const char* kGiven[20] = {"Ava", "Ben", "Chloe", "Dan", "Emma", "Finn", "Grace", "Hugo", "Isla", "Jack",
    "Kate", "Liam", "Mia", "Noah", "Olive", "Paul", "Quinn", "Rosa", "Sam", "Tara"};
constexpr const char* kFamily[20] = {"Adams", "Baker", "Clark", "Davis", "Evans", "Fisher", "Garcia", "Hill", "Irwin",
    "Jones", "King", "Lopez", "Moore", "Nash", "Owen", "Parker", "Reed", "Smith", "Turner", "Walker"};
constexpr const char* kCities[8] = {"Austin", "Denver", "Seattle", "Miami", "Boston", "Chicago", "Portland", "Atlanta"};
constexpr const char* kPlans[4] = {"Free", "Pro", "Team", "Enterprise"};
// Runs parallel to kPlans, as both are indexed by n % 4: "Pro" goes with "29".
constexpr const char* kMrr[4] = {"0", "29", "99", "499"};
// "Active" fills three of the six places, so about half the rows get it.
constexpr const char* kStatuses[6] = {"Active", "Active", "Pending", "Active", "Churned", "Trial"};
constexpr int kRows = 5000;

std::string lower(std::string s) {
  // std::tolower is undefined for negative values, which a plain char can hold, hence the cast
  // first.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace

DatasetInfo DbInner::load_sample() {
  const std::vector<std::string> header = {
      "ID", "First Name", "Last Name", "Email", "City", "Plan", "MRR", "Signup Date", "Status"};
  std::vector<std::vector<std::string>> rows;
  rows.reserve(kRows);
  for (int n = 1; n <= kRows; ++n) {
    // Both names depend on n % 20 alone, so name and email repeat every 20 rows and only the ID is
    // unique. Row 1 is Ben Hill, as 7 * 1 picks "Hill".
    const std::string given = kGiven[n % 20], family = kFamily[(7 * n) % 20];
    char date[16];
    // The day stays within 1 to 27, so it exists in every month; row 5000 gives 2024-09-06.
    std::snprintf(date, sizeof date, "2024-%02d-%02d", n % 12 + 1, n % 27 + 1);
    rows.push_back({"C" + std::to_string(n + 1000), given, family, lower(given + "." + family + "@example.com"),
        kCities[(3 * n) % 8], kPlans[n % 4], kMrr[n % 4], date, kStatuses[n % 6]});
  }
  DatasetInfo made = create_table_from(free_table_name("sample_customers.csv"), header, rows);
  // The row count is spelled out in this text and has to follow kRows.
  audit_at(idx(made.id), "Created table", "Loaded sample (5,000 rows)");
  return made;
}

namespace {

const dispatch::Register r_load_sample{{.name = "load_sample",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [](DbInner& db) { return Json(db.load_sample()); });
    }}};

}  // namespace

}  // namespace db
