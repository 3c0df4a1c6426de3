// Opening a project and restoring a back-up, killed at random moments: reopened,
// a project's tables are all there with their types or none are, and every
// listed workspace of a restore holds all of its tables.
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
  // Each listed workspace with its tables' names and row counts, in list order.
  seen = [this] {
    std::string out;
    for (const auto& w : call("workspace_list")) {
      call("workspace_switch", {{"id", w["id"]}});
      out += w["name"].get<std::string>() + ":";
      for (const auto& t : call("list_datasets")) out += " " + t["name"].get<std::string>() + "/" + t["rows"].dump();
      out += "\n";
    }
    return out;
  };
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

}  // namespace
}  // namespace edit_test
