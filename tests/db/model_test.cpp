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
  EXPECT_THROW(kelvra::read_as<db::Segment>(kelvra::parse_strict(R"({"id":1,"ord":1,"label":"x"})")),
               kelvra::JsonError);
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
            R"({"id":"ds4","name":"Cmp","columns":[{"name":"id","type":"text","tag":"key"}],"rows":0,"segments":[],)"
            R"("kind":"comparison","cmp":{"key":"id","counts":[{"status":"match","count":2}],"clean":["match"],)"
            R"("src_a":"ds1","src_b":null},"first_row_is_header":true,"template":null})");
  auto back = kelvra::read_as<db::DatasetInfo>(kelvra::parse_strict(text));
  EXPECT_EQ(kelvra::dump(Json(back)), text);
}

TEST(Model, DetectType) {
  db::DbInner d = db::DbInner::open_mem();
  d.conn->exec("CREATE TABLE t (blank VARCHAR, mixed VARCHAR, nums VARCHAR)");
  d.conn->exec("INSERT INTO t SELECT CASE WHEN i % 2 = 0 THEN NULL ELSE '' END, CASE WHEN i = 500 THEN 'n/a' ELSE "
               "CAST(i AS VARCHAR) END, CASE i % 3 WHEN 0 THEN '1' WHEN 1 THEN '2.5' ELSE '' END FROM range(1000) r(i)");
  EXPECT_EQ(db::detect_type(*d.conn, "t", "blank"), "text");
  EXPECT_EQ(db::detect_type(*d.conn, "t", "mixed"), "text");
  EXPECT_EQ(db::detect_type(*d.conn, "t", "nums"), "number");
  // Only the first 50,000 rows count.
  d.conn->exec("CREATE TABLE big AS SELECT CASE WHEN i >= 50000 THEN 'x' ELSE CAST(i AS VARCHAR) END AS v FROM "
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
