// The shared pieces of the ledger (sign rule, role records, day counts) and closing the books.
#include <gtest/gtest.h>

#include "books_fixture.hpp"
#include "db/money.hpp"
#include "db/needs_columns.hpp"
#include "ledger/periods.hpp"
#include "util/days_between.hpp"

namespace ledger_test {
namespace {

// These tests cover the small rules the ledger leans on, then the closing date that guards it.
// Sign rule and day counts are called directly as plain functions. The rest start from the shared
// books and go through app commands, or through the open database where a helper has no command of
// its own. Closing tests build up state as they go: each successful close adds to the same
// history, so the order of calls decides the later counts.
TEST(LedgerSpecs, SignRuleReadsTrimmedKindsIgnoringCase) {
  for (const char* k : {" Asset ", "EXPENSE", "asset", "\u00a0expense\t"}) EXPECT_TRUE(db::debit_normal(k)) << k;
  for (const char* k : {"assets", "Expenses", "liability", "equity", "income", ""})
    EXPECT_FALSE(db::debit_normal(k)) << k;
}

// The count is signed, second date minus first, so 2024-04-05 to 2024-03-31 gives -5. Zero also
// stands for a date that can't be read, such as "2024-3-1", so a caller can't tell that from two
// equal dates.
TEST(LedgerSpecs, DaysBetweenReadsLooseDatesAndGivesZeroOtherwise) {
  struct Case {
    const char* a;
    const char* b;
    int64_t want;
  } cases[] = {{"2024-03-01", "2024-03-31", 30}, {"2024-02-29", "2024-03-31", 31}, {"2024-04-05", "2024-03-31", -5},
      {"2023-12-31", "2024-01-01", 1}, {" 2024-01-30 ", "2024-03-31", 61}, {"1900-02-28", "1900-03-01", 1},
      {"2024/03/01", "2024-03-31", 30}, {"2024-3-1", "2024-03-31", 0}, {"", "2024-03-31", 0},
      {"2024-03-31", "tomorrow", 0}, {"2024-13-01", "2025-01-01", 0}};
  for (const auto& c : cases) EXPECT_EQ(db::days_between(c.a, c.b), c.want) << c.a << " → " << c.b;
}

TEST_F(Books, SpecsRefuseMissingRolesAndNameMissingColumns) {
  Json s = spec();
  s.erase("entry_amended");
  EXPECT_EQ(app.err("journal_balance", {{"spec", s}, {"entry", "JE-1"}}).find("missing field `entry_amended`") !=
                std::string::npos,
      true);
  s = spec();
  s.erase("entry_source");
  s["line_memo"] = "Memo";  // an extra role is ignored
  // The source role is optional, unlike entry_amended above. JE-1 has no lines in these books,
  // which gives zero totals rather than an error.
  EXPECT_EQ(
      app.ok("journal_balance", {{"spec", s}, {"entry", "JE-1"}}), Json({{"debit", 0}, {"credit", 0}, {"lines", 0}}));
  s = spec();
  s["debit"] = "Dr";
  EXPECT_EQ(app.err("journal_balance", {{"spec", s}, {"entry", "JE-1"}}), "“Lines” has no column called “Dr”.");
  s = spec();
  s["lines"] = "Nope";
  EXPECT_EQ(app.err("journal_balance", {{"spec", s}, {"entry", "JE-1"}}), "“Nope” isn't open in this workspace.");
  db::with_db(app.state->db_here(), [](db::DbInner& d) {
    // An empty column name is passed over, so a role left blank doesn't count as a missing column.
    EXPECT_EQ(db::needs_columns(d, "Lines", {"Entry", "", "Debit"}), std::nullopt);
  });
}

TEST_F(Books, ClosingForwardNeedsNoReasonAndGoingBackNeedsOne) {
  Json p = app.ok("period_close", {{"date", " 2024-03-31 "}, {"reason", ""}});
  EXPECT_EQ(p["closed_through"], "2024-03-31");
  ASSERT_EQ(p["history"].size(), 1u);
  // Each history item keeps the closing date that was in force before the change, which is empty
  // for the first close.
  EXPECT_EQ(p["history"][0]["closed_through"], "");
  EXPECT_EQ(p["history"][0]["who"], "You");
  EXPECT_EQ(last_detail("Closed the books"), "up to 2024-03-31");

  const std::string want = "Reopening the books before 2024-03-31 needs a reason — it goes on the record.";
  EXPECT_EQ(app.err("period_close", {{"date", "2024-02-29"}, {"reason", "  "}}), want);
  // Clearing the date counts as going back, so it needs a reason just as an earlier date does.
  EXPECT_EQ(app.err("period_close", {{"date", ""}, {"reason", ""}}), want);
  EXPECT_EQ(app.ok("period_get")["history"].size(), 1u);

  // The same date again goes forward and still adds to the history.
  EXPECT_EQ(app.ok("period_close", {{"date", "2024-03-31"}, {"reason", ""}})["history"].size(), 2u);
  p = app.ok("period_close", {{"date", "2024-02-29"}, {"reason", " audit found a late bill "}});
  EXPECT_EQ(p["closed_through"], "2024-02-29");
  // The third item holds 2024-03-31, the date being left, and its reason is stored trimmed.
  EXPECT_EQ(p["history"][2]["closed_through"], "2024-03-31");
  EXPECT_EQ(p["history"][2]["reason"], "audit found a late bill");
  EXPECT_EQ(last_detail("Reopened a closed period"), "up to 2024-02-29 · audit found a late bill");
  app.ok("period_close", {{"date", ""}, {"reason", "start over"}});
  EXPECT_EQ(last_detail("Reopened a closed period"), "nothing is closed now · start over");
  // Nothing is closed at this point, so an empty date moves nothing back and needs no reason.
  app.ok("period_close", {{"date", ""}, {"reason", ""}});
  EXPECT_EQ(last_detail("Closed the books"), "nothing is closed now · ");
  // Five closes succeeded, and the two refused ones added nothing.
  EXPECT_EQ(app.ok("period_get")["history"].size(), 5u);
}

TEST_F(Books, DatesAreCheckedAgainstTheClosingDate) {
  // With no closing date set, even an entry without a date is accepted.
  db::with_db(app.state->db_here(), [](db::DbInner& d) { EXPECT_EQ(db::check_period(d, ""), std::nullopt); });
  app.ok("period_close", {{"date", "2024-03-31"}, {"reason", ""}});
  db::with_db(app.state->db_here(), [](db::DbInner& d) {
    const std::string closed =
        "The books are closed up to 2024-03-31, and this is dated 2024-03-31. Date it after 2024-03-31, or move the "
        "closing date if the period really does need reopening — that goes on the record.";
    // The closing date itself is closed, and padding around the date is ignored.
    EXPECT_EQ(db::check_period(d, " 2024-03-31 "), closed);
    EXPECT_NE(db::check_period(d, "2024-01-15"), std::nullopt);
    EXPECT_EQ(db::check_period(d, "  "),
        "This has no date on it, and the books are closed up to 2024-03-31. Give it a date.");
    EXPECT_EQ(db::check_period(d, "2024-04-01"), std::nullopt);
    // Compared as text, the longer "2024-03-31T10:00" sorts after "2024-03-31", so a time on the
    // closing day counts as after it.
    EXPECT_EQ(db::check_period(d, "2024-03-31T10:00"), std::nullopt);
    // Text order is date order only for ISO dates: "2024-3-15" sorts after "2024-03-31".
    EXPECT_EQ(db::check_period(d, "2024-3-15"),
        "“2024-3-15” can't be compared with the closing date — write it as YYYY-MM-DD.");
    EXPECT_NE(db::check_period(d, "15/03/2024"), std::nullopt);
  });
}

TEST_F(Books, UnreadableRecordReadsAsOpenAndFailedWritesAreTheAnswer) {
  // The three are broken JSON, a valid object with text after it, and a history item that lacks
  // its reason. In each case the whole record is dropped, including a closing date that could be
  // read.
  for (const char* bad : {"{not json", R"({"closed_through":"2024-03-31"} x)",
           R"({"closed_through":"2024-03-31","history":[{"closed_through":"","when":"1","who":"a"}]})"}) {
    app.exec(std::string("INSERT OR REPLACE INTO __kv VALUES ('period_lock', '") + bad + "')");
    EXPECT_EQ(app.ok("period_get")["closed_through"], "") << bad;
  }
  // A failing write answers its error and records nothing.
  app.exec("DELETE FROM __kv WHERE k = 'period_lock'");
  const int64_t before = audits("Closed the books");
  // Renaming the key-value table away makes the write fail. It has to be renamed back before
  // period_get can read the record again.
  app.exec("ALTER TABLE __kv RENAME TO __kv_away");
  EXPECT_FALSE(app.err("period_close", {{"date", "2024-03-31"}, {"reason", ""}}).empty());
  app.exec("ALTER TABLE __kv_away RENAME TO __kv");
  EXPECT_EQ(audits("Closed the books"), before);
  EXPECT_EQ(app.ok("period_get")["closed_through"], "");
}

}  // namespace
}  // namespace ledger_test
