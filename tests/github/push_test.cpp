// Pushing to the stand-in: repository and branch set-up, the requests and headers sent, and pushing onto a given commit.
#include "gh_fixture.hpp"

namespace gh_test {
namespace {

using Push = GhFixture;

std::vector<db::sync::RepoFile> files3(const std::string& third = "c,d\n3,4\n") {
  return {{"kelvra/kelvra.json", "{\"format\":\"kelvra\",\"tables\":[{\"file\":\"a.csv\"},{\"file\":\"b.csv\"}]}"},
      {"kelvra/tables/a.csv", "a,b\n1,2\n"}, {"kelvra/tables/b.csv", third}};
}

TEST_F(Push, MissingRepositoryIsCreatedPrivateThenPushed) {
  auto g = client("ann", "r");
  auto files = files3();
  std::string id = g.push(files, "Kelvra update");

  auto log = server.requests();
  EXPECT_EQ(log.size(), files.size() + 9);
  auto made = server.requests_to("/user/repos", "POST");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].body, R"({"name":"r","private":true,"auto_init":true,"description":"Kelvra back-up"})");
  EXPECT_EQ(server.topics("ann", "r"), std::vector<std::string>{"kelvra-backup"});
  for (auto l : log) {
    EXPECT_EQ(l.headers["authorization"], "Bearer ghp_secret_for_tests") << l.target;
    EXPECT_EQ(l.headers["accept"], "application/vnd.github+json") << l.target;
    EXPECT_EQ(l.headers["x-github-api-version"], "2022-11-28") << l.target;
    EXPECT_EQ(l.headers["user-agent"], "Kelvra") << l.target;
    EXPECT_EQ(l.headers.count("content-type") != 0, l.method != "GET") << l.target;
  }
  // The commit holds every file byte for byte, with git's own ids.
  EXPECT_EQ(server.head("ann", "r", "main"), id);
  EXPECT_EQ(server.file_at(id, "kelvra/tables/b.csv"), files[2].content);
  EXPECT_EQ(server.file_at(id, "README.md"), "# r\n") << "nothing is deleted";
  auto blob = server.requests_to("/repos/ann/r/git/blobs", "POST");
  ASSERT_EQ(blob.size(), 3u);
  EXPECT_EQ(J::parse(server.requests_to("/repos/ann/r/git/commits", "POST")[0].body)["message"], "Kelvra update");

  // An existing repository and branch: n + 7, and every file is sent again.
  server.clear_log();
  std::string second = g.push(files, "again");
  EXPECT_EQ(server.requests().size(), files.size() + 7);
  EXPECT_EQ(server.commit(second)->parents, std::vector<std::string>{id});
}

TEST_F(Push, WorkBranchIsMadeFromTheSharedBranch) {
  server.add_repo("acme", "books");
  std::string shared = *server.head("acme", "books", "main");
  auto g = client("acme", "books", "team/ann");
  std::string id = g.push(files3(), "send");

  auto looks = server.requests_to("/repos/acme/books/git/ref/heads/team%2Fann", "GET");
  EXPECT_GE(looks.size(), 2u) << "the ref is one segment";
  EXPECT_TRUE(server.requests_to("/repos/acme/books/git/ref/heads/team/ann").empty());
  auto made = server.requests_to("/repos/acme/books/git/refs", "POST");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(J::parse(made[0].body), (J{{"ref", "refs/heads/team/ann"}, {"sha", shared}}));
  EXPECT_EQ(server.commit(id)->parents, std::vector<std::string>{shared});
  EXPECT_EQ(server.head("acme", "books", "team/ann"), id);
  EXPECT_EQ(server.head("acme", "books", "main"), shared);
  EXPECT_EQ(wait_count(), 0u) << "a branch that shows at once needs no wait";
}

TEST_F(Push, BranchThatNeverShowsWaitsSixTimesThenFails) {
  server.add_repo("acme", "books");
  server.unseen("late", 100);
  auto g = client("acme", "books", "late");
  EXPECT_EQ(error_of([&] { g.push(files3(), "m"); }), "ref 404");
  ASSERT_EQ(wait_count(), 6u);
  for (auto w : waits) EXPECT_EQ(w, std::chrono::milliseconds(400));
  EXPECT_TRUE(server.requests_to("/repos/acme/books/git/blobs").empty());
}

TEST_F(Push, EmptyRepositoryAndBlankBranch) {
  server.add_repo("ann", "empty", /*init=*/false);
  auto g = client("ann", "empty", "main");
  EXPECT_EQ(error_of([&] { g.push(files3(), "m"); }),
      "“main” has no commits yet to branch from. Push to it first, then use a work branch.");
  EXPECT_TRUE(server.requests_to("/repos/ann/empty/git/refs", "POST").empty()) << "nothing changed";

  // A blank branch is "main", never "…/git/refs/heads/".
  server.add_repo("ann", "plain");
  auto b = client("ann", "plain", "  ");
  std::string id = b.push(files3(), "m");
  EXPECT_EQ(server.head("ann", "plain", "main"), id);
  EXPECT_EQ(server.requests_to("/repos/ann/plain/git/refs/heads/main", "PATCH").size(), 1u);
}

TEST_F(Push, RefusalsGiveTheirSentence) {
  server.add_repo("ann", "r");
  server.fail("POST", "/repos/ann/r/git/blobs", {422, "{\"message\":\"too\\nbig\"}"});
  auto g = client();
  EXPECT_EQ(error_of([&] { g.push(files3(), "m"); }), "blob 422 ({\"message\":\"too\\nbig\"})");

  fake_github::StandIn other;
  db::gh::set_endpoints_for_testing({other.base(), other.base(), "", other.ca_pem()});
  other.fail("GET", "/repos/ann/r", {500, "oops"});
  EXPECT_EQ(error_of([&] { client().push(files3(), "m"); }), "repo check 500");
  EXPECT_EQ(other.requests().size(), 1u) << "no retry";
}

TEST_F(Push, OntoUploadsOnlyWhatChanged) {
  server.add_repo("acme", "books");
  auto g = client("acme", "books", "main");
  std::string first = g.push(files3(), "first");

  server.clear_log();
  auto changed = files3("c,d\n3,5\n");
  std::string id = g.push_onto(changed, "one changed", "main", first, std::nullopt, false);
  EXPECT_EQ(server.requests().size(), 7u);
  EXPECT_EQ(server.requests_to("/repos/acme/books/git/blobs", "POST").size(), 1u);
  EXPECT_EQ(server.head("acme", "books", "main"), id);
  EXPECT_EQ(server.file_at(id, "kelvra/tables/b.csv"), "c,d\n3,5\n");
  auto patch = server.requests_to("/repos/acme/books/git/refs/heads/main", "PATCH");
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(J::parse(patch[0].body), (J{{"sha", id}, {"force", false}}));

  // Nothing changed: no blob, no tree, still a commit with onto's tree.
  server.clear_log();
  std::string same = g.push_onto(changed, "nothing", "main", id, std::string(id), false);
  EXPECT_EQ(server.requests().size(), 5u);
  EXPECT_EQ(server.commit(same)->tree, server.commit(id)->tree);
  EXPECT_EQ(server.commit(same)->parents, std::vector<std::string>{id}) << "also equal to onto is no second parent";

  // Somebody else moved the branch: MOVED, branch left as it was; force moves it.
  EXPECT_EQ(error_of([&] { g.push_onto(files3("x\n"), "late", "main", first, std::nullopt, false); }), "MOVED");
  EXPECT_EQ(server.head("acme", "books", "main"), same);
  std::string forced = g.push_onto(files3("x\n"), "late", "main", first, std::nullopt, true);
  EXPECT_EQ(server.head("acme", "books", "main"), forced);

  // A second parent, and a branch made on the way.
  std::string merged = g.push_onto(files3("y\n"), "merge", "team/bo", forced, same, false);
  EXPECT_EQ(server.commit(merged)->parents, (std::vector<std::string>{forced, same}));
  EXPECT_EQ(server.head("acme", "books", "team/bo"), merged);
}

TEST_F(Push, OntoRefusedAccessAndRateLimits) {
  server.add_repo("acme", "books");
  auto g = client("acme", "books");
  std::string first = g.push(files3(), "first");

  server.fail("PATCH", "/repos/acme/books/git/refs/heads/main", {403, "{\"message\":\"Forbidden\"}"}, 1);
  EXPECT_EQ(error_of([&] { g.push_onto(files3("z\n"), "m", "main", first, std::nullopt, false); }),
      "You can look at this workspace but not change it on GitHub.");
  server.fail("PATCH", "/repos/acme/books/git/refs/heads/main",
      {403, "{\"message\":\"API rate limit exceeded\"}", {{"x-ratelimit-remaining", "0"}}}, 1);
  EXPECT_EQ(error_of([&] { g.push_onto(files3("z\n"), "m", "main", first, std::nullopt, true); }),
      "ref-update 403 ({\"message\":\"API rate limit exceeded\"})");
  server.fail("POST", "/repos/acme/books/git/refs", {403, "{}", {{"Retry-After", "60"}}}, 1);
  EXPECT_EQ(error_of([&] { g.push_onto(files3("z\n"), "m", "new", first, std::nullopt, false); }),
      "Couldn't make “new” (403): {}");
  EXPECT_EQ(server.head("acme", "books", "main"), first) << "the branch never moved";
}

TEST(BlobIds, AreGitsOwn) {
  EXPECT_EQ(db::gh::git_blob_id(""), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
  EXPECT_EQ(db::gh::git_blob_id("abc"), "f2ba8f84ab5c1bce84a7b441cb1959cfc7093b7f");
  EXPECT_EQ(db::gh::blob_body("abc"), R"({"content":"YWJj","encoding":"base64"})");
}

}  // namespace
}  // namespace gh_test
