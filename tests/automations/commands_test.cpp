// The automation commands: checks before saving, merging with the stored copy, trying, status.
#include "auto_fixture.hpp"

namespace auto_test {
namespace {

// Sends automation commands to a small app and checks the replies, the refusals and what ends up
// stored. Jobs is the table the rules run on, Log is a plain second table, and Crm belongs to a
// plugin, so rules may neither watch it nor add rows to it. Where a test needs state that a
// command would not write, it puts the rules straight into the store and then reads them back
// through a command.
class Commands : public Auto {
 protected:
  void SetUp() override {
    // The id returned here is what rename_table takes; rules refer to the table by its name
    // instead.
    jobs = app.add_table("Jobs", {"Name", "Status"}, {{"a", "Open"}});
    app.add_table("Log", {"What"}, {});
    app.add_table("Crm", {"x"}, {});
    bind_to_plugin("Crm");
  }
  Json remind() { return Json::array({{{"kind", "remind"}, {"value", "r"}}}); }
  std::string jobs;
};

// Several cases break more than one rule at once, and the expected text is the refusal that must
// win. Changing the order of the checks therefore fails this test even if each check still works.
TEST_F(Commands, RefusalsInOrder) {
  auto with_then = [&](Json r, Json then) {
    r["then"] = then;
    return r;
  };
  Json ok = rule("", "Jobs", changed("Status"), Json::array({set_action("Status", "x")}));
  // Three faults together: a blank name, an unknown table and nothing to do. The name is reported.
  Json blank_name = rule("", "Nowhere", added(), Json::array());
  blank_name["name"] = "  ";
  struct Case {
    Json rule;
    std::string refusal;
  };
  // A date rule without a column is refused as naming an empty column, hence the empty quotes. The
  // email case has a good action first, which shows that checking goes on past it. In the last
  // case both P and Q are unknown and the first one is named.
  const std::vector<Case> cases = {
      {blank_name, "Give the automation a name."},
      {rule("", "Nowhere", added(), remind()), "There's no table called \u201cNowhere\u201d."},
      {rule("", "Crm", added(), remind()),
          "\u201cCrm\u201d is a table a plugin uses; automations only run on your own tables."},
      {rule("", "Jobs", changed("Gone"), remind()), "\u201cJobs\u201d has no column called \u201cGone\u201d."},
      {rule("", "Jobs", {{"kind", "date"}}, remind()), "\u201cJobs\u201d has no column called \u201c\u201d."},
      {rule("", "Jobs", {{"kind", "hourly"}}, remind()), "Don't know when \u201chourly\u201d is."},
      {rule("", "Jobs", added(), Json::array()), "Add at least one thing for it to do."},
      {with_then(ok, Json::array({set_action("Gone", "")})),
          "\u201cJobs\u201d has no column called \u201cGone\u201d to set."},
      {with_then(ok, Json::array({set_action("Status", ""), {{"kind", "email"}}})),
          "Don't know how to \u201cemail\u201d."},
      {with_then(ok, Json::array({{{"kind", "add_row"}, {"table", "Nope"}}})),
          "There's no table called \u201cNope\u201d to add a row to."},
      {with_then(ok, Json::array({{{"kind", "add_row"}, {"table", "Crm"}}})),
          "\u201cCrm\u201d is a table a plugin uses; automations can't add rows to it."},
      {with_then(ok, Json::array({{{"kind", "add_row"}, {"table", "Log"},
                         {"map", {{{"column", "What"}, {"value", ""}}, {{"column", "P"}, {"value", ""}},
                                     {{"column", "Q"}, {"value", ""}}}}}})),
          "\u201cLog\u201d has no column called \u201cP\u201d."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app.err("automation_save", {{"automation", c.rule}}), c.refusal) << c.rule.dump();
  // None of the refused rules may leave a trace. The unchanged base rule then saves, so the
  // refusals built on it came from what each case altered.
  EXPECT_TRUE(rules().empty());
  EXPECT_EQ(app.ok("automation_save", {{"automation", ok}}).size(), 1u);
  // A record that breaks the reading rules never reaches the body.
  Json bad = ok;
  bad["runs"] = 1.5;
  EXPECT_NE(app.err("automation_save", {{"automation", bad}}), "");
  bad = ok;
  // Leaving out the list is a reading error that names the field, unlike an empty list, which gets
  // the friendlier refusal above.
  bad.erase("then");
  EXPECT_NE(app.err("automation_save", {{"automation", bad}}).find("then"), std::string::npos);
}

// An id of blanks counts as none, so saving the same rule twice makes two automations with
// different ids.
TEST_F(Commands, SavingMergesWithTheStoredCopy) {
  Json a = rule("   ", "Jobs", {{"kind", "date"}, {"column", "Status"}, {"days", 1}}, remind());
  Json first = app.ok("automation_save", {{"automation", a}});
  Json second = app.ok("automation_save", {{"automation", a}});
  ASSERT_EQ(second.size(), 2u);
  const std::string id = second[0]["id"];
  EXPECT_NE(id, second[1]["id"].get<std::string>());
  ASSERT_GE(id.size(), 2u);
  EXPECT_EQ(id[0], 'a');
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 1), std::string::npos);
  // The digits after the a carry no leading zero. The size check above keeps this index in range.
  EXPECT_NE(id[1], '0');
  EXPECT_EQ(audit_actions().back(), "Saved an automation");

  // Written past the command, as if the rule had run since the caller read its copy.
  Json stored = Json::parse(kv("automations"));
  stored[0]["runs"] = 4;
  stored[0]["last_trouble"] = "t";
  stored[0]["done_through"] = "2024-01-01";
  stored[0]["fired"] = {3};
  store(stored);
  // The caller's copy is now stale. While its trigger is unchanged, the name is taken from it, but
  // the counter, the trouble and the date progress stay as stored.
  Json again = second[0];
  again["runs"] = 0;
  again["name"] = "renamed";
  again["done_through"] = "mine";
  Json got = app.ok("automation_save", {{"automation", again}})[0];
  EXPECT_EQ(got["name"], "renamed");
  EXPECT_EQ(got["runs"], 4);
  EXPECT_EQ(got["last_trouble"], "t");
  EXPECT_EQ(got["done_through"], "2024-01-01");
  EXPECT_EQ(got["fired"], Json::array({3}));
  // Going from 1 day to 2 changes the trigger, so the stored date progress no longer applies:
  // done_through comes from the sent copy and fired is empty. The run count is still the stored 4.
  again["when"]["days"] = 2;
  got = app.ok("automation_save", {{"automation", again}})[0];
  EXPECT_EQ(got["runs"], 4);
  EXPECT_EQ(got["done_through"], "mine");
  EXPECT_TRUE(got["fired"].empty());

  // An id not stored yet is kept, counters and all, at the end.
  Json fresh = rule("mine", "Jobs", added(), remind());
  fresh["runs"] = 9;
  Json list = app.ok("automation_save", {{"automation", fresh}});
  EXPECT_EQ(list.back()["id"], "mine");
  EXPECT_EQ(list.back()["runs"], 9);
  EXPECT_EQ(app.ok("automation_delete", {{"id", "mine"}}).size(), 2u);
  // Deleting an unknown id is no error; the reply is the unchanged list.
  EXPECT_EQ(app.ok("automation_delete", {{"id", "unknown"}}).size(), 2u);
}

TEST_F(Commands, Trying) {
  Json off = rule("a", "Jobs", added(), Json::array({set_action("Status", "tried")}));
  // Being switched off does not stop a rule from being tried by hand.
  off["on"] = false;
  store(Json::array({off}));
  EXPECT_EQ(app.ok("automation_try", {{"id", "a"}, {"rid", 1}}), Json::array({"set Status to tried"}));
  EXPECT_EQ(app.err("automation_try", {{"id", "b"}, {"rid", 1}}), "That automation is gone.");
  // Jobs has one row, so 42 matches none; that gets the same answer as a row failing the
  // conditions.
  EXPECT_EQ(app.err("automation_try", {{"id", "a"}, {"rid", 42}}),
      "That row doesn't meet its conditions, so nothing was done.");
  EXPECT_NE(app.err("automation_try", {{"id", "a"}, {"rid", 1.5}}), "");
  // The stored rule still says Jobs after the rename, so trying it finds no such table.
  app.ok("rename_table", {{"id", jobs}, {"name", "Tasks"}});
  EXPECT_EQ(app.err("automation_try", {{"id", "a"}, {"rid", 1}}), "There's no table called \u201cJobs\u201d.");
}

TEST_F(Commands, Status) {
  Json s = app.ok("automation_status");
  EXPECT_EQ(s, (Json{{"seq", 0}, {"waiting", 0}, {"any", false}, {"stuck", 0}}));
  Json stuck = rule("a", "Jobs", added(), remind());
  // Both rules carry trouble, but the switched-off one is left out of stuck, which gives 1 and not
  // 2.
  stuck["last_trouble"] = "x";
  Json off = stuck;
  off["id"] = "b";
  off["on"] = false;
  store(Json::array({stuck, off}));
  // The try leaves one reminder and one log entry, which moves both waiting and seq to 1.
  app.ok("automation_try", {{"id", "b"}, {"rid", 1}});
  s = app.ok("automation_status");
  EXPECT_EQ(s, (Json{{"seq", 1}, {"waiting", 1}, {"any", true}, {"stuck", 1}}));
  const std::string wid = waiting()[0]["id"];
  EXPECT_EQ(app.ok("automation_waiting_done", {{"id", "other"}}).size(), 1u);
  EXPECT_TRUE(app.ok("automation_waiting_done", {{"id", wid}}).empty());
}

}  // namespace
}  // namespace auto_test
