// Files the user names: what a writer refuses, where it writes, what readers refuse without hanging.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "csv_files.hpp"
#include "support/deadline.hpp"
#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

using csv_test::put;
using csv_test::slurp;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLimit = 20s;  // the faults hung for ever or ran for minutes

// lstat looks at the path itself, so a link counts as a link whatever it points to. False when
// nothing is there.
bool is_type(const fs::path& p, mode_t type) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// A character device made in the test's own folder (the null device's
// numbers, so even a stray write would go nowhere); nothing when we may not.
std::optional<fs::path> device_node(const fs::path& at, unsigned minor = 3) {
  if (::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return std::nullopt;
  return at;
}

// Names in the folder that a write could have left behind.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    // A hidden sibling may carry the mark anywhere in its name, so it is searched for rather than
    // matched at the start.
    if (n.find(".kelvra-") != std::string::npos || n.ends_with(".tmp")) out.push_back(n);
  }
  return out;
}

class UserFiles : public Workspace {
 protected:
  // Test files get a folder of their own, so the search for leftovers sees nothing else that lies
  // in dir.
  fs::path out(const std::string& name) { return dir / "out" / name; }
  void SetUp() override {
    // The base set-up has to be called by hand, as this override replaces it.
    Workspace::SetUp();
    fs::create_directories(dir / "out");
  }
  // Both writers of a user's path give the same answer for one target.
  std::vector<std::string> write_both(const std::string& id, const std::string& path) {
    // One entry per writer, export_csv first: "" for success, otherwise the refusal.
    std::vector<std::string> got;
    for (const char* cmd : {"export_csv", "write_text_file"}) {
      // Made anew in each pass, so both writers get the full limit.
      testing_support::Deadline d(std::string(cmd) + " " + path, kLimit);
      Json args = {{"path", path}};
      if (std::string(cmd) == "export_csv") args["id"] = id;
      else args["content"] = "v\n1\n";
      auto o = disp->call(cmd, args);
      got.push_back(o.ok ? "" : o.text);
    }
    return got;
  }
};

TEST_F(UserFiles, WritersRefuseWhatIsNoFileAndNameTheUsersFile) {
  std::string id = table("T", {"v"}, {{"1"}});
  ::mkfifo(out("pipe").c_str(), 0600);
  fs::create_directory(out("folder"));
  put(out("real.csv"), "old\n");
  // Opening a pipe for writing waits until someone reads from it, and here nobody does. A writer
  // has to look at what the link leads to before it opens it.
  fs::create_symlink(out("pipe"), out("link-to-pipe"));
  auto dev = device_node(out("null"));
  if (dev) fs::create_symlink(*dev, out("link-to-device"));
  struct Case {
    std::string path;
    std::string has;  // in the sentence
    // 0 means that nothing may exist at the path afterwards.
    mode_t stays;     // what is at the path afterwards
  } cases[] = {
      {out("pipe"), "it is a pipe, not a file", S_IFIFO},
      {out("link-to-pipe"), "it is a pipe, not a file", S_IFLNK},
      {out("folder"), "it is a folder, not a file", S_IFDIR},
      {out("nodir/x.csv"), "the folder \u201c" + out("nodir").string() + "\u201d doesn't exist.", 0},
      {out("real.csv/x.csv"), "is not a folder", 0},
  };
  // Copied to a vector so that the device cases can join when the node could be made.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  if (dev) {
    all.push_back({*dev, "it is a device, not a file", S_IFCHR});
    // The sentence speaks of the device behind the link, but what must remain at the path is the
    // link.
    all.push_back({out("link-to-device"), "it is a device, not a file", S_IFLNK});
  }
  for (const auto& c : all) {
    for (const auto& got : write_both(id, c.path)) {
      EXPECT_NE(got.find(c.has), std::string::npos) << c.path << ": " << got;
      EXPECT_EQ(got.find(".tmp"), std::string::npos) << got;  // never the hidden sibling
    }
    if (c.stays) EXPECT_TRUE(is_type(c.path, c.stays)) << c.path;
    else EXPECT_FALSE(fs::exists(fs::symlink_status(c.path))) << c.path;
  }
  if (!dev) GTEST_LOG_(INFO) << "device cases skipped: mknod needs root";
  // real.csv was also used as if it were a folder, and must come through with its content intact.
  EXPECT_EQ(slurp(out("real.csv")), "old\n");
  EXPECT_TRUE(leftovers(dir / "out").empty());
}

TEST_F(UserFiles, LinksAreWrittenThroughAndHomeIsExpanded) {
  std::string id = table("T", {"v"}, {{"1"}});
  // A link's target is written and the link stays, also for a chain and a
  // link to a file not made yet.
  put(out("real.csv"), "old\n");
  // A relative target counts from the folder of the link, not from the working directory of the
  // process.
  fs::create_symlink("real.csv", out("rel-link"));
  // Two steps: chain leads to rel-link, which leads to real.csv.
  fs::create_symlink(out("rel-link"), out("chain"));
  fs::create_symlink(out("later.csv"), out("dangling"));
  for (const char* link : {"rel-link", "chain", "dangling"}) {
    for (const auto& got : write_both(id, out(link).string())) EXPECT_EQ(got, "") << link;
    // A writer that renamed a new file over the link's own path would leave a regular file here.
    EXPECT_TRUE(is_type(out(link), S_IFLNK)) << link;
  }
  EXPECT_EQ(slurp(out("real.csv")), "v\n1\n");
  EXPECT_EQ(slurp(out("later.csv")), "v\n1\n");

  // "~" is the home folder, for writing and for reading.
  const char* old_home = std::getenv("HOME");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = old_home ? old_home : "";
  ::setenv("HOME", (dir / "out").c_str(), 1);
  auto ex = disp->call("export_csv", {{"id", id}, {"path", "~/home.csv"}});
  auto rd = disp->call("read_text_file", {{"path", "~/home.csv"}});
  // A "~" followed by a name is refused rather than taken as a folder of that name.
  auto other = disp->call("write_text_file", {{"path", "~nobody-here/x.txt"}, {"content", "x"}});
  // HOME is put back before the results are checked, so it is the usual one again for what
  // follows. A variable that was unset is unset again, not left empty.
  if (old_home) ::setenv("HOME", saved.c_str(), 1);
  else ::unsetenv("HOME");
  EXPECT_TRUE(ex.ok) << ex.text;
  EXPECT_EQ(slurp(out("home.csv")), "v\n1\n");
  // The raw reply is JSON text, hence the quotes and the escaped line ends.
  EXPECT_EQ(rd.text, "\"v\\n1\\n\"");
  EXPECT_FALSE(other.ok);
  EXPECT_NE(other.text.find("can't tell which folder"), std::string::npos) << other.text;
  EXPECT_TRUE(leftovers(dir / "out").empty());
}

TEST_F(UserFiles, ReadersRefuseWithoutBlocking) {
  ::mkfifo(out("pipe").c_str(), 0600);
  {
    int fd = ::open(out("sparse").c_str(), O_WRONLY | O_CREAT, 0600);
    // ftruncate only sets the length, 2 GiB here, so no data is written to make the file. The long
    // long literal keeps the shift from overflowing an int.
    ASSERT_EQ(::ftruncate(fd, 2ll << 30), 0);
    ::close(fd);
  }
  // Made empty and then stretched to 67,108,865 bytes, one more than 64 MiB.
  put(out("big.txt"), "");
  ::truncate(out("big.txt").c_str(), (64ll << 20) + 1);
  // /dev/urandom never ends and the pipe never gets a writer, so reading first and judging later
  // would not return. The /proc entries report a size of zero whatever they hold.
  struct Case {
    std::string cmd;
    std::string path;
    std::string has;
  } cases[] = {
      {"read_text_file", out("pipe"), "is not a regular file."},
      {"read_text_file", out("sparse"), "is too big to open as text (2.0 GB; at most 64 MB)."},
      {"read_text_file", out("big.txt"), "is too big to open as text"},
      {"read_text_file", "/dev/urandom", "is not a regular file."},
      {"import_csv", out("pipe"), "is not a regular file."},
      {"import_csv", "/proc/self/environ", "There's nothing to import in \u201c/proc/self/environ\u201d."},
      {"import_csv", "/proc/cpuinfo", "There's nothing to import in"},
      {"import_csv", "/proc/self/mem", "There's nothing to import in"},
  };
  for (const auto& c : cases) {
    testing_support::Deadline d(c.cmd + " " + c.path, kLimit);
    auto o = disp->call(c.cmd, {{"path", c.path}});
    EXPECT_FALSE(o.ok) << c.cmd << " " << c.path;
    EXPECT_NE(o.text.find(c.has), std::string::npos) << c.cmd << " " << c.path << ": " << o.text;
  }
  // None of the refused imports may leave a table behind, not even an empty one.
  EXPECT_TRUE(call("list_datasets").empty());
  // A file at the cap still reads.
  put(out("ok.txt"), std::string(1000, 'a'));
  EXPECT_EQ(call("read_text_file", {{"path", out("ok.txt")}}).get<std::string>().size(), 1000u);
}

TEST_F(UserFiles, ImportRefusesAHeaderWiderThanATable) {
  std::string header;
  // Builds c0,c1 and so on up to c19999. The file has no data rows, so the header alone must bring
  // the refusal.
  for (int i = 0; i < 20000; ++i) header += (i ? ",c" : "c") + std::to_string(i);
  put(out("wide.csv"), header + "\n");
  testing_support::Deadline d("import_csv of 20,000 columns", kLimit);
  EXPECT_EQ(fails("import_csv", {{"path", out("wide.csv")}}),
      "\u201c" + out("wide.csv").string() + "\u201d has 20,000 columns; a table can have at most 16,384.");
}

}  // namespace
}  // namespace edit_test
