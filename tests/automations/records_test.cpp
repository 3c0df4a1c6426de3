// Stored automation records: defaults, strictness, the compact writer and the unreadable copy.
#include "auto_fixture.hpp"
#include "automations/commands.hpp"
#include "support/record_bytes.hpp"

namespace auto_test {
namespace {

// Left without its closing brace so that a test can append more fields before closing it: "[" +
// kRule + "}]" is a complete list of one rule.
const char* kRule = R"({"id":"a1","name":"n","table":"T","when":{"kind":"added"},"then":[{"kind":"remind"}])";

// A refused list shows up as zero rules, not as an error, so the count alone tells the outcomes
// apart. Each pass overwrites the text of the one before.
TEST_F(Auto, StoredListReadsStrictly) {
  struct Case {
    std::string text;
    size_t rules;
  };
  const std::string base = kRule;
  // The reader goes by the written form, not the meaning: 2 is a count but 2.0 is not, a null "on"
  // is refused although leaving "on" out is fine, and a key given twice fails even with readable
  // values.
  const std::vector<Case> cases = {
      {"[" + base + "}]", 1},
      {"[" + base + ",\"runs\":2}]", 1},
      {"[" + base + ",\"runs\":2.0}]", 0},
      {"[" + base + ",\"on\":null}]", 0},
      {"[" + base + ",\"runs\":1,\"runs\":2}]", 0},
      {R"([{"id":"a1","name":"n","table":"T","when":{"kind":"added"}}])", 0},
      {"[" + base + "}] x", 0},
      {"[" + base + ",\"then\":[{\"kind\":\"add_row\",\"map\":[{\"column\":\"c\"}]}]}]", 0},
      {"not json", 0},
  };
  for (const auto& c : cases) {
    set_kv("automations", c.text);
    EXPECT_EQ(rules().size(), c.rules) << c.text;
  }
}

// Reads a sparse rule to see its defaults, then has a command store it again to see the writer's
// form. The unknown "extra" is tolerated on reading and gone after writing.
TEST_F(Auto, DefaultsAndTheCompactWriter) {
  set_kv("automations", std::string("[") + kRule + ",\"extra\":5}]");
  Json r = rules()[0];
  EXPECT_TRUE(r["on"].get<bool>());
  EXPECT_EQ(r["runs"], 0);
  EXPECT_TRUE(r["only_if"].empty());
  Json act = r["then"][0];
  // The stored action holds just its kind; the other eight fields are filled in with defaults.
  EXPECT_EQ(act.size(), 9u);
  EXPECT_FALSE(act["only_blank"].get<bool>());
  EXPECT_TRUE(act["map"].empty());

  app.add_table("T", {"a"}, {});
  // The id matches no rule, so the rule survives the delete and is there to be parsed below.
  app.ok("automation_delete", {{"id", "nothing"}});  // stores the list again
  const std::string text = kv("automations");
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  Json back = Json::parse(text)[0];
  std::vector<std::string> keys;
  // Relies on Json keeping keys in the order of the text. The expected order isn't alphabetical,
  // so a sorting object type would fail here.
  for (auto it = back.begin(); it != back.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "table", "on", "when", "only_if", "then", "runs", "last_run",
                      "fails", "last_trouble", "done_through", "fired_day", "fired"}));
}

// A waiting record may lack "to" and "subject", which read as empty, but not "row". A log entry
// may not lack "ok". One such gap leaves the list empty.
TEST_F(Auto, WaitingAndLogRecords) {
  set_kv("automation_waiting",
      R"([{"id":"w1","kind":"remind","at":"x","automation":"a","table":"T","row":"r","text":"t"}])");
  Json w = waiting();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]["to"], "");
  EXPECT_EQ(w[0]["subject"], "");
  set_kv("automation_waiting", R"([{"id":"w1","kind":"remind","at":"x","automation":"a","table":"T","text":"t"}])");
  EXPECT_TRUE(waiting().empty());
  set_kv("automation_log", R"([{"at":"x","automation":"a","table":"T","row":"r","text":"t"}])");
  EXPECT_TRUE(log().empty());
}

TEST_F(Auto, AnUnreadableListIsKeptAsideBeforeASave) {
  app.add_table("T", {"a"}, {});
  set_kv("automations", "[{broken");
  EXPECT_TRUE(rules().empty());
  // The save starts from an empty list, since the broken text yields no rules, which is why
  // exactly one rule is found afterwards.
  app.ok("automation_save", {{"automation", rule("", "T", added(), Json::array({{{"kind", "remind"}}}))}});
  EXPECT_EQ(kv("automations.unreadable"), "[{broken");
  EXPECT_EQ(rules().size(), 1u);
  // A second unreadable text never replaces the first copy.
  set_kv("automations", "[{worse");
  app.ok("automation_delete", {{"id", "x"}});
  EXPECT_EQ(kv("automations.unreadable"), "[{broken");
}

// The whole text must be a number, with at most a plus sign in front; a leading space or trailing
// letter makes it count as 0.
TEST_F(Auto, CounterThatDoesNotReadStartsAgain) {
  std::string id = app.add_table("T", {"a"}, {{"x"}});
  store(Json::array({rule("a1", "T", added(), Json::array({{{"kind", "remind"}, {"value", "hi"}}}))}));
  for (const char* bad : {"abc", "", "+", " 12", "12x"}) {
    set_kv("automation_seq", bad);
    EXPECT_EQ(app.ok("automation_status")["seq"], 0) << bad;
  }
  set_kv("automation_seq", "+41");
  EXPECT_EQ(app.ok("automation_status")["seq"], 41);
  set_kv("automation_seq", "abc");
  // The unreadable counter reads as 0 and the rule's single action takes one number, so "1" is
  // stored.
  app.ok("automation_try", {{"id", "a1"}, {"rid", 1}});
  EXPECT_EQ(kv("automation_seq"), "1");
  (void)id;
}

TEST_F(Auto, LogKeepsTheLast500) {
  app.add_table("T", {"a"}, {{"x"}});
  Json entries = Json::array();
  // Every entry needs all these fields, or the log would read as empty and nothing would be
  // trimmed. The names run from old0 to old499.
  for (int i = 0; i < 500; ++i)
    entries.push_back({{"at", "t"}, {"automation", "old" + std::to_string(i)}, {"table", "T"}, {"row", ""},
        {"text", ""}, {"ok", true}});
  set_kv("automation_log", kelvra::dump(entries));
  store(Json::array({rule("a1", "T", added(), Json::array({{{"kind", "remind"}, {"value", "hi"}}}))}));
  // Adds entry 501, which pushes out old0: old1 moves to index 0 and the new entry lands at 499.
  app.ok("automation_try", {{"id", "a1"}, {"rid", 1}});
  Json l = log();
  ASSERT_EQ(l.size(), 500u);
  EXPECT_EQ(l[0]["automation"], "old1");
  EXPECT_EQ(l[499]["automation"], "rule a1");
}

TEST(Records, AutomationTextsStayAsStored) {
  using namespace db;
  AutoWhen when{"date_reached", "Due", "", 3};
  AutoMap map{"Customer", "{Customer}"};
  // Values are given by position, so reordering the struct's members would put them in the wrong
  // fields.
  AutoAction action{"add_row", "State", "Sent", true, "Tasks", {map}, "ann@example.test", "Due soon", "Pay {Total}"};
  Automation a;
  a.id = "a1";
  a.name = "Remind";
  a.table = "Invoices";
  // Off, like the run count of 4 below, differs from the default (on, 0), so a field lost from the
  // text can't pass as its default.
  a.on = false;
  a.when = when;
  a.only_if = {Cond{"State", "eq", "Open"}};
  a.then = {action};
  a.runs = 4;
  a.last_run = "2026-01-02T10:00:00Z";
  a.fails = 1;
  a.last_trouble = "No such column";
  a.done_through = "2026-01-01";
  a.fired_day = "2026-01-02";
  a.fired = {3, 5};
  std::vector<record_bytes::Case> cases;
  record_bytes::both(cases, "AutoWhen", when);
  record_bytes::both(cases, "AutoMap", map);
  record_bytes::both(cases, "AutoAction", action);
  record_bytes::both(cases, "Automation", a);
  record_bytes::both(cases, "AutoLog", AutoLog{"2026-01-02T10:00:00Z", "a1", "Invoices", "3", "Reminded", true});
  record_bytes::both(cases, "Waiting",
      Waiting{"w1", "remind", "2026-01-02T10:00:00Z", "a1", "Invoices", "3", "Pay", "ann@example.test", "Due soon"});
  record_bytes::both_written(cases, "AutoStatus", AutoStatus{9, 2, true, 1});
  record_bytes::check("automations", cases);
}

}  // namespace
}  // namespace auto_test
