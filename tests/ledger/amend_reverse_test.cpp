// Amending, reversing and relocking posted entries.
#include <gtest/gtest.h>

#include "books_fixture.hpp"
#include "duck/statement_trace.hpp"

namespace ledger_test {
namespace {

struct Posted : Books {
  void SetUp() override {
    Books::SetUp();
    create("JE-1", "2024-03-10", {line("1000", "250.00", ""), line("4000", "", "250.00")}, "Till");
  }
  Json amend(const std::string& entry, const std::string& reason) {
    return app.ok("journal_amend", {{"spec", spec()}, {"entry", entry}, {"reason", reason}});
  }
  std::string amend_err(const std::string& entry, const std::string& reason) {
    return app.err("journal_amend", {{"spec", spec()}, {"entry", entry}, {"reason", reason}});
  }
  Json reverse(const std::string& entry, const std::string& fresh, const std::string& date) {
    return app.ok("journal_reverse", {{"spec", spec()}, {"entry", entry}, {"newEntry", fresh}, {"onDate", date}});
  }
  std::string reverse_err(const std::string& entry, const std::string& fresh, const std::string& date) {
    return app.err("journal_reverse", {{"spec", spec()}, {"entry", entry}, {"newEntry", fresh}, {"onDate", date}});
  }
};

TEST_F(Posted, AmendingUnlocksAndRecordsWhy) {
  EXPECT_EQ(amend("JE-1", "  typo  "), "Amended outside the ledger — typo");
  auto e = rows("Entries");
  EXPECT_EQ(e[0][1], "Posted");
  EXPECT_EQ(e[0][4], "Amended outside the ledger — typo");
  EXPECT_EQ(last_detail("Amended a posted entry"), "JE-1 · typo");
  EXPECT_TRUE(locks()["rows"].empty());
  EXPECT_EQ(edit_error("Lines", 1, 3, "260.00"), "");
  // Out of balance, it stays open to be mended: locked, the books would disagree for good.
  EXPECT_EQ(app.ok("ledger_relock", {{"spec", spec()}}), 0);
  EXPECT_TRUE(locks()["rows"].empty());
  EXPECT_EQ(edit_error("Lines", 2, 4, "260.00"), "");
  // Relocking takes them back once they balance, amended or not.
  EXPECT_EQ(app.ok("ledger_relock", {{"spec", spec()}}), 1);
  EXPECT_EQ(locks()["rows"]["Entries"], Json::array({"JE-1"}));
}

TEST_F(Posted, RelockLeavesOnlyTheUnbalancedOpen) {
  create("JE-2", "2024-03-11", {line("5000", "90.00", ""), line("1000", "", "90.00")}, "Rent");
  amend("JE-1", "wrong till");
  amend("JE-2", "wrong rent");
  // 90.00 against 100.00, and a side past what an amount can hold against its own copy.
  EXPECT_EQ(edit_error("Lines", 4, 4, "100.00"), "");
  EXPECT_EQ(edit_error("Lines", 1, 3, "92233720368547758.07"), "");
  EXPECT_EQ(edit_error("Lines", 2, 4, "92233720368547758.07"), "");
  app.exec("INSERT INTO t3 VALUES (10, 10, '', 'JE-1', '1000', '0.01', ''), (11, 11, '', 'JE-1', '4000', '', '0.01')");
  EXPECT_EQ(app.ok("ledger_relock", {{"spec", spec()}}), 0);
  EXPECT_EQ(edit_error("Lines", 4, 4, "90.00"), "");
  EXPECT_EQ(app.ok("ledger_relock", {{"spec", spec()}}), 1);
  EXPECT_EQ(locks()["rows"]["Entries"], Json::array({"JE-2"}));
}

TEST_F(Posted, AmendRefusals) {
  app.exec("INSERT INTO t2 VALUES (5, 5, 'JE-D', 'Draft', '2024-04-01', '', '', '')");
  EXPECT_EQ(amend_err("JE-1", " \t "), "Say why this posted entry is being amended — it goes on the record.");
  EXPECT_EQ(amend_err("JE-9", "why"), "There's no entry called “JE-9”.");
  EXPECT_EQ(amend_err("JE-D", "why"), "“JE-D” isn't posted, so it's already editable.");
  app.ok("period_close", {{"date", "2024-03-31"}, {"reason", ""}});
  EXPECT_NE(amend_err("JE-1", "why").find("The books are closed up to 2024-03-31"), std::string::npos);
  EXPECT_EQ(locks()["rows"]["Entries"], Json::array({"JE-1"}));
  EXPECT_EQ(audits("Amended a posted entry"), 0);
}

TEST_F(Posted, ReversingWritesASwappedPostedEntry) {
  app.ok("period_close", {{"date", "2024-03-31"}, {"reason", ""}});
  // The reversed entry may lie in the closed period; the reversal's own date may not.
  EXPECT_NE(reverse_err("JE-1", "JE-2", "2024-03-31").find("The books are closed"), std::string::npos);
  EXPECT_EQ(reverse("JE-1", " JE-2 ", "2024-04-01"), 2);
  auto e = rows("Entries");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0][1], "Reversed");
  EXPECT_EQ(e[1], (std::vector<std::string>{"JE-2", "Posted", "2024-04-01", "Reverses JE-1", "", ""}));
  auto l = rows("Lines");
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[2], (std::vector<std::string>{"JE-2.01", "JE-2", "1000", "", "250.00"}));
  EXPECT_EQ(l[3], (std::vector<std::string>{"JE-2.02", "JE-2", "4000", "250.00", ""}));
  EXPECT_EQ(last_detail("Reversed a journal entry"), "JE-1 reversed by JE-2 · 250.00");
  EXPECT_EQ(locks()["rows"]["Entries"], Json::array({"JE-1", "JE-2"}));
  // A reversed entry is in the books for good: no second reversal, no second posting.
  EXPECT_EQ(reverse_err("JE-1", "JE-3", "2024-04-02"),
      "“JE-1” isn't posted, so there's nothing to reverse — edit it instead.");
  EXPECT_EQ(app.err("journal_post", {{"spec", spec()}, {"entry", "JE-1"}}),
      "“JE-1” has been reversed — it stays in the books as it is.");
  EXPECT_EQ(amend_err("JE-1", "why"), "“JE-1” isn't posted, so it's already editable.");
}

TEST_F(Posted, ReverseRefusals) {
  app.exec("INSERT INTO t2 VALUES (5, 5, 'JE-D', 'Draft', '2024-04-01', '', '', '')");
  struct Case {
    std::string entry, fresh, want;
  } cases[] = {{"JE-1", "  ", "The reversing entry needs an identifier of its own."},
      {"JE-1", " JE-1 ", "A reversing entry has to be a separate entry, with its own identifier."},
      {"JE-9", "JE-2", "There's no entry called “JE-9”."},
      {"JE-D", "JE-2", "“JE-D” isn't posted, so there's nothing to reverse — edit it instead."},
      {"JE-1", "JE-D", "There's already an entry called “JE-D”."}};
  for (const auto& c : cases) EXPECT_EQ(reverse_err(c.entry, c.fresh, "2024-04-01"), c.want);
  EXPECT_EQ(rows("Entries").size(), 2u);
  EXPECT_EQ(rows("Lines").size(), 2u);
}

// Relocking adds only what isn't locked: a line added to a posted entry, one unlocked by hand, a blank
// line key numbered; with everything locked it writes nothing, not even the lock settings again.
TEST_F(Posted, RelockAddsOnlyWhatIsntLocked) {
  create("JE-2", "2024-03-11", {line("5000", "90.00", ""), line("1000", "", "90.00")}, "Rent");
  auto stored = [&] {
    return db::with_db(app.state->db_here(), [](db::DbInner& d) { return d.get_kv("locks").value_or(""); });
  };
  // Spaces a rewrite would drop show whether the settings were written again.
  db::with_db(
      app.state->db_here(), [](db::DbInner& d) { d.set_kv("locks", " " + d.get_kv("locks").value_or("") + " "); });
  const std::string before = stored();
  EXPECT_EQ(app.ok("ledger_relock", {{"spec", spec()}}), 2);
  EXPECT_EQ(stored(), before);
  app.exec("INSERT INTO t3 VALUES (20, 20, 'JE-1.x', 'JE-1', '1000', '0', ''), (21, 21, '', 'JE-2', '1000', '', '')");
  const std::string first = locks()["rows"]["Lines"][0];
  app.exec("DELETE FROM __row_locks WHERE tname = 'Lines' AND k = '" + first + "'");
  EXPECT_EQ(app.ok("ledger_relock", {{"spec", spec()}}), 2);
  EXPECT_EQ(locks()["rows"]["Entries"], Json::array({"JE-1", "JE-2"}));
  EXPECT_EQ(locks()["rows"]["Lines"], Json::array({"JE-1.02", "JE-2.01", "JE-2.02", "JE-1.01", "JE-1.x", "JE-2.03"}));
  EXPECT_EQ(rows("Lines").back()[0], "JE-2.03");
}

std::vector<std::string> g_traced;
void note(const std::string& sql, double) { g_traced.push_back(sql); }

// Opening the ledger again with nothing changed reads only the lock settings; an unlock, a new line
// or other lock settings since then are relocked as before.
TEST_F(Posted, RelockWithNothingChangedReadsOnlyTheSettings) {
  EXPECT_EQ(app.ok("ledger_relock", {{"spec", spec()}}), 1);
  auto relock_traced = [&] {
    g_traced.clear();
    duck::set_statement_trace(note);
    const Json n = app.ok("ledger_relock", {{"spec", spec()}});
    duck::set_statement_trace(nullptr);
    return n;
  };
  EXPECT_EQ(relock_traced(), 1);
  // One statement, the command's read of its settings.
  ASSERT_EQ(g_traced.size(), 1u);
  EXPECT_NE(g_traced[0].find("FROM __kv"), std::string::npos) << g_traced[0];
  const std::string lines = db::with_db(app.state->db_here(), [](db::DbInner& d) {
    for (const auto& t : d.datasets)
      if (t.info.name == "Lines") return t.info.id;
    return std::string();
  });
  app.ok("lock_rows", {{"id", lines}, {"rids", {1}}, {"on", false}});
  EXPECT_EQ(locks()["rows"]["Lines"], Json::array({"JE-1.02"}));
  EXPECT_EQ(relock_traced(), 1);
  EXPECT_GT(g_traced.size(), 1u);
  EXPECT_EQ(locks()["rows"]["Lines"], Json::array({"JE-1.02", "JE-1.01"}));
  app.exec("INSERT INTO t3 VALUES (20, 20, 'JE-1.x', 'JE-1', '1000', '0', '')");
  EXPECT_EQ(relock_traced(), 1);
  EXPECT_EQ(locks()["rows"]["Lines"], Json::array({"JE-1.02", "JE-1.01", "JE-1.x"}));
  app.exec("DELETE FROM __row_locks WHERE k = 'JE-1.x'");
  db::with_db(app.state->db_here(), [](db::DbInner& d) { d.set_kv("locks", d.get_kv("locks").value_or("") + " "); });
  EXPECT_EQ(relock_traced(), 1);
  EXPECT_EQ(locks()["rows"]["Lines"], Json::array({"JE-1.02", "JE-1.01", "JE-1.x"}));
}

// Posting writes the new entry's keys and nothing else: the settings text stays as it was, and an old
// record holding every key moves over once with its locks intact.
TEST_F(Posted, PostingAddsOnlyTheEntrysKeys) {
  auto stored = [&] {
    return db::with_db(app.state->db_here(), [](db::DbInner& d) { return d.get_kv("locks").value_or(""); });
  };
  const std::string before = stored();
  create("JE-2", "2024-03-11", {line("5000", "90.00", ""), line("1000", "", "90.00")}, "Rent");
  EXPECT_EQ(stored(), before);
  const Json held = locks();
  EXPECT_EQ(held["rows"]["Entries"], Json::array({"JE-1", "JE-2"}));
  EXPECT_EQ(held["rows"]["Lines"], Json::array({"JE-1.01", "JE-1.02", "JE-2.01", "JE-2.02"}));
  app.exec("DELETE FROM __row_locks");
  db::with_db(app.state->db_here(), [&](db::DbInner& d) { d.set_kv("locks", kelvra::dump(held)); });
  create("JE-3", "2024-03-12", {line("5000", "10.00", ""), line("1000", "", "10.00")}, "Post");
  EXPECT_EQ(locks()["rows"]["Lines"], Json::array({"JE-1.01", "JE-1.02", "JE-2.01", "JE-2.02", "JE-3.01", "JE-3.02"}));
  EXPECT_EQ(kelvra::Json::parse(stored())["rows"], Json::object());
}

TEST_F(Posted, RelockCountsEntriesInTheBooksOnly) {
  app.exec(
      "INSERT INTO t2 VALUES (5, 5, 'JE-D', 'Draft', '', '', '', ''), (6, 6, 'JE-R', 'REVERSED', '', '', '', ''),"
      " (7, 7, 'JE-S', ' Posted', '', '', '', ''), (8, 8, '  ', 'posted', '', '', '', ''),"
      " (9, 9, 'JE-P', 'posted', '', '', '', '')");
  app.exec("DELETE FROM __kv WHERE k = 'locks'");
  EXPECT_EQ(app.ok("ledger_relock", {{"spec", spec()}}), 3);
  EXPECT_EQ(locks()["rows"]["Entries"], Json::array({"JE-1", "JE-R", "JE-P"}));
  EXPECT_EQ(app.ok("ledger_relock", {{"spec", spec()}}), 3);
  EXPECT_EQ(locks()["rows"]["Entries"].size(), 3u);
  Json s = spec();
  s["entries"] = "Journal";
  EXPECT_EQ(app.err("ledger_relock", {{"spec", s}}), "“Journal” isn't open in this workspace.");
}

}  // namespace
}  // namespace ledger_test
