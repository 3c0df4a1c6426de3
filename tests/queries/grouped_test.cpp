// Grouped pages, grouped counts and grouped positions through the dispatcher,
// and the group order itself.
#include <random>

#include "queries/grouped.hpp"
#include "support/grid_fixture.hpp"

namespace {

using namespace grid_test;

// Builds a page request with defaults. Keys in extra replace them, so a test can pass its own
// offset or limit.
Json greq(const std::string& id, Json group, Json extra = Json::object()) {
  Json r = {{"id", id}, {"offset", 0}, {"limit", 100}, {"group", group}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return Json{{"req", r}};
}

// Collects the headings in page order. A null entry in segs is an ordinary row and is skipped,
// while a heading with an empty label is kept.
std::vector<std::string> labels(const Json& page) {
  std::vector<std::string> out;
  for (const auto& s : page.at("segs"))
    if (!s.is_null()) out.push_back(s.at("label").get<std::string>());
  return out;
}

TEST(GroupOrder, CasesAndACircleThatStillSorts) {
  // Values listed in order come first, and the empty key goes last unless it is listed. "Apple"
  // and "apple" tie, so they keep the order in which they came.
  struct Case {
    std::vector<std::string> keys, order, want;
  } cases[] = {
      {{"10", "9", "1,000"}, {}, {"9", "10", "1,000"}},
      {{"apple", "10"}, {}, {"10", "apple"}},
      {{"", "b", "a", "c"}, {"b", "a"}, {"b", "a", "c", ""}},
      {{"b", "", "a"}, {""}, {"", "a", "b"}},
      {{"$5", "4"}, {}, {"$5", "4"}},  // "$5" is text: "$" sorts before "4"
      {{"Apple", "apple"}, {}, {"Apple", "apple"}},
      {{"apple", "Apple"}, {}, {"apple", "Apple"}},
      // Pairwise 9 < 10 < 1a < 9 is a circle: numbers keep their order, text merges in.
      {{"1a", "10", "9"}, {}, {"1a", "9", "10"}},
      {{"nan", "2", "-inf", "b"}, {}, {"-inf", "2", "b", "nan"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // group_order returns indices into the keys, not the keys themselves.
    for (size_t i : db::group_order(c.keys, c.order)) got.push_back(c.keys[i]);
    EXPECT_EQ(got, c.want);
  }
}

TEST(GroupedPage, HeadingsCountsSumsAndFolding) {
  GridWorkspace ws;
  // "Red " and " Red" fall into one group once trimmed. The empty, missing and blank values form
  // another, labelled "", so seven rows make three groups.
  std::string id = ws.add({.cols = {{"c"}, {"amt"}},
      .rows = {{"Red ", "$1,000"}, {"blue", "5"}, {" Red", "x"}, {"", "2"}, {std::nullopt, "3"}, {"  ", ""},
          {"blue", "7"}}});
  Json group = {{"column", "c"},
      {"sums", Json::array({Json{{"column", "amt"}, {"op", "sum"}}, Json{{"column", "amt"}, {"op", "filled"}},
                   Json{{"column", "gone"}, {"op", "max"}}})}};
  Json p = ws.ok("query_page", greq(id, group));
  EXPECT_EQ(labels(p), (std::vector<std::string>{"blue", "Red", ""}));
  // Headings have row id 0 and take a line of their own. Below, the numbering restarts at 1 in
  // each group and is null on a heading.
  EXPECT_EQ(p.at("rids"), Json::array({0, 2, 7, 0, 1, 3, 0, 4, 5, 6}));
  EXPECT_EQ(p.at("nums"), Json::array({nullptr, 1, 2, nullptr, 1, 2, nullptr, 1, 2, 3}));
  Json head = p.at("segs").at(3);
  // The sum is 1000 because "$1,000" is read as a number and "x" is left out, while "filled"
  // counts both. A total over an unknown column is null and does not fail the page.
  EXPECT_EQ(head, (Json{{"id", -2}, {"ord", 0.0}, {"label", "Red"}, {"color", ""},
                      {"group", {{"key", "Red"}, {"count", 2}, {"folded", false}, {"sums", {1000.0, 2.0, nullptr}}}}}));
  EXPECT_EQ(p.at("rows").at(0), Json::array({"", ""}));
  EXPECT_EQ(p.at("diffs"), Json::array());
  // A grouped count is of lines: seven rows and three headings.
  EXPECT_EQ(ws.ok("count_rows", Json{{"req", {{"id", id}, {"group", group}}}}), 10);

  // Folded: one line, its rows never read, its count still whole.
  group["folded"] = Json::array({"Red", ""});
  Json f = ws.ok("query_page", greq(id, group));
  // Two of the three groups are folded to their headings, leaving three headings and the two blue
  // rows, five lines.
  EXPECT_EQ(f.at("rids"), Json::array({0, 2, 7, 0, 0}));
  EXPECT_EQ(f.at("segs").at(3).at("group").at("count"), 2);
  EXPECT_EQ(ws.ok("count_rows", Json{{"req", {{"id", id}, {"group", group}}}}), 5);

  // A window inside a group starts with its rows, numbered from their place.
  group["folded"] = Json::array();
  Json w = ws.ok("query_page", greq(id, group, {{"offset", 8}, {"limit", 5}}));
  EXPECT_EQ(w.at("rids"), Json::array({5, 6}));
  EXPECT_EQ(w.at("nums"), Json::array({2, 3}));
  // Within a group the page's sort holds; "DESC" is ascending.
  Json s = ws.ok("query_page", greq(id, group, {{"sort_col", 1}, {"sort_dir", "desc"}, {"limit", 3}}));
  EXPECT_EQ(s.at("rids"), Json::array({0, 7, 2}));
  EXPECT_EQ(ws.ok("query_page", greq(id, group, {{"sort_col", 1}, {"sort_dir", "DESC"}, {"limit", 3}})).at("rids"),
      Json::array({0, 2, 7}));
}

TEST(GroupedPage, MonthKeysAndRefusals) {
  GridWorkspace ws;
  std::string id = ws.add({.cols = {{"d"}}, .rows = {{"2024-03-15"}, {"2024-03-02T09:30"}, {"soon"}, {"2024-04-01"}}});
  Json p = ws.ok("query_page", greq(id, {{"column", "d"}, {"by", "month"}}));
  // The month key is the start of the date, so a date with a time joins its month. Text that is no
  // date stays as a key of its own.
  EXPECT_EQ(labels(p), (std::vector<std::string>{"2024-03", "2024-04", "soon"}));
  // The spelling of "month" matters: "Month" leaves the four values ungrouped by month.
  EXPECT_EQ(labels(ws.ok("query_page", greq(id, {{"column", "d"}, {"by", "Month"}}))).size(), 4u);

  EXPECT_EQ(ws.fail("query_page", greq(id, {{"column", "D"}})), "There's no column called \u201cD\u201d to group by.");
  EXPECT_EQ(ws.fail("query_page", greq("ds404", {{"column", "d"}})), "Unknown dataset");
  std::string cmp = ws.add({.cols = {{"d"}}, .rows = {{"x"}}, .kind = "comparison", .status = {"match"}});
  EXPECT_EQ(ws.fail("query_page", greq(cmp, {{"column", "d"}})), "A comparison can't be grouped.");
  // A grouped count of a comparison is computed.
  EXPECT_EQ(ws.ok("count_rows", Json{{"req", {{"id", cmp}, {"group", {{"column", "d"}}}}}}), 2);
  // Position 1 is refused, but position 0 names no line, so the call below it returns an empty
  // list without reaching the refusal.
  EXPECT_EQ(ws.fail("rids_for_rows", Json{{"req", {{"id", cmp}, {"rows", {1}}, {"group", {{"column", "d"}}}}}}),
      "A comparison can't be grouped.");
  EXPECT_EQ(
      ws.ok("rids_for_rows", Json{{"req", {{"id", cmp}, {"rows", {0}}, {"group", {{"column", "d"}}}}}}), Json::array());
}

TEST(GroupedPage, AtMostFiveThousandGroups) {
  GridWorkspace ws;
  TableSpec s{.cols = {{"k"}}};
  // One distinct value more than the limit.
  for (int i = 0; i < 5001; ++i) s.rows.push_back({std::to_string(i)});
  std::string id = ws.add(s);
  std::string sentence =
      "\u201ck\u201d has more than 5000 different values \u2014 too many to group by. Try a column with fewer.";
  EXPECT_EQ(ws.fail("query_page", greq(id, {{"column", "k"}})), sentence);
  EXPECT_EQ(ws.fail("count_rows", Json{{"req", {{"id", id}, {"group", {{"column", "k"}}}}}}), sentence);
  // A filter that leaves exactly 5,000 groups them.
  Json five =
      ws.ok("count_rows", Json{{"req", {{"id", id}, {"group", {{"column", "k"}}},
                                           {"conds", {{{"column", "k"}, {"op", "is_not"}, {"value", "77"}}}}}}});
  // Leaving out "77" gives 5000 groups of one row, and with the headings 10000 lines.
  EXPECT_EQ(five, 10000);
}

TEST(GroupedPositions, EqualOneLinePagesOnARandomTable) {
  // A fixed seed makes the same table on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  GridWorkspace ws;
  TableSpec s{.cols = {{"g"}, {"v", "number"}}};
  std::vector<double> ords;
  for (int i = 0; i < 400; ++i) {
    // Every 11th row has an empty key, so the group without a label is present too.
    s.rows.push_back({i % 11 ? Cell("g" + std::to_string(rng() % 12)) : Cell(""), std::to_string(rng() % 40)});
    ords.push_back(double(rng() % 100));  // ties in display order
  }
  s.ords = ords;
  std::string id = ws.add(s);
  Json group = {{"column", "g"}, {"folded", {"g3"}}, {"order", {"g7"}}};
  Json q = {{"sort_col", 1}, {"sort_dir", "desc"}, {"filter", "1"}};
  // Includes positions below 1, one out of order and repeated, and one past the end; forty random
  // ones follow.
  std::vector<int64_t> positions = {-1, 0, 1, 2, 3, 2, 50, 199, 300, 1000};
  for (int i = 0; i < 40; ++i) positions.push_back(int64_t(rng() % 420));
  Json r = {{"id", id}, {"rows", positions}, {"group", group}};
  r.update(q);
  Json got = ws.ok("rids_for_rows", Json{{"req", r}});
  // Positions count from 1, so the page for p starts at offset p - 1. A position past the end
  // gives no line and a heading is no row: both are left out of the expected list, which otherwise
  // keeps the order and the repeats asked for.
  Json want = Json::array();
  for (int64_t p : positions) {
    if (p < 1) continue;
    Json pr = {{"offset", p - 1}, {"limit", 1}};
    pr.update(q);
    Json line = ws.ok("query_page", greq(id, group, pr));
    if (!line.at("rids").empty() && line.at("segs").at(0).is_null()) want.push_back(line.at("rids").at(0));
  }
  EXPECT_EQ(got, want);
  // Guards against the comparison passing on two empty or nearly empty lists.
  EXPECT_GT(got.size(), 20u);
}

}  // namespace
