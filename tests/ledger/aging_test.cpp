// Ageing of open documents against their payments and credit notes.
#include <gtest/gtest.h>

#include "books_fixture.hpp"
#include "ledger/aging.hpp"

namespace ledger_test {
namespace {

struct Aging : Books {
  // Names the table and column for each part of the calculation. Docs is not made in SetUp; each
  // test adds it with its own rows.
  Json aging = {{"documents", "Docs"}, {"doc_key", "No"}, {"doc_date", "Date"}, {"doc_total", "Total"},
      {"doc_party", "Who"}, {"payments", "Pays"}, {"pay_settles", "For"}, {"pay_amount", "Amount"},
      {"pay_direction", "Dir"}, {"direction", "In"}, {"credits", "Credits"}, {"credit_settles", "For"},
      {"credit_amount", "Amount"}, {"doc_status", "Status"}};
  void SetUp() override {
    // The base tables come first, so that Pays and Credits get the ids t4 and t5, which the SQL
    // below writes to directly.
    Books::SetUp();
    app.add_table("Pays", {"For", "Amount", "Dir"}, {});
    app.add_table("Credits", {"For", "Amount"}, {});
  }
  // The day is fixed, so ages don't depend on when the tests run.
  Json run(const Json& spec, const std::string& today = "2024-03-31") {
    return app.ok("ledger_aging", {{"spec", spec}, {"today", today}});
  }
};

TEST_F(Aging, BucketsByDaysOld) {
  // Both edges of each bucket. A bucket is named by the days already passed, so 31 to 60 is "30",
  // and a date still to come is "current".
  const std::pair<int64_t, const char*> cases[] = {{-5, "current"}, {0, "current"}, {30, "current"}, {31, "30"},
      {60, "30"}, {61, "60"}, {90, "60"}, {91, "90"}, {120, "90"}, {121, "older"}};
  for (const auto& [days, want] : cases) EXPECT_EQ(db::age_bucket(days), want) << days;
  // Against 2024-03-31 these are 61, 61, 31 and -5 days old. The date that can't be read counts as
  // 0 days and sorts last.
  app.add_table("Docs", {"No", "Date", "Total", "Who", "Status"},
      {{"9", "2024-01-30", "10", "A", ""}, {"10", "2024-01-30", "10", "B", ""}, {"11", "2024-02-29", "10", "C", ""},
          {"12", "2024-04-05", "10", "D", ""}, {"13", "someday", "10", "E", ""}});
  Json rows = run(aging);
  ASSERT_EQ(rows.size(), 5u);
  // Same date: key text order, so 10 before 9.
  EXPECT_EQ(rows[0]["document"], "10");
  EXPECT_EQ(rows[1]["document"], "9");
  EXPECT_EQ(rows[1]["days"], 61);
  EXPECT_EQ(rows[1]["bucket"], "60");
  EXPECT_EQ(rows[2]["days"], 31);
  EXPECT_EQ(rows[2]["bucket"], "30");
  EXPECT_EQ(rows[3]["days"], -5);
  EXPECT_EQ(rows[4]["days"], 0);
  EXPECT_EQ(rows[4]["bucket"], "current");
  // A day that can't be read gives every row an age of 0 and no error.
  for (const auto& r : run(aging, "not a date")) EXPECT_EQ(r["days"], 0);
}

TEST_F(Aging, OutstandingIsWhatPaymentsAndCreditsLeave) {
  // Draft and void are recognised in any letter case and with spaces around them. INV-2 drops out
  // because 60.00 was paid on 50.00.
  app.add_table("Docs", {"No", "Date", "Total", "Who", "Status"},
      {{"INV-1", "2024-03-01", "100.00", "Ann", "Sent"}, {"INV-2", "2024-03-01", "50.00", "Bo", "Paid"},
          {"INV-3", "2024-03-01", "80.00", "Cy", " draft "}, {"INV-4", "2024-03-01", "80.00", "Di", "VOID"},
          {"INV-5", "2024-03-01", "1,000.00", "Ed", ""}});
  // Of the INV-1 lines only the first two count. The direction ignores letter case but not a
  // trailing space, and the document key has to match exactly.
  app.exec(
      "INSERT INTO t4 VALUES (1, 1, 'INV-1', '25.00', 'IN'), (2, 2, 'INV-1', '25.00', 'in'),"
      " (3, 3, 'INV-1', '30', 'in '), (4, 4, 'INV-1', '30', ''), (5, 5, ' INV-1', '30', 'in'),"
      " (6, 6, 'inv-1', '30', 'in'), (7, 7, 'INV-2', '60.00', 'In')");
  app.exec("INSERT INTO t5 VALUES (1, 1, 'INV-1', '10.00')");
  Json rows = run(aging);
  ASSERT_EQ(rows.size(), 2u);
  // Amounts are in hundredths: 10000 less 5000 paid and 1000 credited leaves 4000.
  EXPECT_EQ(
      rows[0], Json({{"document", "INV-1"}, {"party", "Ann"}, {"date", "2024-03-01"}, {"total", 10000}, {"paid", 5000},
                   {"credited", 1000}, {"outstanding", 4000}, {"days", 30}, {"bucket", "current"}}));
  // The comma in 1,000.00 is read as a thousands separator.
  EXPECT_EQ(rows[1]["outstanding"], 100000);
  // Without a direction column every payment counts; without a status column drafts and voids stay.
  Json loose = aging;
  loose["pay_direction"] = "";
  loose["doc_status"] = "Nope";
  loose["credits"] = " ";
  rows = run(loose);
  // With every direction counted, INV-1 has at least 110.00 against 100.00 and is settled, while
  // INV-3 and INV-4 come back beside INV-5.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["document"], "INV-3");
  Json bad = aging;
  // Unlike the status column, a missing amount column is an error.
  bad["pay_amount"] = "Paid";
  EXPECT_EQ(app.err("ledger_aging", {{"spec", bad}, {"today", "2024-03-31"}}), "“Pays” has no column called “Paid”.");
  bad = aging;
  bad.erase("direction");
  EXPECT_NE(app.err("ledger_aging", {{"spec", bad}, {"today", "2024-03-31"}}).find("missing field `direction`"),
      std::string::npos);
}

}  // namespace
}  // namespace ledger_test
