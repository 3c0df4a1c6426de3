// Several counts in one scan: each list under the shared search and conditions, as count_rows would give them.
#include "support/grid_fixture.hpp"

namespace {

using namespace grid_test;

// The dispatcher takes its arguments under a "req" key.
Json r(Json body) { return Json{{"req", body}}; }

TEST(CountEach, EachListAsCountRowsWouldCountIt) {
  GridWorkspace ws;
  std::string id = ws.add({.cols = {{"name"}, {"status"}, {"owed", "number"}},
      .rows = {{"Ann", "Active", "10"}, {"Bob", "active", ""}, {"Cy", "Inactive", "5"}, {"Ann B", "Prospect", "0"}}});
  // The empty list adds no condition and so counts what the shared part leaves; the last list
  // names a value that no row holds.
  Json lists = Json::parse(R"([
    [],
    [{"column": "status", "op": "is", "value": "Active"}],
    [{"column": "status", "op": "is_not", "value": "Inactive"}, {"column": "owed", "op": "at_least", "value": "0.01"}],
    [{"column": "status", "op": "is", "value": "Gone"}]])");
  struct Case {
    const char* what;
    Json extra;
  };
  for (const Case& c : {Case{"everything", Json::object()}, Case{"a search", {{"filter", "ann"}}},
           Case{"shared conditions", {{"conds", Json::parse(R"([{"column": "owed", "op": "filled"}])")}}}}) {
    SCOPED_TRACE(c.what);
    Json req = {{"id", id}, {"each", lists}};
    req.update(c.extra);
    // Builds the expected answer from separate count_rows calls: the shared conditions first, then
    // the list's own, or only the latter when nothing is shared. Results must keep the order of
    // the lists.
    Json want = Json::array();
    for (const auto& l : lists) {
      Json one = {{"id", id}};
      one.update(c.extra);
      Json all = one.value("conds", Json::array());
      for (const auto& x : l) all.push_back(x);
      one["conds"] = all;
      want.push_back(ws.ok("count_rows", r(one)));
    }
    EXPECT_EQ(ws.ok("count_each", r(req)), want);
  }
  // No lists is a valid request and gives an empty array, not an error.
  EXPECT_EQ(ws.ok("count_each", r({{"id", id}, {"each", Json::array()}})), Json::array());
  // One unknown column fails the whole call; there is no partial answer.
  EXPECT_EQ(ws.fail("count_each", r({{"id", id}, {"each", Json::parse(R"([[{"column": "nope", "op": "is"}]])")}})),
      "There's no column called \u201cnope\u201d to filter on.");
}

}  // namespace
