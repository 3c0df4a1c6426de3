// Counts, column statistics and row positions through the dispatcher.
#include <random>

#include "support/grid_fixture.hpp"

namespace {

using namespace grid_test;

// Sends read commands as JSON to a small workspace and compares the replies. Most commands take
// their arguments under "req", which the helper adds, while row_index takes them bare. The fixed
// tables pin edge cases by hand, and the large random one checks that turning row numbers into ids
// and back agrees with a full page read under the same sort and filter.
Json r(Json body) { return Json{{"req", body}}; }

TEST(ColumnStats, MoneyCleaningAndKeptPositions) {
  GridWorkspace ws;
  std::string id = ws.add({.cols = {{"amt"}, {"name"}, {"x"}},
      .rows = {{" 1,000 ", "ann", ""}, {"$2,500.50", "bob", ""}, {"n/a", "", ""}, {"", "cy", ""}}});
  // Replies follow the asked order: the repeated 0 is answered twice and 99, past the last column,
  // is dropped, which leaves three.
  Json s = ws.ok("column_stats", r({{"id", id}, {"cols", {0, 1, 0, 99}}}));
  ASSERT_EQ(s.size(), 3u);
  // The two amounts clean to 1000 and 2500.5, so the average is 3500.5 / 2. "n/a" counts as filled
  // but not as a number, and the empty cell counts as neither.
  EXPECT_EQ(s[0], (Json{{"col", 0}, {"sum", 3500.5}, {"avg", 1750.25}, {"min", 1000.0}, {"max", 2500.5}, {"numbers", 2},
                      {"filled", 3}}));
  EXPECT_EQ(s[1], (Json{{"col", 1}, {"sum", nullptr}, {"avg", nullptr}, {"min", nullptr}, {"max", nullptr},
                      {"numbers", 0}, {"filled", 3}}));
  EXPECT_EQ(s[2], s[0]);
  // Under a filter that keeps nothing: nulls and zeros.
  Json none = ws.ok("column_stats", r({{"id", id}, {"cols", {0}}, {"filter", "zzz"}}));
  EXPECT_EQ(none[0].at("sum"), nullptr);
  EXPECT_EQ(none[0].at("filled"), 0);
  // Nothing kept: nothing is read, not even the conditions.
  Json bad = {{{"column", "nope"}, {"op", "is"}}};
  // Column 7 is out of range, so no column is left and the unknown condition column raises no
  // error.
  EXPECT_EQ(ws.ok("column_stats", r({{"id", id}, {"cols", {7}}, {"conds", bad}})), Json::array());
  // The dataset is looked up even when no columns are asked for.
  EXPECT_EQ(ws.fail("column_stats", r({{"id", "ds0"}, {"cols", Json::array()}})), "Unknown dataset");
  // A negative column fails the call, unlike one that is too large.
  EXPECT_FALSE(ws.call("column_stats", r({{"id", id}, {"cols", {-1}}})).ok);
  EXPECT_FALSE(ws.call("count_rows", r({{"id", id}, {"conds", nullptr}})).ok);
}

TEST(Positions, EdgesOfEachCommand) {
  GridWorkspace ws;
  // The ords put the rows in display order y, x, z, which makes the ids 20, 10, 30.
  std::string id = ws.add({.cols = {{"a"}}, .rows = {{"x"}, {"y"}, {"z"}}, .ords = {2, 1, 3}, .rids = {10, 20, 30}});
  auto rids = [&](Json rows) { return ws.ok("rids_for_rows", r({{"id", id}, {"rows", rows}})); };
  EXPECT_EQ(rids({1}), Json::array({20}));
  // Row numbers start at 1, so 0 and -1 name no row and are left out.
  EXPECT_EQ(rids({0, -1}), Json::array());
  EXPECT_EQ(rids({2, 2, 1000}), Json::array({10, 10}));
  // Positions coming back start at 0, and an unknown id gives null so that the reply still lines
  // up with the request.
  EXPECT_EQ(ws.ok("rows_for_rids", r({{"id", id}, {"rids", {20, 999999}}})), Json::array({0, nullptr}));
  Json bad = {{{"column", "nope"}, {"op", "is"}}};
  EXPECT_EQ(ws.ok("rids_for_rows", r({{"id", id}, {"rows", Json::array()}, {"conds", bad}})), Json::array());
  EXPECT_EQ(ws.fail("rids_for_rows", r({{"id", id}, {"rows", {1}}, {"conds", bad}})),
      "There's no column called \u201cnope\u201d to filter on.");
  EXPECT_EQ(ws.fail("rids_for_rows", r({{"id", "ds0"}, {"rows", Json::array()}})), "Unknown dataset");
  // A row the filter drops has no position, but keeps its display-order place.
  EXPECT_EQ(ws.ok("rows_for_rids", r({{"id", id}, {"rids", {10}}, {"filter", "z"}})), Json::array({nullptr}));
  EXPECT_EQ(ws.ok("row_index", Json{{"id", id}, {"rid", 10}}), 1);
  EXPECT_EQ(ws.ok("row_index", Json{{"id", id}, {"rid", 20}}), 0);
  EXPECT_EQ(ws.ok("row_index", Json{{"id", id}, {"rid", 5}}), nullptr);
}

TEST(Positions, RoundTripUnderSortAndFilterAndMatchTheWholeNumbering) {
  std::mt19937 rng(3);
  GridWorkspace ws;
  TableSpec s{.cols = {{"t"}, {"n", "number"}}};
  size_t n = 11'000;  // deep enough for both ways of numbering
  for (size_t i = 0; i < n; ++i) {
    s.rows.push_back({"w" + std::to_string(rng() % 30), std::to_string(rng() % 100)});
    // 11,000 draws from 20,000 values make repeated ords all but certain, so rows that tie must
    // also be numbered the same way by both commands.
    s.ords.push_back(double(rng() % 20000));
  }
  std::string id = ws.add(s);
  for (Json q : {Json{{"sort_col", 1}, {"filter", "1"}}, Json{{"sort_col", 0}, {"sort_dir", "desc"}},
           Json{{"conds", {{{"column", "n"}, {"op", "at_least"}, {"value", "50"}}}}}}) {
    SCOPED_TRACE(q.dump());
    // The whole numbering, read as one statement.
    std::vector<int64_t> all_rids;
    {
      Json pq = {{"id", id}, {"offset", 0}, {"limit", n}};
      pq.update(q);
      all_rids = rids_of(ws.ok("query_page", r(pq)));
    }
    std::vector<int64_t> rows;
    // Draws run from 0 to two past the last row, so numbers outside the table and repeats can both
    // turn up.
    for (int i = 0; i < 60; ++i) rows.push_back(int64_t(rng() % (all_rids.size() + 3)));
    rows.push_back(int64_t(all_rids.size()));
    Json rq = {{"id", id}, {"rows", rows}};
    rq.update(q);
    Json got = ws.ok("rids_for_rows", r(rq));
    Json want = Json::array();
    for (int64_t p : rows)
      if (p >= 1 && size_t(p) <= all_rids.size()) want.push_back(all_rids[p - 1]);
    EXPECT_EQ(got, want);
    // And back: position + 1 is the entry that gave the id.
    Json bq = {{"id", id}, {"rids", got}};
    // The same sort and filter must go into the way back, since a position means nothing under
    // another order.
    bq.update(q);
    Json back = ws.ok("rows_for_rids", r(bq));
    size_t k = 0;
    for (int64_t p : rows)
      if (p >= 1 && size_t(p) <= all_rids.size()) {
        // k moves only for rows that gave an id, because the others have no entry in the reply.
        EXPECT_EQ(back.at(k++), p - 1);
      }
  }
}

}  // namespace
