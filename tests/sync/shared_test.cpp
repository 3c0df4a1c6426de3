// Shared tables and review settings: the repository text, kept columns, only the shared tables taken, relay places.
#include "fixture.hpp"

namespace sync_test {
namespace {

using Shared = SyncFixture;

// Feeds repository text in several shapes through gh_share_set and reads back what is stored, then
// checks that the kept columns are a setting of their own, untouched when the repository is
// cleared.
TEST_F(Shared, TheRepositoryTextAndTheTables) {
  struct Case {
    const char* repo;
    const char* shown;
  };
  // The first case loses its spaces, the host, the closing slash and ".git", leaving
  // "acme/ledger". The second shows that a repeated ".git" goes too, the third that a name without
  // an owner is accepted, and the last that slashes and spaces alone count as no repository.
  for (const Case& k : std::vector<Case>{{" https://github.com/acme/ledger.git/ ", "acme/ledger"},
           {"acme/ledger.git.git", "acme/ledger"}, {"ledger", "ledger"}, {" // ", ""}}) {
    // The table names are trimmed and blank ones dropped, but duplicates stay: " Prices ", "" and
    // "Prices" come back as "Prices" twice.
    Json out = app.ok("gh_share_set", {{"repo", k.repo}, {"branch", " "}, {"tables", {" Prices ", "", "Prices"}}});
    EXPECT_EQ(out["share_repo"], k.shown) << k.repo;
    EXPECT_EQ(out["share_branch"], "");
    // For " // " the expected text is empty, so k.shown[0] is the closing zero and the list must
    // be empty: without a repository no table stays shared, though names were sent.
    EXPECT_EQ(out["share_tables"], k.shown[0] ? Json({"Prices", "Prices"}) : Json::array()) << k.repo;
  }
  // An entry needs a dot to be kept, so "nodot" is dropped. More than one dot is fine, as "A.b.c"
  // shows, and the order given is preserved.
  app.ok("gh_share_keep", {{"columns", {" Prices.note ", "nodot", "A.b.c"}}});
  EXPECT_EQ(config().share_keep, (std::vector<std::string>{"Prices.note", "A.b.c"}));
  app.ok("gh_share_set", {{"repo", ""}, {"branch", "x"}, {"tables", {"T"}}});
  EXPECT_EQ(config().share_keep.size(), 2u) << "clearing the repository keeps the kept columns";
}

TEST_F(Shared, PullTakesOnlyTheSharedTablesAndKeepsLocalColumns) {
  // Two repositories are needed: "own" is the workspace's place and "ledger" the shared one. The
  // latter is later set without an owner and is found under ann.
  gh.add_repo("ann", "own");
  gh.add_repo("ann", "ledger");
  token("ghp_test_token");
  set_config(github("own", "main", "ann"));
  app.add_table("Prices", {"sku", "price", "note"}, {{"a", "1", "remote a"}, {"b", "2", "remote b"}});
  app.add_table("Payroll", {"who", "pay"}, {{"me", "100"}});
  app.ok("gh_share_set", {{"repo", "ledger"}, {"branch", ""}, {"tables", {"Prices"}}});
  EXPECT_EQ(app.err("gh_share_pull"), "Nothing has been shared to that repository yet.");
  // A null message makes the push use its default text, which the next line reads from the commit.
  std::string id = app.ok("gh_share_push", {{"message", nullptr}}).get<std::string>();
  EXPECT_EQ(gh.commit(id)->message, "Kelvra shared tables");
  EXPECT_EQ(Json::parse(*gh.file_at(id, "kelvra/kelvra.json"))["tables"].size(), 1u) << "only the shared table is sent";

  // Someone with access to the shared repository adds a table of the same
  // name as a private one, a lock and business details.
  std::string man = *gh.file_at(id, "kelvra/kelvra.json");
  Json m = Json::parse(man);
  // The planted Payroll pays 0 while the local one pays 100, so a pull that took it would show in
  // the value read below.
  m["tables"].push_back({{"name", "Payroll"}, {"file", "payroll-x.csv"}, {"columns", {"who", "pay"}}});
  m["locks"] = {{"tables", {"Prices"}}, {"values", {{"Prices", {"note"}}}}};
  m["business"] = {{"name", "Mallory Ltd"}};
  gh.commit_files(
      "ann", "ledger", "main", {{"kelvra/kelvra.json", m.dump()}, {"kelvra/tables/payroll-x.csv", "who,pay\nme,0\n"}});

  app.ok("gh_share_keep", {{"columns", {"Prices.note"}}});
  // Adds the quoted physical name of the table to sql_head, which must therefore end in "FROM ".
  // The name is looked up on each call, so the helper can be used again after a pull.
  auto in_db = [&](const std::string& table, const std::string& sql_head) {
    return db::with_db(app.state->db_here(), [&](db::DbInner& d) {
      auto r = d.c().query(sql_head + db::qident(d.physical(table)));
      return r.rows() ? r.text(0, 0) : std::string();
    });
  };
  // Writes "mine a" and "mine b" straight into the local notes. The pushed version still holds
  // "remote a" and "remote b", so the notes show which side won.
  db::with_db(app.state->db_here(),
      [&](db::DbInner& d) { d.c().exec("UPDATE " + db::qident(d.physical("Prices")) + " SET note = 'mine ' || sku"); });
  Json tables = app.ok("gh_share_pull");
  EXPECT_EQ(tables.size(), 2u) << tables;
  const std::string payroll_pay = in_db("Payroll", "SELECT pay FROM ");
  // Ordering by __ord makes the joined text depend on the table's row order and not on how the
  // rows happen to be read.
  const std::string notes = in_db("Prices", "SELECT string_agg(note, '|' ORDER BY __ord) FROM ");
  EXPECT_EQ(payroll_pay, "100") << "a table not shared is not replaced";
  EXPECT_EQ(notes, "mine a|mine b") << "kept values come back";
  EXPECT_EQ(query("SELECT count(*) FROM __kv WHERE k = 'locks'"), "0") << "no locks from the shared repository";
  // The pull that went through saved the local state first, once. The same count is taken again
  // after the refused pull, where it must still be 1: the refusal comes before any auto-save.
  EXPECT_EQ(query("SELECT count(*) FROM __commits WHERE message = 'Auto-save before pulling shared tables'"), "1");

  // A shared table whose file the version lacks is refused, not emptied.
  m["tables"][0]["file"] = "gone.csv";
  // Entry 0 is Prices, since the push listed it alone and Payroll was added behind it. No commit
  // here ever adds a gone.csv, so the manifest names a file that cannot be found.
  gh.commit_files("ann", "ledger", "main", {{"kelvra/kelvra.json", m.dump()}});
  EXPECT_EQ(app.err("gh_share_pull"), "That version is missing the file of “Prices”, so nothing was pulled.");
  EXPECT_EQ(in_db("Prices", "SELECT count(*) FROM "), "2");
  EXPECT_EQ(query("SELECT count(*) FROM __commits WHERE message = 'Auto-save before pulling shared tables'"), "1");
}

TEST_F(Shared, NoSharedTablesOnARelayPlace) {
  set_config(relay_place());
  orders();
  // Saving the share settings works on a relay place as well; it is the push and the pull that are
  // refused, and the relay must see no commit request.
  app.ok("gh_share_set", {{"repo", "acme/ledger"}, {"branch", "main"}, {"tables", {"Orders"}}});
  const std::string need = "Shared tables need a GitHub repository — keep this workspace on GitHub first.";
  EXPECT_EQ(app.err("gh_share_push"), need);
  EXPECT_EQ(app.err("gh_share_pull"), need);
  EXPECT_TRUE(relay.requests_to("/v1/commit").empty());
}

TEST_F(Shared, ReviewSettings) {
  // Only the exact text "team" turns team review on. Case and spaces count, so "Team" and " team"
  // are stored as "solo", as is an empty mode.
  for (const auto& [mode, stored] : std::vector<std::pair<std::string, std::string>>{
           {"team", "team"}, {"Team", "solo"}, {" team", "solo"}, {"", "solo"}, {"solo", "solo"}}) {
    EXPECT_EQ(app.ok("gh_set_review_mode", {{"mode", mode}})["review_mode"], stored) << mode;
    EXPECT_EQ(config().review_mode, stored);
  }
  // The setting is stored the other way round: switching auto merge off gives no_auto_merge true,
  // and switching it on gives false.
  EXPECT_EQ(app.ok("gh_set_auto_merge", {{"on", false}})["no_auto_merge"], true);
  EXPECT_EQ(app.ok("gh_set_auto_merge", {{"on", true}})["no_auto_merge"], false);
  EXPECT_EQ(app.ok("gh_set_per_change", {{"on", true}})["per_change"], true);
  EXPECT_TRUE(config().per_change_branches);
}

}  // namespace
}  // namespace sync_test
