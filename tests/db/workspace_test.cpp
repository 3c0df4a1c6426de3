// Opening a workspace file: internal tables, install id, upgrades, the spill folder, and settings.
#include <gtest/gtest.h>

#include <regex>

#include "db/db_inner.hpp"
#include "util/error.hpp"
#include "support/temp_dir.hpp"

using db::DbInner;
using testing_support::TempDir;

namespace {

// "name TYPE, …" of a table's columns in ordinal order.
std::string columns_of(DbInner& d, const std::string& table) {
  // The table name is bound as a parameter, and the ordering makes the resulting string comparable
  // with a fixed text.
  auto r = d.conn->query(
      "SELECT column_name, data_type FROM information_schema.columns WHERE table_name = ? ORDER BY ordinal_position",
      {table});
  std::string out;
  for (size_t i = 0; i < r.rows(); ++i) out += (i ? ", " : "") + r.text(i, 0) + " " + r.text(i, 1);
  return out;
}

// unnest turns the constraint's column list into one row per column, so a composite key comes back
// as several entries, such as tname and k for __row_locks. A table without a primary key gives no
// rows and therefore an empty vector.
std::vector<std::string> primary_keys(DbInner& d, const std::string& table) {
  auto r = d.conn->query(
      "SELECT unnest(constraint_column_names) FROM duckdb_constraints() WHERE table_name = ? AND constraint_type = "
      "'PRIMARY KEY'",
      {table});
  std::vector<std::string> out;
  for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
  return out;
}

}  // namespace

TEST(Workspace, NewFileHasInternalTablesInstallIdAndTunedLine) {
  TempDir dir;
  // Capture has to start before the open, because the tuning line is written to stderr while the
  // file is being opened.
  testing::internal::CaptureStderr();
  DbInner d = DbInner::open(dir / "ws1.duckdb");
  std::string err = testing::internal::GetCapturedStderr();

  const std::vector<std::pair<std::string, std::string>> want = {
      {"__kv", "k VARCHAR, v VARCHAR"},
      {"__meta", "dsid VARCHAR, name VARCHAR, tbl VARCHAR, columns VARCHAR, segments VARCHAR"},
      {"__commits",
          "id VARCHAR, parent VARCHAR, branch VARCHAR, message VARCHAR, ts VARCHAR, manifest VARCHAR, "
          "author VARCHAR"},
      {"__refs", "branch VARCHAR, head VARCHAR"},
      {"__audit",
          "seq BIGINT, ts VARCHAR, actor VARCHAR, dsid VARCHAR, tname VARCHAR, action VARCHAR, detail "
          "VARCHAR, rid BIGINT, col BIGINT, uid VARCHAR, account VARCHAR, changes VARCHAR, changed_n BIGINT"},
      {"__recovery",
          "seq BIGINT, ts VARCHAR, dsid VARCHAR, tname VARCHAR, kind VARCHAR, label VARCHAR, columns "
          "VARCHAR, payload VARCHAR, uid VARCHAR"},
      {"__team_base", "path VARCHAR, body VARCHAR"},
      {"__team_marks", "dsid VARCHAR, rid BIGINT, col VARCHAR, who VARCHAR, ts BIGINT, was VARCHAR, how VARCHAR"},
      {"__row_locks", "tname VARCHAR, k VARCHAR, n BIGINT"},
  };
  auto all = d.conn->query("SELECT count(*) FROM information_schema.tables WHERE table_schema = 'main'");
  // The exact count catches an additional table, which the loop below would miss because it looks
  // only at the names in the list.
  EXPECT_EQ(all.i64(0, 0), 9);
  for (const auto& [t, cols] : want) EXPECT_EQ(columns_of(d, t), cols) << t;
  EXPECT_EQ(primary_keys(d, "__kv"), std::vector<std::string>{"k"});
  EXPECT_EQ(primary_keys(d, "__refs"), std::vector<std::string>{"branch"});
  EXPECT_EQ(primary_keys(d, "__team_base"), std::vector<std::string>{"path"});
  EXPECT_EQ(primary_keys(d, "__row_locks"), (std::vector<std::string>{"tname", "k"}));
  EXPECT_TRUE(primary_keys(d, "__meta").empty());

  // regex_match covers the whole string, so text before or after the three numbers would fail too.
  EXPECT_TRUE(std::regex_match(d.install_id, std::regex("inst-[0-9]+-[0-9]+-[0-9]+"))) << d.install_id;
  EXPECT_EQ(d.get_kv("install_id"), d.install_id);
  EXPECT_EQ(d.branch, "main");
  EXPECT_FALSE(d.head);
  EXPECT_TRUE(d.datasets.empty());
  EXPECT_EQ(d.seq, 0u);

  std::smatch m;
  // An assertion rather than an expectation, since the lines below read the captured groups, which
  // mean nothing without a match.
  ASSERT_TRUE(std::regex_search(err, m,
      std::regex("\\[kelvra\\] DuckDB tuned: threads=([0-9]+) memory_limit=(.+) "
                 "temp_directory=(.*)\n")))
      << err;
  EXPECT_GE(std::stoi(m[1]), 1);
  EXPECT_NE(m[2], "?");  // the engine's own default, since none is set
  // The spill folder sits beside the workspace file, and opening the workspace has already created
  // it.
  EXPECT_EQ(m[3], (dir.path / "kelvra_tmp").string());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path / "kelvra_tmp"));
}

TEST(Workspace, InstallIdKeptAcrossOpensNewInMemoryAndWhenStoredEmpty) {
  TempDir dir;
  std::string first;
  {
    // The inner scope destroys this DbInner before the same file is opened again. The id is kept
    // outside the scope for comparison.
    DbInner d = DbInner::open(dir / "a.duckdb");
    first = d.install_id;
  }
  {
    DbInner d = DbInner::open(dir / "a.duckdb");
    EXPECT_EQ(d.install_id, first);
    // Overwrites the stored id, so that the next open finds a row for install_id but no usable
    // value in it.
    d.set_kv("install_id", "");
  }
  DbInner again = DbInner::open(dir / "a.duckdb");
  EXPECT_NE(again.install_id, first);
  EXPECT_FALSE(again.install_id.empty());
  // The replacement id was also written back to the store, not just held in memory, so a later
  // open can find it.
  EXPECT_EQ(again.get_kv("install_id"), again.install_id);

  // Each in-memory workspace makes its own id and has no file path.
  DbInner m1 = DbInner::open_mem(), m2 = DbInner::open_mem();
  EXPECT_NE(m1.install_id, m2.install_id);
  EXPECT_FALSE(m1.db_path);
}

TEST(Workspace, OlderFileGainsNewColumnsAndUids) {
  TempDir dir;
  {
    // Builds the older file with the bare engine, so that none of the workspace's own setup runs
    // on it. The audit table here has seven columns and the recovery table eight, without uid,
    // account and the other later ones. The scope closes the file before DbInner opens it.
    duck::Database raw((dir / "old.duckdb").string());
    duck::Connection c(raw);
    c.exec(
        "CREATE TABLE __audit (seq BIGINT, ts VARCHAR, actor VARCHAR, dsid VARCHAR, tname VARCHAR, action VARCHAR, "
        "detail VARCHAR);"
        "INSERT INTO __audit VALUES (4, '1', 'You', 'ds1', 'T', 'edit', '');"
        "CREATE TABLE __recovery (seq BIGINT, ts VARCHAR, dsid VARCHAR, tname VARCHAR, kind VARCHAR, label VARCHAR, "
        "columns VARCHAR, payload VARCHAR);");
    // Recent enough to survive the prune, old enough to be an earlier run's.
    c.query("INSERT INTO __recovery VALUES (5, ?, 'ds1', 'T', 'rows', 'x', '[]', '[]')", {DbInner::now_ts()});
  }
  DbInner d = DbInner::open(dir / "old.duckdb");
  auto r = d.conn->query("SELECT account, changes, changed_n, uid, rid FROM __audit");
  ASSERT_EQ(r.rows(), 1u);
  // Columns added to an existing row stay null where there is nothing to derive a value from; uid,
  // checked below, is filled in.
  EXPECT_TRUE(r.is_null(0, 0));
  EXPECT_TRUE(r.is_null(0, 1));
  EXPECT_TRUE(r.is_null(0, 2));
  // The uid of an old row is the install id, a colon and the row's seq, so the audit row with seq
  // 4 ends in ":4" and the recovery row with seq 5 in ":5".
  EXPECT_EQ(r.text(0, 3), d.install_id + ":4");
  auto rr = d.conn->query("SELECT uid FROM __recovery");
  // Fails if opening the file pruned the recovery row, before its uid is read.
  ASSERT_EQ(rr.rows(), 1u);
  EXPECT_EQ(rr.text(0, 0), d.install_id + ":5");
}

TEST(Workspace, SpillFolderPathWithQuote) {
  TempDir dir;
  // An apostrophe ends a SQL string literal unless it is doubled, so this folder name shows
  // whether the path survives being handed to the engine.
  auto sub = dir.path / "it's here";
  std::filesystem::create_directories(sub);
  testing::internal::CaptureStderr();
  DbInner d = DbInner::open(sub / "w.duckdb");
  std::string err = testing::internal::GetCapturedStderr();
  // Searching with the newline included proves that the path ends where the line does and was not
  // cut short at the apostrophe.
  EXPECT_NE(err.find("temp_directory=" + (sub / "kelvra_tmp").string() + "\n"), std::string::npos) << err;
}

TEST(Workspace, UnopenableFileIsOneSentence) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a-folder");
  try {
    (void)DbInner::open(dir / "a-folder");
    // Reached only if the open succeeds. An exception of another type is not caught below and
    // fails the test as well.
    FAIL();
  } catch (const kelvra::UserError& e) {
    // rfind from position 0 is a prefix test. The remainder comes from the engine and is left
    // open.
    EXPECT_EQ(std::string(e.what()).rfind("failed to open DuckDB: ", 0), 0u) << e.what();
  }
}

// Walks through the three outcomes a checked read can have: absent for a key never written,
// present for a stored empty text, and failed for a stored NULL.
TEST(Kv, AbsentEmptyTwiceAndNull) {
  DbInner d = DbInner::open_mem();
  EXPECT_EQ(d.get_kv_checked("never").state, db::KvRead::State::Absent);
  d.set_kv("e", "");
  auto e = d.get_kv_checked("e");
  EXPECT_TRUE(e.present());
  EXPECT_EQ(e.text, "");
  d.set_kv("k", "one");
  d.set_kv("k", "two");
  // Setting a key twice replaces its row, so the count stays at one and the later value wins.
  EXPECT_EQ(d.conn->query("SELECT count(*) FROM __kv WHERE k = 'k'").i64(0, 0), 1);
  EXPECT_EQ(d.get_kv("k"), "two");
  // Inserted by SQL because set_kv is given a text. A NULL must not pass for an absent or empty
  // value.
  d.conn->exec("INSERT INTO __kv VALUES ('n', NULL)");
  EXPECT_TRUE(d.get_kv_checked("n").failed());

  d.save_json_kv("views", kelvra::Json{{"views", kelvra::Json::array()}});
  // The JSON is stored in compact form, without spaces, and the comparison is exact.
  EXPECT_EQ(d.get_kv("views"), R"({"views":[]})");
}
