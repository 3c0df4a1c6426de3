// The data folder: one process at a time, app.json merged on save, and only workspace files opened as workspaces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "store/app_state.hpp"
#include "support/deadline.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using kelvra::Json;
using testing_support::TestApp;
using namespace std::chrono_literals;

namespace {

// Tests the rules that protect a data folder: one live state at a time, saves that merge with
// changes made to app.json by others, refusal of files that aren't workspaces, and modes that shut
// out other users. Most steps go through TestApp commands and are then checked against the files
// on disk. stop, start and restart release and retake the folder, which the refusal and permission
// tests depend on. The helpers list workspaces and file names, or fork a child that tries to start
// its own state.
std::vector<std::string> listed(TestApp& app) {
  std::vector<std::string> out;
  for (const auto& w : app.ok("workspace_list")) out.push_back(w["name"]);
  return out;
}

// A set, because directory iteration has no fixed order and two listings must compare equal.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// What a second process on the folder answers when it starts.
std::string second_process_answer(const fs::path& root) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string said = "started";
    try {
      // The state lives inside the try block, so it is already destroyed when the child sends
      // "started".
      kelvra::AppState other(root);
    } catch (const std::exception& e) {
      said = e.what();
    }
    ssize_t w = ::write(fds[1], said.data(), said.size());
    (void)w;
    // _exit skips the exit handlers and static destructors that the child inherited from the test
    // process.
    _exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[512];
  // read returns 0 once every write end is closed, which is why the parent closes its own copy
  // before this loop.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return got;
}

}  // namespace

TEST(DataFolder, ASecondProcessIsRefusedAndDropsNothing) {
  TestApp app;
  app.ok("workspace_create", {{"name", "Big"}});
  // The refusal names the process that holds the folder, here the test process itself, also when
  // the request comes from the child.
  const std::string me = "Kelvra is already using this data folder (process " + std::to_string(::getpid()) + ").";
  {
    // The read from the pipe blocks until the child exits, so a child that hangs is caught by the
    // deadline.
    testing_support::Deadline d("second process", 30s);
    EXPECT_EQ(second_process_answer(app.root()), me);
  }
  // A second state in this process is refused the same way and touches nothing.
  try {
    kelvra::AppState again(app.root());
    ADD_FAILURE() << "a second state started";
  } catch (const kelvra::UserError& e) {
    EXPECT_EQ(std::string(e.what()), me);
  }
  EXPECT_EQ(listed(app), (std::vector<std::string>{"Default", "Big"}));
  app.restart();
  EXPECT_EQ(listed(app), (std::vector<std::string>{"Default", "Big"}));
  // Once the first is gone the folder is free again.
  app.stop();
  EXPECT_EQ(second_process_answer(app.root()), "started");
  app.start();
}

TEST(DataFolder, SavingKeepsWhatAnotherWriterAddedAndDropsWhatWasRemovedHere) {
  TestApp app;
  app.ok("workspace_create", {{"name", "Gone"}});  // ws2
  // Another writer adds a workspace to the file behind this process's back.
  fs::path file = app.account() / "app.json";
  Json j = Json::parse(std::ifstream(file));
  j["workspaces"].push_back({{"id", "ws40"}, {"name", "Elsewhere"}, {"file", "workspaces/ws40.duckdb"}});
  j["seq"] = 40;
  std::ofstream(file) << j.dump(2);
  // Creating Gone also made it the current workspace, so the main window goes back to ws1 before
  // ws2 is deleted.
  app.ok("workspace_switch", {{"id", "ws1"}});
  app.ok("workspace_delete", {{"id", "ws2"}});
  app.ok("workspace_create", {{"name", "New"}});
  // Elsewhere was added to the file alone and survives the saves, while Gone, deleted here,
  // doesn't come back from the file.
  EXPECT_EQ(listed(app), (std::vector<std::string>{"Default", "Elsewhere", "New"}));
  auto s = kelvra::AppStore::load(file);
  ASSERT_EQ(s.workspaces.size(), 3u);
  // The counter in the file was raised to 40, ahead of this process's own, and the next workspace
  // takes 41.
  EXPECT_EQ(s.workspaces[2].id, "ws41");  // the counter never goes back
}

TEST(DataFolder, OnlyAWorkspaceFileOpensAsAWorkspace) {
  TestApp app;
  testing_support::TempDir outside("kelvra-outside");
  std::ofstream(outside.path / "rows.csv") << "a,b\n1,2\n";
  ::mkfifo((outside.path / "pipe").c_str(), 0600);
  {
    int fd = ::open((outside.path / "sparse.csv").c_str(), O_WRONLY | O_CREAT, 0600);
    // 2 << 30 is 2147483648 bytes, so the file is 2 GiB long but takes up almost no disk space.
    // Reading it whole would be slow.
    ASSERT_EQ(::ftruncate(fd, 2ll << 30), 0);
    ::close(fd);
  }
  std::ofstream(outside.path / "empty.duckdb");
  fs::create_directory(outside.path / "folder.duckdb");
  // Taken after all the test files exist, so a later difference comes from the open attempts.
  const auto before = names_in(outside.path);
  const std::string app_json = [&] {
    std::stringstream ss;
    ss << std::ifstream(app.account() / "app.json").rdbuf();
    return ss.str();
  }();
  struct Case {
    std::string file;
    std::string has;
  } cases[] = {
      {"rows.csv", "rows.csv\u201d isn't a Kelvra workspace. To bring its rows in, import it as a table instead."},
      {"sparse.csv", "isn't a Kelvra workspace"},
      {"empty.duckdb", "isn't a Kelvra workspace"},
      {"pipe", "is not a regular file."},
      {"folder.duckdb", "is a folder, not a file."},
  };
  for (const auto& c : cases) {
    // Opening a pipe that has no writer blocks, so each case gets its own deadline.
    testing_support::Deadline d("workspace_open_file " + c.file, 20s);
    std::string got = app.err("workspace_open_file", {{"path", (outside.path / c.file).string()}, {"name", ""}});
    EXPECT_NE(got.find(c.has), std::string::npos) << c.file << ": " << got;
  }
  // Nothing made beside the files, nothing added to the list.
  EXPECT_EQ(names_in(outside.path), before);
  std::stringstream now;
  now << std::ifstream(app.account() / "app.json").rdbuf();
  EXPECT_EQ(now.str(), app_json);
  EXPECT_EQ(listed(app), std::vector<std::string>{"Default"});
}

namespace {

// Every folder and file under the data folder whose mode lets anyone else in.
std::vector<std::string> open_to_others(const fs::path& root) {
  std::vector<std::string> out;
  auto check = [&](const fs::path& p) {
    struct stat st {};
    // lstat looks at the link itself, whose mode bits say nothing about access to its target, so
    // links are passed over.
    if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    mode_t want = S_ISDIR(st.st_mode) ? 0700 : 0600;
    // The mask includes the setuid, setgid and sticky bits, and the match must be exact: a mode
    // stricter than 0700 or 0600 is reported too.
    if ((st.st_mode & 07777) != want) out.push_back(p.lexically_relative(root).string());
  };
  // The recursive iterator leaves out the folder it starts from, so the root is checked
  // separately.
  check(root);
  for (const auto& e : fs::recursive_directory_iterator(root)) check(e.path());
  return out;
}

}  // namespace

TEST(DataFolder, FoldersAndFilesAreTheOwnersAloneAndOlderOnesAreTightened) {
  TestApp app;
  app.ok("workspace_create", {{"name", "Payroll"}});
  std::string ds = app.add_table("People", {"name"}, {{"Ann"}});
  app.restart();
  EXPECT_EQ(open_to_others(app.root()), std::vector<std::string>{});

  // As an older version left them: everything readable by everyone.
  app.stop();
  ::chmod(app.root().c_str(), 0755);
  for (const auto& e : fs::recursive_directory_iterator(app.root()))
    ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
  app.start();
  // Switching opens every listed workspace in turn, so the check below covers the files after each
  // has been in use.
  for (const auto& w : app.ok("workspace_list")) app.ok("workspace_switch", {{"id", w["id"]}});
  EXPECT_EQ(open_to_others(app.root()), std::vector<std::string>{});
}
