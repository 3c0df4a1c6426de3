// The mirror folder through the dispatcher: names and paths, what a file holds, part-way
// failures, links in the folder, other workspaces, forgetting and revealing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>

#include "organise/mirror.hpp"
#include "organise_fixture.hpp"
#include "platform/opener/opener.hpp"

namespace fs = std::filesystem;
using kelvra::Json;
using testing_support::TempDir;
using testing_support::TestApp;

namespace {

// Drives the mirror folder commands through the dispatcher and checks the result on disk. Most
// tests start an app, add a table, choose a temporary folder with mirror_set_dir and then read the
// CSV files back through the helpers here. The table commands depend on that choice: with no
// folder set, writing and forgetting return null and revealing is refused. Each workspace has its
// own subfolder named after it, so a test works out its path from the workspace name before
// looking for files.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The error_code overload makes a missing folder come back as an empty list instead of an
// exception. Sorting is needed because a directory iterator gives entries in no fixed order.
std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Uses the name of the workspace shown at the moment of the call, so switching workspace first
// changes the folder it returns.
fs::path ws_folder(TestApp& app, const fs::path& mirror) {
  return db::ws_mirror_folder(mirror.string(), app.state->current_ws_name());
}

}  // namespace

TEST(Mirror, NamesAndPaths) {
  EXPECT_EQ(db::ws_mirror_folder("/data/mirror/", "Q1: Budget/Plan"),
      fs::path("/data/mirror/Kelvra Workspaces/Q1_ Budget_Plan"));
  EXPECT_EQ(db::ws_mirror_folder("/data/mirror\\/", "..."), fs::path("/data/mirror/Kelvra Workspaces/table"));
  // An ending of .csv in either case is taken off before the plain one is added, so Sales.CSV does
  // not become Sales.CSV.csv. A name with nothing usable left, such as "...", falls back to table.
  struct Case {
    const char* table;
    const char* file;
  } cases[] = {{"Sales.CSV", "Sales.csv"}, {"report.csv.", "report.csv"}, {"...", "table.csv"}, {"a/b", "a_b.csv"},
      {"a:b", "a_b.csv"}, {"Größe 2024", "Größe 2024.csv"}, {".csv", "csv.csv"}, {" x . csv", "x . csv.csv"}};
  for (const auto& c : cases) EXPECT_EQ(db::mirror_csv_name(c.table), c.file) << c.table;
  // Cut to what a file system takes, never inside a character.
  std::string long_name;
  for (int i = 0; i < 300; ++i) long_name += "é";
  const std::string file = db::mirror_csv_name(long_name);
  EXPECT_LE(file.size(), 255u);
  // Each é takes two bytes in UTF-8, so 250 bytes hold 125 whole characters and the ending brings
  // the name to 254. A 251st byte would be half a character.
  EXPECT_EQ(file, std::string(long_name, 0, 250) + ".csv");
  // Without an ending the cut comes at 127 characters, or 254 bytes, since 255 would split the
  // next one.
  EXPECT_EQ(db::safe_filename(long_name).size(), 254u);
}

TEST(Mirror, ChoosingTheFolderWritesEveryWorkspaceWithoutSensitiveColumns) {
  TestApp app;
  TempDir out;
  app.add_table("Staff", {"name", "iban"}, {{"Ada", "DE001234567890"}, {"Bo", "DE009876543210"}});
  app.add_table("Notes", {"x"}, {{"1"}});
  app.ok("field_set", {{"def", {{"table", "Staff"}, {"column", "iban"}, {"kind", "sensitive"}}}});
  const std::string here = app.state->current_ws_name();
  app.ok("workspace_create", {{"name", "Other: Books"}});
  EXPECT_EQ(app.ok("mirror_status"), Json({{"dir", nullptr}, {"onboarded", false}}));

  EXPECT_EQ(app.err("mirror_set_dir", {{"dir", "   "}}), "Please choose a folder.");
  EXPECT_EQ(app.err("mirror_set_dir", {{"dir", "relative/place"}}), "Please choose a folder.");
  EXPECT_EQ(app.ok("mirror_status")["dir"], nullptr);

  // The trailing slash is there on purpose: the status must give the folder back with its slash,
  // and only the blanks around it trimmed.
  const std::string dir = (out.path / "mirror").string() + "/";
  EXPECT_EQ(app.ok("mirror_set_dir", {{"dir", "  " + dir + " "}}), 2);
  EXPECT_EQ(app.ok("mirror_status"), Json({{"dir", dir}, {"onboarded", true}}));
  const fs::path folder = db::ws_mirror_folder(dir, here);
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"Notes.csv", "Staff.csv"}));
  // The sensitive column is missing altogether, heading and cells, not written with blanked
  // values.
  EXPECT_EQ(slurp(folder / "Staff.csv"), "name\nAda\nBo\n");
}

TEST(Mirror, OtherWorkspacesAreReadWhereTheyLie) {
  TestApp app;
  TempDir out;
  app.add_table("Here", {"x"}, {{"1"}});
  app.ok("workspace_create", {{"name", "Books"}});
  app.add_table("Ledger", {"amount"}, {{"5"}, {"7"}});
  // Back to the first workspace: "Books" is now one no window shows.
  app.ok("workspace_switch", {{"id", "ws1"}});
  EXPECT_EQ(app.ok("mirror_set_dir", {{"dir", out.path.string()}}), 2);
  EXPECT_EQ(slurp(out.path / "Kelvra Workspaces/Books/Ledger.csv"), "amount\n5\n7\n");
}

TEST(Mirror, OffWritesNothingAndRevealSaysSo) {
  TestApp app;
  std::string t = app.add_table("T", {"x"}, {{"1"}});
  // With no folder chosen, writing and forgetting succeed with null, so callers need not check
  // first; only revealing is an error, as there is nothing to show.
  EXPECT_TRUE(app.ok("mirror_table", {{"id", t}}).is_null());
  EXPECT_TRUE(app.ok("mirror_forget", {{"name", "T"}}).is_null());
  EXPECT_EQ(app.err("reveal_table_file", {{"id", t}}), "NO_MIRROR");
  app.ok("mirror_skip");
  EXPECT_EQ(app.ok("mirror_status"), Json({{"dir", nullptr}, {"onboarded", true}}));
}

TEST(Mirror, APartWayFailureKeepsTheOldFileAndLeavesNoTemporary) {
  TestApp app;
  TempDir out;
  std::string t = app.add_table("T", {"x"}, {{"old"}});
  app.ok("mirror_set_dir", {{"dir", out.path.string()}});
  const fs::path folder = ws_folder(app, out.path);
  ASSERT_EQ(slurp(folder / "T.csv"), "x\nold\n");
  // About 202,000 bytes of CSV, at 101 bytes a row with its line break, which is well past the 64
  // KiB limit set below. The write therefore fails after it has begun.
  std::vector<std::vector<std::string>> rows(2000, {std::string(100, 'v')});
  app.ok("append_rows", {{"req", {{"id", t}, {"rows", rows}}}});
  // The size limit below holds for the whole process, database files included, so the appended
  // rows are checkpointed while writing is still unrestricted.
  app.exec("CHECKPOINT");

  struct rlimit old;
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an ordinary error the command can report.
  auto prev = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = old;
  // Only the soft limit is lowered, to 65,536 bytes; an unprivileged process could not raise the
  // hard limit again afterwards.
  lim.rlim_cur = 64 << 10;
  ::setrlimit(RLIMIT_FSIZE, &lim);
  auto res = app.call("mirror_table", {{"id", t}});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, prev);
  EXPECT_FALSE(res.ok);
  EXPECT_NE(res.text.find("File too large"), std::string::npos) << res.text;
  EXPECT_EQ(slurp(folder / "T.csv"), "x\nold\n");
  // The exact list matters: a leftover partial file under another name would show up here.
  EXPECT_EQ(folder_names(folder), std::vector<std::string>{"T.csv"});
}

TEST(Mirror, ALinkAtTheFilesPlaceIsReplacedNotFollowed) {
  TestApp app;
  TempDir out, elsewhere;
  std::string t = app.add_table("T", {"x"}, {{"1"}});
  app.ok("mirror_set_dir", {{"dir", out.path.string()}});
  const fs::path file = ws_folder(app, out.path) / "T.csv";
  // The real file has to go first, because create_symlink fails when the name is taken.
  fs::remove(file);
  std::ofstream(elsewhere / "victim") << "keep me";
  fs::create_symlink(elsewhere / "victim", file);
  app.ok("mirror_table", {{"id", t}});
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(slurp(file), "x\n1\n");
  // Writing through the link would have put the CSV text into this file outside the mirror folder.
  EXPECT_EQ(slurp(elsewhere / "victim"), "keep me");
}

TEST(Mirror, ForgetDeletesOnlyAFileAndRevealWritesAMissingOne) {
  TestApp app;
  TempDir out;
  std::vector<std::string> opened;
  // The callback records addresses instead of opening them. It holds a reference to the local
  // vector, so it is taken out again at the end of the test.
  platform::set_opener_for_testing([&](const std::string& u) {
    opened.push_back(u);
    return true;
  });
  std::string t = app.add_table("T", {"x"}, {{"1"}});
  app.ok("mirror_set_dir", {{"dir", out.path.string()}});
  const fs::path folder = ws_folder(app, out.path);
  app.ok("mirror_forget", {{"name", "T"}});
  EXPECT_FALSE(fs::exists(folder / "T.csv"));
  // A directory placed exactly where the file of a table called Keep would be; forgetting that
  // name must not remove it.
  fs::create_directory(folder / "Keep.csv");
  app.ok("mirror_forget", {{"name", "Keep"}});
  EXPECT_TRUE(fs::is_directory(folder / "Keep.csv"));

  // The file was deleted by the forget above, so revealing has to write it again before opening
  // anything.
  app.ok("reveal_table_file", {{"id", t}});
  EXPECT_EQ(slurp(folder / "T.csv"), "x\n1\n");
  ASSERT_EQ(opened.size(), 1u);
  // rfind with start 0 can match only at the beginning, which makes this a prefix check.
  EXPECT_EQ(opened[0].rfind("file:///", 0), 0u);
  EXPECT_NE(opened[0].find("Kelvra%20Workspaces"), std::string::npos) << opened[0];
  EXPECT_EQ(app.err("reveal_table_file", {{"id", "ds404"}}), "Unknown dataset");

  app.ok("mirror_clear");
  EXPECT_EQ(app.ok("mirror_status"), Json({{"dir", nullptr}, {"onboarded", true}}));
  // Clearing drops the setting but leaves the files already written, and the onboarded mark stays
  // set.
  EXPECT_TRUE(fs::exists(folder / "T.csv"));
  platform::set_opener_for_testing({});
}
