// Snapshot diffs: table statuses and risk reasons, the row review of one table, and a pull's effect on row counts.
#include <gtest/gtest.h>

#include "db/db_inner.hpp"
#include "util/error.hpp"
#include "versions/snapshot_diffs.hpp"

namespace {

using kelvra::Json;

// A snapshot of one table per (name, columns, csv), files named by position.
db::sync::Snapshot snap(const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>>& tables,
                        const std::string& extra = "") {
  db::sync::Snapshot s;
  Json list = Json::array();
  for (size_t i = 0; i < tables.size(); ++i) {
    const auto& [name, cols, csv] = tables[i];
    Json c = Json::array();
    for (const auto& n : cols) c.push_back({{"name", n}, {"type", "text"}, {"tag", nullptr}});
    const std::string file = "t" + std::to_string(i) + ".csv";
    list.push_back({{"name", name}, {"file", file}, {"columns", c}});
    s.files[file] = csv;
  }
  Json m = {{"tables", list}};
  if (!extra.empty()) m.update(Json::parse(extra));
  s.manifest = m.dump();
  return s;
}

std::string rows(int from, int to, const std::string& v = "x") {
  std::string out = "id,v\n";
  for (int i = from; i <= to; ++i) out += std::to_string(i) + "," + v + "\n";
  return out;
}

const std::vector<std::string> kCols = {"id", "v"};

TEST(SnapshotDiff, StatusesAndReasons) {
  db::DbInner ws = db::DbInner::open_mem();
  auto same = db::diff_snapshots(ws, snap({{"Sales", kCols, rows(1, 3)}}), snap({{"Sales", kCols, "id,v\n3,x\n1,x\n2,x\n"}}));
  EXPECT_EQ(Json(same), Json::parse(R"({"tables":[{"name":"Sales","status":"same","added":0,"modified":0,"removed":0,
      "structural":false}],"level":"low","reasons":[]})")) << "rows are matched by key, not position";

  auto moved = db::diff_snapshots(ws, snap({{"Sales", kCols, rows(1, 3)}, {"Old", kCols, rows(1, 1)}}),
                                  snap({{"Sales", kCols, rows(1, 3)}, {"New", kCols, rows(1, 1)}}));
  ASSERT_EQ(moved.tables.size(), 3u);
  EXPECT_EQ(moved.tables[1].status, "added");
  EXPECT_TRUE(moved.tables[1].structural);
  EXPECT_EQ(moved.tables[2].status, "removed");
  EXPECT_EQ(moved.reasons, (std::vector<std::string>{"table \u201cOld\u201d removed"}));
  EXPECT_EQ(moved.level, "risky");

  struct Case {
    std::string base, head;
    std::vector<std::string> reasons;
  } cases[] = {
      {rows(1, 40), rows(26, 40), {}},
      {rows(1, 40), rows(27, 40), {"Sales: 26 rows removed"}},
      {rows(1, 49), rows(1, 43) + rows(44, 49, "y").substr(5), {}},
      {rows(1, 50), rows(1, 44) + rows(45, 50, "y").substr(5), {"Sales: 12% of rows changed"}},
      {rows(1, 30), rows(1, 30, "y"), {"Sales: 30 rows changed"}},
      {rows(1, 60), rows(31, 60, "y"), {"Sales: 30 rows removed", "Sales: 30 rows changed", "Sales: 100% of rows changed"}},
  };
  for (const auto& c : cases) {
    auto d = db::diff_snapshots(ws, snap({{"Sales", kCols, c.base}}), snap({{"Sales", kCols, c.head}}));
    EXPECT_EQ(d.reasons, c.reasons) << c.base.size() << "/" << c.head.size();
  }

  auto renamed = db::diff_snapshots(ws, snap({{"Sales", kCols, rows(1, 3)}}),
                                    snap({{"Sales", {"key", "v"}, "key,v\n1,x\n2,x\n3,x\n"}}));
  EXPECT_EQ(Json(renamed.tables[0])["added"], 0);
  EXPECT_TRUE(renamed.tables[0].structural);
  EXPECT_EQ(renamed.reasons, (std::vector<std::string>{"Sales: columns changed"}));

  const std::string guard = R"({"guarded":{"columns":{"Sales":["id","v"]}}})";
  auto guarded = db::diff_snapshots(ws, snap({{"Sales", kCols, rows(1, 3)}}, guard),
                                    snap({{"Sales", kCols, rows(1, 4)}}, guard));
  EXPECT_EQ(guarded.reasons, (std::vector<std::string>{"Sales: \u201cid\u201d changed"})) << "one added row changes the key";

  auto blank_key = db::diff_snapshots(ws, snap({{"Sales", kCols, "id,v\n,x\n1,x\n"}}),
                                      snap({{"Sales", kCols, "id,v\n1,x\n2,x\n,y\n"}}));
  EXPECT_EQ(blank_key.tables[0].added, 1u) << "a NULL key in the base stops nothing; an empty head key is not counted";
  EXPECT_EQ(blank_key.tables[0].removed, 0u);

  auto left = ws.c().query("SELECT count(*) FROM information_schema.tables WHERE table_name LIKE 'tmpdiff%'",
                           std::vector<duck::Bind>{});
  EXPECT_EQ(left.i64(0, 0), 0) << "work tables are dropped";
}

TEST(SnapshotDiff, ReviewOfOneTable) {
  db::DbInner ws = db::DbInner::open_mem();
  auto r = db::table_review_rows(ws, "id,v\n1,a\n2,b\n9,z\n", "id,v\n1,a\n2,B\n3,c\n4,d\n5,e\n", kCols, 1);
  EXPECT_EQ(r.key, "id");
  EXPECT_EQ(r.added_total, 3u);
  EXPECT_EQ(r.added, (std::vector<std::vector<std::string>>{{"3", "c"}}));
  EXPECT_EQ(r.removed_total, 1u);
  EXPECT_EQ(r.removed, (std::vector<std::vector<std::string>>{{"9", "z"}}));
  EXPECT_EQ(r.changed_total, 1u);
  ASSERT_EQ(r.changed.size(), 1u);
  EXPECT_EQ(Json(r.changed[0]), Json::parse(R"({"key":"2","cells":[{"col":"v","old":"b","new":"B"}]})"));
  EXPECT_EQ(r.sample, 1u);

  auto fresh = db::table_review_rows(ws, "  \n", "id,v\n1,a\n", {"ignored"}, 10);
  EXPECT_EQ(fresh.key, "");
  EXPECT_EQ(fresh.added_columns, kCols) << "the loaded head's columns";
  EXPECT_EQ(fresh.added_total, 1u);
  EXPECT_TRUE(fresh.removed_columns.empty());

  auto gone = db::table_review_rows(ws, "id,v\n1,a\n", "", kCols, 10);
  EXPECT_EQ(gone.removed_total, 1u);
  EXPECT_EQ(gone.added_columns, kCols) << "no head: the caller's columns";
  auto left = ws.c().query("SELECT count(*) FROM information_schema.tables WHERE table_name LIKE 'tmprev%'",
                           std::vector<duck::Bind>{});
  EXPECT_EQ(left.i64(0, 0), 0);
}

TEST(SnapshotDiff, PullPreviewCountsWhatAPullWouldDo) {
  db::DbInner ws = db::DbInner::open_mem();
  std::vector<std::vector<std::string>> ten(10, {"r"});
  ws.create_table_from("Sales", {"a"}, ten);
  ws.create_table_from("Small", {"a"}, {{"r"}});
  ws.create_table_from("Local", {"a"}, {{"r"}, {"s"}});
  const std::string m = R"({"tables":[{"name":"Sales","file":"s.csv"},{"name":"Small","file":"m.csv"},
      {"name":"New","file":"n.csv"},{"name":"Blank","file":"b.csv"}]})";
  auto p = db::pull_preview(ws, m, {{"s.csv", "a\n1\n2\n3\n4\n"}, {"m.csv", "a\n1\n\"2\n3\"\n"}, {"n.csv", "a\n1\n"}, {"b.csv", " \n"}});
  EXPECT_EQ(Json(p), Json::parse(R"({"tables":[
      {"name":"Sales","status":"changed","rows_before":10,"rows_after":4},
      {"name":"Small","status":"changed","rows_before":1,"rows_after":2},
      {"name":"New","status":"added","rows_before":0,"rows_after":1},
      {"name":"Blank","status":"added","rows_before":0,"rows_after":0},
      {"name":"Local","status":"removed","rows_before":2,"rows_after":0}],
      "total_before":13,"total_after":7,"rows_removed":8,"tables_removed":1})"));
  try {
    db::pull_preview(ws, "{x", {});
    ADD_FAILURE();
  } catch (const kelvra::UserError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("bad manifest: ", 0), 0u);
  }
}

}  // namespace
