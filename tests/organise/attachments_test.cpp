// Attachments through the dispatcher: stored names and kinds, failures part-way, ids that are
// paths, pictures, the opener and unreadable lists.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "organise/attachments.hpp"
#include "organise_fixture.hpp"
#include "platform/opener/opener.hpp"

namespace fs = std::filesystem;
using kelvra::Json;
using organise_test::kv;
using organise_test::plant_kv;
using testing_support::TempDir;
using testing_support::TestApp;

namespace {

// The unnamed stream closes at the end of the statement, so the file is complete before the next
// call reads it. A file already there is overwritten.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A file that can't be opened reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The tables the cases attach to.
void add_tables(TestApp& app) {
  // attach_add refuses a table the workspace doesn't have, so cases that attach need these tables
  // first.
  app.add_table("Invoices", {"no"}, {{"INV-1"}});
  app.add_table("T", {"r"}, {{"r"}});
}

// Asks the app for the folder, so that the tests don't depend on where it lies.
fs::path attached(TestApp& app) { return fs::path(app.ok("attach_dir").get<std::string>()); }

std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> out;
  // With an error code, a folder that doesn't exist yet lists as empty instead of throwing. The
  // names are sorted because directory order isn't defined.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Counts the audit rows for one action, reading the workspace's main database directly.
int audits(TestApp& app, const std::string& action) {
  return db::with_db(app.state->main_db(), [&](db::DbInner& d) {
    return static_cast<int>(d.c().query("SELECT count(*) FROM __audit WHERE action = ?", {action}).i64(0, 0));
  });
}

// Records what the opener was asked to open, for the length of a test.
struct OpenerLog {
  std::vector<std::string> uris;
  OpenerLog() {
    // The callback keeps a pointer to this object, so the destructor has to take it out before
    // `uris` is gone. Returning true tells the app that the opening worked.
    platform::set_opener_for_testing([this](const std::string& u) {
      uris.push_back(u);
      return true;
    });
  }
  ~OpenerLog() { platform::set_opener_for_testing({}); }
};

}  // namespace

TEST(Attachments, StoredNamesKindsAndIds) {
  TestApp app;
  add_tables(app);
  TempDir src;
  // Parentheses become "_" and leading dots go; a name with nothing left becomes "file". The kind
  // is the last extension in lower case, so "backup.TAR.XZ" gives "xz", and ".profile" has none.
  struct Case {
    const char* file;
    const char* name;
    const char* kind;
  } cases[] = {
      {"Q3 report (final).pdf", "Q3 report _final_.pdf", "pdf"},
      {"photo.JPG", "photo.JPG", "jpg"},
      {".profile", "profile", ""},
      {"backup.TAR.XZ", "backup.TAR.XZ", "xz"},
      {"...", "file", ""},
  };
  for (const auto& c : cases) {
    write(src / c.file, "x");
    Json got = app.ok("attach_add", {{"table", "Invoices"}, {"row", "INV-1"}, {"paths", {(src / c.file).string()}}});
    ASSERT_EQ(got.size(), 1u) << c.file;
    const Json& a = got[0];
    EXPECT_EQ(a["name"], c.name) << c.file;
    EXPECT_EQ(a["kind"], c.kind) << c.file;
    const std::string id = a["id"];
    // An id is "a", a number, "-" and the stored name, so the text after the first dash is the
    // name: "a1-photo.JPG" gives "photo.JPG".
    EXPECT_EQ(id.substr(id.find('-') + 1), c.name);
    EXPECT_TRUE(fs::is_regular_file(attached(app) / id)) << id;
    EXPECT_EQ(a["bytes"], 1);
    // Ten characters, the length of a date such as 2025-03-07.
    EXPECT_EQ(a["added"].get<std::string>().size(), 10u);
  }
  // Two files of one name: two numbers, two files.
  write(src / "scan.pdf", "1");
  Json two = app.ok("attach_add",
      {{"table", "Invoices"}, {"row", "INV-1"}, {"paths", {(src / "scan.pdf").string(), (src / "scan.pdf").string()}}});
  EXPECT_NE(two[0]["id"], two[1]["id"]);
  EXPECT_EQ(two[0]["name"], two[1]["name"]);
  // Five calls in the loop and one for the pair give 6, not 7: the audit gets one entry per call,
  // not per file.
  EXPECT_EQ(audits(app, "Attached a file"), 6);
  // Seconds before 1970 are held at the first day.
  EXPECT_EQ(db::utc_date(-5), "1970-01-01");
  // 1741305600 is 20154 whole days, so exactly midnight UTC: the first second of a day must
  // already give that day.
  EXPECT_EQ(db::utc_date(1741305600), "2025-03-07");
}

TEST(Attachments, RowTextIsTrimmedWhenStoredAndCountedExactly) {
  TestApp app;
  add_tables(app);
  TempDir src;
  write(src / "a.txt", "a");
  // INV-7 isn't a row of Invoices, yet the file is accepted: the table is checked, the row isn't.
  app.ok("attach_add", {{"table", "Invoices"}, {"row", " INV-7 "}, {"paths", {(src / "a.txt").string()}}});
  // The listing accepts the padded text, while the stored row has lost its blanks.
  Json list = app.ok("attach_list", {{"table", "Invoices"}, {"row", " INV-7 "}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["row"], "INV-7");
  // Counting doesn't trim, so the padded text matches nothing, and a row without files is left out
  // instead of being given 0.
  EXPECT_EQ(app.ok("attach_counts", {{"table", "Invoices"}, {"rows", {" INV-7 "}}}), Json::object());
  // INV-7 is asked for twice but counted once, and INV-8 is absent from the answer.
  EXPECT_EQ(
      app.ok("attach_counts", {{"table", "Invoices"}, {"rows", {"INV-7", "INV-8", "INV-7"}}}), Json({{"INV-7", 1}}));
  // Table names differ by case here too, but a listing answers with an empty list where adding
  // gives an error.
  EXPECT_EQ(app.ok("attach_list", {{"table", "invoices"}, {"row", "INV-7"}}), Json::array());
}

TEST(Attachments, FailuresPartWayKeepWhatWasDoneAndWriteNoAudit) {
  TestApp app;
  add_tables(app);
  TempDir src;
  write(src / "one.txt", "1");
  write(src / "three.txt", "3");
  fs::create_directory(src / "folder");
  EXPECT_EQ(app.err("attach_add", {{"table", "T"}, {"row", "r"}, {"paths", {(src / "folder").string()}}}),
      (src / "folder").string() + " isn't a file.");
  EXPECT_EQ(app.err("attach_add", {{"table", "  "}, {"row", "r"}, {"paths", {(src / "one.txt").string()}}}),
      "An attachment has to belong to a row.");
  // With no paths there is nothing to attach, so the blank table and row aren't refused.
  EXPECT_EQ(app.ok("attach_add", {{"table", " "}, {"row", ""}, {"paths", Json::array()}}), Json::array());
  // A table the workspace doesn't have: refused before anything is copied; names are matched exactly.
  for (const char* table : {"Nowhere", "invoices"})
    EXPECT_EQ(app.err("attach_add", {{"table", table}, {"row", "r"}, {"paths", {(src / "one.txt").string()}}}),
        std::string("There's no table called \u201c") + table + "\u201d in this workspace, so nothing was attached.");
  EXPECT_EQ(folder_names(attached(app)), std::vector<std::string>{}) << "a refused file was copied in";

  const std::string missing = (src / "two.txt").string();
  // The second of three paths doesn't exist. The first file stays copied and recorded, and the
  // third is never reached.
  std::string e = app.err("attach_add",
      {{"table", "T"}, {"row", "r"}, {"paths", {(src / "one.txt").string(), missing, (src / "three.txt").string()}}});
  // Only the start is compared, since the system's own reason follows the colon.
  EXPECT_EQ(e.rfind("Can't read " + missing + ": ", 0), 0u) << e;
  Json list = app.ok("attach_list", {{"table", "T"}, {"row", "r"}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "one.txt");
  EXPECT_EQ(folder_names(attached(app)).size(), 1u);
  // The audit entry belongs to a call that finished, so the file kept from the failed call has
  // none.
  EXPECT_EQ(audits(app, "Attached a file"), 0);
}

TEST(Attachments, CopiesAreNeverExecutableAndNeverReplaceAFile) {
  TestApp app;
  add_tables(app);
  TempDir src;
  write(src / "run.sh", "#!/bin/sh\necho hi\n");
  ::chmod((src / "run.sh").c_str(), 0755);
  Json a = app.ok("attach_add", {{"table", "T"}, {"row", "r"}, {"paths", {(src / "run.sh").string()}}})[0];
  struct stat st;
  ASSERT_EQ(::stat((attached(app) / a["id"].get<std::string>()).c_str(), &st), 0);
  // 0111 covers the execute bits of owner, group and others; the source had all three.
  EXPECT_EQ(st.st_mode & 0111, 0u);

  // A file already holding the next id's name is kept; the copy takes the number after.
  const std::string id = a["id"];
  // Takes the digits between "a" and the dash: in "a5-run.sh" the dash is at 2, so one character
  // from position 1 gives 5.
  const uint64_t n = std::stoull(id.substr(1, id.find('-') - 1));
  const fs::path taken = attached(app) / ("a" + std::to_string(n + 1) + "-run.sh");
  // Planted under the number the next copy would get, n + 1, so the app has to notice the file and
  // move on to n + 2.
  write(taken, "someone else's");
  Json b = app.ok("attach_add", {{"table", "T"}, {"row", "r"}, {"paths", {(src / "run.sh").string()}}})[0];
  EXPECT_EQ(b["id"], "a" + std::to_string(n + 2) + "-run.sh");
  EXPECT_EQ(slurp(taken), "someone else's");
}

TEST(Attachments, AFailedCopyLeavesNothingBehind) {
  TestApp app;
  add_tables(app);
  TempDir src;
  // The database's own files are written before the limit is put in place.
  app.ok("attach_dir");
  // Moves what the log still holds into the database file, so that the size taken next is the full
  // one.
  app.exec("CHECKPOINT");
  // Well above what the database's files hold, so only the copy meets the limit.
  const uint64_t db_bytes = db::with_db(app.state->main_db(), [](db::DbInner& d) { return fs::file_size(*d.db_path); });
  // The limit is the database's size plus 8 MiB, and the source file is 2 MiB longer still. The
  // copy therefore runs out part-way, while small writes to the database still fit.
  const uint64_t limit = db_bytes + (8u << 20);
  const fs::path big = src / "big.bin";
  {
    // The block closes the source file before the limit is lowered; otherwise writing it would
    // meet the limit itself.
    std::ofstream f(big, std::ios::binary);
    f << std::string(limit + (2u << 20), 'z');
  }
  struct rlimit old;
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Passing the limit raises SIGXFSZ, which ends the process by default. When it is ignored, the
  // write returns an error that the app can report.
  auto prev = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = old;
  // Only the soft limit is lowered, because a process without special rights can't raise its hard
  // limit again.
  lim.rlim_cur = limit;
  ::setrlimit(RLIMIT_FSIZE, &lim);
  // The result is kept and checked later: a failed ASSERT returns at once and would leave the
  // limit and the ignored signal in place for the tests that follow.
  auto out = app.call("attach_add", {{"table", "T"}, {"row", "r"}, {"paths", {big.string()}}});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, prev);
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.text.rfind("Can't copy the file in: ", 0), 0u) << out.text;
  // Neither the part already copied nor a record of it may remain.
  EXPECT_EQ(folder_names(attached(app)), std::vector<std::string>{});
  EXPECT_EQ(app.ok("attach_list", {{"table", "T"}, {"row", "r"}}), Json::array());
}

TEST(Attachments, PicturesAsDataUrlsOnlyWhenSmallAndNamedSo) {
  TestApp app;
  add_tables(app);
  TempDir src;
  write(src / "diagram.SVG", "<svg/>");
  write(src / "scan.tiff", "II*");
  Json svg = app.ok("attach_add", {{"table", "T"}, {"row", "r"}, {"paths", {(src / "diagram.SVG").string()}}})[0];
  Json tif = app.ok("attach_add", {{"table", "T"}, {"row", "r"}, {"paths", {(src / "scan.tiff").string()}}})[0];
  // The type comes from the kind, so the upper-case extension doesn't matter. Six bytes make eight
  // base64 characters without padding.
  EXPECT_EQ(app.ok("attach_read", {{"id", svg["id"]}}), "data:image/svg+xml;base64,PHN2Zy8+");
  EXPECT_EQ(
      app.err("attach_read", {{"id", tif["id"]}}), "“scan.tiff” isn't a picture, so it can't be shown on the page.");

  write(src / "huge.png", "");
  // Stretches the empty file to one byte over 32 MiB without writing that much data. Adding it
  // works; only showing it is refused.
  fs::resize_file(src / "huge.png", (32u << 20) + 1);
  Json huge = app.ok("attach_add", {{"table", "T"}, {"row", "r"}, {"paths", {(src / "huge.png").string()}}})[0];
  EXPECT_EQ(app.err("attach_read", {{"id", huge["id"]}}), "“huge.png” is too big to show on the page.");
}

TEST(Attachments, IdsThatArePathsOrLinksAreNoAttachment) {
  TestApp app;
  OpenerLog opener;
  TempDir src;
  // The parent of the attachments folder is the workspace, where "../x" would lead.
  const fs::path ws = attached(app).parent_path();
  write(ws / "x", "outside the folder");
  // Records planted with ids that would reach outside "Attached files".
  plant_kv(app, "attachments",
      R"({"items":[{"id":"../x","table":"T","row":"r","name":"x.png","bytes":1,"kind":"png","added":"2025-01-01","by":""},)"
      R"({"id":"a1-l.png","table":"T","row":"r","name":"l.png","bytes":1,"kind":"png","added":"2025-01-01","by":""}]})");
  // Nothing has been attached in this test, so the folder may not exist yet.
  fs::create_directories(attached(app));
  // This id has the usual form and its name lies inside the folder, but the entry is a link to the
  // file outside.
  fs::create_symlink(ws / "x", attached(app) / "a1-l.png");
  for (const char* id : {"../x", "a1-l.png"}) {
    const std::string sentence = std::string("There's no attachment called “") + id + "”.";
    EXPECT_EQ(app.err("attach_open", {{"id", id}}), sentence);
    EXPECT_EQ(app.err("attach_read", {{"id", id}}), sentence);
  }
  EXPECT_EQ(app.err("attach_remove", {{"id", "../x"}}), "There's no attachment called “../x”.");
  // The record of the link can be removed, but the link and the file it points to must stay, as
  // the next two checks show.
  app.ok("attach_remove", {{"id", "a1-l.png"}});
  EXPECT_TRUE(fs::is_symlink(attached(app) / "a1-l.png"));
  EXPECT_EQ(slurp(ws / "x"), "outside the folder");
  // The refusals must come before the opener is asked for anything.
  EXPECT_TRUE(opener.uris.empty());
}

TEST(Attachments, OpenRemoveAndMissingFiles) {
  TestApp app;
  add_tables(app);
  OpenerLog opener;
  TempDir src;
  write(src / "note.txt", "n");
  Json a = app.ok("attach_add", {{"table", "T"}, {"row", "r"}, {"paths", {(src / "note.txt").string()}}})[0];
  const std::string id = a["id"];
  app.ok("attach_open", {{"id", id}});
  ASSERT_EQ(opener.uris.size(), 1u);
  // An absolute path makes a URI with three slashes, and the blank in the folder's name has to be
  // written as %20.
  EXPECT_EQ(opener.uris[0].rfind("file:///", 0), 0u);
  EXPECT_NE(opener.uris[0].find("Attached%20files"), std::string::npos) << opener.uris[0];
  app.ok("attach_folder");
  EXPECT_EQ(opener.uris.size(), 2u);

  // The file is deleted behind the app's back, so the record remains without it. Opening then
  // names the file and doesn't reach the opener, whose count stays at 2.
  fs::remove(attached(app) / id);
  std::string e = app.err("attach_open", {{"id", id}});
  EXPECT_EQ(e.rfind("“note.txt” is recorded but isn't in ", 0), 0u) << e;
  EXPECT_EQ(opener.uris.size(), 2u);
  // Removing works even though the file is gone. The second attempt fails because the record has
  // gone too.
  app.ok("attach_remove", {{"id", id}});
  EXPECT_EQ(app.err("attach_remove", {{"id", id}}), "There's no attachment called “" + id + "”.");
}

TEST(Attachments, AnUnreadableListIsRefusedBeforeAnythingIsCopied) {
  TestApp app;
  add_tables(app);
  TempDir src;
  write(src / "a.txt", "a");
  const std::string bad =
      R"({"items":[{"id":"a1-x","table":"T","row":"r","name":"x","bytes":1,"kind":"","added":"2025-01-01"}]})";
  plant_kv(app, "attachments", bad);  // the record lacks "by"
  // Listing shows nothing and leaves the bad text where it is, so the attach_add below still meets
  // it.
  EXPECT_EQ(app.ok("attach_list", {{"table", "T"}, {"row", "r"}}), Json::array());
  // The first attempt to add moves the bad text aside and stops with an error before copying;
  // repeating the same call then works on the new list.
  std::string e = app.err("attach_add", {{"table", "T"}, {"row", "r"}, {"paths", {(src / "a.txt").string()}}});
  EXPECT_EQ(e, "This workspace's attachments couldn't be read, so they were set aside and a new list started.");
  // The text set aside must be the original, character for character, so nothing in it is lost.
  EXPECT_EQ(*kv(app, "attachments.unreadable"), bad);
  EXPECT_EQ(folder_names(attached(app)), std::vector<std::string>{});
  EXPECT_EQ(app.ok("attach_add", {{"table", "T"}, {"row", "r"}, {"paths", {(src / "a.txt").string()}}}).size(), 1u);
}

namespace {

TEST(Attachments, FollowTheirTableToItsNewName) {
  TestApp app;
  TempDir src;
  write(src / "a.txt", "x");
  const std::string id = app.add_table("Invoices", {"no"}, {{"INV-1"}});
  app.ok("attach_add", {{"table", "Invoices"}, {"row", "INV-1"}, {"paths", {(src / "a.txt").string()}}});
  // Attachments are looked up by table name, not by table id, so a rename has to carry the name
  // over into their records. Afterwards the old name finds nothing.
  app.ok("rename_table", {{"id", id}, {"name", "Bills"}});
  EXPECT_EQ(app.ok("attach_list", {{"table", "Bills"}, {"row", "INV-1"}}).size(), 1u);
  EXPECT_EQ(app.ok("attach_list", {{"table", "Invoices"}, {"row", "INV-1"}}).size(), 0u);
}

}  // namespace
