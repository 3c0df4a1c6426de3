// The table records' strict readers and exact writers, and column types read from a table.
#include <gtest/gtest.h>

#include "db/db_inner.hpp"
#include "db/model.hpp"

#include <limits>

using kelvra::Json;

TEST(Model, StrictReaders) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: reads
  } cols[] = {
      {R"({"name":"a","type":"text"})", nullptr},
      {R"({"name":"a","type":"text","tag":null,"extra":1})", nullptr},
      {R"({"type":"text"})", "missing field `name`"},
      {R"({"name":"a"})", "missing field `type`"},
      {R"({"name":"a","type":"text","name":"b"})", "duplicate field `name`"},
      {R"({"name":1,"type":"text"})", "invalid type"},
  };
  for (const auto& c : cols) {
    try {
      auto ci = kelvra::read_as<db::ColumnInfo>(kelvra::parse_strict(c.text));
      EXPECT_EQ(c.error, nullptr) << c.text;
      EXPECT_EQ(ci.name, "a");
      EXPECT_FALSE(ci.tag);
    } catch (const kelvra::JsonError& e) {
      ASSERT_NE(c.error, nullptr) << c.text << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(
      kelvra::read_as<db::Segment>(kelvra::parse_strict(R"({"id":1,"ord":1,"label":"x"})")), kelvra::JsonError);
  auto seg = kelvra::read_as<db::Segment>(kelvra::parse_strict(R"({"id":1,"ord":2,"label":"","color":"red"})"));
  EXPECT_DOUBLE_EQ(seg.ord, 2.0);
  EXPECT_FALSE(seg.group);
}

TEST(Model, SegmentWritesGroupOnlyWhenPresentAndNonFiniteSumsAsNull) {
  db::Segment s{1, 0.5, "a", "b", std::nullopt};
  EXPECT_EQ(kelvra::dump(Json(s)), R"({"id":1,"ord":0.5,"label":"a","color":"b"})");
  s.group = db::GroupHead{"k", 3, true, {1.5, std::nullopt, std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(kelvra::dump(Json(s)),
      R"({"id":1,"ord":0.5,"label":"a","color":"b","group":{"key":"k","count":3,"folded":true,)"
      R"("sums":[1.5,null,null]}})");
}

TEST(Model, DatasetInfoRoundTrip) {
  db::DatasetInfo d;
  d.id = "ds4";
  d.name = "Cmp";
  d.kind = "comparison";
  d.cmp = db::CmpMeta{"id", {{"match", 2}}, {"match"}, "ds1", std::nullopt};
  d.columns = {{"id", "text", "key"}};
  std::string text = kelvra::dump(Json(d));
  EXPECT_EQ(text,
      R"({"id":"ds4","name":"Cmp","columns":[{"name":"id","type":"text","tag":"key"}],"rows":0,"version":0,"segments":[],)"
      R"("kind":"comparison","cmp":{"key":"id","counts":[{"status":"match","count":2}],"clean":["match"],)"
      R"("src_a":"ds1","src_b":null},"first_row_is_header":true,"template":null})");
  auto back = kelvra::read_as<db::DatasetInfo>(kelvra::parse_strict(text));
  EXPECT_EQ(kelvra::dump(Json(back)), text);
}

TEST(Model, DetectType) {
  db::DbInner d = db::DbInner::open_mem();
  d.conn->exec("CREATE TABLE t (blank VARCHAR, mixed VARCHAR, nums VARCHAR)");
  d.conn->exec(
      "INSERT INTO t SELECT CASE WHEN i % 2 = 0 THEN NULL ELSE '' END, CASE WHEN i = 500 THEN 'n/a' ELSE "
      "CAST(i AS VARCHAR) END, CASE i % 3 WHEN 0 THEN '1' WHEN 1 THEN '2.5' ELSE '' END FROM range(1000) r(i)");
  EXPECT_EQ(db::detect_type(*d.conn, "t", "blank"), "text");
  EXPECT_EQ(db::detect_type(*d.conn, "t", "mixed"), "text");
  EXPECT_EQ(db::detect_type(*d.conn, "t", "nums"), "number");
  // Only the first 50,000 rows count.
  d.conn->exec(
      "CREATE TABLE big AS SELECT CASE WHEN i >= 50000 THEN 'x' ELSE CAST(i AS VARCHAR) END AS v FROM "
      "range(60000) r(i) ORDER BY i");
  EXPECT_EQ(db::detect_type(*d.conn, "big", "v"), "number");
  EXPECT_THROW(db::detect_type(*d.conn, "nope", "v"), duck::Error);

  d.conn->exec("CREATE TABLE h (__rid BIGINT, __ord DOUBLE, \"Name\" VARCHAR, __status VARCHAR, n VARCHAR)");
  d.conn->exec("INSERT INTO h VALUES (1, 1, 'x', 's', '4')");
  auto cols = db::read_columns(*d.conn, "h");
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0].name, "Name");
  EXPECT_EQ(cols[1].type, "number");
  EXPECT_EQ(db::count_table(*d.conn, "h", " WHERE n = '4'"), 1);
  EXPECT_THROW(db::count_table(*d.conn, "missing"), duck::Error);
}

namespace {

// The rule read plainly: the first 50,000 rows, all non-blank values numbers, one at least.
std::string plain_type(duck::Connection& c, const std::string& tbl, const std::string& col) {
  auto r = c.query(
      "SELECT count(*) FILTER (WHERE v <> '' AND try_cast(v AS DOUBLE) IS NULL), count(*) FILTER (WHERE v <> '') "
      "FROM (SELECT CAST(" +
      col + " AS VARCHAR) AS v FROM " + tbl + " LIMIT 50000)");
  return r.i64(0, 0) == 0 && r.i64(0, 1) > 0 ? "number" : "text";
}

}  // namespace

// Types are read from the first rows by position; the answer must be the
// plain read's wherever rows were deleted or added, also past a row group.
TEST(Model, DetectTypeByPositionAnswersAsThePlainRead) {
  db::DbInner d = db::DbInner::open_mem();
  struct Case {
    int rows, deleted_first, added, at;  // `at`: the odd value's place among the rows left
    bool in_sample;
  };
  const Case cases[] = {
      {1000, 0, 0, 999, true},  // one small group
      {60000, 0, 0, 49999, true},
      {60000, 0, 0, 50000, false},
      {300000, 0, 0, 2047, true},
      {300000, 0, 0, 49999, true},
      {300000, 0, 0, 50000, false},
      {300000, 2000, 0, 49999, true},
      {300000, 2000, 0, 50000, false},     // the sample ends past row id 50,000
      {60000, 20000, 30000, 45000, true},  // rows added after the gap fill the sample
      {60000, 20000, 30000, 50000, false},
      {130000, 100000, 0, 25000, true},  // the first group holds too few rows
      {130000, 100000, 0, 29999, true},
      {400000, 100000, 0, 50000, false},
  };
  for (const auto& c : cases) {
    const std::string t = "p" + std::to_string(&c - cases);
    const std::string odd = std::to_string(c.deleted_first + c.at);
    // n: numbers, one text; m: blanks, one number; w: text throughout.
    const std::string cols = "CASE WHEN i = " + odd +
                             " THEN 'x' ELSE CAST(i AS VARCHAR) END AS n, CASE WHEN i = " + odd +
                             " THEN '7' ELSE '' END AS m, 'w' || CAST(i AS VARCHAR) AS w";
    d.conn->exec(
        "CREATE TABLE " + t + " AS SELECT i, " + cols + " FROM range(" + std::to_string(c.rows) + ") r(i) ORDER BY i");
    d.conn->exec("DELETE FROM " + t + " WHERE i < " + std::to_string(c.deleted_first));
    if (c.added)
      d.conn->exec("INSERT INTO " + t + " SELECT i, " + cols + " FROM range(" + std::to_string(c.rows) + ", " +
                   std::to_string(c.rows + c.added) + ") r(i) ORDER BY i");
    const std::vector<std::string> want = {c.in_sample ? "text" : "number", c.in_sample ? "number" : "text", "text"};
    EXPECT_EQ((std::vector<std::string>{
                  plain_type(*d.conn, t, "n"), plain_type(*d.conn, t, "m"), plain_type(*d.conn, t, "w")}),
        want)
        << t;
    EXPECT_EQ(db::detect_types(*d.conn, t, {"n", "m", "w"}), want) << t;
    EXPECT_EQ(db::detect_type(*d.conn, t, "m"), want[1]) << t;
  }
  // Rows written in an open transaction come after the stored ones.
  d.conn->exec("CREATE TABLE tx AS SELECT CAST(i AS VARCHAR) AS n FROM range(30000) r(i)");
  d.conn->exec("BEGIN TRANSACTION");
  d.conn->exec("INSERT INTO tx SELECT 'x' FROM range(10)");
  EXPECT_EQ(db::detect_type(*d.conn, "tx", "n"), "text");
  d.conn->exec("DELETE FROM tx WHERE n = 'x'");
  EXPECT_EQ(db::detect_type(*d.conn, "tx", "n"), "number");
  d.conn->exec("ROLLBACK");
  // A user column called "rowid" hides the row's position (read by it, the
  // sample would hold the 'x'); a view has none.
  d.conn->exec(
      "CREATE TABLE rid AS SELECT CAST(i AS BIGINT) AS \"RowID\", CASE WHEN i = 100000 THEN 'x' ELSE '1' END AS n "
      "FROM range(200000) r(i) ORDER BY i DESC");
  EXPECT_EQ(db::detect_type(*d.conn, "rid", "n"), "number");
  d.conn->exec("CREATE VIEW v AS SELECT * FROM p1");
  EXPECT_EQ(db::detect_types(*d.conn, "v", {"n", "m", "w"}), (std::vector<std::string>{"text", "number", "text"}));
}
