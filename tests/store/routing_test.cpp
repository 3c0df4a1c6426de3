// Each window's commands reaching its own workspace's database, and one file never opened twice.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "db/here.hpp"
#include "store/file_registry.hpp"
#include "store/workspace_call.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using kelvra::Json;
using testing_support::TestApp;

namespace {

// Names of the open tables the window's commands see.
std::vector<std::string> seen(TestApp& app, const std::string& window) {
  std::vector<std::string> out;
  for (const auto& t : app.ok("list_datasets", Json::object(), window)) out.push_back(t["name"]);
  return out;
}

size_t slot_count(TestApp& app) { return app.state->slots.lock()->size(); }
size_t spare_count(TestApp& app) { return app.state->spare_slots.lock()->size(); }

// ws1 shown in main with table "One", ws2 holding table "Two".
void two_workspaces(TestApp& app) {
  app.add_table("One", {"A"}, {{"1"}});
  app.ok("workspace_create", {{"name", "Second"}});
  app.add_table("Two", {"A"}, {{"2"}});
  app.ok("workspace_switch", {{"id", "ws1"}});
}

}  // namespace

TEST(Routing, WindowsReachTheirOwnWorkspace) {
  TestApp app;
  two_workspaces(app);
  app.state->set_window_ws("w-a", "ws2");
  app.state->set_window_ws("w-b", "ws2");
  EXPECT_EQ(slot_count(app), 1u);
  EXPECT_EQ(seen(app, "main"), std::vector<std::string>{"One"});
  EXPECT_EQ(seen(app, "w-a"), std::vector<std::string>{"Two"});
  EXPECT_EQ(seen(app, "w-b"), std::vector<std::string>{"Two"});
  // Unknown side windows and threads without a label work on the main database.
  EXPECT_EQ(seen(app, "w-never"), std::vector<std::string>{"One"});
  EXPECT_TRUE(app.state->here_is_main());
  EXPECT_EQ(app.state->db_here(), app.state->main_db());
  EXPECT_EQ(app.state->here_ws_given("g"), "g");

  // A write from one side window is seen by the other.
  app.add_table("Three", {"A"}, {}, "w-a");
  EXPECT_EQ(seen(app, "w-b"), (std::vector<std::string>{"Two", "Three"}));

  app.state->forget_window("w-a");
  EXPECT_EQ(slot_count(app), 1u);
  app.state->forget_window("w-b");
  EXPECT_EQ(slot_count(app), 0u);
  EXPECT_EQ(spare_count(app), 1u);
  // The released workspace was checkpointed and closed: its file has it all.
  {
    duck::Database d((app.account() / "workspaces" / "ws2.duckdb").string(), {{"access_mode", "READ_ONLY"}});
    duck::Connection c(d);
    EXPECT_EQ(c.query("SELECT count(*) FROM __meta").i64(0, 0), 2);
  }
  // The pooled slot is reused for the next side window.
  kelvra::DbRef pooled = app.state->spare_slots.lock()->back();
  app.state->set_window_ws("w-c", "ws2");
  EXPECT_EQ(spare_count(app), 0u);
  EXPECT_EQ(app.state->slots.lock()->at("ws2"), pooled);
  EXPECT_EQ(seen(app, "w-c"), (std::vector<std::string>{"Two", "Three"}));
}

TEST(Routing, AFailedCommandPutsTheLabelBack) {
  TestApp app;
  db::HereGuard outer(db::Label{"w-outer"});
  EXPECT_EQ(app.err("reopen_dataset", {{"id", "ds404"}}, "w-x"), "Unknown dataset");
  EXPECT_EQ(db::here(), db::Label{"w-outer"});
  // The error did not poison the database.
  EXPECT_EQ(app.ok("list_datasets"), Json::array());
}

TEST(Routing, MainWindowTakesOverAndParksSideWindowDatabases) {
  TestApp app;
  two_workspaces(app);
  app.state->set_window_ws("w-a", "ws2");
  app.state->set_window_ws("w-b", "ws1");
  EXPECT_EQ(slot_count(app), 1u);  // a side window on the main workspace needs no slot
  // Main switches to ws2: its database moves out of the slot, nothing reopens.
  app.ok("workspace_switch", {{"id", "ws2"}});
  EXPECT_EQ(seen(app, "main"), std::vector<std::string>{"Two"});
  EXPECT_EQ(seen(app, "w-a"), std::vector<std::string>{"Two"});
  // ws1 is still shown by w-b, so it was parked in a slot.
  EXPECT_EQ(seen(app, "w-b"), std::vector<std::string>{"One"});
  EXPECT_EQ(app.state->slots.lock()->count("ws1"), 1u);
  EXPECT_EQ(app.state->slots.lock()->count("ws2"), 0u);
  EXPECT_TRUE(app.state->open_in_another_window("ws1"));
  EXPECT_EQ(app.state->current_ws_name(), "Second");
  {
    db::HereGuard g(db::Label{"w-b"});
    EXPECT_EQ(app.state->current_ws_name(), "Default");
    EXPECT_TRUE(app.state->open_in_another_window("ws2"));
  }
  EXPECT_THROW(app.state->set_window_ws("w-a", "ws404"), kelvra::UserError);
  EXPECT_EQ(app.state->window_ws("w-a"), "ws2");
}

TEST(Routing, RacingBindersShareOneInstanceAndKeepEveryWrite) {
  TestApp app;
  two_workspaces(app);
  std::vector<std::thread> ts;
  for (int i = 0; i < 6; ++i) ts.emplace_back([&, i] { app.state->set_window_ws("w-" + std::to_string(i), "ws2"); });
  for (auto& t : ts) t.join();
  EXPECT_EQ(slot_count(app), 1u);
  for (int i = 0; i < 6; ++i) app.add_table("From " + std::to_string(i), {"A"}, {{"x"}}, "w-" + std::to_string(i));
  for (int i = 0; i < 6; ++i) app.state->forget_window("w-" + std::to_string(i));
  app.restart();
  app.ok("workspace_switch", {{"id", "ws2"}});
  EXPECT_EQ(seen(app, "main").size(), 7u);
}

TEST(Routing, OneFileIsNeverOpenTwice) {
  testing_support::TempDir dir("kelvra-claim");
  fs::path f = dir / "a.duckdb";
  auto first = db::claim_file(f);
  // Another spelling of the same path, and a link to it, both wait and then give up.
  EXPECT_THROW(db::claim_file(dir.path / "." / "a.duckdb", std::chrono::milliseconds(50)), kelvra::UserError);
  { duck::Database d(f.string()); }
  fs::create_symlink(f, dir / "link.duckdb");
  EXPECT_THROW(db::claim_file(dir / "link.duckdb", std::chrono::milliseconds(50)), kelvra::UserError);
  // A waiter gets the file once the holder lets go.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.reset();
  });
  EXPECT_NO_THROW(db::claim_file(f, std::chrono::seconds(5)));
  release.join();
}
