// A workspace as files for another computer, rebuilt behind the fence and installed as a new workspace.
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "duck/duck.hpp"
#include "lan/transfer/install.hpp"
#include "lan/transfer/kept_export.hpp"
#include "lan/transfer/snapshot.hpp"
#include "lan/transfer/table_definition.hpp"
#include "lan/transfer_fixture.hpp"
#include "support/temp_dir.hpp"
#include "util/ascii.hpp"

using kelvra::Json;
using lan_test::failure;
using lan_test::read_all;
using lan_test::TransferFixture;
using lan_test::write_all;
namespace fs = std::filesystem;

namespace {

// Keeps the relative paths in the order the list holds them, so a caller can check the order as
// well as the content.
std::vector<std::string> names(const db::LanFiles& f) {
  std::vector<std::string> out;
  for (const auto& p : f) out.push_back(p.first);
  return out;
}

// A copy folder as the sending side lays it out, from a database built by the SQL given.
void exported(const fs::path& folder, const std::string& sql) {
  // The database lives in memory and ends with this call, so what the tests work on afterwards is
  // only what the export wrote to the folder.
  duck::Database d(":memory:");
  duck::Connection c(d);
  if (!sql.empty()) c.exec(sql);
  db::lan_export(c, folder);
}

// Values come back as text, so a count of two compares as "2". The database is opened anew from
// the file and closed again on return, so this sees what was really stored there.
std::vector<std::vector<std::string>> rows(const fs::path& dbfile, const std::string& sql) {
  duck::Database d(dbfile.string());
  duck::Connection c(d);
  auto r = c.query(sql);
  std::vector<std::vector<std::string>> out;
  for (size_t i = 0; i < r.rows(); ++i) {
    out.emplace_back();
    for (size_t j = 0; j < r.cols(); ++j) out.back().push_back(r.text(i, j));
  }
  return out;
}

}  // namespace

TEST(LanSnapshot, EmptyDatabaseAndQuotedNames) {
  testing_support::TempDir dir{"kelvra-snap"};
  exported(dir.path / "empty", "");
  // The exact text is pinned: both lists are present even when there is nothing to put in them.
  EXPECT_EQ(read_all(dir.path / "empty" / "schema.json"), "{\"v\":1,\"tables\":[],\"indexes\":[]}");

  // A folder with a quote and names with double quotes go through the doubled quotes.
  fs::path odd = dir.path / "it's here";
  duck::Database d(":memory:");
  duck::Connection c(d);
  c.exec(
      "CREATE SCHEMA \"s\"\"q\"; CREATE TABLE \"s\"\"q\".\"a\"\"b\"(x INT); INSERT INTO \"s\"\"q\".\"a\"\"b\" VALUES (7);"
      "CREATE TABLE main.z(y VARCHAR); CREATE INDEX zi ON main.z(y);");
  auto files = db::lan_export(c, odd);
  // The layout comes first, then one data file per table, numbered from 0 in the layout's table
  // order. With z first, the quoted table's rows are in t/1.parquet.
  EXPECT_EQ(names(files), (std::vector<std::string>{"schema.json", "t/0.parquet", "t/1.parquet"}));
  Json s = Json::parse(read_all(odd / "schema.json"));
  // Ordered by schema then table name: "main" before "s\"q".
  EXPECT_EQ(s["tables"][0]["name"], "z");
  EXPECT_EQ(s["tables"][1]["schema"], "s\"q");
  EXPECT_EQ(s["tables"][1]["file"], "t/1.parquet");
  ASSERT_EQ(s["indexes"].size(), 1u);
  // The path goes in as a bound value, so the apostrophe in the folder's name needs no doubling
  // here. Reading back 7 shows that file 1 really holds the second table's rows.
  auto back = c.query("SELECT x FROM read_parquet(?)", {(odd / "t" / "1.parquet").string()});
  EXPECT_EQ(back.text(0, 0), "7");
}

TEST(LanSnapshot, WalkListsSubfoldersAndSkipsLinks) {
  testing_support::TempDir dir{"kelvra-walk"};
  write_all(dir.path / "a.pdf", "A");
  write_all(dir.path / "sub" / "deeper" / "b.txt", "B");
  write_all(dir.path / "elsewhere.txt", "secret");
  // A folder with nothing in it leaves no entry, since the walk lists files and not folders.
  fs::create_directories(dir.path / "empty");
  // One link to a file and one to a folder: following either would put content from outside the
  // workspace into the list.
  fs::create_symlink("/etc/hostname", dir.path / "link.txt");
  fs::create_directory_symlink("/etc", dir.path / "etc");
  db::LanFiles out;
  db::lan_walk(dir.path, "", out);
  auto got = names(out);
  // Directory iteration has no promised order, so the names are sorted before they are compared.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"a.pdf", "elsewhere.txt", "sub/deeper/b.txt"}));
}

TEST_F(TransferFixture, SnapshotOfAWorkspaceWithAttachedFiles) {
  app.add_table("Orders", {"id", "city"}, {{"1", "Oslo"}, {"2", "Lima"}});
  Json ws = app.ok("workspace_list", {});
  std::string id = ws[0]["id"];
  // The attached-files folder is the one whose marker names the database file's stem.
  std::string key = db::lan_key_of(app.account(), app.state->store.lock()->workspaces.at(0));
  auto attached = db::lan_folder_of(app.account(), key);
  ASSERT_TRUE(attached) << key;
  // The content is eight bytes long, which is the 8 expected below both for the workspace's file
  // bytes and for the hashed size.
  write_all(*attached / "sub" / "a.pdf", "%PDF-1.4");
  // The link sits beside the real file and must not be counted: the workspace is expected to
  // report one file, not two.
  fs::create_symlink("/etc/hostname", *attached / "link");
  auto [name, files] = db::lan_snapshot(*app.state, id, app.account() / "lan-out" / "t1");
  auto n = names(files);
  // At least the layout, one table's data and the attached file. The layout has to be first and
  // the attached files last, under "files/".
  ASSERT_GE(n.size(), 3u);
  EXPECT_EQ(n.front(), "schema.json");
  EXPECT_EQ(n.back(), "files/sub/a.pdf");
  auto list = db::lan_workspaces(*app.state);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].files, 1u);
  EXPECT_EQ(list[0].file_bytes, 8u);
  EXPECT_GT(list[0].bytes, 0u);
  // An id that no workspace has must end in a sentence for the user; any other kind of exception
  // would pass through the helper and fail the test.
  EXPECT_EQ(failure([&] { db::lan_snapshot(*app.state, "ws404", app.account() / "x"); }),
      "That workspace isn't on this device any more.");
  auto sh = lan_send::size_and_hash(*attached / "sub" / "a.pdf");
  EXPECT_EQ(sh.size, 8u);
  EXPECT_EQ(sh.sha256, lan_pair::hex(lan_pair::sha256("%PDF-1.4")));
}

TEST_F(TransferFixture, AnUnchangedWorkspaceHandsOutItsLastExportAgain) {
  app.add_table("Orders", {"id", "city"}, {{"1", "Oslo"}});
  const std::string id = app.ok("workspace_list", {})[0]["id"];
  // The hash tells whether two files hold the same bytes, the inode whether they are one file on
  // disk. An export made again has equal hashes but new inodes, so both are needed.
  struct File {
    std::string rel, sha;
    ino_t ino;
  };
  // Takes a snapshot into a folder of its own under lan-out and records what each file is at that
  // moment, so the records stay comparable after the folder is removed.
  auto copy = [&](const std::string& tid) {
    std::vector<File> out;
    for (const auto& [rel, path] : db::lan_snapshot(*app.state, id, app.account() / "lan-out" / tid).second) {
      struct stat st {};
      EXPECT_EQ(::stat(path.c_str(), &st), 0);
      // The hash handed out with an export has to agree with one taken directly from the file at
      // that path.
      const auto sh = db::lan_hash_of(path);
      EXPECT_EQ(sh.sha256, lan_send::size_and_hash(path).sha256) << rel;
      out.push_back({rel, sh.sha256, st.st_ino});
    }
    return out;
  };
  // With inodes true every pair must share its inode, with false every pair must differ. A mix of
  // shared and new files fails both ways, so an export is either reused whole or made whole.
  auto same = [](const std::vector<File>& a, const std::vector<File>& b, bool inodes) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].rel != b[i].rel || a[i].sha != b[i].sha || (a[i].ino == b[i].ino) != inodes) return false;
    return true;
  };
  // A database written within the last second could change again unseen: that export is not kept.
  auto fresh = copy("t0");
  // The t0 folder is still there, so its inode numbers are in use and cannot turn up again by
  // chance on the new files.
  auto again = copy("t1");
  EXPECT_TRUE(same(fresh, again, false));
  // Longer than the one second named above, so the next export can be kept. With a shorter wait t2
  // might not be kept and t3 would get new files.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const auto first = copy("t2");
  const auto second = copy("t3");
  EXPECT_TRUE(same(first, second, true)) << "the same files handed out again";
  // A copy going when its transfer is done leaves the kept export.
  fs::remove_all(app.account() / "lan-out" / "t2");
  // Removing a folder takes away only its own names for the files. The t4 check then needs the
  // same inodes, so another name for them has to have survived outside these two folders.
  fs::remove_all(app.account() / "lan-out" / "t3");
  EXPECT_TRUE(same(first, copy("t4"), true));
  // Any change to the database makes a new export.
  app.add_table("Notes", {"id"}, {{"1"}});
  const auto changed = copy("t5");
  // The added table brings a data file of its own, so the number of files differs as well.
  EXPECT_NE(changed.size(), first.size());
  // Compares every new file with every old one, not just those in the same place. The t4 folder
  // still holds the old inodes, so a match would mean a shared file and not a reused number.
  for (const auto& f : changed)
    for (const auto& g : first) EXPECT_NE(f.ino, g.ino) << f.rel;
}

TEST(LanRebuild, RefusesWhatItWontRun) {
  testing_support::TempDir dir{"kelvra-rebuild"};
  // The first two members replace the file and sql values of a good layout, and an empty file
  // removes that field altogether. The last is how the refusal must begin; empty means the rebuild
  // must succeed.
  struct Case {
    std::string file, sql, want;
  } cases[] = {
      {"t/0.parquet", "  \n create table y(a INT)", ""},
      {"t/0.parquet", "CREATE VIEW y AS SELECT 1",
          "The workspace's table \u201cy\u201d didn't come with a table definition."},
      {"t/0.parquet", "CREATE OR REPLACE TABLE y(a INT)",
          "The workspace's table \u201cy\u201d didn't come with a table definition."},
      {"t/0.parquet", "CREATE  TABLE y(a INT)",
          "The workspace's table \u201cy\u201d didn't come with a table definition."},
      // Two statements: the second would outlive the fence in the installed file.
      {"t/0.parquet", "CREATE TABLE y(a INT); CREATE MACRO trim(p) AS (SELECT content FROM read_text(p));",
          "The workspace's table \u201cy\u201d didn't come with a table definition."},
      {"x/0.parquet", "CREATE TABLE y(a INT)", "The workspace named a table file this device won't read."},
      {"t/a/0.parquet", "CREATE TABLE y(a INT)", "The workspace named a table file this device won't read."},
      {"t/.0.parquet", "CREATE TABLE y(a INT)", "The workspace named a table file this device won't read."},
      {"t/0.PARQUET", "CREATE TABLE y(a INT)", "The workspace named a table file this device won't read."},
      {"t/c:0.parquet", "CREATE TABLE y(a INT)", "The workspace named a table file this device won't read."},
      {"", "CREATE TABLE y(a INT)", "The workspace named a table file this device won't read."},
      // Only a column list: no query of the sender's runs here, not even one the fence allows.
      {"t/0.parquet", "CREATE TABLE y AS SELECT * FROM read_csv('/etc/passwd')",
          "The workspace's table \u201cy\u201d didn't come with a table definition."},
      {"t/0.parquet", "CREATE TABLE y AS SELECT name AS a FROM duckdb_settings();",
          "The workspace's table \u201cy\u201d didn't come with a table definition."},
      {"t/0.parquet", "CREATE TABLE y(a VARCHAR DEFAULT(current_setting('temp_directory')))",
          "The workspace's table \u201cy\u201d didn't come with a table definition."},
      {"t/a\0.parquet", "CREATE TABLE y(a INT)", "The workspace named a table file this device won't read."},
      // The text's own name is passed over: the table is made under the name it is filled by.
      {"t/0.parquet", "CREATE TABLE elsewhere.x(a INT)", ""},
      {"t/0.parquet", "CREATE TABLE y(a INT, b INT)",
          "Couldn't fill the table \u201cy\u201d: its data file doesn't read, or doesn't fit its columns."},
      {"t/0.parquet", "CREATE TABLE y(a NO_SUCH_TYPE)",
          "Couldn't make the table \u201cy\u201d: the layout names it twice, or gives it columns this device can't make."},
  };
  // Counts on through both loops below, so each case works in a folder that no earlier case has
  // touched.
  int i = 0;
  for (const auto& c : cases) {
    fs::path f = dir.path / std::to_string(i++);
    // Each case starts from a good export of two rows and changes one table entry in it, so a
    // refusal can be put down to that change.
    exported(f, "CREATE TABLE y(a INT); INSERT INTO y VALUES (1), (2);");
    Json s = Json::parse(read_all(f / "schema.json"));
    s["tables"][0]["sql"] = c.sql;
    if (c.file.empty()) s["tables"][0].erase("file");
    else s["tables"][0]["file"] = c.file;
    write_all(f / "schema.json", s.dump());
    std::string got = failure([&] { db::lan_rebuild(f); });
    if (c.want.empty()) {
      EXPECT_EQ(got, "") << c.sql;
      // Two rows under the name y show that the data file was loaded and that the layout's name
      // was used, also for the case whose text says elsewhere.x.
      EXPECT_EQ(rows(f / "db", "SELECT count(*) FROM y"), (std::vector<std::vector<std::string>>{{"2"}}));
    } else {
      // Only the start is compared, so a longer message passes here. The layout cases further down
      // compare the whole sentence.
      EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.file << " " << c.sql;
    }
  }
  // The engine's and the reader's own words stay in the log.
  struct Layout {
    // Damages a good export in place; the change may be to the layout or to the data file.
    std::function<void(const fs::path&)> spoil;
    std::string want;
  } layouts[] = {
      {[](const fs::path& f) { write_all(f / "schema.json", "{nope"); },
          "The workspace's layout didn't read: it isn't JSON."},
      {[](const fs::path& f) { write_all(f / "schema.json", std::string(1000000, '[') + std::string(1000000, ']')); },
          "The workspace's layout didn't read: it is nested deeper or holds more than any layout does."},
      {[](const fs::path& f) { write_all(f / "t" / "0.parquet", "not a parquet file"); },
          "Couldn't fill the table \u201cy\u201d: its data file doesn't read, or doesn't fit its columns."},
      {[](const fs::path& f) {
         Json s = Json::parse(read_all(f / "schema.json"));
         // The same entry twice: the first y is made and the second meets a name already taken.
         s["tables"].push_back(s["tables"][0]);
         write_all(f / "schema.json", s.dump());
       },
          "Couldn't make the table \u201cy\u201d: the layout names it twice, or gives it columns this device can't make."},
      {[](const fs::path& f) {
         Json s = Json::parse(read_all(f / "schema.json"));
         // The length is given because a plain literal would end at the zero byte. The name is
         // then two characters, "y" and the zero, and the JSON text carries it escaped.
         s["tables"][0]["name"] = std::string("y\0", 2);
         write_all(f / "schema.json", s.dump());
       },
          "The workspace named a table this device won't make."},
  };
  for (const auto& l : layouts) {
    fs::path f = dir.path / std::to_string(i++);
    exported(f, "CREATE TABLE y(a INT); INSERT INTO y VALUES (1), (2);");
    l.spoil(f);
    // Equality with the whole sentence is what shows that no wording from the engine or the JSON
    // reader was added to it.
    EXPECT_EQ(failure([&] { db::lan_rebuild(f); }), l.want);
  }
}

// An accepted definition is written anew from its parts and not passed through: the given schema
// and name replace its own, column names are quoted and defaults lose their brackets. So a INTEGER
// DEFAULT(5) becomes "a" INTEGER DEFAULT 5.
TEST(LanRebuild, TableDefinitionsAreTakenOnlyAsColumnLists) {
  // The text with the zero byte carries its length, 24, because a plain literal would stop at that
  // byte and test a shorter, merely unfinished definition.
  struct Case {
    std::string sql, want;  // want empty: refused
  } cases[] = {
      {"CREATE TABLE t1(__rid BIGINT, __ord DOUBLE, \"a b\"\"c\" VARCHAR);",
          "CREATE TABLE \"s\".\"n\" (\"__rid\" BIGINT, \"__ord\" DOUBLE, \"a b\"\"c\" VARCHAR);"},
      // The engine's own form of keys, defaults and parameters.
      {"CREATE TABLE s.\"we ird\"(a INTEGER DEFAULT(5) NOT NULL, b DECIMAL(18,2) DEFAULT(1.5), c VARCHAR[], "
       "g VARCHAR DEFAULT('it''s') COLLATE NOCASE, h DOUBLE DEFAULT(-1), ts TIMESTAMP WITH TIME ZONE, UNIQUE(a, b), "
       "PRIMARY KEY(g, h));",
          "CREATE TABLE \"s\".\"n\" (\"a\" INTEGER DEFAULT 5 NOT NULL, \"b\" DECIMAL(18, 2) DEFAULT 1.5, \"c\" VARCHAR[], "
          "\"g\" VARCHAR DEFAULT 'it''s' COLLATE NOCASE, \"h\" DOUBLE DEFAULT -1, \"ts\" TIMESTAMP WITH TIME ZONE, "
          "UNIQUE(\"a\", \"b\"), PRIMARY KEY(\"g\", \"h\"));"},
      // A column added later, as the table editor adds one.
      {"CREATE TABLE t(a VARCHAR, b VARCHAR DEFAULT(''));",
          "CREATE TABLE \"s\".\"n\" (\"a\" VARCHAR, \"b\" VARCHAR DEFAULT '');"},
      {"create table __kv(k VARCHAR PRIMARY KEY, v VARCHAR)",
          "CREATE TABLE \"s\".\"n\" (\"k\" VARCHAR PRIMARY KEY, \"v\" VARCHAR);"},
      {"CREATE TABLE t1 AS SELECT name AS a, value AS b FROM duckdb_settings();", ""},
      {"CREATE TABLE t(a AS SELECT)", ""},
      {"CREATE TABLE t(a INT CHECK (a > 0))", ""},
      {"CREATE TABLE t(a INT, CHECK((a > 0)))", ""},
      {"CREATE TABLE t(a INT, b INT GENERATED ALWAYS AS((a + 1)))", ""},
      {"CREATE TABLE t(a INT DEFAULT(now()))", ""},
      {"CREATE TABLE t(a INT DEFAULT(1 + 1))", ""},
      {"CREATE TABLE t(a INT, FOREIGN KEY (a) REFERENCES x(a))", ""},
      {"CREATE TABLE t(e ENUM('x', 'y'))", ""},
      {"CREATE TABLE t(d STRUCT(x INTEGER))", ""},
      {"CREATE TABLE t(a INT); CREATE MACRO m(x) AS x", ""},
      {"CREATE TABLE t(a INT) -- note", ""},
      {"CREATE TABLE t(a INT)/**/", ""},
      {"CREATE TABLE t(a INT::VARCHAR)", ""},
      {std::string("CREATE TABLE t(\"a\0\" INT)", 24), ""},
      {"CREATE TABLE IF NOT EXISTS t(a INT)", ""},
      {"CREATE TABLE t()", ""},
      {"CREATE TABLE t(a INT", ""},
  };
  // A refusal has no value and is turned into empty text here, which no accepted case expects, so
  // the two outcomes cannot be confused.
  for (const auto& c : cases) EXPECT_EQ(db::plain_table_definition(c.sql, "s", "n").value_or(""), c.want) << c.sql;
}

TEST(LanRebuild, SchemasIndexesAndTheFence) {
  testing_support::TempDir dir{"kelvra-rebuild"};
  fs::path f = dir.path / "it's";
  // The unique index is the one good index of the layout. The __kv table holds one key that must
  // not come along, install_id, and one that must, name.
  exported(f,
      "CREATE SCHEMA \"o\"\"s\"; CREATE TABLE \"o\"\"s\".a(v INT); CREATE TABLE \"o\"\"s\".b(v INT);"
      "INSERT INTO \"o\"\"s\".a VALUES (1); CREATE TABLE __kv(k VARCHAR, v VARCHAR);"
      "INSERT INTO __kv VALUES ('install_id', 'sender-install'), ('name', 'Shop');"
      "CREATE UNIQUE INDEX ai ON \"o\"\"s\".a(v);");
  Json s = Json::parse(read_all(f / "schema.json"));
  // Index texts that are not one CREATE INDEX are skipped, a failing one too; the rest still comes.
  s["indexes"].push_back("CREATE MACRO lower(x) AS 'pwned'");
  // This one has the right form and fails only when it is run, because the table isn't there. The
  // failure must not end the rebuild.
  s["indexes"].push_back("CREATE INDEX q ON nowhere(v)");
  // An entry that isn't text has to be passed over as well, not end the rebuild with a type error.
  s["indexes"].push_back(42);
  // The first half alone would work, since table b exists. The text is dropped whole, so bi must
  // be missing from the index count too.
  s["indexes"].push_back("CREATE INDEX bi ON \"o\"\"s\".b(v); CREATE MACRO m(x) AS x");
  write_all(f / "schema.json", s.dump());
  ASSERT_EQ(failure([&] { db::lan_rebuild(f); }), "");
  auto got = rows(f / "db",
      "SELECT (SELECT count(*) FROM \"o\"\"s\".a), (SELECT count(*) FROM duckdb_indexes()),"
      " (SELECT count(*) FROM duckdb_functions() WHERE NOT internal),"
      " (SELECT string_agg(k, ',') FROM __kv), lower('ABC')");
  // In order: the row of table a; one index, ai; no function that isn't built in, so neither macro
  // was made; the key name without install_id; and lower still doing its own work on 'ABC'.
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"1", "1", "0", "name", "abc"}}));
}

TEST_F(TransferFixture, InstallNamesFilesAndReplacesNothing) {
  testing_support::TempDir dir{"kelvra-install"};
  // Goes through the steps of an arrival: export, rebuild into a database file, then attached
  // files under "files". The rebuild has to come before the install, which is handed the finished
  // folder.
  auto copy = [&](const std::string& sub, bool with_files) {
    fs::path f = dir.path / sub;
    exported(f, "CREATE TABLE t(v INT); INSERT INTO t VALUES (5);");
    db::lan_rebuild(f);
    if (with_files) write_all(f / "files" / "sub" / "a.pdf", "PDF");
    return f;
  };
  // A folder already on disk, marked or not, keeps what it holds.
  write_all(app.account() / "workspaces" / "Shop" / "keep.txt", "mine");
  // The spaces around the name are dropped. A folder called Shop on disk doesn't take the name, as
  // no workspace has it yet; only the place on disk has to be another.
  auto [id1, n1] = db::lan_install(*app.state, "  Shop ", "Office", copy("a", true));
  EXPECT_EQ(n1, "Shop");
  EXPECT_EQ(read_all(app.account() / "workspaces" / "Shop" / "keep.txt"), "mine");
  auto folder = db::lan_folder_of(app.account(), id1);
  ASSERT_TRUE(folder);
  EXPECT_EQ(read_all(*folder / "sub" / "a.pdf"), "PDF");
  EXPECT_NE(folder->parent_path().filename(), "Shop");
  // Names are compared without regard to letter case, so "shop" meets "Shop" and the sending
  // device's name is added.
  auto [id2, n2] = db::lan_install(*app.state, "shop", "Office", copy("b", false));
  EXPECT_EQ(n2, "shop (from Office)");
  // This copy had no "files" folder, so no attached-files folder is made for it.
  EXPECT_FALSE(db::lan_folder_of(app.account(), id2));
  // Both names taken in another letter case: the shared de-duplication picks a third.
  auto [id3, n3] = db::lan_install(*app.state, "SHOP", "Office", copy("c", false));
  // Only the beginning is fixed; how the third name ends is left to the de-duplication, as long as
  // it differs by more than letter case.
  EXPECT_EQ(n3.rfind("SHOP (from Office)", 0), 0u) << n3;
  EXPECT_FALSE(kelvra::ascii_ieq(n3, "shop (from Office)")) << n3;
  auto [id4, n4] = db::lan_install(*app.state, " ", "Office", copy("d", false));
  // A name that is blank once trimmed falls back to a fixed one.
  EXPECT_EQ(n4, "Workspace");
  Json list = app.ok("workspace_list", {});
  // The workspace the application began with plus the four installed here, in the order they came:
  // the first install is at 1 and the last at 4.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[1]["id"], id1);
  EXPECT_EQ(list[4]["name"], "Workspace");
}

TEST_F(TransferFixture, OriginsAndRoots) {
  // Without a recorded origin a workspace is its own root, on the device passed in; an empty
  // device comes back empty.
  EXPECT_EQ(lan_send::root_of(*app.state, "ws1", me), (std::pair<std::string, std::string>{me, "ws1"}));
  EXPECT_EQ(lan_send::root_of(*app.state, "ws1", ""), (std::pair<std::string, std::string>{"", "ws1"}));
  lan_send::add_origin(*app.state, {"ws5", "dev-a", "ws2"});
  lan_send::add_origin(*app.state, {"ws6", "dev-a", "ws2"});
  // A second origin for ws5 replaces the first and moves to the end: two entries remain, and ws5
  // is at 1 behind ws6.
  lan_send::add_origin(*app.state, {"ws5", "dev-b", "ws9"});
  auto o = lan_send::origins(*app.state);
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[1].local, "ws5");
  // The recorded origin wins over the device passed in.
  EXPECT_EQ(lan_send::root_of(*app.state, "ws5", me), (std::pair<std::string, std::string>{"dev-b", "ws9"}));
  // The entry has only two of the three values an origin is made of, and the list then reads as
  // empty instead of throwing.
  write_all(app.account() / "lan-origins.json", "[{\"local\":\"ws5\",\"root_device\":\"d\"}]");
  EXPECT_TRUE(lan_send::origins(*app.state).empty());
}
