// A place's versions through the dispatcher: the list and the tables each touched, restores, and row changes.
#include <gtest/gtest.h>

#include "fakes/sync/fake_backend.hpp"
#include "places/place_config.hpp"
#include "places/hooks.hpp"
#include "support/test_app.hpp"
#include "versions/history.hpp"

namespace {

using kelvra::Json;
using testing_support::TestApp;

// Drives the history commands through TestApp against an in-memory place and checks what they
// list, restore, compare and refuse. Place installs the fake store and the readiness hook for the
// length of a test, and fill commits the three versions that several tests share. The store also
// records: its counts show which reads were made, and its errors make a named call fail. This
// manifest lists Sales alone, so the other table file in fill has to be named from its path.
const char* kManifest =
    R"({"tables":[{"name":"Sales","file":"a.csv","columns":[{"name":"id","type":"text","tag":null},{"name":"v","type":"text","tag":null}]}]})";

// The place is ready as stored; the fake stands behind the factory.
struct Place {
  // Has to be declared before on, which is initialised from it; members are built in declaration
  // order.
  std::shared_ptr<fake_sync::Store> store = std::make_shared<fake_sync::Store>();
  fake_sync::Installed on{store};
  std::string c1, c2, c3;
  Place() {
    db::set_ready_place_for_testing(
        [](const db::PlaceConfig& stored, const std::optional<std::string>&, db::PlaceConfig& chosen, bool& mirror) {
          chosen = stored;
          mirror = false;
          return std::optional<std::string>{};
        });
  }
  // The hook is set outside this object and would outlive it. Without this reset, a test that
  // starts with no Place, such as the first one below, could still be told that the place is
  // ready.
  ~Place() { db::set_ready_place_for_testing({}); }
  // c1 adds two tables (and a file below a subfolder, which is no table);
  // c2 edits one row of Sales; c3 removes the second table.
  void fill() {
    c1 = store->add("main",
        {{"kelvra/kelvra.json", kManifest}, {"kelvra/tables/a.csv", "id,v\n1,a\n2,b\n"},
            {"kelvra/tables/sales-2024_q1.csv", "q\nx\ny\n"}, {"kelvra/tables/sub/x.csv", "z\n"}},
        "first");
    // Files not named here carry over from c1, so sales-2024_q1.csv is still present in c2.
    c2 = store->add("main", {{"kelvra/tables/a.csv", "id,v\n1,a\n2,B\n"}}, "second");
    // The final true makes the listed files the whole tree, which is how sales-2024_q1.csv
    // disappears.
    c3 = store->add(
        "main", {{"kelvra/kelvra.json", kManifest}, {"kelvra/tables/a.csv", "id,v\n1,a\n2,B\n"}}, "third", true);
  }
};

// Flattens the tables of an entry to name:how, such as Sales:changed, so one comparison covers
// names, kinds of change and order.
Json tables_of(const Json& entry) {
  Json out = Json::array();
  for (const auto& t : entry["tables"]) out.push_back(t["name"].get<std::string>() + ":" + t["how"].get<std::string>());
  return out;
}

TEST(History, NotReadyOrEmptyPlacesAnswerWithoutReading) {
  TestApp app;
  {
    // No Place exists yet, so no hook is set and the command has to stop before it connects.
    auto store = std::make_shared<fake_sync::Store>();
    fake_sync::Installed on(store);
    EXPECT_EQ(app.err("sync_history"), "Connect first (repo + a token).");
    EXPECT_EQ(store->count("connect"), 0);
  }
  Place p;
  EXPECT_EQ(app.ok("sync_history"), Json::array());
  EXPECT_EQ(p.store->count("read_manifest"), 0) << "an empty history reads nothing more";
  EXPECT_EQ(p.store->history_limits, (std::vector<size_t>{60}));
  // Without a limit the place is asked for 60 versions; a request for 500 is cut to 300.
  app.ok("sync_history", {{"limit", 500}});
  EXPECT_EQ(p.store->history_limits.back(), 300u);
  p.store->errors["connect"] = "The place said no.";
  EXPECT_EQ(app.err("sync_history"), "The place said no.");
}

TEST(History, EachVersionListsTheTablesItTouched) {
  TestApp app;
  Place p;
  p.fill();
  auto all = app.ok("sync_history");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["id"], p.c3);
  EXPECT_EQ(all[0]["parent"], p.c2);
  EXPECT_EQ(tables_of(all[0]), Json::array({"sales 2024 q1:removed"}))
      << "named from its file once the manifest lacks it";
  EXPECT_EQ(tables_of(all[1]), Json::array({"Sales:changed"}));
  EXPECT_EQ(tables_of(all[2]), Json::array({"Sales:added", "sales 2024 q1:added"})) << "the first version adds all";
  EXPECT_TRUE(all[2]["parent"].is_null());
  EXPECT_EQ(all[0]["tables"][0]["file"], "sales-2024_q1.csv");

  const int before = p.store->count("file_hashes");
  auto two = app.ok("sync_history", {{"limit", 2}});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(tables_of(two[1]), Json::array({"Sales:changed"})) << "the last one is compared with its unlisted parent";
  // Two listed versions cost three reads: c3, c2 and the unlisted parent c1. The hashes of c2
  // serve both comparisons but are fetched once.
  EXPECT_EQ(p.store->count("file_hashes") - before, 3);

  // c2 is the second entry and also the parent of the first, so this one failure shows in both.
  p.store->errors["file_hashes:" + p.c2] = "Busy.";
  auto patchy = app.ok("sync_history");
  EXPECT_EQ(patchy[1]["tables"], Json::array()) << "missing hashes list no tables";
  EXPECT_EQ(tables_of(patchy[0]), Json::array({"Sales:added"})) << "a parent without hashes: all added";
}

TEST(History, TeamModeReadsTheSharedBranch) {
  TestApp app;
  Place p;
  p.store->add("shared", {{"kelvra/kelvra.json", kManifest}, {"kelvra/tables/a.csv", "id,v\n1,a\n"}}, "team");
  p.store->add("dev", {{"kelvra/kelvra.json", kManifest}}, "mine");
  // The branch is stored with spaces around it and still finds dev. The base, shared, is read
  // instead once team is on.
  app.exec(R"(INSERT INTO __kv VALUES ('gh_config', '{"kind":"relay","branch":" dev ","base":"shared"}'))");
  EXPECT_EQ(app.ok("sync_history")[0]["message"], "mine");
  app.exec(R"(INSERT INTO __kv VALUES ('team', '{"on":true}'))");
  EXPECT_EQ(app.ok("sync_history")[0]["message"], "team");
}

TEST(History, TablesTouchedAndNamesFromFiles) {
  // a.csv has the same hash on both sides and is not reported. The bare folder, the .. entry and
  // the file outside kelvra/tables/ are no table files and are ignored, even when there is no
  // older side.
  db::FileHashes newer = {{"kelvra/tables/a.csv", "1"}, {"kelvra/tables/b.csv", "2"}, {"kelvra/tables/", "3"},
      {"kelvra/tables/..", "4"}, {"kelvra/x.csv", "5"}};
  db::FileHashes older = {{"kelvra/tables/a.csv", "1"}, {"kelvra/tables/b.csv", "9"}, {"kelvra/tables/c.csv", "7"}};
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(db::tables_touched(newer, older), (P{{"b.csv", "changed"}, {"c.csv", "removed"}}));
  EXPECT_EQ(db::tables_touched(newer, std::nullopt), (P{{"a.csv", "added"}, {"b.csv", "added"}}));
  EXPECT_EQ(db::name_of({{"a.csv", "Alpha"}}, "a.csv"), "Alpha");
  // Both .csv endings come off, and dashes and underscores turn into spaces.
  EXPECT_EQ(db::name_of({}, "sales-2024_q1.csv.csv"), "sales 2024 q1");
}

TEST(History, RestoreHereSavesAVersionFirstOnlyWhenThereIsData) {
  TestApp app;
  Place p;
  p.fill();
  auto tables = app.ok("sync_history_restore", {{"commit", p.c1}, {"into", "here"}});
  ASSERT_EQ(tables.size(), 1u) << "only the tables its manifest lists";
  EXPECT_EQ(tables[0]["name"], "Sales");
  EXPECT_TRUE(app.ok("vcs_state")["head"].is_null()) << "no data before: no auto-save";

  // The workspace now holds the restored Sales, so the next restore has data to replace and must
  // save a version first.
  app.exec("UPDATE t1 SET v = 'local' WHERE id = '1'");
  tables = app.ok("sync_history_restore", {{"commit", p.c3}, {"into", "New"}});
  ASSERT_EQ(tables.size(), 1u) << "only \"new\" exactly makes a workspace";
  auto state = app.ok("vcs_state");
  ASSERT_EQ(state["commits"].size(), 1u);
  EXPECT_EQ(state["commits"][0]["message"], "Auto-save before bringing back an older back-up");
  auto back = app.ok("vcs_restore", {{"commit", state["head"]}});
  ASSERT_EQ(back.size(), 1u) << "the replaced tables are kept in that version";
  EXPECT_EQ(back[0]["name"], "Sales");

  EXPECT_EQ(
      app.err("sync_history_restore", {{"commit", "c999"}, {"into", "here"}}), "That back-up has no tables in it.");
  EXPECT_EQ(
      app.err("sync_history_restore", {{"commit", "../main"}, {"into", "here"}}), "That back-up has no tables in it.");
  // c1, c3 and c999 were each read once; ../main was turned down before any read, although the
  // user sees the same message.
  EXPECT_EQ(p.store->count("read_snapshot"), 3) << "an unsafe ref is never sent";
}

TEST(History, RestoreIntoNewAndFromASideWindow) {
  TestApp app;
  Place p;
  p.fill();
  app.add_table("Mine", {"A"}, {{"1"}});
  auto made = app.ok("sync_history_restore", {{"commit", p.c3}, {"into", "new"}});
  ASSERT_EQ(made.size(), 1u);
  // A blank name is not the same as a missing one: the call above yields Restored back-up, this
  // one Untitled workspace.
  app.ok("sync_history_restore", {{"commit", p.c3}, {"into", "new"}, {"name", " "}});
  std::vector<std::string> names;
  for (const auto& w : app.ok("workspace_list")) names.push_back(w["name"]);
  EXPECT_NE(std::find(names.begin(), names.end(), "Restored back-up"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Untitled workspace"), names.end());

  // A side window on the first workspace restores into that one, not the main window's.
  app.state->set_window_ws("w-side", "ws1");
  // ws1 still holds Mine, so this restore saves a version first, and it has to land in ws1.
  auto side = app.ok("sync_history_restore", {{"commit", p.c1}, {"into", "here"}}, "w-side");
  ASSERT_EQ(side.size(), 1u);
  EXPECT_EQ(side[0]["name"], "Sales");
  EXPECT_TRUE(app.ok("vcs_state")["head"].is_null()) << "the main window's workspace saved no version";
  EXPECT_EQ(
      app.ok("vcs_state", {}, "w-side")["commits"][0]["message"], "Auto-save before bringing back an older back-up");
}

// A back-up whose list names a table it lacks, or keeps outside its folder,
// brings nothing back, over this workspace or into a new one.
TEST(History, ABackUpWithoutATableFileBringsNothingBack) {
  TestApp app;
  Place p;
  // With data present a restore saves a version first, so the null head checked at the end shows
  // that the refusal comes before that save.
  app.add_table("Mine", {"A"}, {{"1"}});
  const std::string gone =
      p.store->add("main", {{"kelvra/kelvra.json", R"({"tables":[{"name":"Sales","file":"gone.csv"}]})"}});
  // ../a.csv would resolve to kelvra/a.csv, which this back-up does contain, so the refusal is
  // about where the file lies and not about a missing file.
  const std::string out = p.store->add("main",
      {{"kelvra/kelvra.json", R"({"tables":[{"name":"Sales","file":"../a.csv"}]})"}, {"kelvra/a.csv", "id\n1\n"}});
  for (const char* into : {"here", "new"}) {
    EXPECT_EQ(app.err("sync_history_restore", {{"commit", gone}, {"into", into}}),
        "That version is missing the file of “Sales”, so nothing was brought back.");
    EXPECT_EQ(app.err("sync_history_restore", {{"commit", out}, {"into", into}}),
        "That version keeps “Sales” in a file outside its tables folder, so nothing was brought back.");
  }
  // Checked after all four refusals, so a workspace, version or table left behind by any one of
  // them would show here.
  EXPECT_EQ(app.ok("workspace_list").size(), 1u) << "no workspace was made";
  EXPECT_TRUE(app.ok("vcs_state")["head"].is_null()) << "no version was saved";
  EXPECT_EQ(app.ok("list_datasets").size(), 1u);
}

TEST(History, DetailAgainstTheParentOrTheWorkspace) {
  TestApp app;
  Place p;
  p.fill();
  auto d = app.ok("sync_history_detail", {{"commit", p.c2}, {"parent", p.c1}, {"against", "parent"}});
  ASSERT_EQ(d["tables"].size(), 1u);
  EXPECT_EQ(d["tables"][0]["name"], "Sales");
  // c1 and c2 differ in row 2 of Sales alone, where b became B.
  EXPECT_EQ(d["tables"][0]["diff"]["changed_count"], 1);
  EXPECT_EQ(d["tables"][0]["diff"]["changed"][0]["cells"][0]["new"], "B");
  EXPECT_EQ(d["unchanged"], 1) << "the file whose hash did not change";

  auto removed = app.ok("sync_history_detail", {{"commit", p.c3}, {"parent", p.c2}, {"against", "Here"}});
  ASSERT_EQ(removed["tables"].size(), 1u) << "any other word than \"here\" compares with the parent";
  EXPECT_EQ(removed["tables"][0]["name"], "sales 2024 q1");
  // The file is gone in c3, so both of its rows, x and y, count as removed.
  EXPECT_EQ(removed["tables"][0]["diff"]["removed_count"], 2);

  // With no parent given, both table files count as added. The limit bounds the rows listed and
  // not the count: Sales reports 2 added but lists 1.
  auto first = app.ok("sync_history_detail", {{"commit", p.c1}, {"against", "parent"}, {"limit", 1}});
  ASSERT_EQ(first["tables"].size(), 2u);
  EXPECT_EQ(first["tables"][0]["diff"]["added_count"], 2);
  EXPECT_EQ(first["tables"][0]["diff"]["added"].size(), 1u);

  // c3 holds rows 1,a and 2,B, so row 3 is the only difference. The table extra exists in the
  // workspace alone and is listed as well, which leaves nothing unchanged.
  app.add_table("Sales", {"id", "v"}, {{"1", "a"}, {"2", "B"}, {"3", "c"}});
  app.add_table("extra", {"x"}, {{"1"}});
  auto here = app.ok("sync_history_detail", {{"commit", p.c3}, {"against", "here"}});
  ASSERT_EQ(here["tables"].size(), 2u);
  EXPECT_EQ(here["tables"][0]["name"], "Sales") << "upper case sorts first";
  EXPECT_EQ(here["tables"][0]["diff"]["added"][0][0], "3") << "added: rows the workspace has";
  EXPECT_EQ(here["tables"][1]["name"], "extra");
  EXPECT_EQ(here["unchanged"], 0);

  p.store->add("empty", {{"kelvra/kelvra.json", "{}"}});
  EXPECT_EQ(
      app.err("sync_history_detail", {{"commit", "empty"}, {"against", "here"}}), "That back-up has no tables in it.");
  // The changed table is fetched with read_table, and a failure there fails the whole command with
  // the place's own message, not a partial answer.
  p.store->errors["read_table"] = "The place is down.";
  EXPECT_EQ(app.err("sync_history_detail", {{"commit", p.c2}, {"parent", p.c1}, {"against", "parent"}}),
      "The place is down.");
}

}  // namespace
