// Journal entries through the dispatcher: creating, posting, balances, line keys and the locks they leave.
#include <gtest/gtest.h>

#include "books_fixture.hpp"
#include "ledger/journal.hpp"

namespace ledger_test {
namespace {

// Drives journal entries through the commands a client would use and checks the answer, the stored
// rows, the audit trail and the locks together. An entry that balances is written, posted and
// locked in one call; one that doesn't stays as an unlocked draft until journal_post accepts it.
// Other refusals leave no rows at all. Totals in answers are whole hundredths, so 10000 is 100.00,
// while the tables keep the amounts as text. Several tests change t2 (Entries) and t3 (Lines) by
// SQL to reach states the commands wouldn't leave.
TEST_F(Books, BalancedEntryPostsAtOnceAndLocksItsRows) {
  // The number is trimmed to JE-7. The third line has "0" and "abc", neither of which gives an
  // amount, so it is dropped and two lines remain.
  Json t = create(" JE-7 ", "2024-04-02", {line("1000", "100", ""), line("4000", "", "100"), line("5000", "0", "abc")});
  EXPECT_EQ(t, Json({{"debit", 10000}, {"credit", 10000}, {"lines", 2}}));
  auto e = rows("Entries");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0][0], "JE-7");
  EXPECT_EQ(e[0][1], "Posted");
  auto l = rows("Lines");
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0][0], "JE-7.01");
  EXPECT_EQ(l[1][0], "JE-7.02");
  EXPECT_EQ(l[0][1], "JE-7");
  EXPECT_EQ(last_detail("Posted a journal entry"), "JE-7 · 2 lines · 100.00");
  // One "Added rows" entry per row, before the posting entry.
  EXPECT_EQ(audits("Added rows"), 3);
  // Locks name rows by the text in the key column, not by row id, so row_columns has to record
  // which column that is for each table.
  Json lk = locks();
  EXPECT_EQ(lk["rows"]["Entries"], Json::array({"JE-7"}));
  EXPECT_EQ(lk["rows"]["Lines"], Json::array({"JE-7.01", "JE-7.02"}));
  EXPECT_EQ(lk["row_columns"]["Entries"], "No");
  EXPECT_EQ(lk["row_columns"]["Lines"], "Line");
  EXPECT_EQ(edit_error("Entries", 1, 3, "changed"),
      "Row JE-7 is locked, so it can't be changed or removed. Unlock it first if you're sure.");
  EXPECT_EQ(edit_error("Lines", 2, 3, "5"),
      "Row JE-7.02 is locked, so it can't be changed or removed. Unlock it first if you're sure.");
  EXPECT_EQ(create_err("JE-7", "2024-04-02", {line("1000", "1", ""), line("4000", "", "1")}),
      "There's already an entry called “JE-7”.");
}

TEST_F(Books, RefusalsBeforeAnythingIsWritten) {
  struct Case {
    std::string no, date;
    std::vector<Json> lines;
    std::string want;
  } cases[] = {
      {"   ", "2024-04-02", {line("1000", "1", ""), line("4000", "", "1")}, "The entry needs an identifier."},
      {"JE-1", "2024-04-02", {line("1000", "1", ""), line("4000", "", "")},
          "An entry needs at least two lines — one each side."},
      // The closed period refuses first, even with too few lines.
      {"JE-1", "2024-01-15", {line("1000", "1", "")},
          "The books are closed up to 2024-03-31, and this is dated 2024-01-15. Date it after 2024-03-31, or move the "
          "closing date if the period really does need reopening — that goes on the record."},
      {"JE-1", "", {line("1000", "1", ""), line("4000", "", "1")},
          "This has no date on it, and the books are closed up to 2024-03-31. Give it a date."},
  };
  // The closing date must be set before the cases run, since the last two depend on it; the first
  // two are dated after it and so reach the other checks.
  app.ok("period_close", {{"date", "2024-03-31"}, {"reason", ""}});
  for (const auto& c : cases) EXPECT_EQ(create_err(c.no, c.date, c.lines), c.want) << c.want;
  // These refusals don't even leave a draft, unlike an entry whose two sides merely differ.
  EXPECT_TRUE(rows("Entries").empty());
  EXPECT_TRUE(rows("Lines").empty());
  EXPECT_EQ(audits("Added rows"), 0);
}

TEST_F(Books, UnbalancedEntryStaysADraftAndPostsOnceMended) {
  EXPECT_EQ(create_err("JE-7", "2024-04-02", {line("1000", "100.00", ""), line("4000", "", "90.00")}),
      "That doesn't balance. Debits 100.00, credits 90.00 — 10.00 apart. JE-7 is saved as a draft.");
  EXPECT_EQ(rows("Entries")[0][1], "Draft");
  EXPECT_EQ(rows("Lines").size(), 2u);
  // Drafts carry no locks, so their rows stay open to editing.
  EXPECT_TRUE(locks()["rows"].empty());
  // The draft is edited like any rows; posting then checks again.
  const Json args = {{"spec", spec()}, {"entry", "JE-7"}};
  // Now 100.00 stands against 95.00. The message states the 5.00 gap and which side is short; the
  // next update turns the gap round to test the other wording.
  app.exec("UPDATE t3 SET Credit = '95.00' WHERE Entry = 'JE-7' AND Account = '4000'");
  EXPECT_EQ(app.err("journal_post", args),
      "“JE-7” doesn't balance. Debits 100.00, credits 95.00 — 5.00 more debit than credit, so a credit line has "
      "to be accounted for.");
  app.exec("UPDATE t3 SET Credit = '105.00' WHERE Entry = 'JE-7' AND Account = '4000'");
  EXPECT_EQ(app.err("journal_post", args),
      "“JE-7” doesn't balance. Debits 100.00, credits 105.00 — 5.00 more credit than debit, so a debit line has "
      "to be accounted for.");
  // Text "100" reads as the same 10000 hundredths as the debit's "100.00", so the sides now agree.
  app.exec("UPDATE t3 SET Credit = '100' WHERE Entry = 'JE-7' AND Account = '4000'");
  EXPECT_EQ(app.ok("journal_post", args), Json({{"debit", 10000}, {"credit", 10000}, {"lines", 2}}));
  EXPECT_EQ(rows("Entries")[0][1], "Posted");
  EXPECT_EQ(app.err("journal_post", args), "“JE-7” is already posted. Reverse it if it's wrong.");
  EXPECT_EQ(app.err("journal_post", {{"spec", spec()}, {"entry", "JE-9"}}), "There's no entry called “JE-9”.");
  // Two entries without lines: JE-8 shows that "POSTED" in capitals counts as posted and is
  // reported before the lack of lines, JE-6 that an empty draft can't be posted.
  app.exec(
      "INSERT INTO t2 VALUES (9, 9, 'JE-8', 'POSTED', '2024-04-02', '', '', ''), (10, 10, 'JE-6', 'Draft', '2024-04-02', '', '', '')");
  EXPECT_EQ(app.err("journal_post", {{"spec", spec()}, {"entry", "JE-8"}}),
      "“JE-8” is already posted. Reverse it if it's wrong.");
  EXPECT_EQ(app.err("journal_post", {{"spec", spec()}, {"entry", "JE-6"}}),
      "“JE-6” has no lines, so there's nothing to post.");
  // Asking for the balance of an unknown entry gives zeros, where posting one is an error.
  EXPECT_EQ(app.ok("journal_balance", {{"spec", spec()}, {"entry", "JE-0"}}),
      Json({{"debit", 0}, {"credit", 0}, {"lines", 0}}));
}

TEST_F(Books, AmountsReadByTheOneReader) {
  // The shared reader takes thousands separators on both sides, so this one balances.
  EXPECT_EQ(create("JE-1", "2024-04-02", {line("1000", "1,000", ""), line("4000", "", "1000")})["debit"], 100000);
  // A third decimal is rounded: 1.005 becomes 101 hundredths and so balances against 1.01.
  EXPECT_EQ(create("JE-2", "2024-04-02", {line("1000", "1.005", ""), line("4000", "", "1.01")})["debit"], 101);
  // Written as typed, trimmed.
  EXPECT_EQ(rows("Lines")[0][3], "1,000");
}

TEST_F(Books, SidesPastWhatAnAmountHoldsAreRefusedAndNothingStays) {
  // This is INT64_MAX in hundredths, the largest amount there is. One more 0.01 on the credit side
  // takes the sum past it, and the refusal must come without a draft being saved.
  const std::string top = "92,233,720,368,547,758.07";
  EXPECT_EQ(create_err("JE-1", "2024-04-02", {line("1000", top, ""), line("4000", "", "0.01"), line("4000", "", top)}),
      "The credits of \u201cJE-1\u201d come to more than 92233720368547758.07, past what an amount can hold. "
      "Check for an amount typed with too many digits.");
  EXPECT_TRUE(rows("Entries").empty());
  EXPECT_TRUE(rows("Lines").empty());
  // The largest amount itself still posts.
  EXPECT_EQ(create("JE-1", "2024-04-02", {line("1000", top, ""), line("4000", "", top)})["credit"], INT64_MAX);
}

// The gap a refusal names is the true one, also where two sides lie further apart than one amount holds.
TEST(JournalText, GapsAreNamedInFull) {
  // The gap has no sign, so swapping the two amounts gives the same text. INT64_MAX against
  // INT64_MIN is 18446744073709551615 hundredths apart, which a signed 64-bit subtraction can't
  // hold; -5 against 0 shows the padding to 0.05.
  struct Case {
    int64_t a, b;
    std::string want;
  } cases[] = {
      {10000, 9000, "10.00"},
      {9000, 10000, "10.00"},
      {0, 0, "0.00"},
      {INT64_MAX, 0, "92233720368547758.07"},
      {INT64_MAX, -1, "92233720368547758.08"},
      {INT64_MAX, INT64_MIN, "184467440737095516.15"},
      {INT64_MIN, INT64_MAX, "184467440737095516.15"},
      {-5, 0, "0.05"},
  };
  for (const auto& c : cases) EXPECT_EQ(db::gap_text(c.a, c.b), c.want) << c.a << " against " << c.b;
}

TEST_F(Books, PostingIntoAReopenedPeriodIsMarked) {
  app.ok("period_close", {{"date", "2024-03-31"}, {"reason", ""}});
  // Moving the closing date back from the end of March to the end of February reopens March. An
  // entry dated 15 March is then allowed, but must be marked because that day had been closed
  // before.
  app.ok("period_close", {{"date", "2024-02-29"}, {"reason", "late bill"}});
  create("JE-1", "2024-03-15", {line("1000", "5", ""), line("4000", "", "5")});
  EXPECT_EQ(rows("Entries")[0][4], "Posted into a period that had been closed");
  EXPECT_EQ(last_detail("Posted a journal entry"), "JE-1 · 2 lines · 5.00 · into a reopened period");
  Json s = spec();
  // With no column named for the mark, the row stays blank and the audit entry alone tells of the
  // reopened period.
  s["entry_amended"] = "";
  app.ok("journal_create", {{"spec", s}, {"entryNo", "JE-2"}, {"onDate", "2024-03-20"}, {"memo", ""},
                               {"lines", Json::array({line("1000", "5", ""), line("4000", "", "5")})}});
  EXPECT_EQ(rows("Entries")[1][4], "");
  EXPECT_EQ(last_detail("Posted a journal entry"), "JE-2 · 2 lines · 5.00 · into a reopened period");
  // April was not covered by either closing date, so this entry gets no mark.
  create("JE-3", "2024-04-01", {line("1000", "5", ""), line("4000", "", "5")});
  EXPECT_EQ(rows("Entries")[2][4], "");
}

TEST_F(Books, LineKeysPadToTwoDigitsAndAreNeverCut) {
  std::vector<Json> many;
  // A hundred debits of 1 against one credit of 100 balance, and push the line numbers past two
  // digits.
  for (int i = 0; i < 100; ++i) many.push_back(line("1000", "1", ""));
  many.push_back(line("4000", "", "100"));
  // Two lines already carry JE-7 before the entry exists. The blank key gets filled in as JE-7.01;
  // "kept" stays as it is but still takes up the second place, so the new lines start at .03 and
  // the 101 of them end at .103.
  app.exec("INSERT INTO t3 VALUES (1, 1, '', 'JE-7', 'x', '', ''), (2, 2, 'kept', 'JE-7', 'x', '', '')");
  create("JE-7", "2024-04-02", many);
  auto l = rows("Lines");
  ASSERT_EQ(l.size(), 103u);
  EXPECT_EQ(l[0][0], "JE-7.01");
  EXPECT_EQ(l[1][0], "kept");
  EXPECT_EQ(l[2][0], "JE-7.03");
  EXPECT_EQ(l[9][0], "JE-7.10");
  EXPECT_EQ(l[99][0], "JE-7.100");
  EXPECT_EQ(l[102][0], "JE-7.103");
  // Keys must be distinct because the locks find rows by them; a number cut to two digits would
  // make .10 and .100 collide.
  std::set<std::string> keys;
  for (const auto& r : l) keys.insert(r[0]);
  EXPECT_EQ(keys.size(), 103u);
  EXPECT_EQ(locks()["rows"]["Lines"].size(), 103u);
}

TEST_F(Books, LocksJoinWhatIsLockedAndUnreadableLocksRefuse) {
  // A table lock set earlier has to survive posting, and the rows of JE-2 must join those of JE-1
  // instead of replacing them.
  app.ok("lock_table", {{"table", "Accounts"}, {"on", true}});
  create("JE-1", "2024-04-02", {line("1000", "5", ""), line("4000", "", "5")});
  create("JE-2", "2024-04-02", {line("1000", "5", ""), line("4000", "", "5")});
  Json lk = locks();
  EXPECT_EQ(lk["tables"], Json::array({"Accounts"}));
  EXPECT_EQ(lk["rows"]["Entries"], Json::array({"JE-1", "JE-2"}));
  // Locks that can't be parsed must stop the posting: going on would mean writing a new list over
  // settings nobody could read.
  app.exec("UPDATE __kv SET v = '{broken' WHERE k = 'locks'");
  EXPECT_NE(create_err("JE-3", "2024-04-02", {line("1000", "5", ""), line("4000", "", "5")}).find("lock settings"),
      std::string::npos);
  // Nothing of JE-3 was written.
  EXPECT_EQ(rows("Entries").size(), 2u);
  EXPECT_EQ(rows("Lines").size(), 4u);
}

}  // namespace
}  // namespace ledger_test
