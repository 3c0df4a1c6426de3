// Reading back from the stand-in: snapshots, history pages, heads, blob ids, audit and recovery files, large contents.
#include "gh_fixture.hpp"

namespace gh_test {
namespace {

using Read = GhFixture;

J commit_json(int i) {
  return J{{"sha", "c" + std::to_string(i)},
      {"commit",
          {{"author", {{"name", "Bo"}, {"date", "2026-01-01"}}}, {"message", "m" + std::to_string(i) + "\r\nmore"}}},
      {"author", nullptr}, {"parents", i == 0 ? J::array() : J::array({J{{"sha", "c" + std::to_string(i - 1)}}})}};
}

J page(int from, int count) {
  J a = J::array();
  for (int i = from; i < from + count; ++i) a.push_back(commit_json(i));
  return a;
}

TEST_F(Read, SnapshotAndFilesComeBackExactly) {
  server.add_repo("acme", "books");
  std::string manifest =
      R"({"format":"kelvra","tables":[{"file":"a.csv"},{"file":"gone.csv"},{"nofile":1},{"file":"a.csv"},{"file":"../a.csv"}]})";
  std::string a = "name,note\n\"Ünïcode ✓\",\"x\r\ny\"\n";
  server.commit_files("acme", "books", "team/ann",
      {{"kelvra/kelvra.json", manifest}, {"kelvra/tables/a.csv", a}, {".kelvra-audit/i1.jsonl", "{\"uid\":\"i1:1\"}\n"},
          {".kelvra-audit/notes.txt", "skip"}, {".kelvra-audit/recovery/i1/1.json", "{\"r\":1}"},
          {".kelvra-audit/recovery/i1/2.jsonl", "skip"}});
  auto g = client("acme", "books");
  auto snap = g.read_snapshot("team/ann");
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->manifest, manifest);
  ASSERT_EQ(snap->files.size(), 1u) << "a listed file that is missing stays out, so it can't pass for an empty table";
  EXPECT_EQ(snap->files["a.csv"], a);
  for (const auto& r : server.requests())
    EXPECT_EQ(r.target.find(".."), std::string::npos)
        << "a name outside the tables folder is never asked for: " << r.target;
  EXPECT_FALSE(server.requests_to("/repos/acme/books/contents/kelvra/kelvra.json?ref=team%2Fann").empty());
  EXPECT_FALSE(g.read_snapshot("nowhere")) << "no manifest, no snapshot";
  EXPECT_FALSE(g.read_table("team/ann", "missing.csv"));

  auto audit = g.fetch_audit_files("team/ann");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].content, "{\"uid\":\"i1:1\"}\n");
  auto rec = g.fetch_recovery_files("team/ann");
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0].content, "{\"r\":1}");
  EXPECT_TRUE(g.fetch_audit_files("main").empty());
  server.fail("GET", "/repos/acme/books/contents/.kelvra-audit", {409, "{}"}, 1);
  EXPECT_EQ(error_of([&] { g.fetch_audit_files("main"); }), "list .kelvra-audit (409)");

  auto hashes = g.file_hashes("team/ann");
  ASSERT_TRUE(hashes);
  EXPECT_EQ((*hashes)["kelvra/tables/a.csv"], db::gh::git_blob_id(a));
  EXPECT_FALSE(hashes->count(".kelvra-audit")) << "folders are not files";
  EXPECT_FALSE(g.file_hashes("nope"));
}

TEST_F(Read, HeadsAndEmptyRepositories) {
  server.add_repo("acme", "books");
  server.add_repo("acme", "empty", false);
  auto g = client("acme", "books");
  EXPECT_EQ(g.head("main"), server.head("acme", "books", "main"));
  EXPECT_FALSE(g.head("nope"));
  EXPECT_FALSE(client("acme", "empty").head("main")) << "409 is no head";
  EXPECT_TRUE(client("acme", "empty").history("main", 10).empty());
  auto branches = g.list_branches();
  ASSERT_EQ(branches.size(), 1u);
  EXPECT_EQ(branches[0].first, "main");
  server.fail("GET", "/repos/acme/books/git/ref/heads/x", {500, "boom"});
  EXPECT_EQ(error_of([&] { g.head("x"); }), "Couldn't read “x” on GitHub (500).");
  EXPECT_EQ(error_of([&] { db::Gh(place("  ", "r")).head("main"); }),
      "Not connected to GitHub yet — check your token and try again.");
  EXPECT_EQ(error_of([&] { db::Gh(place("a", "")).head("main"); }), "No repository set for this workspace.");
}

TEST_F(Read, HistoryPages) {
  server.add_repo("acme", "books");
  const std::string path = "/repos/acme/books/commits?sha=main&per_page=100&page=";
  server.fail("GET", path + "1", {200, page(0, 100).dump()});
  server.fail("GET", path + "2", {200, page(100, 100).dump()});
  server.fail("GET", path + "3", {200, page(200, 100).dump()});
  auto g = client("acme", "books");
  auto h = g.history("main", 250);
  EXPECT_EQ(h.size(), 250u);
  EXPECT_EQ(server.requests_to("/repos/acme/books/commits").size(), 3u);
  EXPECT_EQ(h[249].id, "c249");
  EXPECT_FALSE(h[0].parent) << "no parents";
  EXPECT_EQ(h[1].parent, "c0");
  EXPECT_EQ(h[1].author, "Bo") << "no account: the commit's own name";
  EXPECT_EQ(h[1].message, "m1");

  server.clear_log();
  server.fail("GET", "/repos/acme/books/commits?sha=main&per_page=60&page=1", {200, page(0, 60).dump()});
  EXPECT_EQ(g.history("main", 60).size(), 60u);
  EXPECT_EQ(server.requests_to("/repos/acme/books/commits").size(), 1u);

  fake_github::StandIn other;
  db::gh::set_endpoints_for_testing({other.base(), other.base(), "", other.ca_pem()});
  other.add_repo("acme", "books");
  other.fail("GET", path + "1", {200, page(0, 100).dump()});
  other.fail("GET", path + "2", {404, "{}"});
  EXPECT_EQ(client("acme", "books").history("main", 250).size(), 100u) << "a 404 later keeps what was read";
  other.fail("GET", "/repos/acme/books/commits?sha=dev", {502, "bad gateway"});
  EXPECT_EQ(error_of([&] { client("acme", "books").history("dev", 5); }), "Couldn't read the history on GitHub (502).");
}

TEST_F(Read, LargeTablesRoundTrip) {
  server.add_repo("acme", "books");
  // About 70 MB of CSV, and GitHub's large-file contents reply (no content).
  std::string big;
  big.reserve(70u << 20);
  std::string row = "1234567,Some customer name,2026-01-02,1999.95,\"quoted, text\"\n";
  while (big.size() < (70u << 20)) big += row;
  auto g = client("acme", "books");
  std::string id = g.push({{"kelvra/tables/big.csv", big}, {"kelvra/kelvra.json", "{}"}}, "big");
  server.large_from(1u << 20);
  server.clear_log();
  auto back = g.read_table(id, "big.csv");
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == big) << "read through the blob, never as empty text";
  EXPECT_EQ(server.requests_to("/repos/acme/books/git/blobs/" + db::gh::git_blob_id(big)).size(), 1u);
  EXPECT_EQ(g.read_manifest(id), "{}");
}

TEST_F(Read, BadContentIsAnError) {
  server.add_repo("acme", "books");
  server.fail(
      "GET", "/repos/acme/books/contents/kelvra/kelvra.json", {200, R"({"content":"YWJ=","encoding":"base64"})"});
  EXPECT_NE(error_of([&] { client("acme", "books").read_manifest("main"); }).find("Base64"), std::string::npos);
  server.fail("GET", "/repos/acme/books/contents/kelvra/tables/x.csv", {200, "<html>"});
  EXPECT_EQ(error_of([&] { client("acme", "books").read_table("main", "x.csv"); }),
      "GitHub answered with a web page instead of data — it may be busy or down. Try again in a moment.");
}

}  // namespace
}  // namespace gh_test
