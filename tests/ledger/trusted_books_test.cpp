// The books stay whole: a write stopped anywhere leaves nothing, every entry in the books balances, closed periods hold.
#include <gtest/gtest.h>

#include "books_fixture.hpp"
#include "db/fault_point.hpp"
#include "util/error.hpp"

namespace ledger_test {
namespace {

// The fixture fills the books, adds an invoice that is ready to post, and gives the tests two
// measures: a text snapshot of the ledger's state and a check that booked entries balance. One
// test stops each write at named points and expects the snapshot not to change; another closes a
// period and expects the same of refused writes. The last follows an amendment and a reversal
// through rows, note and audit. Writes run in sequence on the same books, so later ones rely on
// what earlier ones stored.
struct Trusted : Books {
  void SetUp() override {
    Books::SetUp();
    full_books();
    // 121.00 equals 100.00 plus 21.00, so the invoice balances under the rule used below, and its
    // empty last cell leaves it unposted.
    app.exec("INSERT INTO t4 VALUES (2, 2, 'INV-2', '2024-04-02', '121.00', '100.00', '21.00', '')");
  }
  // The hook outlives the test that set it, so it is cleared here even when a test ends early.
  void TearDown() override { db::set_fault_hook({}); }

  // Everything a ledger write may touch, as one text.
  std::string snapshot() {
    // Rows are joined in __rid order so that equal states give equal texts. The audit count, the
    // locks and the undo depth of each dataset are included because a half-undone write could
    // leave traces there while the rows look right.
    return db::with_db(app.state->db_here(), [](db::DbInner& d) {
      std::string out;
      for (const char* sql : {"SELECT string_agg(No || '=' || State || '/' || Amended, ';' ORDER BY __rid) FROM t2",
               "SELECT string_agg(Line || '=' || Entry || ':' || Debit || '|' || Credit, ';' ORDER BY __rid) FROM t3",
               "SELECT string_agg(No || '=' || Posted, ';' ORDER BY __rid) FROM t4",
               "SELECT CAST(COUNT(*) AS VARCHAR) FROM __audit",
               "SELECT COALESCE(MAX(v), '') FROM __kv WHERE k IN ('locks')"})
        out += d.c().query(sql).text(0, 0) + "\n";
      for (const auto& ds : d.datasets) out += ds.info.name + " " + std::to_string(ds.undo.size()) + "\n";
      return out;
    });
  }
  // Every entry in the books sums to nought, to the cent.
  void expect_books_balance() {
    for (const auto& e : rows("Entries")) {
      // Drafts are skipped because they may be unbalanced, as JE-3 is at first.
      if (e[1] != "Posted" && e[1] != "Reversed") continue;
      Json t = app.ok("journal_balance", {{"spec", spec()}, {"entry", e[0]}});
      EXPECT_EQ(t["debit"], t["credit"]) << e[0];
      // An entry without lines would pass the comparison above with 0 on both sides, so at least
      // two lines are required.
      EXPECT_GE(t["lines"].get<int64_t>(), 2) << e[0];
    }
  }
};

TEST_F(Trusted, AWriteStoppedAnywhereLeavesNothing) {
  Json rule = {{"source", "Invoices"}, {"source_key", "No"}, {"source_posted", "Posted"}, {"source_date", "Date"},
      {"memo", "Sale"}, {"accounts", "Accounts"}, {"account_key", "Code"},
      {"legs", Json::array({{{"account", "1200"}, {"amount", "Total"}, {"side", "debit"}},
                   {{"account", "4000"}, {"amount", "Net"}, {"side", "credit"}},
                   {{"account", "2200"}, {"amount", "Tax"}, {"side", "credit"}}})}};
  // Order matters between the writes: journal_reverse creates JE-2R, which journal_amend then
  // amends.
  struct Write {
    const char* name;
    Json args;
    std::vector<const char*> points;  // where this write can be stopped, in order
  } writes[] = {
      {"journal_create",
          {{"spec", spec()}, {"entryNo", "JE-9"}, {"onDate", "2024-04-01"}, {"memo", ""},
              {"lines", Json::array({line("1000", "5", ""), line("4000", "", "5")})}},
          {"ledger.entry_row", "ledger.line_rows", "ledger.posted", "ledger.locked", "ledger.commit"}},
      {"journal_post", {{"spec", spec()}, {"entry", "JE-3"}}, {"ledger.posted", "ledger.locked", "ledger.commit"}},
      {"document_post", {{"spec", spec()}, {"rule", rule}, {"key", "INV-2"}, {"entryNo", "JE-INV-2"}},
          {"ledger.entry_row", "ledger.line_rows", "ledger.posted", "ledger.locked", "ledger.marked", "ledger.commit"}},
      {"journal_reverse", {{"spec", spec()}, {"entry", "JE-2"}, {"newEntry", "JE-2R"}, {"onDate", "2024-04-01"}},
          {"ledger.entry_row", "ledger.line_rows", "ledger.reversed", "ledger.commit"}},
      {"journal_amend", {{"spec", spec()}, {"entry", "JE-2R"}, {"reason", "typo"}},
          {"ledger.amended", "ledger.commit"}},
      {"ledger_relock", {{"spec", spec()}}, {"ledger.commit"}},
  };
  // JE-3 is a draft that only needs mending to post.
  app.exec("UPDATE t3 SET Credit = '80' WHERE Entry = 'JE-3' AND Account = '1000'");
  for (const auto& w : writes) {
    for (const char* point : w.points) {
      // The snapshot is taken anew for each point, so a trace left at one point is reported there
      // and not again at the next.
      const std::string before = snapshot();
      // The hook holds a reference to the loop's current point, so it must be cleared before the
      // loop moves on.
      db::set_fault_hook([&](std::string_view where) {
        if (where == point) throw kelvra::UserError("stopped");
      });
      auto o = app.call(w.name, w.args);
      db::set_fault_hook({});
      // A point that is misspelled or not reached lets the write finish, which shows up as "went
      // through" instead of passing unnoticed.
      EXPECT_EQ(o.ok ? std::string("went through") : o.text, "stopped") << w.name << " at " << point;
      EXPECT_EQ(snapshot(), before) << w.name << " stopped at " << point;
    }
    // Unstopped, the write goes through and the books still balance.
    app.ok(w.name, w.args);
    expect_books_balance();
  }
}

TEST_F(Trusted, ClosedPeriodsRefuseEveryWriteDatedInThem) {
  app.ok("period_close", {{"date", "2024-03-31"}, {"reason", ""}});
  // JE-3 is mended first so that its date, and not its balance, is what refuses it.
  app.exec("UPDATE t3 SET Credit = '80' WHERE Entry = 'JE-3' AND Account = '1000'");
  // Moves the invoice from April into the closed period.
  app.exec("UPDATE t4 SET Date = '2024-03-02' WHERE No = 'INV-2'");
  // The single debit leg can't balance, yet the closing date is the expected answer, so the period
  // has to be checked before an unbalanced draft is written.
  Json rule = {{"source", "Invoices"}, {"source_key", "No"}, {"source_posted", "Posted"}, {"source_date", "Date"},
      {"memo", "Sale"}, {"accounts", "Accounts"}, {"account_key", "Code"},
      {"legs", Json::array({{{"account", "1200"}, {"amount", "Total"}, {"side", "debit"}}})}};
  // Taken after the close and both updates, so their own changes belong to the baseline.
  const std::string before = snapshot();
  const std::pair<const char*, Json> writes[] = {
      {"journal_create", {{"spec", spec()}, {"entryNo", "JE-9"}, {"onDate", "2024-03-31"}, {"memo", ""},
                             {"lines", Json::array({line("1000", "5", ""), line("4000", "", "5")})}}},
      {"journal_post", {{"spec", spec()}, {"entry", "JE-3"}}},
      {"document_post", {{"spec", spec()}, {"rule", rule}, {"key", "INV-2"}, {"entryNo", "JE-INV-2"}}},
      {"journal_reverse", {{"spec", spec()}, {"entry", "JE-2"}, {"newEntry", "JE-2R"}, {"onDate", "2024-03-31"}}},
      {"journal_amend", {{"spec", spec()}, {"entry", "JE-2"}, {"reason", "typo"}}},
  };
  for (const auto& [name, args] : writes)
    EXPECT_NE(app.err(name, args).find("The books are closed up to 2024-03-31"), std::string::npos) << name;
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Trusted, AmendAndReverseKeepRowsNoteAndAudit) {
  const size_t entries = rows("Entries").size(), lines = rows("Lines").size();
  app.ok("journal_amend", {{"spec", spec()}, {"entry", "JE-2"}, {"reason", "wrong account"}});
  EXPECT_EQ(rows("Entries").size(), entries);
  EXPECT_EQ(rows("Lines").size(), lines);
  // Relocking between the two writes checks that the amended entry can still be reversed
  // afterwards.
  app.ok("ledger_relock", {{"spec", spec()}});
  app.ok("journal_reverse", {{"spec", spec()}, {"entry", "JE-2"}, {"newEntry", "JE-2R"}, {"onDate", "2024-04-01"}});
  auto e = rows("Entries");
  // A reversal adds an entry with two lines of its own; the original keeps its rows and changes
  // only its state.
  EXPECT_EQ(e.size(), entries + 1);
  EXPECT_EQ(rows("Lines").size(), lines + 2);
  for (const auto& r : e)
    if (r[0] == "JE-2") {
      EXPECT_EQ(r[1], "Reversed");
      // The note from the amendment has to survive the later change to Reversed.
      EXPECT_EQ(r[4], "Amended outside the ledger — wrong account");
    }
  EXPECT_EQ(audits("Amended a posted entry"), 1);
  // One of the two reversals comes from the fixture's books, the other from this test.
  EXPECT_EQ(audits("Reversed a journal entry"), 2);
  expect_books_balance();
}

}  // namespace
}  // namespace ledger_test
