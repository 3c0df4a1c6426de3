// The settings an edit reads: once per command, a change made earlier in the command seen, a rolled-back one not.
#include <string>
#include <vector>

#include "db/whole_change.hpp"
#include "duck/statement_trace.hpp"
#include "places/place_config.hpp"
#include "store/workspace_call.hpp"
#include "support/edit_fixture.hpp"
#include "team/team_state.hpp"

namespace edit_test {
namespace {

// Counts the settings reads made by edit commands, and follows the actor name that edits are
// audited under while settings change inside one database call. The counter is global: the first
// test zeroes it before each command and the trace hook adds to it as statements run.
int g_kv_reads = 0;
// The text has to start with SELECT, so a write to __kv is not counted.
void count_kv_reads(const std::string& sql, double) {
  if (sql.rfind("SELECT", 0) == 0 && sql.find("FROM __kv") != std::string::npos) ++g_kv_reads;
}

using EditSettings = Workspace;

TEST_F(EditSettings, EachEditCommandReadsTheSettingsOnce) {
  std::string id = table("People", {"name", "city"}, {{"Ann", "Oslo"}, {"Bob", ""}});
  // The undo comes last and takes back the fill, not the two city edits checked at the end.
  const std::vector<std::pair<std::string, Json>> commands = {
      {"update_cell", {{"req", {{"id", id}, {"rid", 1}, {"col", 1}, {"value", "Bergen"}}}}},
      {"set_cells", {{"req", {{"id", id}, {"edits", Json::array({Json::array({2, 1, "Rome"})})}}}}},
      {"fill_cells", {{"req", {{"id", id}, {"rids", {1, 2}}, {"cols", Json::array({Json::array({0, "X"})})}}}}},
      {"undo", {{"id", id}}},
  };
  for (const auto& [name, args] : commands) {
    g_kv_reads = 0;
    duck::set_statement_trace(count_kv_reads);
    call(name, args);
    duck::set_statement_trace(nullptr);
    EXPECT_EQ(g_kv_reads, 1) << name;
  }
  EXPECT_EQ(column(id, "city"), (std::vector<std::string>{"Bergen", "Rome"}));
}

TEST_F(EditSettings, TheActorFollowsChangesMadeEarlierInTheCommand) {
  std::string id = table("People", {"name"}, {{"Ann"}});
  int n = 0;
  auto edit = [&](db::DbInner& d) { d.update_cell(id, 1, 0, "v" + std::to_string(++n)); };
  auto team = [](db::DbInner& d, bool on, const std::string& me) {
    db::TeamState s = db::team_state(d);
    s.on = on;
    s.me = me;
    db::save_team_state(d, s);
  };
  // An edit is audited under the name in force at that moment: You with nothing set, kim (trimmed)
  // with the team on, octo from the place config once it is off.
  db::with_db(state->main_db(), [&](db::DbInner& d) {
    edit(d);
    team(d, true, " kim ");
    edit(d);
    team(d, false, "kim");
    db::PlaceConfig place;
    place.kind = "github";
    place.owner = "octo";
    db::gh_save_config(d, place);
    edit(d);
    {
      // Leaving the block without a commit rolls back lee and other, so the next edit is octo's
      // again; settings remembered from inside the block would show here.
      db::WholeChange rolled_back(d);
      team(d, true, "lee");
      place.owner = "other";
      db::gh_save_config(d, place);
    }
    edit(d);
    d.identity_name = "Dana";
    edit(d);
  });
  auto r = sql("SELECT actor FROM __audit WHERE action = 'Changed cell' ORDER BY seq");
  std::vector<std::string> actors;
  for (size_t i = 0; i < r.rows(); ++i) actors.push_back(r.text(i, 0));
  EXPECT_EQ(actors, (std::vector<std::string>{"You", "kim", "octo", "octo", "Dana"}));
}

}  // namespace
}  // namespace edit_test
