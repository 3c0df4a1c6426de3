// What killed processes leave behind is swept when the folder or workspace is next used:
// write siblings beside saved files, copies in "Attached files", the row loader's view.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "db/here.hpp"
#include "store/workspace_call.hpp"
#include "support/test_app.hpp"

namespace {

namespace fs = std::filesystem;
using kelvra::Json;
using testing_support::TestApp;

// The id of a process that has ended.
pid_t gone_pid() {
  pid_t pid = ::fork();
  if (pid == 0) _exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

void touch(const fs::path& p) { std::ofstream(p, std::ios::binary) << "left"; }

TEST(Leftovers, DeadWritersFilesGoAndLiveOnesStay) {
  TestApp app;
  std::string id = app.add_table("T", {"a"}, {{"1"}});
  const fs::path out = app.root() / "out";
  fs::create_directories(out);
  const std::string dead = std::to_string(gone_pid()), self = std::to_string(::getpid());
  // A dead writer's sibling of any file goes; ours, a live process's (pid 1) and other names stay.
  const std::set<std::string> kept = {".t.csv.kelvra-" + self + "-7.tmp", ".t.csv.kelvra-1-2.tmp",
      "notes.kelvra-" + dead + "-1.tmp", ".t.csv.kelvra-" + dead + "-x.tmp", "other.txt"};
  for (const auto& n : kept) touch(out / n);
  touch(out / (".t.csv.kelvra-" + dead + "-3.tmp"));
  touch(out / (".old.xlsx.kelvra-" + dead + "-12.tmp"));
  app.ok("export_csv", {{"id", id}, {"path", (out / "t.csv").string()}});
  std::set<std::string> want = kept;
  want.insert("t.csv");
  EXPECT_EQ(names_in(out), want);

  // Copies into the attachments folder: swept by the next attachment, and when the workspace opens.
  const fs::path src = app.root() / "scan.pdf";
  touch(src);
  app.ok("attach_add", {{"table", "T"}, {"row", "1"}, {"paths", {src.string()}}});
  const fs::path attached = app.ok("attach_dir").get<std::string>();
  touch(attached / (".part-" + dead + "-0"));
  touch(attached / (".part-" + self + "-9"));
  app.ok("attach_add", {{"table", "T"}, {"row", "1"}, {"paths", {src.string()}}});
  EXPECT_FALSE(fs::exists(attached / (".part-" + dead + "-0")));
  EXPECT_TRUE(fs::exists(attached / (".part-" + self + "-9")));
  touch(attached / (".part-" + dead + "-1"));

  // The row loader's view, as a kill in the middle of a load leaves it.
  db::with_db(app.state->main_db(), [](db::DbInner& d) { d.c().exec("CREATE VIEW __text_rows AS SELECT 1 AS x"); });
  app.restart();
  app.ok("attach_dir");
  EXPECT_FALSE(fs::exists(attached / (".part-" + dead + "-1")));
  int views = db::with_db(app.state->main_db(), [](db::DbInner& d) {
    return static_cast<int>(
        d.c().query("SELECT count(*) FROM duckdb_views() WHERE view_name = '__text_rows'").i64(0, 0));
  });
  EXPECT_EQ(views, 0);
}

}  // namespace
