// Pulling a place back and previewing the pull: the automatic version, chosen tables, empty branches, team's branch.
#include <algorithm>

#include "fakes/sync/fake_backend.hpp"
#include "fixture.hpp"
#include "versions/hooks.hpp"

namespace sync_test {
namespace {

using Pull = SyncFixture;

// Asks the app anew on each call, so counts taken before and after a pull can be compared.
Json commits(testing_support::TestApp& app) { return app.ok("vcs_state")["commits"]; }

TEST_F(Pull, AutoSavesThenTakesTheSnapshot) {
  gh.add_repo("ann", "books");
  token("ghp_test_token");
  orders();
  app.add_table("Notes", {"n"}, {{"a"}});
  set_config(github("books"));
  // This puts Orders and Notes on the branch. Extra is added only after it, so the pull finds a
  // table here that the branch lacks.
  app.ok("gh_push");
  // Another computer's audit file on the branch.
  gh.commit_files("ann", "books", "main",
      {{".kelvra-audit/inst-bo.jsonl", R"({"uid":"inst-bo:1","seq":1,"ts":"1","actor":"Bo","dsid":"","tname":"Orders",)"
                                       R"("action":"Bo was here","detail":""})"
                                       "\n"}});
  app.add_table("Extra", {"x"}, {{"1"}});

  Json tables = app.ok("gh_pull");
  EXPECT_EQ(names(tables), (std::vector<std::string>{"Orders", "Notes"})) << "the local-only table is gone";
  ASSERT_GE(commits(app).size(), 1u);
  EXPECT_EQ(commits(app)[0]["message"], "Auto-save before pull");
  // The newest audit row is the pull's own, and its detail counts the tables taken: Orders and
  // Notes.
  EXPECT_EQ(
      query("SELECT detail FROM __audit WHERE action = 'Pulled from GitHub' ORDER BY seq DESC LIMIT 1"), "2 tables");
  // The branch still holds Bo's audit line, so the second pull meets it again. Its uid must keep
  // it from being added twice.
  app.ok("gh_pull");
  EXPECT_EQ(query("SELECT count(*) FROM __audit WHERE uid = 'inst-bo:1'"), "1") << "pulled twice, merged once";

  // A place that keeps chosen tables leaves the others alone.
  auto c = config();
  c.only_tables = {"Orders"};
  set_config(c);
  // The first pull removed Extra, so it is made again. This time neither Extra nor Notes is among
  // the chosen tables, and both must survive.
  app.add_table("Extra", {"x"}, {{"1"}});
  auto kept = names(app.ok("gh_pull"));
  // Sorted so that the check does not depend on the order in which the tables are listed.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"Extra", "Notes", "Orders"}));
}

// A version whose list names a table file outside its folder, or one it
// lacks, is refused whole from either kind of place: the tables stay, no
// version is recorded and the preview says the same.
TEST_F(Pull, AVersionWithoutATableFileIsRefusedWhole) {
  gh.add_repo("ann", "books");
  token("ghp_test_token");
  db::PlaceConfig on_github = github("books");
  db::PlaceConfig on_relay = relay_place();
  // relay_key holds the key of the last relay place made. It is kept here because the loop below
  // needs the raw secret to push as a client.
  const std::string key = relay_key;
  orders();
  const std::string outside = "That version keeps “Orders” in a file outside its tables folder, so nothing was pulled.";
  const std::string missing = "That version is missing the file of “Orders”, so nothing was pulled.";
  // Four runs: each of the two places with each of the two bad file names.
  for (const auto& [place, secret] : {std::pair{on_github, std::string("ghp_test_token")}, std::pair{on_relay, key}})
    for (const auto& [file, why] :
        {std::pair{std::string("../orders.csv"), outside}, std::pair{std::string("gone.csv"), missing}}) {
      SCOPED_TRACE(place.kind + " " + file);
      set_config(place);
      // The bad version can't come from gh_push, which writes the app's own tables. The test
      // therefore opens a client on the same place, with the secret filled in directly, and pushes
      // files of its own making.
      db::PlaceConfig c = place;
      c.token = secret;
      auto client = db::sync::backend(c);
      (void)client->connect();
      // Notes is listed with a good file, so a pull that took what it could would show up as an
      // extra table. The file kelvra/orders.csv does exist, and it is where "../orders.csv" leads
      // from kelvra/tables, so that refusal is about the location and not about a missing file.
      const Json list = {
          {"tables", {{{"name", "Orders"}, {"file", file}}, {{"name", "Notes"}, {"file", "notes.csv"}}}}};
      client->push(
          {{"kelvra/kelvra.json", list.dump()}, {"kelvra/tables/notes.csv", "n\na\n"}, {"kelvra/orders.csv", "id\n"}},
          "hostile");
      // Counted just before the pull, because the runs share one workspace and only a version
      // added by this pull matters.
      const size_t versions = commits(app).size();
      EXPECT_EQ(app.err("gh_pull"), why);
      EXPECT_EQ(app.err("gh_pull_preview"), why);
      const Json tables = app.ok("list_datasets");
      EXPECT_EQ(names(tables), (std::vector<std::string>{"Orders"}));
      // orders() made two rows, while the pushed orders.csv has only a header. A count of 2 shows
      // that the local rows stayed.
      EXPECT_EQ(tables[0]["rows"], 2);
      EXPECT_EQ(commits(app).size(), versions) << "no version recorded";
      EXPECT_EQ(query("SELECT count(*) FROM __audit WHERE action = 'Pulled from GitHub'"), "0");
    }
}

// The repository exists but the branch does not. Connecting succeeds and learns the owner before
// the pull finds nothing, so the refusal comes with a saved owner but without the automatic
// version.
TEST_F(Pull, AnEmptyBranchChangesNothingButKeepsTheOwner) {
  gh.add_repo("ann", "books");
  token("ghp_test_token");
  orders();
  set_config(github("books", "nothing-here"));
  EXPECT_EQ(app.err("gh_pull"), "No Kelvra data on that branch yet — push first.");
  EXPECT_TRUE(commits(app).empty()) << "no version recorded";
  EXPECT_EQ(app.ok("list_datasets").size(), 1u);
  EXPECT_EQ(config().owner, "ann") << "what connecting learned is saved";
}

TEST_F(Pull, ATeamReadsItsSharedBranch) {
  auto store = std::make_shared<fake_sync::Store>();
  fake_sync::Installed in(store);
  token("ghp_test_token");
  // The working branch does hold a table list, though an empty one. An answer of no data therefore
  // shows that another branch was read.
  store->add("mine", {{"kelvra/kelvra.json", R"({"format":"kelvra","tables":[]})"}});
  auto c = github("books", "mine");
  // A base of blanks counts as not set, so the shared branch has to come from a default and not
  // from this text.
  c.base = "  ";
  set_config(c);
  // Team mode is switched on straight in the database. From then on the shared branch is read even
  // when fromShared is false.
  app.exec("INSERT INTO __kv (k, v) VALUES ('team', '{\"on\":true}')");
  EXPECT_EQ(app.err("gh_pull", {{"fromShared", false}}), "No Kelvra data on the shared branch yet.");
  EXPECT_EQ(app.err("gh_pull_preview"), "No Kelvra data on the shared branch yet.");
}

// A header and n numbered lines: rows_csv(3) gives "id", 1, 2 and 3, which counts as three rows.
std::string rows_csv(size_t n) {
  std::string s = "id\n";
  for (size_t i = 1; i <= n; ++i) s += std::to_string(i) + "\n";
  return s;
}

TEST_F(Pull, PreviewCountsWhatThePullWouldDo) {
  auto store = std::make_shared<fake_sync::Store>();
  fake_sync::Installed in(store);
  token("ghp_test_token");
  auto table = [](const std::string& n, const std::string& f) {
    return "{\"name\":\"" + n + "\",\"file\":\"" + f + "\",\"columns\":[\"id\"]}";
  };
  store->add("main", {{"kelvra/kelvra.json", "{\"format\":\"kelvra\",\"tables\":[" + table("Shrinks", "a.csv") + "," +
                                                 table("Grows", "b.csv") + "," + table("Same", "c.csv") + "," +
                                                 table("New", "d.csv") + "]}"},
                         {"kelvra/tables/a.csv", rows_csv(80)}, {"kelvra/tables/b.csv", rows_csv(150)},
                         {"kelvra/tables/c.csv", rows_csv(10)}, {"kelvra/tables/d.csv", rows_csv(3)}});
  // The cells hold "x" where the branch has numbers, so Same differs in content although both
  // sides have 10 rows, and its status is "changed".
  auto rows = [](size_t n) { return std::vector<std::vector<std::string>>(n, std::vector<std::string>{"x"}); };
  app.add_table("Shrinks", {"id"}, rows(120));
  app.add_table("Grows", {"id"}, rows(100));
  app.add_table("Same", {"id"}, rows(10));
  app.add_table("Gone", {"id"}, rows(7));
  set_config(github("books"));

  Json p = app.ok("gh_pull_preview");
  struct Want {
    const char* name;
    const char* status;
    int before, after;
  };
  // The branch's tables come first, in the order of its list, and the tables found only here
  // follow.
  const std::vector<Want> want{{"Shrinks", "changed", 120, 80}, {"Grows", "changed", 100, 150},
      {"Same", "changed", 10, 10}, {"New", "added", 0, 3}, {"Gone", "removed", 7, 0}};
  ASSERT_EQ(p["tables"].size(), want.size()) << p;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(p["tables"][i]["name"], want[i].name);
    EXPECT_EQ(p["tables"][i]["status"], want[i].status);
    EXPECT_EQ(p["tables"][i]["rows_before"], want[i].before) << want[i].name;
    EXPECT_EQ(p["tables"][i]["rows_after"], want[i].after) << want[i].name;
  }
  EXPECT_EQ(p["rows_removed"], 40 + 7) << "120→80 removes 40, 100→150 and 10→10 none, the gone table its 7";
  EXPECT_EQ(p["tables_removed"], 1);
  // Before: 120 + 100 + 10 + 7 = 237. After: 80 + 150 + 10 + 3 = 243.
  EXPECT_EQ(p["total_before"], 237);
  EXPECT_EQ(p["total_after"], 243);
  EXPECT_EQ(app.ok("list_datasets").size(), 4u) << "a preview changes no table";

  // Chosen tables: the pull removes nothing, so neither does its preview.
  auto c = config();
  c.only_tables = {"Shrinks"};
  set_config(c);
  p = app.ok("gh_pull_preview");
  // Gone drops out of the preview, which leaves the branch's four tables. Its 7 rows leave the
  // sums too: 237 - 7 = 230 before, and only the 40 rows of Shrinks are removed.
  EXPECT_EQ(p["tables"].size(), 4u);
  EXPECT_EQ(p["tables_removed"], 0);
  EXPECT_EQ(p["rows_removed"], 40);
  EXPECT_EQ(p["total_before"], 230);
}

}  // namespace
}  // namespace sync_test
