// The grid's page through the dispatcher: shape, display order, filters,
// conditions, sorting, sections and comparison tables.
#include <random>

#include "support/grid_fixture.hpp"
#include "db/filters.hpp"

namespace {

using namespace grid_test;

const Cell NUL = std::nullopt;

Json req(const std::string& id, Json extra = Json::object()) {
  Json r = {{"id", id}, {"offset", 0}, {"limit", 100}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return Json{{"req", r}};
}

Json cond(const std::string& col, const std::string& op, const std::string& value = "") {
  return Json{{"column", col}, {"op", op}, {"value", value}};
}

std::vector<std::string> first_cells(const Json& page) {
  std::vector<std::string> out;
  for (const auto& r : page.at("rows")) out.push_back(r.at(0).get<std::string>());
  return out;
}

void expect_shape(const Json& page) {
  size_t n = page.at("rids").size();
  for (const char* k : {"rows", "segs", "status", "tints", "nums"}) EXPECT_EQ(page.at(k).size(), n) << k;
}

TEST(PageQuery, ShapeAndDisplayOrderAlsoWithAColumnCalledRowid) {
  for (std::string extra_col : {"b", "rowid"}) {
    SCOPED_TRACE(extra_col);
    GridWorkspace ws;
    // Stored out of display order; the "rowid" column counts the other way.
    std::string id =
        ws.add({.cols = {{"a"}, {extra_col}}, .rows = {{"c", "1"}, {"a", "2"}, {"b", "3"}}, .ords = {3, 1, 2}});
    Json p = ws.ok("query_page", req(id));
    expect_shape(p);
    EXPECT_EQ(first_cells(p), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(p.at("nums"), Json::array({1, 2, 3}));
    EXPECT_EQ(p.at("diffs"), Json::array({nullptr, nullptr, nullptr}));

    // A move (new orders, cache entry dropped as the move's undo snapshot does).
    ws.sql("UPDATE " + db::qident(ws.tbl(id)) + " SET __ord = 10 - __ord");
    std::string tbl = ws.tbl(id);
    ws.with_db([&](db::DbInner& d) { return d.order_cache.erase(tbl); });
    EXPECT_EQ(first_cells(ws.ok("query_page", req(id))), (std::vector<std::string>{"c", "b", "a"}));
  }
}

TEST(PageQuery, WindowsAndLimits) {
  GridWorkspace ws;
  std::string id = ws.add({.cols = {{"a"}}, .rows = {{"x"}, {"y"}, {"z"}}});
  EXPECT_EQ(ws.ok("query_page", req(id, {{"limit", 0}})).at("rids").size(), 0u);
  EXPECT_EQ(ws.ok("query_page", req(id, {{"offset", 7}})).at("rids").size(), 0u);
  Json p = ws.ok("query_page", req(id, {{"offset", 1}, {"limit", 1}}));
  EXPECT_EQ(p.at("nums"), Json::array({2}));
  // A limit past the signed range is clamped, not refused.
  Json big = ws.ok("query_page", req(id, {{"offset", 1}, {"limit", UINT64_MAX}, {"filter", "y"}}));
  EXPECT_EQ(first_cells(big), (std::vector<std::string>{}));
  EXPECT_EQ(ws.ok("query_page", req(id, {{"limit", UINT64_MAX}})).at("rids").size(), 3u);
  EXPECT_EQ(ws.fail("query_page", req("ds999")), "Unknown dataset");
}

TEST(PageQuery, FreeTextFilter) {
  GridWorkspace ws;
  std::string id = ws.add({.cols = {{"a"}, {"b"}},
      .rows = {{"50%_off's", ""}, {"50xxoff's", ""}, {"", "x\\y"}, {"Apple", "  "}, {NUL, "q"}}});
  struct Case {
    std::string filter;
    std::vector<int64_t> rids;
  } cases[] = {
      {"50%_off's", {1}},  // % and _ match only themselves
      {"x\\y", {3}},       // so does a backslash
      {"APPLE", {4}},      // letter case is ignored
      {"apple\x1f"
       "q",
          {4, 5}},                    // pieces at U+001F are alternatives
      {"\x1f\x1f", {1, 2, 3, 4, 5}},  // no piece: nothing filtered
      {"  ", {4}},                    // a piece of spaces is searched for
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    Json p = ws.ok("query_page", req(id, {{"filter", c.filter}}));
    EXPECT_EQ(rids_of(p), c.rids);
    EXPECT_EQ(ws.ok("count_rows", Json{{"req", {{"id", id}, {"filter", c.filter}}}}), Json(c.rids.size()));
  }
}

TEST(PageQuery, ConditionOperators) {
  GridWorkspace ws;
  // Dates relative to today so the day operators have a fixed answer.
  std::string today =
      ws.with_db([](db::DbInner& d) { return d.c().query("SELECT CAST(CURRENT_DATE AS VARCHAR)").text(0, 0); });
  std::string ago3 =
      ws.with_db([](db::DbInner& d) { return d.c().query("SELECT CAST(CURRENT_DATE - 3 AS VARCHAR)").text(0, 0); });
  std::string ago30 =
      ws.with_db([](db::DbInner& d) { return d.c().query("SELECT CAST(CURRENT_DATE - 30 AS VARCHAR)").text(0, 0); });
  std::string id = ws.add({.cols = {{"v"}},
      .rows = {{" Yes "}, {"yes"}, {"no"}, {""}, {NUL}, {"10"}, {"9.5"}, {"$12"}, {"2024-03-15"}, {today + "T08:00"},
          {ago3}, {ago30}, {"50%_x"}, {"ÉCOLE"}}});
  struct Case {
    std::string op, value;
    std::vector<int64_t> rids;
  } cases[] = {
      {"is", "  YES ", {1, 2}}, {"is", "école", {14}}, {"is", "", {4, 5}},
      {"is_not", "yes", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"one_of", "no\x1f YES \x1f\x1f\u00e9cole", {1, 2, 3, 14}}, {"one_of", "\x1f ", {}}, {"contains", "%_", {13}},
      {"contains", "es", {1, 2}},
      // Blank and missing cells lack every text.
      {"lacks", "es", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"lacks", "%_", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14}}, {"blank", "ignored", {4, 5}},
      {"filled", "", {1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14}}, {"at_least", "9.5", {6, 7}}, {"at_most", "9.5", {7}},
      {"at_least", "abc", {}}, {"before", "2024-04", {6, 8, 9}},  // texts: "9.5" sorts after "2"
      {"after", "z", {14}},                                       // bytes: "É" after "z"
      // What "after" leaves out: blank and missing cells, the text itself, a time of day on the day before.
      {"not_after", "2024-03-15", {4, 5, 6, 8, 9}}, {"not_after", "z", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {"within_days", "7", {10, 11}}, {"within_days", "abc", {10}}, {"older_than_days", "7", {9, 12}},
      // Huge or negative counts are clamped, never a syntax error.
      {"within_days", "-5", {}}, {"within_days", "99999999999999", {9, 10, 11, 12}},
      {"older_than_days", "-99999999999999999999", {9, 11, 12}},  // out of range reads as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op + " " + c.value);
    Json p = ws.ok("query_page", req(id, {{"conds", Json::array({cond("v", c.op, c.value)})}}));
    EXPECT_EQ(rids_of(p), c.rids);
  }
}

// A list of keys is looked up as a set: the same rows wherever a condition goes (a page, a count, a
// count's FILTER, a sum's CASE), however long the list.
TEST(PageQuery, OneOfReadsAlikeWhereverConditionsGo) {
  GridWorkspace ws;
  std::string id = ws.add({.cols = {{"k"}, {"amt"}},
      .rows = {{" A-1 ", "1.00"}, {"a-2", "2.00"}, {"", "4.00"}, {NUL, "8.00"}, {"b-3", "16.00"}}});
  std::string keys;
  for (int i = 0; i < 300; ++i) keys += "x-" + std::to_string(i) + "\x1f";
  keys += "a-1\x1f B-3 ";
  Json one = cond("k", "one_of", keys);
  EXPECT_EQ(rids_of(ws.ok("query_page", req(id, {{"conds", Json::array({one})}}))), (std::vector<int64_t>{1, 5}));
  EXPECT_EQ(ws.ok("count_rows", Json{{"req", {{"id", id}, {"conds", Json::array({one})}}}}), Json(2));
  EXPECT_EQ(ws.ok("count_each", Json{{"req", {{"id", id}, {"each", Json::array({Json::array({one})})}}}}),
      Json::parse("[2]"));
  Json sums = ws.ok("key_sums",
      Json{
          {"req", {{"id", id}, {"key", "amt"},
                      {"sums", Json::parse(R"([{"cases": [{"when": [)" + one.dump() + R"(], "column": "amt"}]}])")}}}});
  EXPECT_EQ(sums.at("totals"), Json::parse("[1700]"));
}

TEST(PageQuery, OneOfKeyLists) {
  GridWorkspace ws;
  // Stored out of display order: a key list must not change the order rows come back in.
  std::string id = ws.add({.cols = {{"k"}, {"n", "number"}},
      .rows = {{"K0003", "10"}, {"it's", "10.0"}, {"say \"hi\"", "-2"}, {"K0001", "7"}, {"a\\b", ""}, {"K0002", NUL}},
      .ords = {6, 5, 4, 1, 3, 2}});
  std::string many;  // hundreds of keys, as the schedule's batches send
  for (int i = 0; i < 600; ++i) {
    char b[8];
    std::snprintf(b, sizeof b, "k%04d", i);
    many += (many.empty() ? "" : "\x1f") + std::string(b);
  }
  struct Case {
    std::string column, value;
    std::vector<int64_t> rids;
  } cases[] = {
      {"k", many, {4, 6, 1}},
      {"k",
          "IT'S\x1f"
          "say \"hi\"\x1f"
          "a\\b",
          {5, 3, 2}},                        // quotes and a backslash are plain text
      {"k", "it''s\x1fsay \\\"hi\\\"", {}},  // nor escapes of them
      {"n", "10\x1f-2", {3, 1}},             // number columns match as written
      {"n", "7.0", {}},
      {"n", "\x1f", {}},  // no key at all: nothing
      {"k", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column + " " + c.value.substr(0, 40));
    Json conds = Json::array({cond(c.column, "one_of", c.value)});
    EXPECT_EQ(rids_of(ws.ok("query_page", req(id, {{"conds", conds}}))), c.rids);
    // Counting, alone and as one of several counts in a scan, agrees with the page.
    EXPECT_EQ(ws.ok("count_rows", Json{{"req", {{"id", id}, {"conds", conds}}}}), Json(c.rids.size()));
    EXPECT_EQ(ws.ok("count_each", Json{{"req", {{"id", id}, {"each", Json::array({conds, Json::array()})}}}}),
        Json::array({c.rids.size(), 6}));
  }
  // Past the cap the list is refused with a sentence, not cut.
  std::string huge = many + "\x1f" + many;
  EXPECT_EQ(ws.fail("query_page", req(id, {{"conds", Json::array({cond("k", "one_of", huge)})}})),
      "That filter is too long (7 KB); a filter or condition can hold at most 4 KB.");
}

// Reads that take every match (past the first page's worth) look a long key list up as a semi-join, which
// hands rows back in any order once the table spans row groups: they still come in display order, whether or
// not the table is known to be stored in it, and counts (an aggregate's FILTER among them) agree.
TEST(PageQuery, OneOfKeySetsKeepDisplayOrder) {
  constexpr int kRows = 300000;
  std::string many;
  for (int i = 1000; i < 1600; ++i) many += (many.empty() ? " K" : "\x1fk") + std::to_string(i);
  struct Case {
    const char* name;
    const char* ord;  // of row i
    bool known;       // the table's storage order checked first
  } cases[] = {
      {"stored out of display order", "(i * 7919) % 300007", false},
      {"stored in display order", "i", false},
      {"known to be stored in display order", "i", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridWorkspace ws;
    std::string id = ws.add({.cols = {{"k"}}, .rows = {}});
    std::string name = ws.tbl(id), tbl = db::qident(name);
    ws.sql("INSERT INTO " + tbl + " SELECT i, " + c.ord + ", 'k' || (i % 5000) FROM range(1, " +
           std::to_string(kRows + 1) + ") r(i)");
    if (c.known) {
      ASSERT_TRUE(ws.with_db([&](db::DbInner& d) { return d.stored_in_order(name); }));
    }
    std::vector<int64_t> want = ws.with_db([&](db::DbInner& d) {
      auto r = d.c().query("SELECT __rid FROM " + tbl +
                           " WHERE CAST(substr(k, 2) AS INTEGER) BETWEEN 1000 AND 1599 ORDER BY __ord, __rid");
      std::vector<int64_t> out;
      for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.i64(i, 0));
      return out;
    });
    ASSERT_EQ(want.size(), 36000u);
    Json conds = Json::array({cond("k", "one_of", many)});
    auto page = [&](int offset) {
      return rids_of(ws.ok("query_page", req(id, {{"conds", conds}, {"offset", offset}, {"limit", 20000}})));
    };
    EXPECT_EQ(page(0), std::vector<int64_t>(want.begin(), want.begin() + 20000));
    EXPECT_EQ(page(20000), std::vector<int64_t>(want.begin() + 20000, want.end()));  // from the kept order
    EXPECT_EQ(ws.ok("count_rows", Json{{"req", {{"id", id}, {"conds", conds}}}}), Json(36000));
    EXPECT_EQ(ws.ok("count_each", Json{{"req", {{"id", id}, {"each", Json::array({conds})}}}}), Json::parse("[36000]"));
  }
}

TEST(PageQuery, ConditionErrorsAndSkips) {
  GridWorkspace ws;
  std::string id = ws.add({.cols = {{"Price"}}, .rows = {{"1"}, {"2"}}});
  auto conds = [&](Json list) { return req(id, {{"conds", list}}); };
  EXPECT_EQ(ws.fail("query_page", conds(Json::array({cond("price", "is", "1")}))),
      "There's no column called \u201cprice\u201d to filter on.");
  EXPECT_EQ(ws.fail("query_page", conds(Json::array({cond("Price", "IS", "1")}))),
      "Don't know how to filter by \u201cIS\u201d.");
  // The column is checked before the operator; the first failure wins.
  EXPECT_EQ(ws.fail("query_page", conds(Json::array({cond("nope", "bad"), cond("Price", "worse")}))),
      "There's no column called \u201cnope\u201d to filter on.");
  // A blank column is skipped whatever its operator.
  EXPECT_EQ(rids_of(ws.ok("query_page", conds(Json::array({cond("  ", "whatever")})))), (std::vector<int64_t>{1, 2}));
  EXPECT_FALSE(ws.call("query_page", conds(Json::array({Json{{"column", "Price"}}}))).ok);
}

TEST(PageQuery, SortingNumbersAndText) {
  GridWorkspace ws;
  std::string id =
      ws.add({.cols = {{"n", "number"}, {"t"}}, .rows = {{"10", "b"}, {"", "A"}, {"9", NUL}, {"x", "a"}, {"-1", ""}}});
  auto sorted = [&](int col, const char* dir) {
    Json extra = {{"sort_col", col}};
    if (dir) extra["sort_dir"] = dir;
    return rids_of(ws.ok("query_page", req(id, extra)));
  };
  // Cells that are no numbers (blank included) come last both ways.
  EXPECT_EQ(sorted(0, "asc"), (std::vector<int64_t>{5, 3, 1, 2, 4}));
  EXPECT_EQ(sorted(0, "desc"), (std::vector<int64_t>{1, 3, 5, 2, 4}));
  EXPECT_EQ(sorted(0, "DESC"), sorted(0, nullptr));
  // Text: case folded, ties by display order, NULL last, blank first.
  EXPECT_EQ(sorted(1, nullptr), (std::vector<int64_t>{5, 2, 4, 1, 3}));
  // A sort column past the end sorts by display order but still reads filtered (no sections).
  EXPECT_EQ(sorted(2, "desc"), (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

TEST(PageQuery, Sections) {
  GridWorkspace ws;
  std::string id = ws.add({.cols = {{"a"}},
      .rows = {{"r1"}, {"r2"}, {"r3"}, {"r4"}},
      .ords = {1, 2, 3, 4},
      .segments = {{7, 2.5, "Later", "", std::nullopt}, {5, 1.5, "Soon", "red", std::nullopt}}});
  Json all = ws.ok("query_page", req(id));
  expect_shape(all);
  EXPECT_EQ(all.at("rids"), Json::array({1, 0, 2, 0, 3, 4}));
  EXPECT_EQ(all.at("nums"), Json::array({1, nullptr, 2, nullptr, 3, 4}));
  EXPECT_EQ(all.at("tints"), Json::array({nullptr, nullptr, "red", nullptr, "", ""}));
  EXPECT_EQ(all.at("diffs"), Json::array());
  EXPECT_EQ(all.at("segs").at(1), (Json{{"id", 5}, {"ord", 0.0}, {"label", "Soon"}, {"color", "red"}}));

  // A window that starts on a section line.
  Json w = ws.ok("query_page", req(id, {{"offset", 3}, {"limit", 2}}));
  EXPECT_EQ(w.at("rids"), Json::array({0, 3}));
  EXPECT_EQ(w.at("rows").at(0), Json::array({""}));
  EXPECT_EQ(w.at("segs").at(0).at("label"), "Later");
  EXPECT_EQ(w.at("nums"), Json::array({nullptr, 3}));

  // Any filter or sort reads without section lines.
  for (Json extra : {Json{{"filter", "r"}}, Json{{"sort_col", 0}}, Json{{"sort_col", 9}}, Json{{"filter", "\x1f"}}}) {
    Json p = ws.ok("query_page", req(id, extra));
    EXPECT_EQ(p.at("rids").size(), 4u) << extra;
    EXPECT_EQ(p.at("tints"), Json::array({nullptr, nullptr, nullptr, nullptr}));
  }
}

// The section reading as one statement over the whole table, with the same
// tie-break: what the narrow reading must reproduce.
Json plain_section_page(db::DbInner& d, const std::string& id, uint64_t offset, uint64_t limit) {
  const auto& ds = d.datasets[d.idx(id)];
  std::string k = ", " + [&] {
    std::string s;
    for (const auto& c : ds.info.columns) s += (s.empty() ? "" : ", ") + db::qident(c.name);
    return s;
  }();
  std::string z;
  for (size_t i = 0; i < ds.info.columns.size(); ++i) z += ", CAST(NULL AS VARCHAR)";
  std::string vals;
  for (const auto& s : ds.info.segments)
    vals += (vals.empty() ? "" : ", ") + std::string("(CAST(") + db::plain_double(s.ord) + " AS DOUBLE), CAST(" +
            std::to_string(s.id) + " AS BIGINT), " + db::sql_str(s.label) + ", " + db::sql_str(s.color) + ")";
  auto r = d.c().query(
      "SELECT * FROM ( SELECT __rid, __ord, CAST(0 AS BIGINT) AS __seg_id, CAST(NULL AS VARCHAR) AS __seg_label, "
      "CAST(NULL AS VARCHAR) AS __seg_color, row_number() OVER (ORDER BY __ord) AS __num" +
      k + " FROM " + db::qident(ds.tbl) +
      " UNION ALL SELECT CAST(0 AS BIGINT), v.ord, v.id, v.label, v.color, CAST(NULL AS BIGINT) AS __num" + z +
      " FROM (VALUES " + vals + ") AS v(ord, id, label, color) ) ORDER BY __ord LIMIT " + std::to_string(limit) +
      " OFFSET " + std::to_string(offset));
  Json rids = Json::array(), nums = Json::array(), cells = Json::array();
  for (size_t i = 0; i < r.rows(); ++i) {
    rids.push_back(r.i64(i, 0));
    nums.push_back(r.is_null(i, 5) ? Json(nullptr) : Json(r.i64(i, 5)));
    cells.push_back(r.text(i, 6));
  }
  return Json{{"rids", rids}, {"nums", nums}, {"cells", cells}};
}

TEST(PageQuery, SectionReadingEqualsThePlainStatementOnRandomTables) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    GridWorkspace ws;
    size_t n = 200 + rng() % 300;
    TableSpec s{.cols = {{"a"}, {"b"}}};
    std::vector<double> ords(n);
    for (size_t i = 0; i < n; ++i) ords[i] = double(i) * 2 + 1;  // odd: sections sit on even orders
    if (round % 2) std::shuffle(ords.begin(), ords.end(), rng);  // stored out of order
    for (size_t i = 0; i < n; ++i) s.rows.push_back({"a" + std::to_string(i), std::to_string(rng() % 10)});
    s.ords = ords;
    for (int j = 0; j < 20; ++j)
      s.segments.push_back(
          {100 + j, double(2 * (rng() % (n + 2))), "s" + std::to_string(j), j % 3 ? "c" : "", std::nullopt});
    std::string id = ws.add(s);
    for (uint64_t off : {uint64_t(0), uint64_t(17), uint64_t(n / 2), uint64_t(n + 5), uint64_t(n + 40)}) {
      Json got = ws.ok("query_page", req(id, {{"offset", off}, {"limit", 37}}));
      Json want = ws.with_db([&](db::DbInner& d) { return plain_section_page(d, id, off, 37); });
      SCOPED_TRACE(off);
      EXPECT_EQ(got.at("nums"), want.at("nums"));
      // Section lines at equal orders may come in either order: compare rows by position.
      for (size_t i = 0; i < got.at("rids").size(); ++i)
        if (got["rids"][i] != 0) {
          EXPECT_EQ(got["rids"][i], want["rids"][i]);
          EXPECT_EQ(got["rows"][i][0], want["cells"][i]);
        }
    }
  }
}

// The filtered reading as the one plain statement, sort key tie-broken by id.
std::vector<int64_t> plain_rids(
    db::DbInner& d, const std::string& id, const std::string& order, uint64_t offset, const std::string& where = "") {
  const auto& ds = d.datasets[d.idx(id)];
  auto r = d.c().query("SELECT __rid FROM " + db::qident(ds.tbl) + where + " ORDER BY " + order +
                       ", __rid LIMIT 100 OFFSET " + std::to_string(offset));
  std::vector<int64_t> out;
  for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.i64(i, 0));
  return out;
}

TEST(PageQuery, NarrowReadingsEqualThePlainStatement) {
  std::mt19937 rng(11);
  GridWorkspace ws;
  size_t n = 12'500;  // past the depth where windows are numbered instead of heap-sorted
  TableSpec s{.cols = {{"t"}, {"n", "number"}}};
  std::vector<double> ords(n);
  for (size_t i = 0; i < n; ++i) ords[i] = double(i % 5000);  // ties in display order
  std::shuffle(ords.begin(), ords.end(), rng);
  for (size_t i = 0; i < n; ++i)
    s.rows.push_back(
        {i % 7 ? Cell("W" + std::to_string(rng() % 50)) : Cell(), rng() % 9 ? std::to_string(rng() % 300) : "x"});
  s.ords = ords;
  std::string id = ws.add(s);
  struct Case {
    Json extra;
    std::string order, where;
  } cases[] = {
      {Json::object(), "__ord", ""},
      {{{"sort_col", 0}}, "lower(\"t\") ASC NULLS LAST, __ord", ""},
      {{{"sort_col", 1}, {"sort_dir", "desc"}}, "try_cast(\"n\" AS DOUBLE) DESC NULLS LAST, __ord", ""},
      {{{"filter", "w1"}}, "__ord", " WHERE \"t\" ILIKE '%w1%' OR \"n\" ILIKE '%w1%'"},
  };
  for (const auto& c : cases) {
    for (uint64_t off : {uint64_t(0), uint64_t(6000), uint64_t(n - 100)}) {
      SCOPED_TRACE(c.order + " @" + std::to_string(off));
      Json got = ws.ok("query_page", req(id, c.extra.is_object() ? [&] {
        Json e = c.extra;
        e["offset"] = off;
        return e;
      }() : Json::object()));
      auto want = ws.with_db([&](db::DbInner& d) { return plain_rids(d, id, c.order, off, c.where); });
      EXPECT_EQ(rids_of(got), want);
      if (!want.empty()) {
        EXPECT_EQ(got.at("nums").at(0), Json(off + 1));
      }
    }
  }
}

TEST(PageQuery, ComparisonTables) {
  GridWorkspace ws;
  TableSpec plain{
      .cols = {{"k"}}, .rows = {{"1"}, {"2"}, {"3"}}, .kind = "comparison", .status = {"match", "changed", "added"}};
  std::string a = ws.add(plain);
  Json p = ws.ok("query_page", req(a));
  EXPECT_EQ(p.at("status"), Json::array({"match", "changed", "added"}));
  EXPECT_EQ(p.at("diffs"), Json::array({nullptr, nullptr, nullptr}));
  EXPECT_EQ(rids_of(ws.ok("query_page", req(a, {{"diffs_only", true}}))), (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(ws.ok("count_rows", Json{{"req", {{"id", a}, {"diffs_only", true}}}}), 2);

  TableSpec keyed = plain;
  keyed.with_diffs = true;
  keyed.diffs = {NUL, "|k|", ""};
  std::string b = ws.add(keyed);
  EXPECT_EQ(ws.ok("query_page", req(b)).at("diffs"), Json::array({nullptr, "|k|", ""}));

  // diffs_only changes nothing on an ordinary table.
  std::string c = ws.add({.cols = {{"k"}}, .rows = {{"1"}, {"2"}}});
  EXPECT_EQ(rids_of(ws.ok("query_page", req(c, {{"diffs_only", true}}))), (std::vector<int64_t>{1, 2}));
}

}  // namespace
