// Finding back-ups on the account: pages, which repositories are probed, lanes, order, sharing, and the command's "here".
#include "gh_fixture.hpp"
#include "support/test_app.hpp"

namespace gh_test {
namespace {

using Backups = GhFixture;

J listed(const std::string& owner, const std::string& name, const std::string& pushed, J topics = J::array()) {
  return J{{"owner", {{"login", owner}}}, {"name", name}, {"default_branch", "main"}, {"pushed_at", pushed},
      {"topics", topics}};
}

std::string manifest(const std::string& workspace, int tables, const std::string& format = "kelvra") {
  J t = J::array();
  for (int i = 0; i < tables; ++i) t.push_back(J{{"file", "t" + std::to_string(i) + ".csv"}});
  return J{
      {"format", format}, {"workspace", " " + workspace + " "}, {"business", {{"name", "Acme Ltd"}}}, {"tables", t}}
      .dump();
}

TEST_F(Backups, PagesCandidatesLanesAndOrder) {
  std::vector<J> repos;
  for (int i = 0; i < 250; ++i) repos.push_back(listed("ann", "r" + std::to_string(i), "2026-01-01T00:00:00Z"));
  repos[45] = listed("ann", "q3-data", "2026-03-01T00:00:00Z");
  repos[46] = listed("ann", "tagged", "2026-02-01T00:00:00Z", J::array({"kelvra-backup"}));
  repos[47] = listed("ann", "plain", "2026-04-01T00:00:00Z");
  repos[3] = listed("Acme", "shared-books", "2026-01-01T00:00:00Z");
  repos[5] = listed("ann", "other-format", "2026-05-01T00:00:00Z");
  repos[7]["default_branch"] = "team/x";
  repos[9].erase("default_branch");
  server.set_listing(repos);
  for (const auto& [o, n, ws] : std::vector<std::tuple<std::string, std::string, std::string>>{{"ann", "q3-data", "Q3"},
           {"ann", "tagged", "Tagged"}, {"ann", "plain", "Plain"}, {"Acme", "shared-books", "Books"},
           {"ann", "r1", "One"}, {"ann", "r2", "Two"}}) {
    server.add_repo(o, n);
    server.commit_files(o, n, "main", {{"kelvra/kelvra.json", manifest(ws, 2)}});
  }
  server.add_repo("ann", "other-format");
  server.commit_files("ann", "other-format", "main", {{"kelvra/kelvra.json", manifest("X", 1, "other")}});
  server.hang("/repos/", 150);

  auto found = client("", "").find_backups();
  auto pages = server.requests_to("/user/repos?");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2].target,
      "/user/repos?affiliation=owner,collaborator,organization_member&sort=pushed&per_page=100&page=3");
  EXPECT_EQ(server.requests_to("/repos/ann/q3-data/contents/kelvra/kelvra.json?ref=main").size(), 1u);
  EXPECT_EQ(server.requests_to("/repos/ann/tagged/").size(), 1u);
  EXPECT_TRUE(server.requests_to("/repos/ann/plain/").empty()) << "position 47, no tag, no -data: not probed";
  EXPECT_EQ(server.requests_to("/repos/ann/r7/contents/kelvra/kelvra.json?ref=team%2Fx").size(), 1u);
  EXPECT_EQ(server.requests_to("/repos/ann/r9/contents/kelvra/kelvra.json?ref=main").size(), 1u);
  EXPECT_EQ(server.requests_to("/repos/").size(), 42u);
  EXPECT_LE(server.most_in_flight(), 8);
  EXPECT_GE(server.most_in_flight(), 2) << "the probes run side by side";

  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[0].repo, "q3-data");
  EXPECT_EQ(found[1].repo, "tagged");
  // Equal times keep lane order: lane 1 (r1), lane 2 (r2), lane 3 (shared-books).
  EXPECT_EQ(found[2].repo, "r1");
  EXPECT_EQ(found[3].repo, "r2");
  EXPECT_EQ(found[4].repo, "shared-books");
  EXPECT_TRUE(found[4].shared);
  EXPECT_FALSE(found[0].shared);
  EXPECT_EQ(Json(found[0]),
      (Json{{"owner", "ann"}, {"repo", "q3-data"}, {"branch", "main"}, {"pushed_at", "2026-03-01T00:00:00Z"},
          {"workspace", "Q3"}, {"business", "Acme Ltd"}, {"tables", 2}, {"shared", false}}));

  // 99 on the first page: one page only. A failed listing fails the search.
  server.clear_log();
  server.set_listing(std::vector<J>(repos.begin(), repos.begin() + 99));
  client("", "").find_backups();
  EXPECT_EQ(server.requests_to("/user/repos?").size(), 1u);
  server.fail("GET", "/user/repos?", {500, "{}"}, 1);
  EXPECT_EQ(error_of([&] { client("", "").find_backups(); }), "Couldn't list your repositories on GitHub (500).");
}

TEST_F(Backups, CommandNamesTheWorkspaceThatKeepsIt) {
  testing_support::TestApp app;
  app.ok("token_add", {{"name", "gh"}, {"secret", "ghp_abc"}});
  app.ok("gh_set_config", {{"repo", "ANN/Books-Data"}, {"branch", "main"}});
  server.set_listing({listed("ann", "books-data", "2026-01-01"), listed("ann", "fresh", "2026-01-02")});
  for (const char* n : {"books-data", "fresh"}) {
    server.add_repo("ann", n);
    server.commit_files("ann", n, "main", {{"kelvra/kelvra.json", manifest(n, 1)}});
  }
  server.fail("GET", "/user", {401, "{}"}, 1);
  auto out = app.ok("gh_find_backups", {{"tokenId", "tok2"}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["repo"], "fresh");
  EXPECT_TRUE(out[0]["here"].is_null());
  EXPECT_EQ(out[1]["here"], "Default") << "kept here, in any case";
  EXPECT_FALSE(out[1]["shared"]) << "no login: nothing is shared";
  EXPECT_EQ(server.requests_to("/user/repos")[0].headers["authorization"], "Bearer ghp_abc");
}

}  // namespace
}  // namespace gh_test
