// Closing and reopening tables, the user's and computer's names, search elsewhere, workspace folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "db/folders.hpp"
#include "store/identity.hpp"
#include "store/workspace_call.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using kelvra::Json;
using testing_support::TestApp;

namespace {

// Tests closing and reopening tables, the user's and the computer's names, searching the other
// workspaces, and naming workspace folders. Most tests run commands through TestApp and read the
// JSON answers, and step into the main database with with_db where a command can't set up or show
// the state. Workspace ids follow creation order, with ws1 present from the start, and a newly
// created workspace becomes the main window's current one. Tests therefore add tables right after
// creating a workspace and switch back to ws1 before looking from outside.
std::vector<std::string> names(const Json& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t["name"]);
  return out;
}

// Ordered by seq, so the result gives the actions in the order they were recorded.
std::vector<std::string> audit_actions(TestApp& app) {
  return db::with_db(app.state->main_db(), [](db::DbInner& d) {
    std::vector<std::string> out;
    auto r = d.c().query("SELECT action FROM __audit ORDER BY seq");
    for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
  });
}

// Sets a variable for one scope, or unsets it when v is null, and puts the old state back at the
// end. An empty was means the variable didn't exist, so the destructor removes it instead of
// leaving an empty value. The name is kept as a pointer and must outlive the object, as the string
// literals used here do.
struct Env {
  const char* name;
  std::optional<std::string> was;
  Env(const char* n, const char* v) : name(n) {
    // Copied into a string before setenv runs, because the pointer from getenv may not stay valid
    // after a change.
    if (const char* o = std::getenv(n)) was = o;
    if (v) ::setenv(n, v, 1);
    else ::unsetenv(n);
  }
  ~Env() {
    if (was) ::setenv(name, was->c_str(), 1);
    else ::unsetenv(name);
  }
};

}  // namespace

TEST(ClosedTables, CloseReopenAndSurviveARestart) {
  TestApp app;
  std::string a = app.add_table("A", {"x"}, {{"1"}});
  std::string b = app.add_table("B", {"x"}, {{"2"}});
  EXPECT_TRUE(app.ok("close_dataset", {{"id", a}}).is_null());
  // Closing a table that is already closed succeeds and is recorded again, which gives the second
  // "Closed table" below.
  app.ok("close_dataset", {{"id", a}});
  EXPECT_TRUE(app.ok("close_dataset", {{"id", "ds404"}}).is_null());
  EXPECT_EQ(names(app.ok("list_datasets")), std::vector<std::string>{"B"});
  EXPECT_EQ(names(app.ok("list_closed")), std::vector<std::string>{"A"});
  app.restart();
  EXPECT_EQ(names(app.ok("list_closed")), std::vector<std::string>{"A"});
  EXPECT_EQ(app.ok("reopen_dataset", {{"id", a}})["name"], "A");
  app.ok("reopen_dataset", {{"id", b}});  // not closed: still answered and audited
  // A is back in its old place ahead of B, not at the end of the list.
  EXPECT_EQ(names(app.ok("list_datasets")), (std::vector<std::string>{"A", "B"}));
  // Two closes of A and the reopenings of A and B make four entries. The close of the unknown
  // ds404 leaves none.
  EXPECT_EQ(audit_actions(app),
      (std::vector<std::string>{"Closed table", "Closed table", "Reopened table", "Reopened table"}));
  EXPECT_EQ(app.err("reopen_dataset", {{"id", "ds404"}}), "Unknown dataset");
}

TEST(ClosedTables, ClosingANonDataTableDeletesIt) {
  TestApp app;
  std::string c = app.add_table("Cmp", {"x"}, {});
  // The kind is changed on the open dataset in memory; back() is the table just added.
  db::with_db(app.state->main_db(), [](db::DbInner& d) { d.datasets.back().info.kind = "comparison"; });
  app.ok("close_dataset", {{"id", c}});
  EXPECT_EQ(app.ok("list_datasets"), Json::array());
  EXPECT_EQ(app.ok("list_closed"), Json::array());
}

TEST(Identity, SetGetAndActors) {
  TestApp app;
  app.ok("workspace_create", {{"name", "Other"}});
  app.ok("workspace_switch", {{"id", "ws1"}});
  // Binding the side window opens ws2 before the name is set, so that database still has the empty
  // name when it is asked below.
  app.state->set_window_ws("w-o", "ws2");
  EXPECT_EQ(app.ok("identity_set", {{"name", "  Ann  "}}).dump(), R"({"name":"Ann","resolved":"Ann"})");
  EXPECT_EQ(kelvra::AppStore::load(app.account() / "app.json").identity.name, "Ann");
  EXPECT_EQ(app.ok("identity_get").dump(), R"({"name":"Ann","resolved":"Ann"})");
  // Another open workspace keeps its name until it is opened again.
  EXPECT_EQ(app.ok("identity_get", Json::object(), "w-o")["name"], "");
  EXPECT_EQ(app.ok("audit_actors"), Json::array());
  std::string t = app.add_table("T", {"x"}, {});
  app.ok("close_dataset", {{"id", t}});
  // The actor appears once an audited action has been done under the name; setting the name didn't
  // add one.
  EXPECT_EQ(app.ok("audit_actors"), Json::parse(R"(["Ann"])"));
  // Spaces alone are trimmed to an empty name, and the resolved name falls back to "You".
  EXPECT_EQ(app.ok("identity_set", {{"name", "   "}}).dump(), R"({"name":"","resolved":"You"})");
}

TEST(Identity, ComputerNameFallbacks) {
  {
    // With COMPUTERNAME unset, HOSTNAME is used with its surrounding spaces trimmed.
    Env a("COMPUTERNAME", nullptr), b("HOSTNAME", "  box-1  ");
    EXPECT_EQ(db::computer_name(), "box-1");
  }
  {
    // Set but empty: HOSTNAME is not consulted; the name comes from /etc/hostname.
    Env a("COMPUTERNAME", ""), b("HOSTNAME", "ignored");
    std::string name = db::computer_name();
    EXPECT_NE(name, "ignored");
    EXPECT_FALSE(name.empty());
  }
  TestApp app;
  Env a("COMPUTERNAME", "Desk");
  EXPECT_EQ(app.ok("computer_name").dump(), R"("Desk")");
}

TEST(SearchOther, CountsHitsInOtherWorkspacesOnly) {
  TestApp app;
  app.add_table("Here", {"x"}, {{"apple"}});
  app.ok("workspace_create", {{"name", "Fruit"}});
  // Five of the six rows match, since case is ignored and the word may stand anywhere in the text;
  // "pear" is the one left out.
  app.add_table("Five a", {"x"}, {{"apple"}, {"Apple"}, {"APPLE pie"}, {"apples"}, {"crab apple"}, {"pear"}});
  app.add_table("Nine", {"x", "y"}, std::vector<std::vector<std::string>>(9, {"APPLE", "-"}));
  app.add_table("Five b", {"x"}, std::vector<std::vector<std::string>>(5, {"apple"}));
  std::string unread = app.add_table("Broken columns", {"x"}, {{"no match here"}});
  std::string closed = app.add_table("Closed", {"x"}, {{"apple"}});
  app.ok("close_dataset", {{"id", closed}});
  // The broken column list must not stop the search from counting the workspace's other tables.
  db::with_db(app.state->main_db(),
      [&](db::DbInner& d) { d.c().exec("UPDATE __meta SET columns = 'not json' WHERE dsid = '" + unread + "'"); });
  app.ok("workspace_create", {{"name", "Empty"}});
  app.ok("workspace_create", {{"name", "Gone"}});
  app.ok("workspace_switch", {{"id", "ws1"}});
  // ws4 stays in the workspace list without its file, and the search has to answer in spite of
  // that.
  fs::remove(app.account() / "workspaces" / "ws4.duckdb");

  EXPECT_EQ(app.ok("search_other_workspaces", {{"query", "   "}}), Json::array());
  Json hits = app.ok("search_other_workspaces", {{"query", " apple "}});
  ASSERT_EQ(hits.size(), 1u) << hits.dump();
  EXPECT_EQ(hits[0]["id"], "ws2");
  EXPECT_EQ(hits[0]["name"], "Fruit");
  std::vector<std::pair<std::string, uint64_t>> got;
  // Tables come with the most hits first, and the two with five keep the order they were created
  // in. The closed table is counted too.
  for (const auto& t : hits[0]["tables"]) got.push_back({t["name"], t["hits"]});
  EXPECT_EQ(
      got, (std::vector<std::pair<std::string, uint64_t>>{{"Nine", 9}, {"Five a", 5}, {"Five b", 5}, {"Closed", 1}}));

  // From a side window on ws2 the main window's workspace is searched through its open database.
  app.state->set_window_ws("w-f", "ws2");
  Json from_side = app.ok("search_other_workspaces", {{"query", "apple"}}, "w-f");
  // ws1 is now one of the others and has a match in its table Here, while ws2 is the asking
  // window's own and is left out.
  ASSERT_EQ(from_side.size(), 1u);
  EXPECT_EQ(from_side[0]["id"], "ws1");
}

TEST(Folders, Names) {
  testing_support::TempDir dir;
  struct Case {
    std::string name, want;
  } cases[] = {
      {"", "ws3"},
      {" . . ", "ws3"},
      {"///", "---"},
      {"file", "ws3"},
      {"Budget: 2024/25?", "Budget_ 2024-25_"},
      {"Caf\xc3\xa9\tbar", "Caf\xc3\xa9_bar"},
      {std::string(79, 'a') + " tail", std::string(79, 'a') + " "},
  };
  // A slash becomes a hyphen, while a colon, question mark or tab becomes an underscore. Names
  // with nothing usable left, and the name "file", fall back to the id. The last case has 84
  // characters and is cut to 80, which leaves the space at its end.
  for (const auto& c : cases) EXPECT_EQ(db::folder_name_for(c.name, "ws3", dir.path), c.want) << c.name;
  db::write_marker(dir / "Sales", "ws1");
  db::write_marker(dir / "Sales 2", "ws2");
  // Sales belongs to ws1 and Sales 2 to ws2, so ws3 gets the next number.
  EXPECT_EQ(db::folder_name_for("Sales", "ws3", dir.path), "Sales 3");
  // ws2 gets the folder that already carries its marker, not a new number.
  EXPECT_EQ(db::folder_name_for("Sales", "ws2", dir.path), "Sales 2");
  for (int i = 3; i < 100; ++i) db::write_marker(dir / ("Sales " + std::to_string(i)), "wsx" + std::to_string(i));
  // With every number up to 99 taken by another workspace, the id in brackets makes the name
  // unique.
  EXPECT_EQ(db::folder_name_for("Sales", "ws9", dir.path), "Sales (ws9)");
}

TEST(Folders, FoundAfterAHandRenameAndOlderAttachmentsMoveIn) {
  TestApp app;
  fs::path wsdir = app.account() / "workspaces";
  fs::rename(wsdir / "Default", wsdir / "Mine");
  // The app is still running here, so the lookup has to find the renamed folder without a restart.
  EXPECT_EQ(db::with_db(app.state->main_db(), [](db::DbInner& d) { return *d.workspace_dir(); }), wsdir / "Mine");
  // The next opening gives it the workspace's name back.
  app.restart();
  EXPECT_TRUE(fs::is_directory(wsdir / "Default"));
  EXPECT_FALSE(fs::exists(wsdir / "Mine"));

  // An older "ws2.files" folder becomes the new folder's "Attached files".
  fs::create_directories(wsdir / "ws2.files");
  std::ofstream(wsdir / "ws2.files" / "a.txt") << "a";
  std::ofstream(wsdir / "ws2.files" / "b.txt") << "b";
  app.ok("workspace_create", {{"name", "Second"}});
  EXPECT_TRUE(fs::exists(wsdir / "Second" / "Attached files" / "a.txt"));
  EXPECT_TRUE(fs::exists(wsdir / "Second" / "Attached files" / "b.txt"));
  EXPECT_FALSE(fs::exists(wsdir / "ws2.files"));
  EXPECT_EQ(db::marker_in(wsdir / "Second", db::kWorkspaceMarker), "ws2");
}
