// Finding and restoring back-ups: no token, a missing repository, one kept here already, the name from the repository.
#include "fixture.hpp"

namespace sync_test {
namespace {

using Restore = SyncFixture;

TEST_F(Restore, RefusalsBeforeAnythingChanges) {
  EXPECT_EQ(app.err("gh_find_backups"), "Sign in to GitHub first.");
  EXPECT_TRUE(gh.requests().empty()) << "GitHub is not asked without a token";
  // Either half missing is enough for a refusal, and an owner made of blanks counts as missing.
  for (const auto& [owner, repo] : std::vector<std::pair<std::string, std::string>>{{"  ", "books"}, {"acme", ""}})
    EXPECT_EQ(app.err("sync_restore_backup", {{"owner", owner}, {"repo", repo}, {"name", ""}}),
        "Which back-up? Its repository is missing.");

  // Kept as another workspace's mirror, an owner that differs in case only.
  db::PlaceConfig c = relay_place();
  // The GitHub repository sits in the mirror behind a relay place, so looking at main places alone
  // would miss it. The request also differs in case and blanks, and the message repeats it trimmed
  // but in the case typed.
  c.mirror = std::make_unique<db::PlaceConfig>(github("books", "main", "acme"));
  set_config(c);
  EXPECT_EQ(app.err("sync_restore_backup", {{"owner", " ACME "}, {"repo", "Books"}, {"name", "x"}}),
      "“Default” on this computer is already kept in ACME/Books.");
  // Still one workspace: the refusal comes before a new one is made.
  EXPECT_EQ(app.ok("workspace_list").size(), 1u);
}

TEST_F(Restore, AnEmptyWorkspaceTakesTheBackUpAndTheRepositoryName) {
  gh.add_repo("acme", "shop-data-data");
  gh.commit_files("acme", "shop-data-data", "main",
      {{"kelvra/kelvra.json",
           R"({"format":"kelvra","tables":[{"name":"Orders","file":"orders.csv","columns":["id"]}]})"},
          {"kelvra/tables/orders.csv", "id\n1\n2\n"}});
  std::string tok = token("ghp_test_token");
  // The blank branch becomes main, and the empty name is made from the repository's.
  Json tables = app.ok("sync_restore_backup",
      {{"tokenId", tok}, {"owner", "acme"}, {"repo", "shop-data-data"}, {"branch", " "}, {"name", ""}});
  EXPECT_EQ(names(tables), std::vector<std::string>{"Orders"});
  Json list = app.ok("workspace_list");
  ASSERT_EQ(list.size(), 1u) << "restored into the empty workspace itself";
  // Both "-data" endings come off: shop-data-data gives shop, not shop-data.
  EXPECT_EQ(list[0]["name"], "shop");
  auto c = config();
  EXPECT_EQ(c.owner + "/" + c.repo + "@" + c.branch, "acme/shop-data-data@main");
  EXPECT_EQ(c.token_id, tok);

  // A workspace with data gets a new one beside it.
  gh.add_repo("acme", "ledger");
  // An empty table list is still a valid back-up, unlike a branch without kelvra.json.
  gh.commit_files("acme", "ledger", "main", {{"kelvra/kelvra.json", R"({"format":"kelvra","tables":[]})"}});
  app.ok("sync_restore_backup", {{"owner", "acme"}, {"repo", "ledger"}, {"name", " Books "}});
  list = app.ok("workspace_list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["name"], "Books");
  // The first workspace has a token id, so an empty one here also shows that the main window moved
  // to the new workspace.
  EXPECT_FALSE(config().token_id) << "no token id given, none stored";
}

}  // namespace
}  // namespace sync_test
