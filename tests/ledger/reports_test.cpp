// The trial balance and the general ledger over the shared books.
#include <gtest/gtest.h>

#include "books_fixture.hpp"

namespace ledger_test {
namespace {

struct Reports : Books {
  void SetUp() override {
    Books::SetUp();
    full_books();
  }
  Json report(const std::string& from, const std::string& to) {
    return app.ok("ledger_report", {{"spec", spec()}, {"chart", chart()}, {"from", from}, {"to", to}});
  }
  Json detail(const std::string& from, const std::string& to, Json cap = nullptr) {
    Json a = {{"spec", spec()}, {"chart", chart()}, {"from", from}, {"to", to}};
    if (!cap.is_null()) a["perAccount"] = cap;
    return app.ok("ledger_detail", a);
  }
  static Json account(const Json& list, const std::string& key) {
    for (const auto& a : list)
      if (a["account"] == key) return a;
    return nullptr;
  }
};

TEST_F(Reports, TrialBalanceBalancesAndCountsOnlyTheBooks) {
  Json t = report("", "");
  int64_t dr = 0, cr = 0;
  for (const auto& a : t["accounts"]) {
    dr += a["debit"].get<int64_t>();
    cr += a["credit"].get<int64_t>();
  }
  EXPECT_EQ(dr, cr);
  EXPECT_EQ(t["accounts"].size(), 7u);
  Json rent = account(t["accounts"], "5000");
  EXPECT_EQ(rent["debit"], 50000);
  EXPECT_EQ(rent["balance"], 0);
  EXPECT_EQ(account(t["accounts"], "1000")["balance"], 400000 + 30000);
  EXPECT_EQ(account(t["accounts"], "1000")["kind"], " Asset ");
  EXPECT_EQ(account(t["accounts"], "4000")["balance"], 130000);
  EXPECT_EQ(account(t["accounts"], "2200")["balance"], 21000);
  EXPECT_EQ(t["unposted"], 1);
  // A range counts only its own dates; a draft in it is counted as unposted.
  t = report("2024-03-01", "2024-03-31");
  EXPECT_EQ(account(t["accounts"], "1000")["balance"], 30000 + 50000);
  EXPECT_EQ(account(t["accounts"], "5000")["balance"], -50000);
  EXPECT_EQ(t["unposted"], 1);
  EXPECT_EQ(report("2024-04-01", "2024-03-01")["unposted"], 0);
  // Amended entries are listed by date, whatever their state.
  app.ok("journal_amend", {{"spec", spec()}, {"entry", "JE-2"}, {"reason", "typo"}});
  EXPECT_EQ(report("", "")["amended"],
      Json::array({{{"entry", "JE-2"}, {"note", "Amended outside the ledger — typo"}, {"date", "2024-03-05"}}}));
  // Several are listed by date, a range keeps its own, and the unposted count stays beside them.
  app.ok("journal_amend", {{"spec", spec()}, {"entry", "OB"}, {"reason", "late"}});
  t = report("", "");
  ASSERT_EQ(t["amended"].size(), 2u);
  EXPECT_EQ(t["amended"][0]["entry"], "OB");
  EXPECT_EQ(t["amended"][1]["entry"], "JE-2");
  EXPECT_EQ(t["unposted"], 1);
  t = report("2024-03-01", "2024-03-31");
  ASSERT_EQ(t["amended"].size(), 1u);
  EXPECT_EQ(t["amended"][0]["entry"], "JE-2");
  EXPECT_EQ(t["unposted"], 1);
  t = report("2024-04-01", "");
  EXPECT_EQ(t["amended"], Json::array());
  EXPECT_EQ(t["unposted"], 0);
}

TEST_F(Reports, AmountsPastTheDecimalRangeStillReport) {
  // 1,000,000,000,000.00 overflowed the old DECIMAL(18,4) reading and stopped every report.
  create("JE-BIG", "2024-05-01", {line("1000", "1000000000000", ""), line("4000", "", "1000000000000")});
  Json t = report("2024-05-01", "");
  EXPECT_EQ(account(t["accounts"], "1000")["debit"], int64_t(100000000000000));
  EXPECT_EQ(detail("2024-05-01", "")[0]["rows"][0]["debit"], int64_t(100000000000000));
}

TEST_F(Reports, TotalsPastWhatAnAmountHoldsAreRefusedNotCapped) {
  // Two entries that each fit put the account past the range: the report says so rather than show a capped figure.
  const std::string top = "92233720368547758.07";
  create("JE-BIG", "2024-05-01", {line("1000", top, ""), line("4000", "", top)});
  const std::string past =
      "The amounts of account \u201c1000\u201d come to more than 92233720368547758.07, past what an "
      "amount can hold. Check for an amount typed with too many digits.";
  EXPECT_EQ(app.err("ledger_report", {{"spec", spec()}, {"chart", chart()}, {"from", ""}, {"to", ""}}), past);
  EXPECT_EQ(app.err("ledger_detail", {{"spec", spec()}, {"chart", chart()}, {"from", ""}, {"to", ""}}), past);
}

TEST_F(Reports, LedgerRunsFromTheOpeningThroughTheRange) {
  Json g = detail("2024-03-01", "");
  Json cash = account(g, "1000");
  EXPECT_EQ(cash["opening"], 400000 - 50000);
  ASSERT_EQ(cash["rows"].size(), 2u);
  EXPECT_EQ(cash["rows"][0]["entry"], "JE-2");
  EXPECT_EQ(cash["rows"][0]["running"], 350000 + 30000);
  EXPECT_EQ(cash["rows"][1]["memo"], "Reverses JE-1");
  EXPECT_EQ(cash["rows"][1]["running"], 430000);
  EXPECT_EQ(cash["closing"], 430000);
  // Accounts with nothing in the range and no opening are left out; openings alone are listed.
  EXPECT_TRUE(account(g, "2000").is_null());
  Json tax = account(g, "2200");
  EXPECT_EQ(tax["opening"], 21000);
  EXPECT_TRUE(tax["rows"].empty());
  EXPECT_EQ(tax["closing"], 21000);
  EXPECT_EQ(account(detail("", ""), "1200")["rows"][0]["source"], "Invoices");
  // A credit-normal account runs the other way.
  EXPECT_EQ(account(detail("", ""), "4000")["rows"][1]["running"], 130000);
}

TEST_F(Reports, OpeningsCountEverythingDatedBeforeTheRange) {
  struct Case {
    const char* from;
    const char* day_before;
  } cases[] = {{"2024-03-01", "2024-02-29"}, {"2023-03-01", "2023-02-28"}, {"2024-01-01", "2023-12-31"},
      {"1900-03-01", "1900-02-28"}, {"2000-03-01", "2000-02-29"}, {"2024-05-17", "2024-05-16"}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string a = "D" + std::to_string(++n), b = "E" + std::to_string(n);
    create(a, c.day_before, {line("2000", "", "1"), line("5000", "1", "")});
    create(b, c.from, {line("2000", "", "10"), line("5000", "10", "")});
    Json pay = account(detail(c.from, c.from), "2000");
    EXPECT_EQ(pay["opening"].get<int64_t>() + 0, [&] {
      // What the books held on the day before: everything up to and including it.
      Json t = report("", c.day_before);
      return account(t["accounts"], "2000")["balance"].get<int64_t>();
    }()) << c.from;
    EXPECT_EQ(pay["rows"].size(), 1u) << c.from;
    EXPECT_EQ(pay["rows"][0]["entry"], b) << c.from;
  }
  // A time on the day before is before the range too (it is neither ≤ that day nor ≥ from).
  create("T1", "2024-02-29T10:00", {line("2000", "", "7"), line("5000", "7", "")});
  Json pay = account(detail("2024-03-01", "2024-03-01"), "2000");
  Json held = account(report("", "2024-02-29")["accounts"], "2000");
  EXPECT_EQ(pay["opening"].get<int64_t>(), held["balance"].get<int64_t>() + 700);
}

TEST_F(Reports, EachAccountShowsItsFirstLinesUpToTheCap) {
  std::vector<Json> lines;
  for (int i = 0; i < 600; ++i) lines.push_back(line("2000", "", "1"));
  lines.push_back(line("5000", "600", ""));
  create("BULK", "2024-06-01", lines);
  Json pay = account(detail("2024-06-01", ""), "2000");
  EXPECT_EQ(pay["rows"].size(), 500u);
  EXPECT_EQ(pay["truncated"], 100);
  EXPECT_EQ(pay["closing"], 60000);
  EXPECT_EQ(pay["rows"][499]["running"], 50000);
  EXPECT_EQ(account(detail("2024-06-01", "", 600), "2000")["truncated"], 0);
  for (int cap : {0, 1, -3}) EXPECT_EQ(account(detail("2024-06-01", "", cap), "2000")["rows"].size(), 1u) << cap;
  EXPECT_EQ(account(detail("2024-06-01", "", 2), "2000")["truncated"], 598);
}

}  // namespace
}  // namespace ledger_test
