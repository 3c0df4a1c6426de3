// Removing blank and repeated rows, and the tidy scan that counts them, with undo and the recovery bin.
#include <string>

#include "cleaning/fixture.hpp"
#include "db/filters.hpp"
#include "queries/kept_orders.hpp"

namespace clean_test {
namespace {

TEST_F(Clean, ClearBlanksTakesOnlyRowsOfSpaces) {
  std::string id = table("T", {"a", "b", "c"}, {{"", "", "   "}, {"x", "", ""}, {"\t", "", ""}, {"", " ", ""}});
  sql("UPDATE " + tbl(id) + " SET a = NULL WHERE __rid = 1");
  int64_t bin = sql("SELECT count(*) FROM __recovery").i64(0, 0);
  Json info = call("clear_blanks", {{"id", id}});
  EXPECT_EQ(info["rows"], 2);
  EXPECT_EQ(column(id, "a"), (Strings{"x", "\t"}));
  EXPECT_EQ(last_audit()["action"], "Removed blank rows");
  EXPECT_EQ(last_audit()["detail"], "2 rows");
  EXPECT_EQ(sql("SELECT count(*) FROM __recovery").i64(0, 0), bin);
  // None left: nothing recorded.
  int64_t audits = audit_count();
  call("clear_blanks", {{"id", id}});
  EXPECT_EQ(audit_count(), audits);
  call("undo", {{"id", id}});
  EXPECT_EQ(column(id, "a"), (Strings{"", "x", "\t", ""}));
}

TEST_F(Clean, DedupeUsesTheTrimmedKeyAndKeepsTheFirst) {
  std::string id =
      table("T", {"a", "b"}, {{"x", "1"}, {"x ", "1"}, {"X", "1"}, {"x", " 1"}, {"y", ""}, {"y", "2"}, {"y", ""}});
  sql("UPDATE " + tbl(id) + " SET b = NULL WHERE __rid = 7");
  sql("UPDATE " + tbl(id) + " SET __ord = 0.5 WHERE __rid = 4");  // shown first of its group
  Json info = call("dedupe", {{"id", id}});
  EXPECT_EQ(info["rows"], 4);
  auto left = sql("SELECT __rid FROM " + tbl(id) + " ORDER BY __rid");
  Strings rids;
  for (size_t i = 0; i < left.rows(); ++i) rids.push_back(left.text(i, 0));
  EXPECT_EQ(rids, (Strings{"3", "4", "5", "6"}));
  EXPECT_EQ(last_audit()["detail"], "3 rows");
  auto rec = sql("SELECT label FROM __recovery ORDER BY rowid DESC LIMIT 1");
  EXPECT_EQ(rec.text(0, 0), "Recovered duplicates \u00b7 T");
  call("undo", {{"id", id}});
  EXPECT_EQ(call("tidy_scan", {{"id", id}})["dupe_rows"], 3);
}

TEST_F(Clean, RowRemovalsRefuseLockedRows) {
  std::string id = table("T", {"k", "v"}, {{"a", "1"}, {"a", "1"}, {"", ""}});
  call("lock_rows", {{"id", id}, {"rids", {2}}, {"on", true}});
  EXPECT_EQ(fails("dedupe", {{"id", id}}),
      "Row a is locked, so it can't be changed or removed. Unlock it first if you're sure.");
  EXPECT_EQ(call("clear_blanks", {{"id", id}})["rows"], 2);
  EXPECT_EQ(fails("dedupe", {{"id", "ds99"}}), "Unknown dataset");
}

TEST_F(Clean, TidyScanCountsWhatTheCleanUpsWouldTake) {
  std::string id = table("T", {"name", "email"},
      {{" Ann", "a@x"}, {"Bob  Lee", ""}, {"ann", "a@x"}, {"Ann", "a@x"}, {"", "  "}, {"", ""}, {" Ann", "a@x "}});
  Json s = call("tidy_scan", {{"id", id}, {"col", 1}});
  EXPECT_EQ(s["rows"], 7);
  EXPECT_EQ(s["blank_cells"], 3);
  EXPECT_EQ(s["trim"]["cells"], 2);
  EXPECT_EQ(s["squeeze"]["cells"], 0);
  EXPECT_EQ(s["squeeze"]["shown"].size(), 0u);
  // Two blank rows are empty rows, not duplicates of each other.
  EXPECT_EQ(s["empty_rows"], 2);
  EXPECT_EQ(s["empty"], (Json{5, 6}));
  EXPECT_EQ(s["dupe_rows"], 2);
  EXPECT_EQ(s["dupes"], (Json{4, 7}));
  Json all = call("tidy_scan", {{"id", id}, {"limit", 1}});
  EXPECT_EQ(all["blank_cells"], 0);
  EXPECT_EQ(all["squeeze"]["cells"], 1);
  EXPECT_EQ(all["case"]["cells"], 1);  // "ann" takes "Ann"; " Ann" is a spelling of its own
  EXPECT_EQ(all["empty"].size(), 1u);
  EXPECT_EQ(all["trim"]["shown"].size(), 1u);
  Strings keys;
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(
      keys, (Strings{"rows", "blank_cells", "trim", "squeeze", "case", "empty_rows", "empty", "dupe_rows", "dupes"}));
  EXPECT_EQ(undo_depth(id), 0u);
}

// A tidy scan only reads: what page reads kept (a sorted first page) stays
// through it, its scratch tables included, while a real edit lets it go.
TEST_F(Clean, TidyScanLeavesKeptPageOrders) {
  std::string id =
      table("T", {"name", "city"}, {{"ann", "Oslo"}, {"Ann", "oslo"}, {" b ", "x  y"}, {"", ""}, {"ann", "Oslo"}});
  auto kept = [&] {
    auto d = db();
    const auto& ds = d->datasets[d->idx(id)];
    db::OrderSpec spec{ds.tbl, {}, db::sort_key(ds.info.columns, 0, std::nullopt), "", 0};
    return db::kept_any(*d, spec);
  };
  call("query_page", {{"req", {{"id", id}, {"offset", 0}, {"limit", 100}, {"sort_col", 0}, {"conds", Json::array()}}}});
  ASSERT_TRUE(kept());
  for (const Json& args : {Json{{"id", id}}, Json{{"id", id}, {"col", 1}}, Json{{"id", id}, {"limit", 100001}}}) {
    Json s = call("tidy_scan", args);
    EXPECT_GT(s["case"]["cells"], 0) << args.dump();  // case tables were made and dropped
    EXPECT_TRUE(kept()) << args.dump();
  }
  call("transform", {{"req", {{"id", id}, {"op", "upper"}}}});
  EXPECT_FALSE(kept());
}

// Small limits read counts and first rows in one scan; very large ones keep a
// statement per count. Both must give the same answer, cut across columns.
TEST_F(Clean, OneScanPreviewsAgreeWithThePlainStatements) {
  std::string id = table("T", {"name", "city", "note"},
      {{" Ann", "oslo", "a  b"}, {"ann", "Oslo", " x"}, {"Ann", "Oslo", "y "}, {"", " OSLO", "  "},
          {"Bob  Lee", "bergen", ""}, {"bob  lee", "Bergen", "q"}, {"ann", "Bergen", "r"}});
  const uint64_t plain = 100001;  // past the one-scan limit
  for (uint64_t limit : {1u, 2u, 3u, 5u, 50u}) {
    for (const char* op : {"trim", "squeeze", "caseMatch", "title"}) {
      Json fast = call("preview_transform", {{"req", {{"id", id}, {"op", op}}}, {"limit", limit}});
      Json slow = call("preview_transform", {{"req", {{"id", id}, {"op", op}}}, {"limit", plain}});
      EXPECT_EQ(fast["cells"], slow["cells"]) << op;
      EXPECT_EQ(fast["rows"], slow["rows"]) << op;
      EXPECT_EQ(fast["shown"].size(), std::min<size_t>(limit, slow["shown"].size())) << op;
      for (const auto& cell : fast["shown"]) {
        bool found = false;
        for (const auto& other : slow["shown"]) found = found || other == cell;
        EXPECT_TRUE(found) << op << " " << cell.dump();
      }
    }
    Json fast = call("preview_replace", {{"req", {{"id", id}, {"find", "o"}, {"replace", "0"}}}, {"limit", limit}});
    Json slow = call("preview_replace", {{"req", {{"id", id}, {"find", "o"}, {"replace", "0"}}}, {"limit", plain}});
    EXPECT_EQ(fast["cells"], slow["cells"]);
    EXPECT_EQ(fast["rows"], slow["rows"]);
    Json a = call("tidy_scan", {{"id", id}, {"limit", limit}}), b = call("tidy_scan", {{"id", id}, {"limit", plain}});
    EXPECT_EQ(a["empty_rows"], b["empty_rows"]);
    EXPECT_EQ(a["dupe_rows"], b["dupe_rows"]);
    for (const char* key : {"empty", "dupes"}) {
      Json want = Json::array();
      for (size_t i = 0; i < b[key].size() && i < limit; ++i) want.push_back(b[key][i]);
      EXPECT_EQ(a[key], want) << key << " at limit " << limit;
    }
  }
  // The first plan's cells come first: with room for two, the name column's
  // changes fill the list before the city's.
  Json two = call("preview_transform", {{"req", {{"id", id}, {"op", "caseMatch"}}}, {"limit", 2}});
  ASSERT_EQ(two["shown"].size(), 2u);
  EXPECT_EQ(two["shown"][0]["col"], 0);
  EXPECT_EQ(two["shown"][1]["col"], 0);
}

// Small limits look for the first repeats among the first rows of the display
// order and count case rows by one of two forms; each must answer what the
// plain statements answer, wherever the repeats lie in that order.
TEST_F(Clean, TidyRepeatsAndCaseRowsAgreeWithThePlainStatements) {
  struct Layout {
    const char* name;
    bool late;      // repeats only among the last rows stored
    bool shuffled;  // display order unlike the stored order
  };
  for (const Layout& l : {Layout{"early", false, false}, Layout{"late", true, false}, Layout{"shuffled", false, true},
           Layout{"late shuffled", true, true}}) {
    SCOPED_TRACE(l.name);
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 300; ++i) {
      if (i % 37 == 0) {
        rows.push_back({"", "  ", ""});  // empty rows repeat one another, yet are no repeats
      } else if (l.late) {
        // Unique rows, then the last 40 repeat early ones but for spaces around them.
        const int k = i > 260 ? i - 250 : i;
        rows.push_back({(i > 260 ? " u" : "u") + std::to_string(k), "v" + std::to_string(k), i % 2 ? "y" : "Y"});
      } else {
        // Many repeats and, over three columns, more case changes than rows.
        rows.push_back({(i % 3 ? "k" : "K") + std::to_string(i % 20), i % 2 ? "x" : "X", i % 2 ? "y" : "Y"});
      }
    }
    std::string id = table(l.name, {"a", "b", "c"}, rows);
    sql("UPDATE " + tbl(id) + " SET c = NULL WHERE __rid % 37 = 0");
    // Distinct orders, fractions as moved rows get, so the first repeats are one list.
    if (l.shuffled) sql("UPDATE " + tbl(id) + " SET __ord = ((__rid * 7919) % 307) / 7.0");
    const Json plain = call("tidy_scan", {{"id", id}, {"limit", 100001}});
    ASSERT_GT(plain["dupe_rows"].get<uint64_t>(), 20u);
    for (uint64_t limit : {1u, 3u, 5u, 40u}) {
      Json fast = call("tidy_scan", {{"id", id}, {"limit", limit}});
      EXPECT_EQ(fast["dupe_rows"], plain["dupe_rows"]) << limit;
      Json want = Json::array();
      for (size_t i = 0; i < limit && i < plain["dupes"].size(); ++i) want.push_back(plain["dupes"][i]);
      EXPECT_EQ(fast["dupes"], want) << limit;
      EXPECT_EQ(fast["empty_rows"], plain["empty_rows"]) << limit;
      for (const char* key : {"trim", "squeeze", "case"}) {
        EXPECT_EQ(fast[key]["cells"], plain[key]["cells"]) << key << " " << limit;
        EXPECT_EQ(fast[key]["rows"], plain[key]["rows"]) << key << " " << limit;
      }
    }
  }
}

// The tidy scan tests each column's changes in its own cheaper form; its three
// previews must still be exactly what the transform previews answer, cut or not.
TEST_F(Clean, TidyPreviewsAreTheTransformPreviews) {
  std::string id = table("T", {"name", "city", "note"},
      {{" Ann", "Oslo", "a  b"}, {"ann", "oslo", "\u00a0 x"}, {"Ann", "OSLO", "a\t\tb"}, {"", "Oslo", "   "},
          {"Bob  Lee", "bergen", " x  y "}, {"bob  lee", "Bergen", "q"}, {"x", "  ", "  lead  in"}, {"", "", ""}});
  sql("UPDATE " + tbl(id) + " SET note = NULL WHERE __rid = 6");
  sql("UPDATE " + tbl(id) + " SET city = NULL WHERE __rid = 7");
  const Json ops = {{"trim", "trim"}, {"squeeze", "squeeze"}, {"case", "caseMatch"}};
  for (uint64_t limit : {1u, 2u, 3u, 50u, 100001u}) {
    for (const Json& col : {Json(nullptr), Json(1), Json(2), Json(9)}) {
      Json args = {{"id", id}, {"limit", limit}}, req = {{"id", id}};
      if (!col.is_null()) args["col"] = req["col"] = col;
      Json scan = call("tidy_scan", args);
      for (auto it = ops.begin(); it != ops.end(); ++it) {
        req["op"] = it.value();
        EXPECT_EQ(scan[it.key()], call("preview_transform", {{"req", req}, {"limit", limit}}))
            << it.key() << " col " << col << " limit " << limit;
      }
    }
  }
  Json all = call("tidy_scan", {{"id", id}});
  EXPECT_EQ(sql("SELECT count(*) FROM duckdb_tables() WHERE temporary").i64(0, 0), 0);  // its scratch tables are gone
  EXPECT_EQ(all["squeeze"]["cells"], 5);  // "a  b", " x  y ", "  lead  in", "Bob  Lee", "bob  lee"
  // A tie goes to the spelling that sorts first: "ann", "bob  lee", "oslo", "OSLO", "bergen".
  EXPECT_EQ(all["case"]["cells"], 5);
}

}  // namespace
}  // namespace clean_test
