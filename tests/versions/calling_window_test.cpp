// Version commands act on the workspace of the window that calls them, never the main window's.
#include <gtest/gtest.h>

#include "support/test_app.hpp"

namespace {

using testing_support::TestApp;

// Sets up two workspaces, leaves the main window on the first and binds a side window to the
// second, then commits, branches and restores from the side window while checking that the main
// window's state stays as it was.
TEST(VersionsWindow, ASideWindowVersionsItsOwnWorkspace) {
  TestApp app;
  app.add_table("One", {"A"}, {{"1"}});
  app.ok("workspace_create", {{"name", "Second"}});
  app.add_table("Two", {"A"}, {{"2"}});
  app.ok("workspace_switch", {{"id", "ws1"}});
  app.state->set_window_ws("w-side", "ws2");

  EXPECT_EQ(app.ok("vcs_commit", {{"message", "side"}}, "w-side")["head"], "v1");
  EXPECT_TRUE(app.ok("vcs_state")["head"].is_null()) << "the main window's workspace has no version";
  app.ok("vcs_create_branch", {{"name", "dev"}}, "w-side");
  EXPECT_EQ(app.ok("vcs_state")["branch"], "main");

  auto tables = app.ok("vcs_restore", {{"commit", "v1"}}, "w-side");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0]["name"], "Two");
  // v1 was saved in the second workspace, so the same id means nothing to the main window.
  EXPECT_EQ(app.err("vcs_restore", {{"commit", "v1"}}), "Unknown version");
  EXPECT_EQ(app.ok("list_datasets")[0]["name"], "One");
}

}  // namespace
