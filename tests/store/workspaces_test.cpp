// Workspaces: first start, create, rename, switch, delete and open a file, from main and side windows.
#include <gtest/gtest.h>

#include <fstream>

#include "db/folders.hpp"
#include "store/file_registry.hpp"
#include <unistd.h>
#include "store/workspace_call.hpp"
#include "store/workspace_cmds.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using kelvra::Json;
using testing_support::TestApp;

namespace {

// Keeps the list's order, so comparing the result checks the order of the workspaces as well as
// which ones are there.
Json ids_of(const Json& list) {
  Json out = Json::array();
  for (const auto& w : list) out.push_back(w["id"]);
  return out;
}

// The first entry flagged current wins; with none flagged the result is empty, so a comparison
// with a real id fails instead of throwing.
std::string current_of(const Json& list) {
  for (const auto& w : list)
    if (w["current"].get<bool>()) return w["id"];
  return "";
}

// Loads app.json from disk on each call, so a check sees what was written, not what the running
// state holds in memory.
kelvra::AppStore saved(TestApp& app) { return kelvra::AppStore::load(app.account() / "app.json"); }

std::optional<std::string> marker(const fs::path& dir) { return db::marker_in(dir, db::kWorkspaceMarker); }

}  // namespace

TEST(Workspaces, FirstStartOnAnEmptyDataDirectory) {
  TestApp app;
  fs::path acc = app.root() / "accounts" / "_signedout";
  EXPECT_EQ(app.account(), acc);
  EXPECT_TRUE(fs::exists(acc / "workspaces" / "ws1.duckdb"));
  EXPECT_EQ(marker(acc / "workspaces" / "Default"), "ws1");
  // Comparing the dumped text also pins the key order and rules out extra fields.
  EXPECT_EQ(app.ok("workspace_list").dump(), R"([{"id":"ws1","name":"Default","current":true}])");
  auto s = saved(app);
  // Must stop the test on a wrong size, because the next line indexes the first entry.
  ASSERT_EQ(s.workspaces.size(), 1u);
  // A workspace inside the account folder is stored by relative path; a file opened from elsewhere
  // is stored by its full canonical path.
  EXPECT_EQ(s.workspaces[0].file, "workspaces/ws1.duckdb");
  EXPECT_EQ(s.current, "ws1");
  EXPECT_EQ(*app.state->main_ws.lock(), "ws1");
}

TEST(Workspaces, LifeCycle) {
  TestApp app;
  fs::path wsdir = app.account() / "workspaces";
  // A file for ws2 that no entry names keeps ws2 from being used.
  std::ofstream(wsdir / "ws2.duckdb") << "x";
  // The surrounding spaces are trimmed, so the entry is named Sales; the answer is the new
  // workspace's table list, still empty.
  EXPECT_EQ(app.ok("workspace_create", {{"name", "  Sales  "}}), Json::array());
  EXPECT_EQ(app.ok("workspace_create", {{"name", "   "}}), Json::array());
  Json list = app.ok("workspace_list");
  // The leftover file takes ws2 out of use, so Sales becomes ws3 and the unnamed one ws4, and the
  // saved counter ends at 4.
  EXPECT_EQ(ids_of(list), Json::parse(R"(["ws1","ws3","ws4"])"));
  EXPECT_EQ(list[1]["name"], "Sales");
  EXPECT_EQ(list[2]["name"], "Untitled workspace");
  EXPECT_EQ(current_of(list), "ws4");
  EXPECT_EQ(saved(app).current, "ws4");
  EXPECT_EQ(saved(app).seq, 4u);

  // The folder follows renames of the shown workspace; its marker stays.
  app.ok("workspace_switch", {{"id", "ws3"}});
  EXPECT_EQ(marker(wsdir / "Sales"), "ws3");
  // A slash can't be part of a folder name, so the folder becomes Q1-Q2 while the entry keeps
  // Q1/Q2.
  EXPECT_TRUE(app.ok("workspace_rename", {{"id", "ws3"}, {"name", "Q1/Q2"}}).is_null());
  EXPECT_FALSE(fs::exists(wsdir / "Sales"));
  EXPECT_EQ(marker(wsdir / "Q1-Q2"), "ws3");
  EXPECT_EQ(saved(app).workspaces[1].name, "Q1/Q2");

  // A table written in ws3 is there again after switching away and back.
  std::string ds = app.add_table("People", {"Name"}, {{"Ann"}});
  app.ok("workspace_switch", {{"id", "ws1"}});
  // Switching answers with the target's tables, here just People.
  EXPECT_EQ(app.ok("workspace_switch", {{"id", "ws3"}}).size(), 1u);

  struct Case {
    const char* cmd;
    Json args;
    const char* sentence;
  };
  const Case errors[] = {
      {"workspace_switch", {{"id", "ws99"}}, "Unknown workspace"},
      {"workspace_delete", {{"id", "ws99"}}, "Unknown workspace"},
      {"workspace_open_file", {{"path", (app.root() / "nope.duckdb").string()}, {"name", ""}},
          "That file doesn't exist."},
  };
  for (const auto& c : errors) EXPECT_EQ(app.err(c.cmd, c.args), c.sentence) << c.cmd;

  // Deleting the shown workspace shows the first remaining one and removes the
  // database files; the folder stays and keeps its id taken.
  Json after = app.ok("workspace_delete", {{"id", "ws3"}});
  EXPECT_EQ(after, Json::array());
  EXPECT_EQ(saved(app).current, "ws1");
  EXPECT_FALSE(fs::exists(wsdir / "ws3.duckdb"));
  EXPECT_FALSE(fs::exists(wsdir / "ws3.duckdb.wal"));
  EXPECT_EQ(marker(wsdir / "Q1-Q2"), "ws3");
  // ws4 isn't shown, so this only shortens the list, leaving ws1 alone for the refusals below.
  app.ok("workspace_delete", {{"id", "ws4"}});
  EXPECT_EQ(app.err("workspace_delete", {{"id", "ws1"}}), "You can't delete your only workspace.");
  // With one workspace left, the count is checked before the id: an unknown id gets this sentence,
  // where ws99 got "Unknown workspace" while three existed.
  EXPECT_EQ(app.err("workspace_delete", {{"id", "ws77"}}), "You can't delete your only workspace.");
}

TEST(Workspaces, SwitchingToTheShownWorkspaceSavesNothing) {
  TestApp app;
  // With the file gone, any save during the switch would bring it back and show up below.
  fs::remove(app.account() / "app.json");
  EXPECT_EQ(app.ok("workspace_switch", {{"id", "ws1"}}), Json::array());
  EXPECT_FALSE(fs::exists(app.account() / "app.json"));
}

TEST(Workspaces, MainWindowChangesAppJsonOnlyAfterTheOpen) {
  TestApp app;
  app.ok("workspace_create", {{"name", "Two"}});
  // Creating showed ws2, so the main window must leave it first; otherwise the later switch would
  // find it already shown and open nothing.
  app.ok("workspace_switch", {{"id", "ws1"}});
  // ws2's file is now something the engine refuses.
  fs::path f = app.account() / "workspaces" / "ws2.duckdb";
  fs::remove(f);
  std::ofstream(f) << "not a database";
  EXPECT_NE(app.err("workspace_switch", {{"id", "ws2"}}), "");
  // The failed open must leave the saved file, the main window's state and the listed answer all
  // on ws1.
  EXPECT_EQ(saved(app).current, "ws1");
  EXPECT_EQ(*app.state->main_ws.lock(), "ws1");
  EXPECT_EQ(current_of(app.ok("workspace_list")), "ws1");

  // Creating a workspace whose file cannot be made leaves the list as it was.
  fs::path wsdir = app.account() / "workspaces";
  // A plain file in the folder's place makes creation fail even for code that would recreate a
  // missing folder.
  fs::rename(wsdir, app.account() / "aside");
  std::ofstream(wsdir) << "a file where the folder was";
  EXPECT_NE(app.err("workspace_create", {{"name", "Three"}}), "");
  // The plain file has to go first, since a directory can't be renamed over it.
  fs::remove(wsdir);
  fs::rename(app.account() / "aside", wsdir);
  EXPECT_EQ(saved(app).workspaces.size(), 2u);
  EXPECT_EQ(app.state->store.lock()->workspaces.size(), 2u);
  EXPECT_EQ(saved(app).current, "ws1");
}

TEST(Workspaces, DeleteRefusesAWorkspaceAnotherWindowShows) {
  TestApp app;
  app.ok("workspace_create", {{"name", "Two"}});
  app.ok("workspace_switch", {{"id", "ws1"}});
  // Recording the window's workspace in the state is enough to make it count as open there.
  app.state->set_window_ws("w-a", "ws2");
  const std::string sentence =
      "That workspace is open in another window. Close it there, or move that window to another workspace, first.";
  EXPECT_EQ(app.err("workspace_delete", {{"id", "ws2"}}), sentence);
  // The refusal works both ways: a side window can't delete what the main window shows.
  EXPECT_EQ(app.err("workspace_delete", {{"id", "ws1"}}, "w-a"), sentence);
  // The side window deletes what it shows: it moves to the main window's workspace first.
  app.add_table("Main table", {"A"}, {{"1"}});
  // The single table in the answer is the main window's, which shows that the side window now
  // reads ws1.
  EXPECT_EQ(app.ok("workspace_delete", {{"id", "ws2"}}, "w-a").size(), 1u);
  EXPECT_EQ(app.state->window_ws("w-a"), "ws1");
  EXPECT_FALSE(fs::exists(app.account() / "workspaces" / "ws2.duckdb"));
}

TEST(Workspaces, OpenFileRegistersOnceAndDeleteLeavesOutsideFiles) {
  TestApp app;
  testing_support::TempDir outside("kelvra-outside");
  fs::path file = outside.path / "Q3 report.duckdb";
  { duck::Database d(file.string()); }
  // With an empty name the entry takes the file's name without its extension.
  Json tables = app.ok("workspace_open_file", {{"path", file.string()}, {"name", ""}});
  EXPECT_EQ(tables, Json::array());
  auto s = saved(app);
  ASSERT_EQ(s.workspaces.size(), 2u);
  EXPECT_EQ(s.workspaces[1].name, "Q3 report");
  EXPECT_EQ(s.workspaces[1].file, db::canonical_key(file).string());
  EXPECT_EQ(s.current, "ws2");
  // For an outside file the folder sits beside it, and its marker holds the file's stem instead of
  // the id ws2.
  EXPECT_EQ(marker(outside.path / "Q3 report"), "Q3 report");
  // Another spelling of the same file reuses the entry.
  std::string other = (outside.path / "." / "Q3 report.duckdb").string();
  app.ok("workspace_open_file", {{"path", other}, {"name", "Ignored"}});
  // Paths are matched in canonical form, so the "." segment makes no second entry.
  EXPECT_EQ(saved(app).workspaces.size(), 2u);
  app.ok("workspace_switch", {{"id", "ws1"}});
  app.ok("workspace_delete", {{"id", "ws2"}});
  // Only the entry goes; a database under the account's own workspaces folder is removed with its
  // entry.
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(saved(app).workspaces.size(), 1u);
}

TEST(Workspaces, SideWindowsWorkOnTheirOwnWorkspace) {
  TestApp app;
  app.ok("workspace_create", {{"name", "Two"}});
  app.ok("workspace_switch", {{"id", "ws1"}});
  app.state->set_window_ws("w-a", "ws1");
  // Created from a side window: shown there only, current untouched.
  app.ok("workspace_create", {{"name", "Side"}}, "w-a");
  // ws1 and ws2 are taken, so the side window's new workspace is ws3.
  EXPECT_EQ(app.state->window_ws("w-a"), "ws3");
  EXPECT_EQ(saved(app).current, "ws1");
  // The current flag depends on the asking window: the same list marks ws3 for w-a and ws1 for the
  // main window.
  EXPECT_EQ(current_of(app.ok("workspace_list", Json::object(), "w-a")), "ws3");
  EXPECT_EQ(current_of(app.ok("workspace_list")), "ws1");
  app.ok("workspace_switch", {{"id", "ws2"}}, "w-a");
  EXPECT_EQ(app.state->window_ws("w-a"), "ws2");
  EXPECT_EQ(saved(app).current, "ws1");
}
