// The column that names rows: choosing and checking it, the next key, and finding a record by key.
#include "fields/row_keys.hpp"

#include "fields/series.hpp"
#include "fields_fixture.hpp"

using namespace fields_test;

namespace {

TEST(RowKeySet, MovesTheRowKeyAndAudits) {
  Workspace w;
  const std::string id = w.table("T", {"code", "#num", "name"});
  w.ok("field_set", {{"def", {{"table", "T"}, {"column", "code"}}}});
  w.ok("row_key_set", {{"table", "T"}, {"column", "code"}});
  Json got = w.ok("row_key_set", {{"table", "T"}, {"column", "num"}});
  EXPECT_EQ(got[0]["names_rows"], false);
  EXPECT_EQ(got[1]["names_rows"], true);
  EXPECT_EQ(got[1]["kind"], "number");
  EXPECT_EQ(got[1]["order"], 1);
  got = w.ok("row_key_set", {{"table", "T"}, {"column", nullptr}});
  for (const auto& d : got) EXPECT_EQ(d["names_rows"], false);
  auto a = w.audit();
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[2].action, "Chose what names each row");
  EXPECT_EQ(a[2].detail, "(none)");
  EXPECT_EQ(a[1].detail, "num");
  EXPECT_EQ(a[1].dsid, id);

  EXPECT_EQ(w.err("row_key_set", {{"table", "Nope"}}), "There's no table called “Nope”.");
  EXPECT_EQ(w.err("row_key_set", {{"table", "T"}, {"column", "zz"}}), "“T” has no column called “zz”.");
  w.set_kv("bindings", R"({"tables":{"Nope":{"app":"","role":"notes"}}})");
  EXPECT_EQ(w.err("row_key_set", {{"table", "Nope"}}),
      "“Nope” is a table a plugin uses, and it keeps its own files and notes.");
}

TEST(RowKeyCheck, CountsBlanksAndSharedValues) {
  Workspace w;
  w.table("T", {"k"}, {{S("A")}, {S(" A")}, {S("B")}, {S("B")}, {S("B")}, {S("")}, {std::nullopt}, {S("C")}});
  EXPECT_EQ(w.ok("row_key_check", {{"table", "T"}, {"column", "k"}}),
      Json::parse(R"({"rows":8,"blank":2,"shared":5,"examples":["B","A"]})"));
  w.table("E", {"k"});
  EXPECT_EQ(w.ok("row_key_check", {{"table", "E"}, {"column", "k"}}),
      Json::parse(R"({"rows":0,"blank":0,"shared":0,"examples":[]})"));
  EXPECT_EQ(w.err("row_key_check", {{"table", "T"}, {"column", "K"}}), "“T” has no column called “K”.");
}

TEST(NextKey, DatedAndSeriesFormats) {
  Workspace w;
  w.table("J", {"no"}, {{S("JE20240115.0009")}, {S("JE20240115.0012")}, {S("JE20240114.0040")}});
  w.table("I", {"no"}, {{S("INV-0041")}, {S("INV-0042")}, {S("X7")}, {std::nullopt}});
  w.table("Empty", {"no"}, {{S("draft")}});
  w.table("Big", {"no"}, {{S("JE20240115.18446744073709551615")}, {S("N99999999999999999999")}});
  auto next = [&](const std::string& table, Json extra) {
    Json args = {{"table", table}, {"column", "no"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) args[it.key()] = it.value();
    return w.ok("next_key", args).get<std::string>();
  };
  const Json dated = {{"format", "dated"}, {"prefix", "JE"}, {"today", " 20240115 "}};
  EXPECT_EQ(next("J", dated), "JE20240115.0013");
  EXPECT_EQ(next("I", dated), "JE20240115.0001");
  EXPECT_EQ(next("I", {{"format", "Dated"}, {"prefix", "JE"}, {"today", "20240115"}}), "INV-0043");
  EXPECT_EQ(next("I", {{"format", "dated"}, {"prefix", "JE"}, {"today", "2024011"}}), "INV-0043");
  EXPECT_EQ(next("I", {}), "INV-0043");
  EXPECT_EQ(next("Empty", {{"first", " Q-100 "}}), "Q-100");
  EXPECT_EQ(next("Empty", {}), "1");
  EXPECT_EQ(next("I", {{"first", "Q-100"}}), "INV-0043") << "a numbered value wins over the start";
  EXPECT_EQ(next("Big", dated), "JE20240115.18446744073709551616");
  EXPECT_EQ(db::next_dated({"JE20240115.12345"}, "JE", "20240115"), "JE20240115.12346");
  EXPECT_EQ(db::next_in_series({"N99999999999999999999"}), "N100000000000000000000");
  EXPECT_EQ(db::next_in_series({"A-09", "A-9"}), "A-10");
  EXPECT_EQ(w.err("next_key", {{"table", "Nope"}, {"column", "no"}}), "“Nope” isn't open in this workspace.");
  EXPECT_EQ(w.err("next_key", {{"table", "J"}, {"column", "x"}}), "“x” isn't a column on J.");
}

TEST(NextKey, ReadsOnlyTheLast500RowsInDisplayOrder) {
  Workspace w;
  std::vector<std::vector<Cell>> rows = {{S("N-9000")}};
  for (int i = 1; i <= 500; ++i) rows.push_back({"N-" + std::to_string(i)});
  w.table("T", {"no"}, rows);
  EXPECT_EQ(w.ok("next_key", {{"table", "T"}, {"column", "no"}}), "N-501");
}

TEST(RecordGet, FindsTheFirstExactMatchInDisplayOrder) {
  Workspace w;
  w.table("Orders", {"code", "what"},
      {{S(" A-7"), S("spaced")}, {S("B-1"), S("x")}, {S("A-7"), S("first")}, {S("A-7"), S("second")},
          {S("A-7"), S("third")}});
  w.sql("UPDATE " + db::qident(w.dataset("Orders").tbl) + " SET __ord = 10 WHERE __rid = 3");
  Json r = w.ok("record_get", {{"table", "Orders"}, {"keyColumn", "code"}, {"key", "  A-7 "}});
  EXPECT_EQ(r, Json::parse(R"({"table":"Orders","key_column":"code","key":"A-7","rid":4,"columns":["code","what"],)"
                           R"("values":["A-7","second"],"matches":3})"));
  EXPECT_EQ(
      w.err("record_get", {{"table", "Orders"}, {"keyColumn", "code"}, {"key", "a-7"}}), "Nothing in Orders has a-7.");
  EXPECT_EQ(
      w.err("record_get", {{"table", "Orders"}, {"keyColumn", "no"}, {"key", "x"}}), "“no” isn't a column on Orders.");
  EXPECT_EQ(w.err("record_get", {{"table", "Nope"}, {"keyColumn", "no"}, {"key", "x"}}),
      "“Nope” isn't open in this workspace.");
}

}  // namespace
