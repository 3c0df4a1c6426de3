// A table across the place's branches: the shared and own branches first, a copy that isn't there, two copies opened.
#include "fakes/sync/fake_backend.hpp"
#include "fixture.hpp"

namespace sync_test {
namespace {

using TableVersions = SyncFixture;

// The file is orders.csv whatever the table is called, so the name in the manifest alone decides
// which table a branch is seen to hold.
std::map<std::string, std::string> snapshot_with(const std::string& table) {
  return {{"kelvra/kelvra.json", "{\"format\":\"kelvra\",\"tables\":[{\"name\":\"" + table +
                                     "\",\"file\":\"orders.csv\",\"columns\":[\"id\",\"total\"]}]}"},
      {"kelvra/tables/orders.csv", "id,total\n1,10\n2,20\n"}};
}

TEST_F(TableVersions, ListedAndOpened) {
  auto store = std::make_shared<fake_sync::Store>();
  fake_sync::Installed in(store);
  // Each command has its own refusal when nothing is connected, so both are tried before the token
  // and the place are set.
  EXPECT_EQ(app.err("gh_table_versions", {{"table", "Orders"}}), "Connect GitHub first to see your team's copies.");
  EXPECT_EQ(app.err("gh_open_table_version", {{"table", "Orders"}, {"branch", "bob"}}), "Connect GitHub first.");
  token("ghp_test_token");
  auto c = github("books", "mine");
  c.base = " ";
  set_config(c);
  // Adds a version to the branch, then overwrites its author and date while holding the store's
  // mutex, so that the listing order rests on fixed dates.
  auto dated = [&](const std::string& branch, const std::map<std::string, std::string>& files, const std::string& who,
                   const std::string& when) {
    std::string id = store->add(branch, files);
    std::lock_guard<std::mutex> g(store->mu);
    store->versions[id].author = who;
    store->versions[id].date = when;
  };
  // The dates work against the expected order: main and mine are the two oldest yet must lead,
  // while carol (April) comes before bob (March) although added after him.
  dated("bob", snapshot_with("Orders"), "bob", "2026-03-01T00:00:00Z");
  dated("carol", {{"README.md", "x"}}, "carol", "2026-04-01T00:00:00Z");
  dated("mine", snapshot_with("Orders"), "me", "2026-01-01T00:00:00Z");
  dated("main", snapshot_with("Orders"), "ann", "2025-12-01T00:00:00Z");

  Json list = app.ok("gh_table_versions", {{"table", "Orders"}});
  ASSERT_EQ(list.size(), 4u) << list;
  std::vector<std::string> order;
  for (const auto& v : list) order.push_back(v["branch"].get<std::string>());
  EXPECT_EQ(order, (std::vector<std::string>{"main", "mine", "carol", "bob"}))
      << "the shared branch (a blank base is main), the own one, then newest first";
  EXPECT_EQ(list[0]["is_shared"], true);
  EXPECT_EQ(list[1]["is_mine"], true);
  EXPECT_EQ(list[2]["has_table"], false) << "a branch without our data is listed all the same";
  EXPECT_EQ(list[3]["who"], "bob");

  // Table names are matched with their case, so "orders" is not found in a copy that holds
  // "Orders".
  EXPECT_EQ(app.err("gh_open_table_version", {{"table", "orders"}, {"branch", "bob"}}), "“orders” isn't in that copy.");
  // Carol's branch has a README but no manifest, which gives another message than a copy that
  // merely lacks the table.
  EXPECT_EQ(app.err("gh_open_table_version", {{"table", "Orders"}, {"branch", "carol"}}),
      "There's no Kelvra data on carol yet.");
  // Opening the same copy twice must not reuse or replace the first: each round adds a table and
  // an audit entry. The workspace had no tables before, so two are listed at the end.
  for (int i = 0; i < 2; ++i) {
    Json t = app.ok("gh_open_table_version", {{"table", "Orders"}, {"branch", "bob"}});
    EXPECT_EQ(t["name"], "Orders — bob's copy");
    EXPECT_EQ(t["rows"], 2);
  }
  EXPECT_EQ(
      query("SELECT count(*) FROM __audit WHERE action = 'Opened teammate''s copy' AND detail = 'Orders from bob'"),
      "2");
  EXPECT_EQ(app.ok("list_datasets").size(), 2u) << "two tables of the same name";
}

}  // namespace
}  // namespace sync_test
