// The table list kept in __meta: round trips, repairs on open, the sweep, failed writes and drops.
#include <gtest/gtest.h>

#include "db/db_inner.hpp"
#include "util/error.hpp"
#include "db/sql.hpp"
#include "support/temp_dir.hpp"

using db::ColumnInfo;
using db::Dataset;
using db::DbInner;
using testing_support::TempDir;

namespace {

// A user table t{n} with hidden columns and the given text columns and rows.
void make_table(DbInner& d, const std::string& tbl, const std::vector<std::string>& cols,
    const std::vector<std::vector<std::string>>& rows) {
  // The hidden pair comes first because the INSERTs below name no columns and fill the table by
  // position.
  std::string sql = "CREATE TABLE " + db::qident(tbl) + " (__rid BIGINT, __ord DOUBLE";
  for (const auto& c : cols) sql += ", " + db::qident(c) + " VARCHAR";
  d.conn->exec(sql + ")");
  int64_t rid = 0;
  for (const auto& r : rows) {
    ++rid;
    // The row's place serves as both its id and its order, so the second row begins with 2, 2.0.
    std::string ins =
        "INSERT INTO " + db::qident(tbl) + " VALUES (" + std::to_string(rid) + ", " + std::to_string(rid) + ".0";
    for (const auto& v : r) ins += ", " + db::sql_str(v);
    d.conn->exec(ins + ")");
  }
}

// The number ties the names together: "1" gives the id ds1 and the table t1. Only the entry is
// built here; a test that needs the physical table makes it separately.
Dataset entry(const std::string& n, const std::string& name, std::vector<ColumnInfo> cols, uint64_t rows = 0) {
  Dataset ds;
  ds.info.id = "ds" + n;
  ds.info.name = name;
  ds.info.columns = std::move(cols);
  ds.info.rows = rows;
  ds.tbl = "t" + n;
  return ds;
}

std::vector<std::string> names(const DbInner& d) {
  std::vector<std::string> out;
  for (const auto& ds : d.datasets) out.push_back(ds.info.name);
  return out;
}

// Returns the JSON as it is stored, not the list in memory, so a test can tell whether a load
// wrote its repair back. A row for dsid must exist, because the first cell is read without
// checking the row count.
std::string meta_columns(DbInner& d, const std::string& dsid) {
  return d.conn->query("SELECT columns FROM __meta WHERE dsid = ?", {dsid}).text(0, 0);
}

// Looks the name up in the catalog, where a view of that name would count as well as a table.
bool table_exists(DbInner& d, const std::string& t) {
  return d.conn->query("SELECT count(*) FROM information_schema.tables WHERE table_name = ?", {t}).i64(0, 0) == 1;
}

}  // namespace

TEST(TableList, RoundTripKeepsIdsNamesColumnsTypesSectionsTemplatesAndCounters) {
  // Declared before the workspaces, the directory is destroyed after them. The inner block closes
  // the first workspace before the file is opened again, so the values checked afterwards come
  // from disk.
  TempDir dir;
  {
    DbInner d = DbInner::open(dir / "w.duckdb");
    make_table(d, "t1", {"Item", "Price"}, {{"a", "1"}, {"b", "2.5"}});
    make_table(d, "t2", {"Who"}, {});
    auto a = entry("1", "Sales", {{"Item", "text", std::nullopt}, {"Price", "number", "key"}}, 2);
    // The second segment has a negative id, in step with seg_seq at -4 below, so the sign has to
    // survive the round trip too.
    a.info.segments = {{3, 1.5, "Q1", "#ff0000", std::nullopt}, {-4, 2.0, "", "", std::nullopt}};
    a.info.template_ = db::Template{"invoice", "Ohio", 5.75, true, {{"Subtotal", "$1.00"}}};
    d.datasets.push_back(std::move(a));
    d.datasets.push_back(entry("2", "People \"quoted\"", {{"Who", "text", std::nullopt}}));
    // No physical table is made for c3. After reopening, the comparison is gone from the list,
    // while seq still comes back as 3.
    auto cmp = entry("3", "A ⇄ B", {});
    cmp.info.kind = "comparison";
    cmp.tbl = "c3";
    d.datasets.push_back(std::move(cmp));
    d.seq = 3;
    d.seg_seq = -4;
    d.commit_seq = 7;
    d.audit_seq = 11;
    d.branch = "draft";
    d.head = "abc";
    d.persist_meta();
  }
  DbInner d = DbInner::open(dir / "w.duckdb");
  ASSERT_EQ(names(d), (std::vector<std::string>{"Sales", "People \"quoted\""}));
  const auto& s = d.datasets[0];
  EXPECT_EQ(s.info.id, "ds1");
  EXPECT_EQ(s.tbl, "t1");
  EXPECT_EQ(s.info.rows, 2u);
  kelvra::Json written(s.info);
  EXPECT_GT(written["version"].get<uint64_t>(), 0u) << "a loaded table carries its write clock";
  // The version is set by the load, so it is zeroed once checked, which lets the rest be compared
  // as one exact text.
  written["version"] = 0;
  EXPECT_EQ(kelvra::dump(written),
      R"({"id":"ds1","name":"Sales","columns":[{"name":"Item","type":"text","tag":null},)"
      R"({"name":"Price","type":"number","tag":"key"}],"rows":2,"version":0,"segments":[{"id":3,"ord":1.5,"label":"Q1",)"
      R"("color":"#ff0000"},{"id":-4,"ord":2.0,"label":"","color":""}],"kind":"data","cmp":null,)"
      R"("first_row_is_header":true,"template":{"kind":"invoice","tax_state":"Ohio","tax_rate":5.75,)"
      R"("has_tax":true,"totals":[]}})")
      << "the load works the totals out again: an invoice has tax, and none of its totals' columns are here";
  // Only the kind, state and rate are in the stored text. The "Subtotal" line given to the
  // template above is not, so it cannot return with the load.
  EXPECT_EQ(d.get_kv("tmpl_ds1"), R"({"kind":"invoice","tax_state":"Ohio","tax_rate":5.75})");
  EXPECT_EQ(d.datasets[1].info.id, "ds2");
  EXPECT_FALSE(d.datasets[1].info.template_);
  EXPECT_EQ(d.seq, 3u);
  EXPECT_EQ(d.seg_seq, -4);
  EXPECT_EQ(d.commit_seq, 7u);
  EXPECT_EQ(d.audit_seq, 11u);
  EXPECT_EQ(d.branch, "draft");
  EXPECT_EQ(d.head, "abc");
}

TEST(TableList, CounterTexts) {
  // Each text is stored for both counters. "-3" fits the signed seg_seq but not the unsigned seq,
  // which becomes 0. "12x" gives 0 rather than 12, and the long run of nines is past both 64-bit
  // ranges and also gives 0.
  struct Case {
    const char* text;
    uint64_t seq;
    int64_t seg;
  } cases[] = {{"-3", 0, -3}, {"abc", 0, 0}, {"+5", 5, 5}, {"", 0, 0}, {"12x", 0, 0}, {"99999999999999999999", 0, 0}};
  for (const auto& c : cases) {
    TempDir dir;
    {
      DbInner d = DbInner::open(dir / "w.duckdb");
      d.set_kv("seq", c.text);
      d.set_kv("seg_seq", c.text);
      d.set_kv("head", "");
    }
    DbInner d = DbInner::open(dir / "w.duckdb");
    EXPECT_EQ(d.seq, c.seq) << c.text;
    EXPECT_EQ(d.seg_seq, c.seg) << c.text;
    EXPECT_FALSE(d.head);
  }
}

TEST(TableList, ColumnsReconciledWithPhysicalTable) {
  TempDir dir;
  {
    DbInner d = DbInner::open(dir / "w.duckdb");
    make_table(d, "t1", {"A", "B"}, {{"x", "1"}});
    make_table(d, "t2", {"Gone", "Kept"}, {{"x", "y"}});
    make_table(d, "t3", {"P", "Q"}, {});
    // The three entries disagree with their tables in different ways: the first leaves out B, the
    // second will list a column that is dropped below, and the third has the right columns in the
    // other order.
    d.datasets.push_back(entry("1", "Added", {{"A", "text", std::nullopt}}));
    d.datasets.push_back(entry("2", "Removed", {{"Gone", "text", std::nullopt}, {"Kept", "text", "A"}}));
    d.datasets.push_back(entry("3", "Reordered", {{"Q", "number", std::nullopt}, {"P", "text", std::nullopt}}));
    d.seq = 3;
    d.persist_meta();
    // Dropped after persist_meta, so the stored list still names a column that the table no longer
    // has.
    d.conn->exec("ALTER TABLE t2 DROP COLUMN \"Gone\"");
  }
  // Stored order differing from the physical one is no change: nothing is rewritten for it.
  std::string before;
  {
    // Opened through duck directly, because DbInner::open would make its repairs before the stored
    // text could be read. The block closes this handle before the workspace opens the same file.
    duck::Database raw((dir / "w.duckdb").string());
    duck::Connection c(raw);
    before = c.query("SELECT columns FROM __meta WHERE dsid = 'ds3'").text(0, 0);
  }
  DbInner d = DbInner::open(dir / "w.duckdb");
  ASSERT_EQ(d.datasets.size(), 3u);
  const auto& added = d.datasets[0].info.columns;
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[1].name, "B");
  // B was in the table but not in the list, so its type is worked out from its data: the single
  // value '1' makes it a number.
  EXPECT_EQ(added[1].type, "number");
  EXPECT_FALSE(added[1].tag);
  EXPECT_EQ(
      meta_columns(d, "ds1"), R"([{"name":"A","type":"text","tag":null},{"name":"B","type":"number","tag":null}])");
  ASSERT_EQ(d.datasets[1].info.columns.size(), 1u);
  EXPECT_EQ(d.datasets[1].info.columns[0].name, "Kept");
  EXPECT_EQ(meta_columns(d, "ds2"), R"([{"name":"Kept","type":"text","tag":"A"}])");
  // The table has P before Q, yet the list keeps its own order, so column positions here need not
  // match physical ones.
  EXPECT_EQ(d.datasets[2].info.columns[0].name, "Q");
  EXPECT_EQ(meta_columns(d, "ds3"), before);
}

TEST(TableList, BrokenStoredJsonAndUnloadableRows) {
  TempDir dir;
  {
    DbInner d = DbInner::open(dir / "w.duckdb");
    make_table(d, "t1", {"A"}, {{"1"}});
    make_table(d, "t2", {"B"}, {});
    d.conn->exec(
        "INSERT INTO __meta VALUES ('ds1', 'Broken', 't1', '{not json', 'nope'),"
        "('ds2', 'Null columns', 't2', NULL, '[]'),"
        "('ds9', 'Missing table', 't9', '[]', '[]')");
    // ds77 has no row in __meta, and ds2 and ds9 have rows that do not load. Only ds1 stays in the
    // closed set, since ids without a loaded entry are dropped from it.
    d.set_kv("closed_ds", R"(["ds1","ds2","ds9","ds77"])");
  }
  DbInner d = DbInner::open(dir / "w.duckdb");
  // The first row loads although both of its JSON texts are unreadable. A NULL in the columns
  // field or a table that does not exist keeps a row out of the list.
  ASSERT_EQ(names(d), std::vector<std::string>{"Broken"});
  ASSERT_EQ(d.datasets[0].info.columns.size(), 1u);  // rebuilt from the table
  EXPECT_EQ(d.datasets[0].info.columns[0].type, "number");
  EXPECT_TRUE(d.datasets[0].info.segments.empty());
  EXPECT_EQ(d.closed, std::set<std::string>{"ds1"});
  // The row that could not be read still names t2: it is kept for a later repair.
  EXPECT_TRUE(table_exists(d, "t2"));
}

TEST(TableList, OrphanSweepDropsLeftoversOnly) {
  TempDir dir;
  {
    DbInner d = DbInner::open(dir / "w.duckdb");
    make_table(d, "t1", {"A"}, {{"x"}});
    d.datasets.push_back(entry("1", "Kept", {{"A", "text", std::nullopt}}));
    d.persist_meta();
    // None of these has an entry. c4, t8 and t1_u2 look like the workspace's own tables and
    // backups, so they are swept, the last even though t1 itself is kept. k1_v3 and x_tmp do not
    // fit those patterns and must survive.
    for (const char* t : {"c4", "t1_u2", "t8", "k1_v3", "x_tmp"})
      d.conn->exec(std::string("CREATE TABLE ") + t + " (a INT)");
  }
  DbInner d = DbInner::open(dir / "w.duckdb");
  EXPECT_TRUE(table_exists(d, "t1"));
  EXPECT_FALSE(table_exists(d, "c4"));
  EXPECT_FALSE(table_exists(d, "t1_u2"));
  EXPECT_FALSE(table_exists(d, "t8"));
  EXPECT_TRUE(table_exists(d, "k1_v3"));
  EXPECT_TRUE(table_exists(d, "x_tmp"));
  EXPECT_TRUE(table_exists(d, "__kv"));
}

TEST(TableList, NothingSweptWhenMetaCannotBeRead) {
  TempDir dir;
  {
    DbInner d = DbInner::open(dir / "w.duckdb");
    make_table(d, "t1", {"A"}, {{"x"}});
    // The view takes the name __meta but offers none of the columns the list is stored in, so the
    // list cannot be read from it.
    d.conn->exec("DROP TABLE __meta; CREATE VIEW __meta AS SELECT 1/0 AS broken");
  }
  DbInner d = DbInner::open(dir / "w.duckdb");
  EXPECT_TRUE(d.datasets.empty());
  // If an unreadable list were taken for an empty one, t1 would look like a leftover and be
  // dropped with its rows.
  EXPECT_TRUE(table_exists(d, "t1"));
}

TEST(TableList, MissingRowIdsRepaired) {
  TempDir dir;
  {
    DbInner d = DbInner::open(dir / "w.duckdb");
    // t1 mixes rows that have ids, the highest not in the last place, with three that have none.
    // t2 has no ids at all, so there is no highest one to go on from.
    d.conn->exec(
        "CREATE TABLE t1 (__rid BIGINT, __ord DOUBLE, v VARCHAR);"
        "INSERT INTO t1 VALUES (7, 7.5, 'a'), (2, 1.0, 'b'), (NULL, NULL, 'c'), (NULL, NULL, 'd'), "
        "(NULL, NULL, 'e');"
        "CREATE TABLE t2 (__rid BIGINT, __ord DOUBLE, v VARCHAR);"
        "INSERT INTO t2 VALUES (NULL, NULL, 'x'), (NULL, NULL, 'y')");
    d.datasets.push_back(entry("1", "One", {{"v", "text", std::nullopt}}));
    d.datasets.push_back(entry("2", "Two", {{"v", "text", std::nullopt}}));
    d.persist_meta();
  }
  DbInner d = DbInner::open(dir / "w.duckdb");
  auto r = d.conn->query("SELECT __rid, __ord FROM t1 WHERE v IN ('c','d','e') ORDER BY __rid");
  ASSERT_EQ(r.rows(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Numbering goes on from the highest values present: ids 8, 9 and 10 after 7, and orders 8.5,
    // 9.5 and 10.5 after 7.5. The rows are sorted by id, so the test does not fix which of c, d
    // and e gets which.
    EXPECT_EQ(r.i64(i, 0), int64_t(8 + i));
    EXPECT_DOUBLE_EQ(r.f64(i, 1), 8.5 + double(i));
  }
  auto r2 = d.conn->query("SELECT __rid, __ord FROM t2 ORDER BY __rid");
  ASSERT_EQ(r2.rows(), 2u);
  // With nothing to go on from, ids start at 1 and the second row's order is 2.0.
  EXPECT_EQ(r2.i64(0, 0), 1);
  EXPECT_DOUBLE_EQ(r2.f64(1, 1), 2.0);
}

TEST(TableList, FailureInsidePersistMetaKeepsThePreviousList) {
  TempDir dir;
  {
    DbInner d = DbInner::open(dir / "w.duckdb");
    for (const char* t : {"t1", "t2", "t3"}) make_table(d, t, {"A"}, {});
    // A constraint stands in for a write that fails half-way through.
    d.conn->exec(
        "DROP TABLE __meta; CREATE TABLE __meta (dsid VARCHAR, name VARCHAR, tbl VARCHAR, columns VARCHAR, "
        "segments VARCHAR, CHECK (name <> 'boom'))");
    d.datasets.push_back(entry("1", "First", {{"A", "text", std::nullopt}}));
    d.seq = 1;
    // This save succeeds and is the state that the failing one below must leave in place.
    d.persist_meta();

    d.datasets.push_back(entry("2", "Second", {{"A", "text", std::nullopt}}));
    // "Second" passes the constraint and only "boom" breaks it, so a save that kept its finished
    // part would show two names after reopening, or a seq of 3.
    d.datasets.push_back(entry("3", "boom", {{"A", "text", std::nullopt}}));
    d.seq = 3;
    EXPECT_THROW(d.persist_meta(), duck::Error);
    // The connection is usable afterwards: no transaction was left open.
    d.set_kv("after", "ok");
  }
  DbInner d = DbInner::open(dir / "w.duckdb");
  EXPECT_EQ(names(d), std::vector<std::string>{"First"});
  EXPECT_EQ(d.seq, 1u);
  EXPECT_EQ(d.get_kv("after"), "ok");
  EXPECT_TRUE(table_exists(d, "t1"));
}

TEST(TableList, PersistInsideCallersTransaction) {
  DbInner d = DbInner::open_mem();
  d.datasets.push_back(entry("1", "T", {}));
  {
    // Nothing commits tx, so the end of the block rolls it back. persist_meta has to join the open
    // transaction, because DuckDB does not nest them; a commit of its own would leave the row
    // behind.
    duck::Transaction tx(*d.conn);
    d.persist_meta();
    // Rolled back with the caller's transaction.
  }
  EXPECT_EQ(d.conn->query("SELECT count(*) FROM __meta").i64(0, 0), 0);
}

TEST(TableList, TrialModeWritesNothing) {
  DbInner d = DbInner::open_mem();
  d.datasets.push_back(entry("1", "T", {}));
  d.seq = 5;
  d.trial_mode = true;
  d.persist_meta();
  EXPECT_EQ(d.conn->query("SELECT count(*) FROM __meta").i64(0, 0), 0);
  // seq was set to 5 above, so its absence shows that trial mode holds back the counters as well
  // as the list.
  EXPECT_FALSE(d.get_kv("seq"));
}

TEST(TableList, FreeNamePhysicalAndLookups) {
  DbInner d = DbInner::open_mem();
  d.datasets.push_back(entry("1", "sales", {{"a", "text", std::nullopt}, {"b", "text", std::nullopt}}));
  d.datasets.push_back(entry("2", "Sales 2", {}));
  // Names are compared without regard to case: "sales" blocks "Sales" and "Sales 2" blocks the
  // next choice, which leaves "Sales 3".
  EXPECT_EQ(d.free_table_name("Sales"), "Sales 3");
  EXPECT_EQ(d.free_table_name("Other"), "Other");
  // Unlike free_table_name, this lookup is exact about case: "sales" finds t1, while "Sales" is
  // refused below.
  EXPECT_EQ(d.physical("sales"), "t1");
  try {
    d.physical("Sales");
    FAIL();
  } catch (const kelvra::UserError& e) {
    EXPECT_STREQ(e.what(), "\u201cSales\u201d isn't open in this workspace.");
  }
  DbInner only10 = DbInner::open_mem();
  only10.datasets.push_back(entry("1", "Sales 10", {}));
  // "Sales 10" does not take the bare name, so no number is added.
  EXPECT_EQ(only10.free_table_name("Sales"), "Sales");

  EXPECT_EQ(d.idx("ds2"), 1u);
  EXPECT_THROW(d.idx("ds9"), kelvra::UserError);
  auto ref = d.table_of("ds1");
  EXPECT_EQ(ref.tbl, "t1");
  EXPECT_EQ(ref.columns, (std::vector<std::string>{"a", "b"}));
  // Marking ds1 as closed leaves both entries in d.datasets; only the list of open ones gets
  // shorter.
  d.closed = {"ds1"};
  auto open = db::open_dataset_infos(d);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].id, "ds2");
  EXPECT_TRUE(d.has_data());
}

TEST(TableList, DropDatasetRemovesTableBackupsAndEntry) {
  DbInner d = DbInner::open_mem();
  make_table(d, "t1", {"A"}, {});
  make_table(d, "t2", {"A"}, {});
  for (const char* t : {"t1_u1", "t1_u2", "t1_u3"}) d.conn->exec(std::string("CREATE TABLE ") + t + " (a INT)");
  d.datasets.push_back(entry("1", "One", {}));
  d.datasets.push_back(entry("2", "Two", {}));
  // The three backups are reached by different paths: t1_u1 from a plain undo step, t1_u2 from
  // inside a batch, and t1_u3 from redo. A drop that followed only plain undo steps would leave
  // two tables behind.
  d.datasets[0].undo.push_back({db::undo::Snapshot{"t1_u1", {}}});
  db::undo::Batch batch;
  batch.steps.push_back({db::undo::Snapshot{"t1_u2", {}}});
  d.datasets[0].undo.push_back({std::move(batch)});
  d.datasets[0].redo.push_back({db::undo::Snapshot{"t1_u3", {}}});
  d.closed = {"ds1", "ds2"};
  // The argument is a position in datasets, not an id. Afterwards "Two" has moved from position 1
  // to 0, so positions taken before a drop no longer hold.
  d.drop_dataset(0);
  EXPECT_EQ(names(d), std::vector<std::string>{"Two"});
  for (const char* t : {"t1", "t1_u1", "t1_u2", "t1_u3"}) EXPECT_FALSE(table_exists(d, t)) << t;
  EXPECT_TRUE(table_exists(d, "t2"));
  EXPECT_EQ(d.closed, std::set<std::string>{"ds2"});
  // No persist_meta call stands between the drop and these reads, so drop_dataset itself must save
  // both the closed set and the list.
  EXPECT_EQ(d.get_kv("closed_ds"), R"(["ds2"])");
  EXPECT_EQ(d.conn->query("SELECT string_agg(dsid, ',') FROM __meta").text(0, 0), "ds2");
}
