// One automation on one row: actions, texts, log, counters, audit and the notes table.
#include "automations/days.hpp"
#include "automations/fill.hpp"
#include "automations/run.hpp"
#include "auto_fixture.hpp"

namespace auto_test {
namespace {

// Runs a rule on a row directly, without going through a command, and returns one text per action,
// or none when the rule stops before acting. The db:: prefix is needed: without it the name would
// find this helper first.
std::vector<std::string> fire(Auto& t, const std::string& id, int64_t rid) {
  return t.with([&](db::DbInner& d) { return db::fire(d, id, rid); });
}

TEST(FillTemplate, Placeholders) {
  // Two traps: a value that itself contains braces, and a column named like the built-in {today}.
  const automations::RowValues row = {{"Status", "Open"}, {"Name", "Fix {roof}"}, {"today", "col"}};
  const std::string today = "2024-05-01";
  struct Case {
    std::string in, out;
  };
  // Names match whatever their case or inner spaces. Unknown names and an unclosed brace stay as
  // typed, without undoing earlier replacements. Filled-in text isn't scanned again, so {roof}
  // survives, and {TODAY} gives the date, not the column's "col".
  const std::vector<Case> cases = {
      {"due {today}", "due 2024-05-01"},
      {"{Status} seen", "Open seen"},
      {"{status} seen", "Open seen"},
      {"{ STATUS }", "Open"},
      {"{TODAY}", "2024-05-01"},
      {"{nothing here}", "{nothing here}"},
      {"a {", "a {"},
      {"{Status} {", "Open {"},
      {"{Name}", "Fix {roof}"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(automations::fill_template(c.in, row, today), c.out) << c.in;
  // A value that is just the word today, ignoring case and outer spaces, becomes the date; with
  // anything added, as in "today!", it is plain text.
  EXPECT_EQ(automations::value_rule("  Today ", row, today), today);
  EXPECT_EQ(automations::value_rule("today!", row, today), "today!");
}

class Run : public Auto {
 protected:
  void SetUp() override {
    // Row 1 has an empty Due; row 2 has an empty Name and a Due of three spaces, for the tests
    // about blanks.
    jobs = app.add_table("Jobs", {"Name", "Status", "Due"}, {{"Fix roof", "Open", ""}, {"", "x", "   "}});
    // A start other than 0 shows both how many numbers a run takes and that a silent stop takes
    // none.
    with([](db::DbInner& d) { d.set_kv("automation_seq", "7"); });
  }
  std::string jobs;
};

// A failing action doesn't stop the ones after it, and each leaves its own log entry.
TEST_F(Run, ThreeActionsTheSecondFailing) {
  store(Json::array({rule("a1", "Jobs", added(),
      Json::array({set_action("Status", "Done"), {{"kind", "add_row"}, {"table", "Gone"}},
          {{"kind", "remind"}, {"value", "check {Name}"}}}))}));
  auto texts = fire(*this, "a1", 1);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "set Status to Done", "didn't run: that table is gone", "left a reminder: check Fix roof"}));
  Json l = log();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0]["ok"], true);
  EXPECT_EQ(l[1]["ok"], false);
  EXPECT_EQ(l[2]["ok"], true);
  EXPECT_EQ(l[1]["row"], "Fix roof");
  EXPECT_EQ(l[1]["automation"], "rule a1");
  // 7 + 3 = 10: the failed action takes a number too.
  EXPECT_EQ(kv("automation_seq"), "10");
  Json r = rules()[0];
  // A mixed run counts on both sides: one success is enough for runs, one failure for fails.
  EXPECT_EQ(r["runs"], 1);
  EXPECT_EQ(r["fails"], 1);
  EXPECT_EQ(r["last_trouble"], "that table is gone");
  // The time itself can't be predicted, so just its length is checked: 2026-01-02T10:00:00Z has 20
  // characters.
  EXPECT_EQ(r["last_run"].get<std::string>().size(), 20u);
  EXPECT_EQ(cell("Jobs", 1, "Status"), "Done");
  EXPECT_EQ(audit_actions().back(), "Automation ran");
  Json w = waiting();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]["kind"], "remind");
  EXPECT_EQ(w[0]["id"].get<std::string>()[0], 'w');
}

// Two actions fail but fails rises by 1, as it counts firings, not actions. The first failure is
// the one kept as last_trouble.
TEST_F(Run, EveryActionFailing) {
  Json r = rule("a1", "Jobs", added(), Json::array({set_action("Gone", "x"), {{"kind", "email"}}}));
  // A marker that shows whether a run without any success touches last_run.
  r["last_run"] = "before";
  r["last_trouble"] = "";
  store(Json::array({r}));
  auto texts = fire(*this, "a1", 1);
  EXPECT_EQ(
      texts, (std::vector<std::string>{"didn't run: that column is gone", "didn't run: don't know how to email"}));
  Json got = rules()[0];
  EXPECT_EQ(got["runs"], 0);
  EXPECT_EQ(got["fails"], 1);
  EXPECT_EQ(got["last_run"], "before");
  EXPECT_EQ(got["last_trouble"], "that column is gone");
  EXPECT_EQ(audit_actions().back(), "Automation could not run");
}

TEST_F(Run, SetRules) {
  struct Case {
    Json action;
    int64_t rid;
    std::string text, cell;
  };
  // The order matters, because each case works on the cells the earlier ones left. Row 2's Status
  // stays x until the fifth case empties it; the sixth then fills { STATUS } with nothing, giving
  // " seen" and hence two spaces in its text.
  const std::vector<Case> cases = {
      {set_action("Due", "due {today}"), 1, "", ""},
      {set_action("Due", "x", true), 2, "set Due to x", "x"},  // spaces count as blank
      {set_action("Status", "y", true), 2, "left Status as it was (x)", "x"},
      {set_action("Status", "{Status}"), 2, "Status was already x", "x"},
      {set_action("Status", ""), 2, "set Status to nothing", ""},
      {set_action("Name", "{ STATUS } seen"), 2, "set Name to  seen", " seen"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    store(Json::array({rule("a", "Jobs", added(), Json::array({c.action}))}));
    auto texts = fire(*this, "a", c.rid);
    ASSERT_EQ(texts.size(), 1u) << i;
    const std::string col = c.action["column"];
    // An empty text marks the case whose result holds today's date, which is known only at run
    // time.
    if (c.text.empty()) {
      const std::string today = with([](db::DbInner& d) { return db::local_today(d); });
      EXPECT_EQ(texts[0], "set Due to due " + today);
      EXPECT_EQ(cell("Jobs", c.rid, col), "due " + today);
    } else {
      EXPECT_EQ(texts[0], c.text) << i;
      EXPECT_EQ(cell("Jobs", c.rid, col), c.cell) << i;
    }
  }
}

TEST_F(Run, NotesMakeTheirTableOnce) {
  Json note = {{"kind", "note"}, {"value", "was {Status}"}};
  store(Json::array({rule("a", "Jobs", added(), Json::array({set_action("Status", "Done"), note}))}));
  // The note fails but the set before it still goes through, so row 1's Status is Done from here
  // on.
  EXPECT_EQ(fire(*this, "a", 1)[1], "didn't run: the table has no column that names each row");
  app.ok("row_key_set", {{"table", "Jobs"}, {"column", "Name"}});
  EXPECT_EQ(fire(*this, "a", 2)[1], "didn't run: this row's Name is empty");
  set_kv("automation_seq", "0");
  // Both actions see the row as it was before the first.
  EXPECT_EQ(fire(*this, "a", 1)[1], "added a note: was Done");
  // Puts Status back to Open so that the next firing tells the two readings apart: the set action
  // writes Done first, yet the note must still say Open.
  app.ok("update_cell", {{"req", {{"id", jobs}, {"rid", 1}, {"col", 1}, {"value", "Open"}}}});
  EXPECT_EQ(fire(*this, "a", 1)[1], "added a note: was Open");
  // The two failed notes left no rows, and the second good one reused the table made by the first.
  EXPECT_EQ(rows_of("Row notes"), 2);
  EXPECT_EQ(cell("Row notes", 1, "row"), "Fix roof");
  EXPECT_EQ(cell("Row notes", 1, "table"), "Jobs");
  EXPECT_NE(cell("Row notes", 1, "when"), "");
  Json fields = Json::parse(kv("fields"))["defs"];
  std::vector<std::string> kinds;
  for (const auto& f : fields)
    if (f["table"] == "Row notes") kinds.push_back(f["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"text", "text", "longtext", "created_by", "created_on"}));
}

// This table lacks the "when" column that notes need. The row key is set first, as otherwise the
// note would fail for want of a key.
TEST_F(Run, AUserTableCalledRowNotesThatDoesNotFit) {
  app.add_table("Row notes", {"table", "row", "note", "by"}, {});
  app.ok("row_key_set", {{"table", "Jobs"}, {"column", "Name"}});
  store(Json::array({rule("a", "Jobs", added(), Json::array({{{"kind", "note"}, {"value", "n"}}}))}));
  EXPECT_EQ(fire(*this, "a", 1)[0], "didn't run: a table called \u201cRow notes\u201d isn't laid out for notes");
}

// The waiting record keeps the address as given, here a single space, while the returned text
// trims it and says "(nobody yet)" when nothing is left.
TEST_F(Run, EmailsWait) {
  store(Json::array({rule("a", "Jobs", added(),
      Json::array({{{"kind", "draft_email"}, {"to", " "}, {"subject", "About {Name}"}, {"body", "b"}},
          {{"kind", "draft_email"}, {"to", " x@y.z "}}}))}));
  auto texts = fire(*this, "a", 1);
  EXPECT_EQ(texts[0], "drafted an email to (nobody yet) \u2014 waiting for you to send it");
  EXPECT_EQ(texts[1], "drafted an email to x@y.z \u2014 waiting for you to send it");
  Json w = waiting();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0]["kind"], "email");
  EXPECT_EQ(w[0]["to"], " ");
  EXPECT_EQ(w[0]["subject"], "About Fix roof");
  EXPECT_EQ(w[0]["row"], "Fix roof");
}

// Covers an unknown rule, an unmet condition, a missing row, a plugin's table and a table that
// doesn't exist. Unlike a failed action, these return no text and count neither as a run nor as
// trouble.
TEST_F(Run, SilentStopsWriteNothing) {
  app.add_table("Crm", {"a"}, {{"x"}});
  Json cond = rule("c", "Jobs", added(), Json::array({set_action("Status", "z")}));
  cond["only_if"] = Json::array({{{"column", "Status"}, {"op", "is"}, {"value", "Open"}}});
  Json blank = cond;
  blank["id"] = "b";
  blank["only_if"] = Json::array({{{"column", " "}, {"op", "is"}, {"value", "Open"}}});
  store(Json::array({cond, blank, rule("p", "Crm", added(), Json::array({set_action("a", "z")})),
      rule("g", "Nowhere", added(), Json::array({set_action("a", "z")}))}));
  bind_to_plugin("Crm");
  // Taken after the setup, so that just the firings below are measured.
  const auto audits = audit_actions().size();
  EXPECT_TRUE(fire(*this, "nope", 1).empty());
  EXPECT_TRUE(fire(*this, "c", 2).empty());   // fails only_if
  EXPECT_TRUE(fire(*this, "c", 99).empty());  // no such row
  EXPECT_TRUE(fire(*this, "p", 1).empty());
  EXPECT_TRUE(fire(*this, "g", 1).empty());
  // The log key was never written, not even as an empty list.
  EXPECT_EQ(kv("automation_log"), "<none>");
  EXPECT_EQ(kv("automation_seq"), "7");
  EXPECT_EQ(audit_actions().size(), audits);
  EXPECT_EQ(rules()[0]["runs"], 0);
  // A condition on a blank column is no condition.
  EXPECT_EQ(fire(*this, "b", 2), (std::vector<std::string>{"set Status to z"}));
  // The same rule does act on row 1, whose Status is Open, so its silence on row 2 came from the
  // condition.
  EXPECT_EQ(fire(*this, "c", 1), (std::vector<std::string>{"set Status to z"}));
}

// Map entries apply in order: the later "What" replaces "a", and the unknown column "Nope" is
// passed over without failing the action. A plugin's table as the target is a reported failure,
// whereas a rule set on such a table stops silently.
TEST_F(Run, AddRow) {
  app.add_table("Log", {"What", "When"}, {});
  app.add_table("Crm", {"a"}, {});
  bind_to_plugin("Crm");
  store(Json::array({rule("a", "Jobs", added(),
      Json::array(
          {{{"kind", "add_row"}, {"table", "Log"},
               {"map", {{{"column", "What"}, {"value", "a"}}, {{"column", "Nope"}, {"value", "b"}},
                           {{"column", "What"}, {"value", "{Name}"}}, {{"column", "When"}, {"value", " TODAY "}}}}},
              {{"kind", "add_row"}, {"table", "Crm"}}}))}));
  auto texts = fire(*this, "a", 1);
  EXPECT_EQ(texts, (std::vector<std::string>{"added a row to Log", "didn't run: Crm is a plugin's table"}));
  EXPECT_EQ(cell("Log", 1, "What"), "Fix roof");
  EXPECT_EQ(cell("Log", 1, "When"), with([](db::DbInner& d) { return db::local_today(d); }));
}

}  // namespace
}  // namespace auto_test
