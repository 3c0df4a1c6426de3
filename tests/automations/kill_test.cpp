// Edits that fire rules, and the date check, killed at random moments: every
// reopen shows the edit with all its rules' work, or neither.
#include "automations/records.hpp"
#include "support/kill_fixture.hpp"

namespace edit_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Sets up tables and rules, then runs one command per test under the kill check, with a summary of
// the workspace that also covers what rules leave behind. Rules are written straight into the
// store, without the save command, so each test also fixes their ids.
class RuleKills : public Kills {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since this override replaces it and the assignment below
    // then puts in a new seen.
    Kills::SetUp();
    // Times in the log and counters differ from run to run; their counts don't.
    seen = [this] {
      auto d = db();
      std::string out = testing_support::workspace_fingerprint(*d);
      out += "seq " + std::to_string(db::automation_seq(*d)) + " log " + std::to_string(db::automation_log(*d).size()) +
             " waiting " + std::to_string(db::waiting(*d).size()) + "\n";
      // One line per rule with its counters and date progress. Work that was kept without its
      // bookkeeping, or the reverse, changes this text.
      for (const auto& a : db::automations(*d))
        out += a.id + " runs " + std::to_string(a.runs) + " fails " + std::to_string(a.fails) + " " + a.done_through +
               " " + a.fired_day + " " + std::to_string(a.fired.size()) + "\n";
      out += "audit " + std::to_string(d->c().query("SELECT count(*) FROM __audit").i64(0, 0)) + "\n";
      return out;
    };
  }
  void rules(const Json& list) { db()->set_kv("automations", kelvra::dump(list)); }
};

Json add_to_log() {
  // The placeholder copies the firing row's item, so each row a rule ran on leaves its own row in
  // Log.
  return {{"kind", "add_row"}, {"table", "Log"},
      {"map", {{{"column", "item"}, {"value", "{item}"}}, {{"column", "what"}, {"value", "added"}}}}};
}
Json set_note(const std::string& value) { return {{"kind", "set"}, {"column", "note"}, {"value", value}}; }

// Whole means three things together: the 300 new rows, their 300 rows in Log, and the 300 notes
// written by the second rule.
TEST_F(RuleKills, AppendedRowsAndTheirRulesWork) {
  Rows items;
  for (int i = 0; i < 50000; ++i) items.push_back({"i" + std::to_string(i), "", "Open"});
  const std::string id = table("Items", {"item", "note", "status"}, items);
  table("Log", {"item", "what"}, {});
  rules(Json::array(
      {{{"id", "a"}, {"name", "log"}, {"table", "Items"}, {"when", {{"kind", "added"}}}, {"then", {add_to_log()}}},
          {{"id", "b"}, {"name", "note"}, {"table", "Items"}, {"when", {{"kind", "added"}}},
              {"then", {set_note("new {item}")}}}}));
  Rows added;
  for (int i = 0; i < 300; ++i) added.push_back({"n" + std::to_string(i), "", "Open"});
  expect_whole("append_rows", {{"req", {{"id", id}, {"rows", added}}}}, 10);
}

TEST_F(RuleKills, ChangedCellsAndTheirRulesWork) {
  Rows items;
  for (int i = 0; i < 50000; ++i) items.push_back({"i" + std::to_string(i), "", "Open"});
  const std::string id = table("Items", {"item", "note", "status"}, items);
  table("Log", {"item", "what"}, {});
  // The target is done and the edits write Done; they match because ASCII case is ignored. Each of
  // the 300 rows then gets a note, a Log row and a reminder.
  rules(Json::array({{{"id", "c"}, {"name", "done"}, {"table", "Items"},
      {"when", {{"kind", "changed"}, {"column", "status"}, {"to", "done"}}},
      {"then", {set_note("closed {item}"), add_to_log(), {{"kind", "remind"}, {"value", "{item}"}}}}}}));
  Json edits = Json::array();
  for (int64_t rid = 1000; rid < 1300; ++rid) edits.push_back({{"rid", rid}, {"col", 2}, {"value", "Done"}});
  expect_whole("set_cells", {{"req", {{"id", id}, {"edits", edits}}}}, 10);
}

TEST_F(RuleKills, ADateCheckAndTheRowsItRan) {
  Rows jobs;
  // Three rows in four are due on 1 May, which is 15000 of the 20000; the others are due a day
  // later.
  for (int i = 0; i < 20000; ++i) jobs.push_back({"j" + std::to_string(i), i % 4 ? "2024-05-01" : "2024-05-02", ""});
  table("Jobs", {"item", "due", "note"}, jobs);
  table("Log", {"item", "what"}, {});
  // Being done through 29 April makes the check cover 30 April and 1 May. Nothing is due on the
  // first of these, so it runs on the 15000 rows of 1 May, and the time of day in the command does
  // not matter.
  rules(Json::array({{{"id", "d"}, {"name", "due"}, {"table", "Jobs"}, {"when", {{"kind", "date"}, {"column", "due"}}},
      {"done_through", "2024-04-29"}, {"then", {set_note("due {due}"), add_to_log()}}}}));
  expect_whole("automations_check_dates", {{"today", "2024-05-01T08:30"}}, 10);
}

}  // namespace
}  // namespace edit_test
