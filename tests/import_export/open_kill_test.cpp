// Opening a project and restoring a back-up, killed at random moments: reopened,
// a project's tables are all there with their types or none are, and every
// listed workspace of a restore holds all of its tables.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "db/fault_point.hpp"
#include "support/kill_fixture.hpp"

namespace edit_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows numbered(int n, int width) {
  Rows rows;
  for (int i = 0; i < n; ++i) {
    std::vector<std::string> r;
    for (int c = 0; c < width; ++c) r.push_back(std::to_string(i * width + c));
    rows.push_back(std::move(r));
  }
  return rows;
}

TEST_F(Kills, AProjectOpensWholeWithItsTypes) {
  for (const char* name : {"One", "Two", "Three"}) table(name, {"n", "m"}, numbered(4000, 2));
  const auto path = dir / "p.kvr";
  call("save_project", {{"path", path.string()}});
  call("workspace_create", {{"name", "Fresh"}});
  expect_whole("open_project", {{"path", path.string()}}, 8);
}

TEST_F(Kills, EveryWorkspaceOfADeskRestoreIsListedOnlyWhenComplete) {
  for (const char* ws : {"Shop", "Books"}) {
    call("workspace_create", {{"name", ws}});
    for (const char* name : {"A", "B", "C", "D"}) table(name, {"n"}, numbered(3000, 1));
  }
  const auto zip = dir / "desk.zip";
  call("backup_desk", {{"path", zip.string()}});
  seen = [this] { return every_workspace(); };
  keep_seed();
  const std::string before = seen();
  from_seed();
  call("restore_backup", {{"path", zip.string()}});
  const std::string after = seen();
  // Workspaces come back one after another: any whole prefix of them may show.
  std::set<std::string> allowed{before};
  for (size_t at = after.find('\n', before.size()); at != std::string::npos; at = after.find('\n', at + 1))
    allowed.insert(after.substr(0, at + 1));
  ASSERT_EQ(allowed.size(), 3u) << after;  // the empty Default makes no workspace
  from_seed();
  expect_whole("restore_backup", {{"path", zip.string()}}, 8, allowed);
}

// Killed after its database was made and before it was listed, a restore's
// workspace is nobody's: the next start removes its files, and only those.
TEST_F(Kills, ARestoreKilledBeforeItsWorkspaceIsListedLeavesNoFiles) {
  table("A", {"n"}, numbered(10, 1));
  const auto book = dir / "ws.xlsx";
  call("backup_workspace_xlsx", {{"name", "Shop"}, {"path", book.string()}});
  const auto folder = state->data_dir() / "workspaces";
  auto names = [&] {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().native());
    return out;
  };
  close();
  const std::set<std::string> before = names();
  pid_t pid = ::fork();
  if (pid == 0) {
    open();
    db::set_fault_hook([](std::string_view where) {
      if (where == "restore.tables") ::raise(SIGKILL);
    });
    disp->call("restore_backup", {{"path", book.string()}});
    _exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_NE(names(), before) << "the killed restore left nothing to sweep";
  open();
  EXPECT_EQ(call("workspace_list").size(), 1u);
  close();
  EXPECT_EQ(names(), before);
  // The id is free again for the next restore, which lands whole.
  open();
  call("restore_backup", {{"path", book.string()}});
  EXPECT_EQ(call("workspace_list").size(), 2u);
  EXPECT_EQ(call("list_datasets").size(), 1u);
}

}  // namespace
}  // namespace edit_test
