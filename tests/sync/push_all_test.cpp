// Backing up every workspace: one row per place, skipped and failed rows, and the shown workspace kept whole.
#include <fstream>

#include "fixture.hpp"

namespace sync_test {
namespace {

using PushAll = SyncFixture;

std::string file_of(testing_support::TestApp& app, const std::string& id) {
  auto s = app.state->store.lock();
  for (const auto& w : s->workspaces)
    if (w.id == id) return w.file;
  return "";
}

TEST_F(PushAll, EveryWorkspaceGetsItsRows) {
  gh.add_repo("ann", "fresh", false);
  gh.add_repo("ann", "shop");
  token("ghp_test_token");
  // ws1 "Default" is kept nowhere.
  app.ok("workspace_create", {{"name", "Empty"}});  // a place, no tables
  set_config(github("empty-repo"));
  app.ok("workspace_create", {{"name", "Keyless"}});  // a relay place without its key
  orders();
  db::PlaceConfig keyless;
  keyless.kind = "relay";
  keyless.url = " " + relay.base() + " ";
  keyless.repo = "space";
  set_config(keyless);
  app.ok("workspace_create", {{"name", "Fresh"}});  // a repository without commits
  orders();
  set_config(github("fresh"));
  app.ok("workspace_create", {{"name", "Broken"}});  // its file won't open
  app.ok("workspace_create", {{"name", "Shop"}});    // both places, shown at the start
  std::string ds = orders();
  db::PlaceConfig shop = github("shop");
  shop.mirror = std::make_unique<db::PlaceConfig>(relay_place());
  set_config(shop);
  {
    std::ofstream broken(app.account() / file_of(app, ws_id("Broken")), std::ios::binary | std::ios::trunc);
    broken << "this is not a database";
  }
  db::with_db(app.state->db_here(), [&](db::DbInner& d) { d.update_cell(ds, 1, 1, "11"); });
  ASSERT_EQ(app.ok("can_undo", {{"id", ds}}), Json::array({true, false}));

  Json rows = app.ok("gh_push_all");
  struct Want {
    const char *workspace, *place, *repo, *status, *detail;
  };
  const std::string server = "your server (" + relay.base() + ")";
  const std::vector<Want> want{{"Default", "github", "", "skipped", "not kept anywhere yet"},
      {"Empty", "github", "empty-repo", "skipped", "no tables to back up"},
      {"Keyless", "relay", server.c_str(), "skipped", "Paste the access key your server gave you."},
      {"Fresh", "github", "fresh", "failed",
          "“main” has no commits yet to branch from. Push to it first, then use a work branch."},
      {"Broken", "", "", "failed", nullptr}, {"Shop", "github", "shop", "ok", nullptr},
      {"Shop", "relay", server.c_str(), "ok", nullptr}};
  ASSERT_EQ(rows.size(), want.size()) << rows.dump(1);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(rows[i]["workspace"], want[i].workspace) << i;
    EXPECT_EQ(rows[i]["place"], want[i].place) << i;
    EXPECT_EQ(rows[i]["repo"], want[i].repo) << i;
    EXPECT_EQ(rows[i]["status"], want[i].status) << i << " " << rows[i];
    if (want[i].detail) {
      EXPECT_EQ(rows[i]["detail"], want[i].detail) << i;
    }
  }
  EXPECT_EQ(rows[4]["detail"].get<std::string>().rfind("couldn't open: ", 0), 0u) << rows[4];
  EXPECT_EQ(rows[5]["detail"], gh.head("ann", "shop", "main"));

  // The main window is back on Shop with its undo history, and app.json says so.
  EXPECT_EQ(app.ok("can_undo", {{"id", ds}}), Json::array({true, false}));
  EXPECT_EQ(log().history.size(), 1u);
  EXPECT_EQ(config().owner, "ann");
  bool current = false;
  for (const auto& w : app.ok("workspace_list"))
    if (w["name"] == "Shop") current = w["current"].get<bool>();
  EXPECT_TRUE(current);
  app.ok("workspace_switch", {{"id", ws_id("Keyless")}});
  EXPECT_EQ(log().history.size(), 1u) << "a skipped place is recorded too";
}

}  // namespace
}  // namespace sync_test
