// The row-change hook: which edits fire which rules, on which rows, and in what order.
#include "auto_fixture.hpp"

namespace auto_test {
namespace {

// Stores rules, edits Jobs through the ordinary commands, and then reads the log, the cells, the
// audit and the undo steps to see what the hook did. The table starts with rows 1 and 2, so
// appended rows are numbered from 3, and the columns count from 0: Name, Status, Done on. Queries
// that bypass the commands know the table as t1.
class Hook : public Auto {
 protected:
  void SetUp() override {
    jobs = app.add_table("Jobs", {"Name", "Status", "Done on"}, {{"a", "Open", ""}, {"b", "Open", ""}});
  }
  // The row labels the log shows, oldest first.
  std::vector<std::string> fired_rows() {
    std::vector<std::string> out;
    for (const auto& e : log()) out.push_back(e["automation"].get<std::string>() + ":" + e["row"].get<std::string>());
    return out;
  }
  // A reminder changes no cell, so tests using it see which rules fired without altering the rows
  // they look at.
  Json remind() { return Json::array({{{"kind", "remind"}, {"value", "r"}}}); }
  // The rules' own audit entries, oldest first, as "action: detail".
  std::vector<std::string> rule_audit() {
    // The pattern needs the word at the start, so the entry for saving a rule, which ends in it,
    // is not picked up.
    return texts("SELECT action || ': ' || detail FROM __audit WHERE action LIKE 'Automation %' ORDER BY seq");
  }
  std::string jobs;
};

TEST_F(Hook, ChangedToMatchesTrimmedAsciiCase) {
  struct Case {
    std::string to, value;
    bool fires;
  };
  // Case is folded for ASCII letters only, so the two accented letters differ. A target of blanks
  // trims to nothing and matches a cell that was emptied, while a target that is empty to begin
  // with matches any new value.
  const std::vector<Case> cases = {
      {"Done", "done", true},
      {"Done", " DONE ", true},
      {"Done", "Done", true},
      {"Done", "Done!", false},
      {"\u00c9", "\u00e9", false},
      {"\u00c9", "\u00c9", true},
      {"Done", "", false},
      {"  ", "", true},
      {"", "anything", true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    set_kv("automation_log", "[]");
    // Resets the cell by plain SQL, which fires no rule, so that each update is a real change.
    // Without it, the second case in a row that writes an empty text would change nothing and
    // could not fire.
    with([&](db::DbInner& d) { d.c().exec("UPDATE t1 SET Status = 'start'"); });
    store(Json::array({rule("a", "Jobs", changed("Status", c.to), remind())}));
    update(jobs, 1, 1, c.value);
    EXPECT_EQ(log().size(), c.fires ? 1u : 0u) << i << " " << c.to << " / " << c.value;
  }
}

TEST_F(Hook, WritingTheSameTextFiresNothing) {
  store(Json::array({rule("a", "Jobs", changed("Status"), remind())}));
  // The cell already holds Open, so there is no change to react to.
  update(jobs, 1, 1, "Open");
  EXPECT_TRUE(log().empty());
  update(jobs, 1, 0, "renamed");  // an unwatched column
  EXPECT_TRUE(log().empty());
}

// The order is by rule first and by row within a rule: x finishes c, d and e before y starts. A
// new row also counts as a change for a rule watching a column it fills, so z runs on c and e; d
// has a blank Status and is passed over.
TEST_F(Hook, EachRuleRunsOnAllItsRowsInTurn) {
  store(Json::array({rule("x", "Jobs", added(), remind()), rule("y", "Jobs", added(), remind()),
      rule("z", "Jobs", changed("Status", "won"), remind())}));
  app.ok("append_rows", {{"req", {{"id", jobs}, {"rows", Json::array({Json::array({"c", "won"}), Json::array({"d", ""}),
                                                             Json::array({"e", "won"})})}}}});
  EXPECT_EQ(fired_rows(), (std::vector<std::string>{"rule x:c", "rule x:d", "rule x:e", "rule y:c", "rule y:d",
                              "rule y:e", "rule z:c", "rule z:e"}));
}

TEST_F(Hook, RepeatedCellsFireOnNeighboursOnce) {
  app.ok("append_rows", {{"req", {{"id", jobs}, {"rows", Json::array({Json::array({"c", ""}), Json::array({"d", ""}),
                                                             Json::array({"e", ""}), Json::array({"f", ""})})}}}});
  store(Json::array({rule("a", "Jobs", changed("Status"), remind())}));
  auto edit = [&](std::vector<std::pair<int64_t, std::string>> cells) {
    Json edits = Json::array();
    for (auto& [rid, v] : cells) edits.push_back({{"rid", rid}, {"col", 1}, {"value", v}});
    app.ok("set_cells", {{"req", {{"id", jobs}, {"edits", edits}}}});
  };
  // Row 5 appears twice with row 6 between, so the repeats are not neighbours and the rule runs on
  // e twice.
  edit({{5, "1"}, {6, "1"}, {5, "2"}});
  EXPECT_EQ(fired_rows(), (std::vector<std::string>{"rule a:e", "rule a:f", "rule a:e"}));
  set_kv("automation_log", "[]");
  // Here the two edits of row 5 are next to each other and collapse into one run, followed by one
  // for row 6.
  edit({{5, "3"}, {5, "4"}, {6, "4"}});
  EXPECT_EQ(fired_rows(), (std::vector<std::string>{"rule a:e", "rule a:f"}));
}

// A lock on the edited column refuses the edit, so no rule gets to run. A lock on the column a
// rule writes fails the rule alone: the user's edit stays, and the failure goes to the log and the
// rule's counter.
TEST_F(Hook, LockedEditsAndLockedActionCells) {
  store(Json::array({rule("a", "Jobs", changed("Status", "Done"), Json::array({set_action("Done on", "today")}))}));
  app.ok("lock_values", {{"table", "Jobs"}, {"column", "Status"}, {"on", true}});
  EXPECT_NE(app.err("update_cell", {{"req", {{"id", jobs}, {"rid", 1}, {"col", 1}, {"value", "Done"}}}}), "");
  EXPECT_TRUE(log().empty());
  app.ok("lock_values", {{"table", "Jobs"}, {"column", "Status"}, {"on", false}});
  app.ok("lock_values", {{"table", "Jobs"}, {"column", "Done on"}, {"on", true}});
  update(jobs, 1, 1, "Done");
  EXPECT_EQ(cell("Jobs", 1, "Status"), "Done");
  EXPECT_EQ(cell("Jobs", 1, "Done on"), "");
  Json l = log();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0]["ok"], false);
  EXPECT_EQ(l[0]["text"].get<std::string>().rfind("didn't run: ", 0), 0u);
  EXPECT_EQ(rules()[0]["fails"], 1);
}

// The rule writes the very column it watches. If its own write counted as a change it would fire
// again and the cell would grow past x!.
TEST_F(Hook, ARulesOwnWriteStartsNoRule) {
  store(Json::array({rule("a", "Jobs", changed("Status"), Json::array({set_action("Status", "{Status}!")}))}));
  update(jobs, 1, 1, "x");
  EXPECT_EQ(cell("Jobs", 1, "Status"), "x!");
  EXPECT_EQ(log().size(), 1u);
}

TEST_F(Hook, PastingOverRowsCountsOnlyNewOnes) {
  store(Json::array({rule("a", "Jobs", changed("Status"), remind()), rule("b", "Jobs", added(), remind())}));
  // Position 1 is the second row, so p overwrites b while q and r extend the table. Neither rule
  // fires for p, although its Status did change from Open to x.
  app.ok("paste_block",
      {{"req", {{"id", jobs},
                   {"rows", Json::array({Json::array({"p", "x"}), Json::array({"q", "y"}), Json::array({"r", "z"})})},
                   {"at_row", 1}}}});
  EXPECT_EQ(fired_rows(), (std::vector<std::string>{"rule a:q", "rule a:r", "rule b:q", "rule b:r"}));
}

TEST_F(Hook, PluginTablesAndSwitchedOffRules) {
  Json off = rule("o", "Jobs", added(), remind());
  off["on"] = false;
  store(Json::array({off}));
  app.ok("insert_row", {{"id", jobs}});
  EXPECT_TRUE(log().empty());
  store(Json::array({rule("a", "Jobs", added(), remind())}));
  // The rule was stored while the table was still the user's own; once a plugin has the table, the
  // rule stays quiet.
  bind_to_plugin("Jobs");
  app.ok("insert_row", {{"id", jobs}});
  EXPECT_TRUE(log().empty());
}

TEST_F(Hook, TheReplyShowsWhatTheRulesWrote) {
  store(Json::array({rule("a", "Jobs", added(), Json::array({{{"kind", "add_row"}, {"table", "Jobs"}}}))}));
  Json info = app.ok("insert_row", {{"id", jobs}});
  // Two rows at the start, one inserted and one added by the rule: the reply has to be built after
  // the rules have run.
  EXPECT_EQ(info["rows"], 4);
  EXPECT_EQ(rows_of("Jobs"), 4);  // the rule's own row started nothing
}

// An edit and the work of its rules are two undo steps, with the rules' step on top. The first
// undo clears all 30 written cells but keeps the 30 rows, the second removes the rows, and redo
// goes back through them in the opposite order.
TEST_F(Hook, UndoTakesTheRulesWritesFirstThenTheEdit) {
  store(Json::array({rule("a", "Jobs", added(), Json::array({set_action("Done on", "seen")}))}));
  Json rows = Json::array();
  for (int i = 0; i < 30; ++i) rows.push_back({"n" + std::to_string(i), "Open"});
  update(jobs, 1, 0, "first");  // an earlier step, which the undos must leave
  app.ok("paste_rows", {{"req", {{"id", jobs}, {"rows", rows}}}});
  EXPECT_EQ(rows_of("Jobs"), 32);
  EXPECT_EQ(count("SELECT count(*) FROM t1 WHERE \"Done on\" = 'seen'"), 30);
  app.ok("undo", {{"id", jobs}});
  EXPECT_EQ(rows_of("Jobs"), 32);
  EXPECT_EQ(count("SELECT count(*) FROM t1 WHERE \"Done on\" = 'seen'"), 0);
  app.ok("undo", {{"id", jobs}});
  EXPECT_EQ(rows_of("Jobs"), 2);
  EXPECT_EQ(cell("Jobs", 1, "Name"), "first");
  app.ok("redo", {{"id", jobs}});
  app.ok("redo", {{"id", jobs}});
  EXPECT_EQ(count("SELECT count(*) FROM t1 WHERE \"Done on\" = 'seen'"), 30);

  // A changed cell and the rule's write to the same row.
  store(Json::array({rule("c", "Jobs", changed("Status", "Done"), Json::array({set_action("Done on", "today")}))}));
  app.ok("set_cells", {{"req", {{"id", jobs}, {"edits", Json::array({{{"rid", 1}, {"col", 1}, {"value", "Done"}},
                                                            {{"rid", 2}, {"col", 1}, {"value", "Done"}}})}}}});
  // The action turns today into the current date, so the test asks only that something was
  // written.
  EXPECT_NE(cell("Jobs", 2, "Done on"), "");
  // One undo takes back the rule's writes to both rows and leaves the statuses as edited.
  app.ok("undo", {{"id", jobs}});
  EXPECT_EQ(cell("Jobs", 2, "Done on"), "");
  EXPECT_EQ(cell("Jobs", 1, "Status"), "Done");
  app.ok("undo", {{"id", jobs}});
  EXPECT_EQ(cell("Jobs", 1, "Status"), "Open");
}

// Rules run over a batch of new rows: each row's actions in order in the log,
// a refused write failing every run it belongs to and no other action.
TEST_F(Hook, ABatchOfRowsRunsRowByRowInTheLog) {
  const std::string notes = app.add_table("Seen", {"what"}, {});
  store(Json::array({rule("a", "Jobs", added(),
      Json::array({set_action("Done on", "{Status}!"),
          {{"kind", "add_row"}, {"table", "Seen"}, {"map", {{{"column", "what"}, {"value", "{Name}"}}}}}}))}));
  // With Done on locked, the first action is refused on each row while the second still adds its
  // row to Seen.
  app.ok("lock_values", {{"table", "Jobs"}, {"column", "Done on"}, {"on", true}});
  app.ok("append_rows", {{"req", {{"id", jobs}, {"rows", Json::array({Json::array({"c", "p"}), Json::array({"d", "q"}),
                                                             Json::array({"e", "r"})})}}}});
  std::vector<std::string> seen;
  for (const auto& e : log()) seen.push_back(e["row"].get<std::string>() + (e["ok"].get<bool>() ? " ok" : " no"));
  EXPECT_EQ(seen, (std::vector<std::string>{"c no", "c ok", "d no", "d ok", "e no", "e ok"}));
  EXPECT_EQ(with([&](db::DbInner& d) {
    return d.c().query("SELECT string_agg(what, ',' ORDER BY __rid) FROM " + db::qident(d.physical("Seen"))).text(0, 0);
  }),
      "c,d,e");
  // Each of the three runs had one action succeed and one refused, so it counts in both runs and
  // fails. The audit still holds a single entry, under ran.
  EXPECT_EQ(rules()[0]["runs"], 3);
  EXPECT_EQ(rules()[0]["fails"], 3);
  EXPECT_EQ(rule_audit(), (std::vector<std::string>{"Automation ran: rule a \u00b7 3 rows: c, d, e"}));
  app.ok("lock_values", {{"table", "Jobs"}, {"column", "Done on"}, {"on", false}});
  app.ok("append_rows",
      {{"req", {{"id", jobs}, {"rows", Json::array({Json::array({"f", "s"}), Json::array({"g", "t"})})}}}});
  EXPECT_EQ(cell("Jobs", 6, "Done on"), "s!");
  EXPECT_EQ(cell("Jobs", 7, "Done on"), "t!");
}

// A rule's runs over a batch are one audit entry each for the rows it ran on
// and the rows it could not, naming the first rows; one row keeps its label.
TEST_F(Hook, OneAuditEntryForWhatARuleDidToABatch) {
  store(Json::array({rule("a", "Jobs", changed("Status"), Json::array({set_action("Done on", "seen")}))}));
  // Runs before the lock is set, giving one success on one row, which the audit names by its label
  // alone.
  update(jobs, 1, 1, "x");
  Json rows = Json::array();
  for (int i = 0; i < 25; ++i) rows.push_back({"n" + std::to_string(i), "Open"});
  app.ok("lock_values", {{"table", "Jobs"}, {"column", "Done on"}, {"on", true}});
  app.ok("append_rows", {{"req", {{"id", jobs}, {"rows", rows}}}});
  std::string first;
  // Builds the labels n0 to n19, the 20 that the entry spells out of the 25 rows it counts.
  for (int i = 0; i < 20; ++i) first += (i ? ", n" : "n") + std::to_string(i);
  EXPECT_EQ(rule_audit(), (std::vector<std::string>{"Automation ran: rule a \u00b7 a",
                              "Automation could not run: rule a \u00b7 25 rows: " + first + " \u00b7 first 20 shown"}));
  EXPECT_EQ(rules()[0]["runs"], 1);
  // A run whose one action was refused adds to fails and not to runs, so runs stays at 1 from the
  // first update.
  EXPECT_EQ(rules()[0]["fails"], 25);
}

// What a rule writes into rows its own command added keeps no recovery copy
// (undo holds it), and is audited as an edit of those cells; overwriting a
// row that was there before still keeps one.
TEST_F(Hook, WritesIntoNewRowsAndIntoOlderOnes) {
  // Later checks compare against this starting count, so copies already there do not matter.
  const int64_t bin = count("SELECT count(*) FROM __recovery");
  store(Json::array({rule("a", "Jobs", added(), Json::array({set_action("Done on", "seen {Name}")})),
      rule("c", "Jobs", changed("Status", "Done"), Json::array({set_action("Done on", "done")}))}));
  app.ok("append_rows",
      {{"req", {{"id", jobs},
                   {"rows", Json::array({Json::array({"p", "Open", "typed"}), Json::array({"q", "Open", ""})})}}}});
  EXPECT_EQ(cell("Jobs", 3, "Done on"), "seen p");
  EXPECT_EQ(cell("Jobs", 4, "Done on"), "seen q");
  EXPECT_EQ(count("SELECT count(*) FROM __recovery"), bin);
  // q had an empty cell, which counts as filled; p already held typed, which counts as changed.
  EXPECT_EQ(
      count("SELECT count(*) FROM __audit WHERE action = 'Edited cells' AND detail = '1 filled \u00b7 1 changed'"), 1);
  // Undoing the rule's step restores typed from the undo history, which is why no recovery copy
  // was needed.
  app.ok("undo", {{"id", jobs}});
  EXPECT_EQ(cell("Jobs", 3, "Done on"), "typed");
  EXPECT_EQ(cell("Jobs", 4, "Done on"), "");
  EXPECT_EQ(rows_of("Jobs"), 4);
  app.ok("redo", {{"id", jobs}});
  EXPECT_EQ(cell("Jobs", 3, "Done on"), "seen p");

  // By now row 3 is older than the command touching it, so replacing seen p with done keeps one
  // copy.
  update(jobs, 3, 1, "Done");
  EXPECT_EQ(cell("Jobs", 3, "Done on"), "done");
  EXPECT_EQ(count("SELECT count(*) FROM __recovery"), bin + 1);
}

// Rules on appended rows, some of whose values go in with the rows: each
// sees the row as the rules before it left it, and its own actions the row
// before its writes; the log, the cells and undo are as if each ran in turn.
TEST_F(Hook, AppendedRowsSeeEachRuleInTurn) {
  // The last argument makes this write apply to an empty cell only: p gets sp, while q keeps busy.
  store(Json::array({rule("r1", "Jobs", added(), Json::array({set_action("Status", "s{Name}", true)})),
      rule("r2", "Jobs", added(), Json::array({{{"kind", "remind"}, {"value", "r2 {Status}/{Done on}"}}})),
      rule("r3", "Jobs", added(),
          Json::array({set_action("Done on", "{Done on}+"), {{"kind", "remind"}, {"value", "r3 {Done on}"}}}))}));
  app.ok("append_rows",
      {{"req", {{"id", jobs}, {"rows", Json::array({Json::array({"p", "", "x"}), Json::array({"q", "busy"})})}}}});
  std::vector<std::string> seen;
  for (const auto& e : log()) seen.push_back(e["row"].get<std::string>() + " " + e["text"].get<std::string>());
  // r2 reads sp because r1 ran before it. Within r3 both actions read the row as it was before r3
  // wrote, so the reminder says x although the cell becomes x+. The short row q has nothing in
  // Done on, so it gets a bare + and a reminder with no value.
  EXPECT_EQ(seen, (std::vector<std::string>{"p set Status to sp", "q left Status as it was (busy)",
                      "p left a reminder: r2 sp/x", "q left a reminder: r2 busy/", "p set Done on to x+",
                      "p left a reminder: r3 x", "q set Done on to +", "q left a reminder: r3 "}));
  EXPECT_EQ(cell("Jobs", 3, "Status"), "sp");
  EXPECT_EQ(cell("Jobs", 4, "Done on"), "+");
  // Although some values were stored together with the rows, the rules' part still undoes by
  // itself: the typed x returns and the new rows stay.
  app.ok("undo", {{"id", jobs}});
  EXPECT_EQ(rows_of("Jobs"), 4);
  EXPECT_EQ(cell("Jobs", 3, "Status"), "");
  EXPECT_EQ(cell("Jobs", 3, "Done on"), "x");
  app.ok("redo", {{"id", jobs}});
  EXPECT_EQ(cell("Jobs", 3, "Status"), "sp");
  app.ok("undo", {{"id", jobs}});
  app.ok("undo", {{"id", jobs}});
  EXPECT_EQ(rows_of("Jobs"), 2);
}

// A batch writing more entries than the log keeps: the last 500 stay, in
// order, and the counter counts them all.
TEST_F(Hook, ABigBatchKeepsTheLastLogEntriesAndCountsThemAll) {
  // Starts above zero to show that the batch adds to the counter: 7 plus 300 rows times 2 actions
  // is 607.
  set_kv("automation_seq", "7");
  store(Json::array({rule(
      "a", "Jobs", added(), Json::array({{{"kind", "remind"}, {"value", "x"}}, set_action("Done on", "{Name}")}))}));
  Json rows = Json::array();
  for (int i = 0; i < 300; ++i) rows.push_back({"n" + std::to_string(i), ""});
  app.ok("append_rows", {{"req", {{"id", jobs}, {"rows", rows}}}});
  Json l = log();
  ASSERT_EQ(l.size(), 500u);
  // Of the 600 entries the first 100 are dropped. At two per row those belong to n0 to n49, so the
  // list opens with the reminder of n50.
  EXPECT_EQ(l[0]["row"], "n50");
  EXPECT_EQ(l[0]["text"], "left a reminder: x");
  EXPECT_EQ(l[499]["row"], "n299");
  EXPECT_EQ(l[499]["text"], "set Done on to n299");
  EXPECT_EQ(kv("automation_seq"), "607");
  // The limit is on the log alone; all 300 reminders are still waiting.
  EXPECT_EQ(app.ok("automation_waiting").size(), 300u);
}

}  // namespace
}  // namespace auto_test
