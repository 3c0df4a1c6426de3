// Pages, counts and positions read through kept orders and streaming forms
// answer exactly what the plain statements answer, on random tables, before
// and after the edits that change a kept order.
#include <fstream>
#include <functional>
#include <random>

#include <unistd.h>

#include "support/grid_fixture.hpp"
#include "db/filters.hpp"
#include "queries/grouped.hpp"
#include "queries/kept_orders.hpp"

namespace {

using namespace grid_test;

struct View {
  std::string name;
  std::optional<uint64_t> sort_col;
  std::optional<std::string> sort_dir;
  std::string filter;
  Json conds = Json::array();
};

// Columns: a (text, ties and case variants), n (number), rowid (a user column
// of that name), g (few values, for grouping).
const std::vector<Col> kCols = {{"a"}, {"n", "number"}, {"rowid"}, {"g"}};

std::vector<View> views() {
  return {
      {"display order", std::nullopt, std::nullopt, ""},
      {"text asc", 0, std::nullopt, ""},
      {"text desc", 0, "desc", ""},
      {"number asc", 1, std::nullopt, ""},
      {"number desc", 1, "desc", ""},
      {"rowid column", 2, std::nullopt, ""},
      {"filter", std::nullopt, std::nullopt, "app"},
      {"filter sorted", 3, "desc", "e"},
      {"filter matching nothing", 0, std::nullopt, "no such text"},
      {"conditions", std::nullopt, std::nullopt, "",
          Json::array({{{"column", "n"}, {"op", "at_least"}, {"value", "2"}}})},
      {"filter and condition sorted", 1, std::nullopt, "e",
          Json::array({{{"column", "g"}, {"op", "is"}, {"value", "red"}}})},
  };
}

Cell pick(std::mt19937& rng, const std::vector<Cell>& pool) { return pool[rng() % pool.size()]; }

TableSpec random_table(uint64_t seed, size_t n, bool in_order) {
  std::mt19937 rng{uint32_t(seed)};
  TableSpec t;
  t.cols = kCols;
  std::vector<Cell> texts = {"apple", "Apple", "APPLE", "banana", "", std::nullopt, "  pad", "x_y%", "zeta", "Éclair"};
  std::vector<Cell> nums = {"1", "10", "2.5", "-3", "", std::nullopt, "abc", "1e3", "2"};
  std::vector<Cell> groups = {"red", "Red ", " red", "blue", "green", "", std::nullopt};
  std::vector<int64_t> rids(n);
  for (size_t i = 0; i < n; ++i) rids[i] = int64_t(i + 1);
  if (!in_order) std::shuffle(rids.begin(), rids.end(), rng);
  for (size_t i = 0; i < n; ++i) {
    Cell a = rng() % 3 ? pick(rng, texts) : Cell("k" + std::to_string(rng() % 500));
    Cell num = rng() % 2 ? pick(rng, nums) : Cell(std::to_string(int(rng() % 2000) - 1000));
    t.rows.push_back({a, num, std::to_string(rng() % 50), pick(rng, groups)});
    // Ties of __ord where the storage is out of order.
    t.ords.push_back(in_order ? double(i + 1) : double(rng() % (n / 2 + 1)));
    t.rids.push_back(rids[i]);
  }
  return t;
}

Json page_req(const std::string& id, const View& v, uint64_t offset, uint64_t limit, const Json& group = nullptr) {
  Json r = {{"id", id}, {"offset", offset}, {"limit", limit}, {"conds", v.conds}};
  if (v.sort_col) r["sort_col"] = *v.sort_col;
  if (v.sort_dir) r["sort_dir"] = *v.sort_dir;
  if (!v.filter.empty()) r["filter"] = v.filter;
  if (!group.is_null()) r["group"] = group;
  return r;
}

std::vector<db::Cond> conds_of(const View& v) {
  std::vector<db::Cond> out;
  for (const auto& c : v.conds) out.push_back({c.at("column"), c.at("op"), c.value("value", "")});
  return out;
}

struct Reference {
  std::vector<int64_t> rids;
  std::vector<std::vector<std::string>> rows;
};

// The plain statement: every kept row, numbered by one ORDER BY.
Reference reference(GridWorkspace& ws, const std::string& id, const View& v) {
  return ws.with_db([&](db::DbInner& d) {
    const auto& ds = d.datasets[d.idx(id)];
    auto wo = db::view_where_order(ds.info.columns, v.sort_col, v.sort_dir, v.filter, conds_of(v));
    std::string cols;
    for (const auto& c : ds.info.columns) cols += ", " + db::qident(c.name);
    auto r = d.c().query(
        "SELECT __rid" + cols + " FROM " + db::qident(ds.tbl) + wo.where.sql + " ORDER BY " + wo.order, wo.where.binds);
    Reference out;
    for (size_t i = 0; i < r.rows(); ++i) {
      out.rids.push_back(r.i64(i, 0));
      std::vector<std::string> row;
      for (size_t c = 0; c < ds.info.columns.size(); ++c) row.push_back(r.text(i, c + 1));
      out.rows.push_back(row);
    }
    return out;
  });
}

void expect_view(GridWorkspace& ws, const std::string& id, const View& v, std::mt19937& rng) {
  SCOPED_TRACE(v.name);
  Reference ref = reference(ws, id, v);
  uint64_t n = ref.rids.size();
  Json count = ws.ok("count_rows", {{"req", page_req(id, v, 0, 0)}});
  EXPECT_EQ(count.get<uint64_t>(), n);
  // Top, near the top, past the first prefix, the middle, the end, past the end.
  for (uint64_t off : {uint64_t(0), uint64_t(37), uint64_t(1500), n / 2, n > 5 ? n - 5 : 0, n + 3}) {
    SCOPED_TRACE("offset " + std::to_string(off));
    Json p = ws.ok("query_page", {{"req", page_req(id, v, off, 100)}});
    std::vector<int64_t> want_rids;
    Json want_rows = Json::array(), want_nums = Json::array();
    for (uint64_t i = off; i < std::min(n, off + 100); ++i) {
      want_rids.push_back(ref.rids[i]);
      want_rows.push_back(ref.rows[i]);
      want_nums.push_back(i + 1);
    }
    EXPECT_EQ(p.at("rids").get<std::vector<int64_t>>(), want_rids);
    EXPECT_EQ(p.at("rows"), want_rows);
    EXPECT_EQ(p.at("nums"), want_nums);
  }
  // Positions both ways, with repeats and positions that name no row.
  Json rows = Json::array({0, 1, int64_t(n), int64_t(n) + 1, -4});
  std::vector<int64_t> want;
  if (n) want = {ref.rids[0], ref.rids[n - 1]};
  for (int i = 0; i < 20 && n; ++i) {
    uint64_t p = rng() % n;
    rows.push_back(p + 1);
    want.push_back(ref.rids[p]);
  }
  Json rq = page_req(id, v, 0, 0);
  rq.erase("offset");
  rq.erase("limit");
  rq["rows"] = rows;
  EXPECT_EQ(ws.ok("rids_for_rows", {{"req", rq}}).get<std::vector<int64_t>>(), want);
  rq.erase("rows");
  Json rids = Json::array({999999999});
  Json want_pos = Json::array({nullptr});
  for (int i = 0; i < 10 && n; ++i) {
    uint64_t p = rng() % n;
    rids.push_back(ref.rids[p]);
    want_pos.push_back(p);
  }
  rq["rids"] = rids;
  EXPECT_EQ(ws.ok("rows_for_rids", {{"req", rq}}), want_pos);
}

std::vector<int64_t> table_rids(GridWorkspace& ws, const std::string& id) {
  return reference(ws, id, View{"display order", std::nullopt, std::nullopt, ""}).rids;
}

// Edits that move rows in or out of a kept order, each followed by all reads again.
void edit(GridWorkspace& ws, const std::string& id, int step, std::mt19937& rng) {
  auto rids = table_rids(ws, id);
  if (rids.empty()) return;
  int64_t some = rids[rng() % rids.size()], other = rids[rng() % rids.size()];
  switch (step % 5) {
    case 0:  // the sort column and the filtered text
      ws.ok("set_cells",
          {{"req", {{"id", id}, {"edits", Json::array({{{"rid", some}, {"col", 0}, {"value", "aaa app first"}},
                                              {{"rid", other}, {"col", 1}, {"value", "-99999"}}})}}}});
      break;
    case 1: ws.ok("insert_row", {{"id", id}, {"afterRid", some}}); break;
    case 2:
      if (rids.size() > 2) ws.ok("delete_rows", {{"id", id}, {"rids", Json::array({some})}});
      break;
    case 3:
      if (some != other) ws.ok("move_rows", {{"req", {{"id", id}, {"rids", Json::array({some})}, {"before", other}}}});
      break;
    case 4: ws.ok("undo", {{"id", id}}); break;
  }
}

TEST(KeptOrders, PagesCountsAndPositionsMatchThePlainStatementsAcrossEdits) {
  struct Case {
    size_t rows;
    bool in_order;
  } cases[] = {{1, true}, {2, false}, {60, true}, {60, false}, {12'500, true}, {12'500, false}};
  uint64_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + (c.in_order ? " rows in order" : " rows out of order"));
    GridWorkspace ws;
    std::string id = ws.add(random_table(seed, c.rows, c.in_order));
    std::mt19937 rng{uint32_t(seed++)};
    for (int step = 0; step <= 5; ++step) {
      SCOPED_TRACE("after " + std::to_string(step) + " edits");
      for (const auto& v : views()) expect_view(ws, id, v, rng);
      edit(ws, id, step, rng);
    }
  }
}

TEST(KeptOrders, AChangeOutsideTheEditCommandsIsSeenToo) {
  // Plain SQL on the connection (as imports, merges and restores write).
  GridWorkspace ws;
  std::string id = ws.add(random_table(7, 3000, true));
  std::mt19937 rng(7);
  View sorted{"text asc", 0, std::nullopt, ""};
  expect_view(ws, id, sorted, rng);
  ws.sql("UPDATE " + db::qident(ws.tbl(id)) + " SET a = 'AAA' WHERE __rid % 7 = 0");
  expect_view(ws, id, sorted, rng);
  ws.sql("DELETE FROM " + db::qident(ws.tbl(id)) + " WHERE __rid % 5 = 0");
  expect_view(ws, id, sorted, rng);
  expect_view(ws, id, View{"display order", std::nullopt, std::nullopt, ""}, rng);
  // Rows appended out of display order.
  ws.with_db([&](db::DbInner& d) {
    duck::Appender ap(d.c(), d.datasets[d.idx(id)].tbl);
    for (int i = 0; i < 3; ++i) {
      ap.i64(100000 + i);
      ap.f64(0.5 - i);
      for (const char* v : {"aaa", "1", "x", "red"}) ap.text(v);
      ap.end_row();
    }
    ap.close();
    return 0;
  });
  expect_view(ws, id, View{"display order", std::nullopt, std::nullopt, ""}, rng);
  expect_view(ws, id, View{"filter", std::nullopt, std::nullopt, "aaa"}, rng);
}

// Bytes held in temp tables of the workspace whose names start so.
int64_t temp_bytes(GridWorkspace& ws, const std::string& prefix) {
  return ws.with_db([&](db::DbInner& d) {
    auto r = d.c().query(
        "SELECT COALESCE(sum(estimated_size), 0) FROM duckdb_tables() WHERE temporary AND starts_with(table_name, ?)",
        {prefix});
    return r.i64(0, 0);
  });
}

// Bytes held in the sorted copies of kept orders.
int64_t copy_bytes(GridWorkspace& ws) { return temp_bytes(ws, "__kept_copy_"); }

TEST(KeptOrders, SortedCopiesFollowEveryEditAndAreCheckedAgainstTheirIds) {
  GridWorkspace ws;
  std::string id = ws.add(random_table(5, 12'500, false));
  std::mt19937 rng(5);
  View sorted{"text asc", 0, std::nullopt, ""};
  View filtered{"filter sorted", 3, "desc", "e"};
  expect_view(ws, id, sorted, rng);
  expect_view(ws, id, filtered, rng);
  ASSERT_GT(copy_bytes(ws), 0);  // else nothing below reads a copy
  auto rid_at = [&](const View& v, uint64_t pos) { return reference(ws, id, v).rids.at(pos); };
  // Cells outside the sort key change on rows inside a kept window, through
  // the command and through plain SQL; each read after it must show them.
  ws.ok("set_cells",
      {{"req", {{"id", id}, {"edits", Json::array({{{"rid", rid_at(sorted, 6250)}, {"col", 3}, {"value", "new g"}},
                                          {{"rid", rid_at(sorted, 40)}, {"col", 2}, {"value", "77"}}})}}}});
  expect_view(ws, id, sorted, rng);
  ws.sql("UPDATE " + db::qident(ws.tbl(id)) + " SET g = 'sql g' WHERE __rid = " + std::to_string(rid_at(filtered, 3)));
  expect_view(ws, id, filtered, rng);
  expect_view(ws, id, sorted, rng);
  ws.ok("undo", {{"id", id}});
  expect_view(ws, id, sorted, rng);
  // A copy whose rows no longer sit at their positions is not believed.
  ws.sql("CREATE OR REPLACE TEMP TABLE __kept_copy_tampered AS SELECT * FROM __kept_copy_0 ORDER BY __rid DESC");
  ws.sql("CREATE OR REPLACE TEMP TABLE __kept_copy_0 AS SELECT * FROM __kept_copy_tampered");
  ws.sql("CREATE OR REPLACE TEMP TABLE __kept_copy_1 AS SELECT * FROM __kept_copy_tampered");
  expect_view(ws, id, sorted, rng);
  expect_view(ws, id, filtered, rng);
}

TEST(KeptOrders, StorageOrderIsCheckedAgainWhenPositionsOrOrdersMove) {
  // No column called rowid here, so the storage check may answer from the
  // fingerprint it kept before the last write.
  GridWorkspace ws;
  TableSpec t;
  t.cols = {{"a"}, {"n", "number"}};
  std::mt19937 rng(3);
  for (int i = 0; i < 3000; ++i)
    t.rows.push_back(
        {rng() % 4 ? Cell("app " + std::to_string(rng() % 100)) : Cell("x"), std::to_string(rng() % 1000)});
  std::string id = ws.add(t);
  std::string tbl = db::qident(ws.tbl(id));
  auto all = [&] {
    for (const View& v :
        {View{"display order", std::nullopt, std::nullopt, ""}, View{"filter", std::nullopt, std::nullopt, "app"}})
      expect_view(ws, id, v, rng);
  };
  all();
  ws.ok("set_cells", {{"req", {{"id", id}, {"edits", Json::array({{{"rid", 5}, {"col", 0}, {"value", "app new"}}})}}}});
  all();
  // Two rows swap display orders in place: the same orders in all, storage now out of order.
  auto swap = [&](double a, double b) {
    ws.sql("UPDATE " + tbl + " SET __ord = CASE WHEN __rid = 10 THEN " + std::to_string(a) + " ELSE " +
           std::to_string(b) + " END WHERE __rid IN (10, 2000)");
  };
  swap(2000, 10);
  all();
  swap(10, 2000);
  all();
  // Every order is its position + 1 again, but for one row whose order is
  // missing or not a number: that row sorts last, wherever it is stored.
  for (const char* odd : {"NULL", "CAST('nan' AS DOUBLE)"}) {
    ws.sql("UPDATE " + tbl + " SET __ord = " + odd + " WHERE __rid = 10");
    all();
    ws.sql("UPDATE " + tbl + " SET __ord = 10 WHERE __rid = 10");
    all();
  }
  ws.ok("move_rows", {{"req", {{"id", id}, {"rids", Json::array({7})}, {"before", 2500}}}});
  all();
  ws.ok("undo", {{"id", id}});
  all();
  ws.ok("insert_row", {{"id", id}, {"afterRid", 7}});
  all();
}

// Windows near the top are read in storage order without checking the whole
// table's order; rows stored after them that sort among them (an insert, a
// move, orders changed in place, ties, missing orders) must still be found.
// Sorted first pages are kept with their cells and must not outlive a write.
TEST(KeptOrders, TopWindowsAndFirstSortedPagesFollowEditsBetweenReads) {
  GridWorkspace ws;
  TableSpec t;
  t.cols = {{"a"}, {"n", "number"}};
  std::mt19937 rng(9);
  for (int i = 0; i < 3000; ++i)
    t.rows.push_back(
        {rng() % 4 ? Cell("app " + std::to_string(rng() % 100)) : Cell("x"), std::to_string(rng() % 1000)});
  t.rows[2900][0] = "rare";
  std::string id = ws.add(t);
  std::string tbl = db::qident(ws.tbl(id));
  const View kViews[] = {{"display order", std::nullopt, std::nullopt, ""},
      {"filter", std::nullopt, std::nullopt, "app"}, {"filter with few rows", std::nullopt, std::nullopt, "rare"},
      {"condition", std::nullopt, std::nullopt, "",
          Json::array({{{"column", "n"}, {"op", "at_least"}, {"value", "500"}}})},
      {"sorted", 1, "desc", ""}, {"sorted filter", 0, std::nullopt, "app"}};
  auto check = [&](const std::string& after) {
    SCOPED_TRACE("after " + after);
    for (const View& v : kViews) {
      SCOPED_TRACE(v.name);
      Reference ref = reference(ws, id, v);
      // The same window twice (the second read answers from what the first kept).
      for (auto [off, lim] : std::initializer_list<std::pair<uint64_t, uint64_t>>{
               {0, 100}, {0, 100}, {0, 1}, {99, 1}, {37, 100}, {0, 100}, {150, 100}, {2950, 100}}) {
        Json p = ws.ok("query_page", {{"req", page_req(id, v, off, lim)}});
        std::vector<int64_t> want;
        Json rows = Json::array();
        for (uint64_t i = off; i < std::min<uint64_t>(ref.rids.size(), off + lim); ++i) {
          want.push_back(ref.rids[i]);
          rows.push_back(ref.rows[i]);
        }
        EXPECT_EQ(p.at("rids").get<std::vector<int64_t>>(), want) << "offset " << off << " limit " << lim;
        EXPECT_EQ(p.at("rows"), rows) << "offset " << off << " limit " << lim;
      }
    }
  };
  auto set_a = [&](int64_t rid, const std::string& v) {
    ws.ok("set_cells", {{"req", {{"id", id}, {"edits", Json::array({{{"rid", rid}, {"col", 0}, {"value", v}}})}}}});
  };
  check("nothing");
  // A new matching row second in display order, stored last.
  ws.ok("insert_row", {{"id", id}, {"afterRid", 1}});
  int64_t fresh = table_rids(ws, id).at(1);
  check("an insert");
  set_a(fresh, "app rare new");
  check("the new row's text");
  ws.ok("move_rows", {{"req", {{"id", id}, {"rids", Json::array({2990})}, {"before", 3}}}});
  check("a move to the top");
  set_a(2990, "sorted first");
  check("a cell edit in the sort column");
  // Orders changed in place: a late row first, a tie broken by the id, and
  // two orders one step of a double apart.
  ws.sql("UPDATE " + tbl + " SET __ord = -1 WHERE __rid = 2800");
  check("an order changed in place");
  ws.sql("UPDATE " + tbl + " SET __ord = 5 WHERE __rid IN (5, 2700)");
  check("a tie");
  ws.sql("UPDATE " + tbl + " SET __ord = 0.30000000000000004 WHERE __rid = 2");
  ws.sql("UPDATE " + tbl + " SET __ord = 0.3 WHERE __rid = 2600");
  check("near orders");
  ws.ok("delete_rows", {{"id", id}, {"rids", Json::array({1, 2800})}});
  check("a delete");
  ws.ok("undo", {{"id", id}});
  check("undo");
  // Missing orders sort last, whether read first in storage or not.
  ws.sql("UPDATE " + tbl + " SET __ord = NULL WHERE __rid IN (4, 2500)");
  check("missing orders");
  ws.sql("UPDATE " + tbl + " SET __ord = 'nan'::DOUBLE WHERE __rid = 6");
  check("an order that is not a number");
}

// Windows past the first 10,000 rows, at and past the end, each read with
// nothing kept (a write that changes nothing before each).
// Cold: a write before every read. Warm: no write between them, in an order
// that goes down and up, so each read counts from the places counted before.
void expect_deep_windows(
    GridWorkspace& ws, const std::string& id, const View& v, const Reference& ref, bool cold = true) {
  uint64_t n = ref.rids.size();
  auto cold_order = std::initializer_list<std::pair<uint64_t, uint64_t>>{
      {10'000, 100}, {10'050, 100}, {11'000, 250}, {n - 60, 100}, {n - 1, 100}, {n + 5, 10}};
  auto warm_order = std::initializer_list<std::pair<uint64_t, uint64_t>>{{11'000, 250}, {10'000, 100}, {10'050, 100},
      {2'000, 100}, {10'900, 100}, {n - 60, 100}, {10'000, 100}, {n - 1, 100}};
  for (auto [off, lim] : cold ? cold_order : warm_order) {
    if (cold) ws.sql("UPDATE " + db::qident(ws.tbl(id)) + " SET __rid = __rid WHERE __rid = -1");
    Json p = ws.ok("query_page", {{"req", page_req(id, v, off, lim)}});
    std::vector<int64_t> want;
    Json rows = Json::array(), nums = Json::array();
    for (uint64_t i = off; i < std::min(n, off + lim); ++i) {
      want.push_back(ref.rids[i]);
      rows.push_back(ref.rows[i]);
      nums.push_back(i + 1);
    }
    EXPECT_EQ(p.at("rids").get<std::vector<int64_t>>(), want) << "offset " << off << " limit " << lim;
    EXPECT_EQ(p.at("rows"), rows) << "offset " << off << " limit " << lim;
    EXPECT_EQ(p.at("nums"), nums) << "offset " << off << " limit " << lim;
  }
}

// Deep windows of the unsorted table are read in storage order and proved by
// a count. Rows inserted or moved before them shift where they lie in
// storage; rows stored elsewhere that sort among them, ties and orders gone
// missing must still be found. A write before every read keeps each one cold.
// Read cold and warm, by row id and (a column of that name hides it) by position.
TEST(KeptOrders, DeepUnsortedWindowsFollowEditsBetweenReads) {
  for (auto [column, cold] : std::initializer_list<std::pair<const char*, bool>>{
           {"a", true}, {"a", false}, {"rowid", true}, {"rowid", false}}) {
    SCOPED_TRACE(std::string(column) + (cold ? ", cold" : ", warm"));
    GridWorkspace ws;
    TableSpec t;
    t.cols = {{column}};
    for (int i = 0; i < 12'000; ++i) t.rows.push_back({Cell("r" + std::to_string(i + 1))});
    std::string id = ws.add(t);
    std::string tbl = db::qident(ws.tbl(id));
    const View plain{"display order", std::nullopt, std::nullopt, ""};
    auto check = [&](const std::string& after) {
      SCOPED_TRACE("after " + after);
      expect_deep_windows(ws, id, plain, reference(ws, id, plain), cold);
    };
    check("nothing");
    ws.ok("insert_row", {{"id", id}, {"afterRid", 5000}});
    check("an insert before the windows");
    ws.ok("insert_row", {{"id", id}, {"afterRid", 3}});
    ws.ok("move_rows", {{"req", {{"id", id}, {"rids", Json::array({11'500})}, {"before", 100}}}});
    check("a move and another insert before the windows");
    ws.ok("insert_row", {{"id", id}, {"afterRid", 11'020}});
    check("an insert inside a window");
    ws.ok("delete_rows", {{"id", id}, {"rids", Json::array({10'060, 11'100, 11'990})}});
    check("a delete inside windows");
    ws.ok("undo", {{"id", id}});
    check("undo");
    // Shifts past the rows read either side of a window, each way.
    ws.sql("INSERT INTO " + tbl + " SELECT 20000 + i, 100.5 + i / 1000.0, 'ins ' || i FROM range(70) r(i)");
    check("many rows inserted before the windows");
    ws.sql("DELETE FROM " + tbl + " WHERE __rid BETWEEN 1000 AND 1149");
    check("many rows deleted before the windows");
    ws.sql("UPDATE " + tbl + " SET __ord = 5.5 WHERE __rid = 10080");
    check("an order moved to the top in place");
    ws.sql("UPDATE " + tbl + " SET __ord = (SELECT __ord FROM " + tbl + " WHERE __rid = 10120) WHERE __rid = 11800");
    check("a tie with a row of a window, stored later");
    ws.sql("UPDATE " + tbl + " SET __ord = NULL WHERE __rid IN (10110, 200)");
    check("missing orders");
    ws.sql("UPDATE " + tbl + " SET __ord = 'nan'::DOUBLE WHERE __rid = 11200");
    check("an order that is not a number");
  }
}

// Deep windows where orders run far closer than whole numbers, past a first
// stretch numbered 1, 2, …: a range of orders read from the window's place
// holds more rows than it reads, and the rows it does read must still be the
// first of the range in display order (ties too), stored forwards or backwards.
TEST(KeptOrders, DeepWindowsAmongCloseOrdersKeepDisplayOrder) {
  for (bool backwards : {false, true}) {
    SCOPED_TRACE(backwards ? "stored backwards" : "stored forwards");
    GridWorkspace ws;
    TableSpec t;
    t.cols = {{"a"}};
    const int n = 13'000;
    for (int i = 0; i < n; ++i) {
      const int k = backwards ? n - 1 - i : i;
      t.rows.push_back({Cell("r" + std::to_string(k))});
      // Pairs of rows share an order past the first 10,000.
      t.ords.push_back(k < 10'000 ? k + 1 : 10'001 + double((k - 10'000) / 2) / 4096);
    }
    std::string id = ws.add(t);
    const View plain{"display order", std::nullopt, std::nullopt, ""};
    for (bool cold : {true, false}) expect_deep_windows(ws, id, plain, reference(ws, id, plain), cold);
  }
}

// Deep windows of a table of several row groups, counted by storage position
// while nothing is deleted before the end and no order is missing: orders
// not a number or moved in place (before and after a checkpoint, so both
// kinds of storage are read), a row added at the end with an early order,
// then deletes at the end and before it; and, on a table of its own, orders
// gone missing. Each read is cold.
TEST(KeptOrders, DeepWindowsCountedByPositionAcrossRowGroups) {
  using Steps = std::vector<std::pair<std::string, std::string>>;
  auto moves = [](const std::string& tbl) {
    return Steps{
        {"nothing", ""},
        {"a checkpoint", "CHECKPOINT"},
        {"an order that is not a number", "UPDATE " + tbl + " SET __ord = 'nan'::DOUBLE WHERE __rid = 60"},
        {"a late row moved first, an early one last",
            "UPDATE " + tbl + " SET __ord = CASE __rid WHEN 280000 THEN 0.5 ELSE 1e9 END WHERE __rid IN (280000, 70)"},
        {"a checkpoint after them", "CHECKPOINT"},
        {"a row added at the end, ordered among the first", "INSERT INTO " + tbl + " VALUES (900000, 1.5, 'new')"},
        {"the last row deleted", "DELETE FROM " + tbl + " WHERE __rid = 900000"},
        {"a row deleted before the end", "DELETE FROM " + tbl + " WHERE __rid = 140000"},
    };
  };
  auto missing = [](const std::string& tbl) {
    return Steps{
        {"missing orders", "UPDATE " + tbl + " SET __ord = NULL WHERE __rid IN (50, 130000, 200000)"},
        {"a checkpoint after them", "CHECKPOINT"},
    };
  };
  for (const auto& steps_of :
      {std::function<Steps(const std::string&)>(moves), std::function<Steps(const std::string&)>(missing)}) {
    GridWorkspace ws;
    TableSpec t;
    t.cols = {{"a"}};
    const int n = 300'000;  // three row groups
    for (int i = 0; i < n; ++i) t.rows.push_back({Cell(std::to_string(i % 97))});
    std::string id = ws.add(t);
    const std::string tbl = db::qident(ws.tbl(id));
    const View plain{"display order", std::nullopt, std::nullopt, ""};
    for (const auto& [what, sql] : steps_of(tbl)) {
      SCOPED_TRACE("after " + what);
      if (!sql.empty()) ws.sql(sql);
      Reference ref = reference(ws, id, plain);
      const uint64_t rows = ref.rids.size();
      for (uint64_t off : {uint64_t(150'000), uint64_t(122'870), uint64_t(20'000), rows - 60}) {
        ws.sql("UPDATE " + tbl + " SET __rid = __rid WHERE __rid = -1");
        Json p = ws.ok("query_page", {{"req", page_req(id, plain, off, 100)}});
        std::vector<int64_t> want;
        Json nums = Json::array();
        for (uint64_t i = off; i < std::min(rows, off + 100); ++i) {
          want.push_back(ref.rids[i]);
          nums.push_back(i + 1);
        }
        EXPECT_EQ(p.at("rids").get<std::vector<int64_t>>(), want) << "offset " << off;
        EXPECT_EQ(p.at("nums"), nums) << "offset " << off;
      }
    }
  }
}

// Deep windows of a filter are read from one pass over the filter's rows when
// those lie in display order in storage, even where other rows do not. Rows
// that match stored out of place (an insert, a move, an order changed in
// place, a missing order) must send the read the other way. A write before
// every read keeps each one cold.
TEST(KeptOrders, DeepFilteredWindowsFollowEditsBetweenReads) {
  GridWorkspace ws;
  TableSpec t;
  t.cols = {{"a"}};
  for (int i = 0; i < 16'000; ++i) t.rows.push_back({Cell(i % 5 ? "app " + std::to_string(i + 1) : "x")});
  std::string id = ws.add(t);
  std::string tbl = db::qident(ws.tbl(id));
  const View filter{"filter", std::nullopt, std::nullopt, "app"};
  auto cold = [&] { ws.sql("UPDATE " + tbl + " SET a = a WHERE __rid = -1"); };
  auto check = [&](const std::string& after) {
    SCOPED_TRACE("after " + after);
    Reference ref = reference(ws, id, filter);
    uint64_t n = ref.rids.size();
    ASSERT_GT(n, 10'200u);
    expect_deep_windows(ws, id, filter, ref);
    cold();
    EXPECT_EQ(ws.ok("count_rows", {{"req", page_req(id, filter, 0, 0)}}).get<uint64_t>(), n);
    cold();
    Json rq = page_req(id, filter, 0, 0);
    rq.erase("offset");
    rq.erase("limit");
    rq["rows"] = Json::array({10'500, 1, int64_t(n), int64_t(n) + 1});
    EXPECT_EQ(ws.ok("rids_for_rows", {{"req", rq}}).get<std::vector<int64_t>>(),
        (std::vector<int64_t>{ref.rids[10'499], ref.rids[0], ref.rids[n - 1]}));
  };
  auto set_a = [&](int64_t rid, const std::string& v) {
    ws.ok("set_cells", {{"req", {{"id", id}, {"edits", Json::array({{{"rid", rid}, {"col", 0}, {"value", v}}})}}}});
  };
  check("nothing");
  set_a(13'002, "x");
  set_a(13'006, "app again");
  check("cell edits in and out of the filter inside a window");
  ws.ok("insert_row", {{"id", id}, {"afterRid", 13'100}});
  check("an insert that does not match");
  set_a(table_rids(ws, id).at(13'100), "app new");
  check("the inserted row matching");
  ws.ok("delete_rows", {{"id", id}, {"rids", Json::array({13'102, 14'000, 15'999})}});
  check("a delete inside windows");
  ws.ok("move_rows", {{"req", {{"id", id}, {"rids", Json::array({15'500})}, {"before", 12'900}}}});
  check("a move into a window");
  ws.ok("undo", {{"id", id}});
  check("undo");
  ws.sql("UPDATE " + tbl + " SET __ord = 2.5 WHERE __rid = 14002");
  check("a matching row's order moved to the top in place");
  ws.sql("UPDATE " + tbl + " SET __ord = NULL WHERE __rid = 6");
  check("a missing order on a row outside the filter");
  ws.sql("UPDATE " + tbl + " SET __ord = NULL WHERE __rid = 13502");
  check("a missing order on a matching row");
  ws.sql("UPDATE " + tbl + " SET __ord = 'nan'::DOUBLE WHERE __rid = 13602");
  check("an order that is not a number");
}

// The grouped listing by the plain statements: group rows, then each group's
// rows under the page's order.
struct Line {
  int64_t rid;  // 0 for a heading
  std::string key;
  int64_t num_or_count;
};

std::vector<Line> grouped_reference(GridWorkspace& ws, const std::string& id, const View& v, const Json& group) {
  return ws.with_db([&](db::DbInner& d) {
    const auto& ds = d.datasets[d.idx(id)];
    auto wo = db::view_where_order(ds.info.columns, v.sort_col, v.sort_dir, v.filter, conds_of(v));
    std::string key = "trim(COALESCE(CAST(" + db::qident(group.at("column").get<std::string>()) + " AS VARCHAR), ''))";
    auto r = d.c().query("SELECT " + key + " AS g, __rid, row_number() OVER (PARTITION BY " + key + " ORDER BY " +
                             wo.order + ") AS rn FROM " + db::qident(ds.tbl) + wo.where.sql + " ORDER BY g, rn",
        wo.where.binds);
    std::vector<std::string> keys;
    std::map<std::string, std::vector<int64_t>> rows;
    for (size_t i = 0; i < r.rows(); ++i) {
      std::string g = r.text(i, 0);
      if (!rows.count(g)) keys.push_back(g);
      rows[g].push_back(r.i64(i, 1));
    }
    std::vector<std::string> folded = group.value("folded", std::vector<std::string>{});
    std::vector<Line> out;
    for (size_t k : db::group_order(keys, group.value("order", std::vector<std::string>{}))) {
      const auto& g = keys[k];
      out.push_back({0, g, int64_t(rows[g].size())});
      if (std::find(folded.begin(), folded.end(), g) != folded.end()) continue;
      for (size_t i = 0; i < rows[g].size(); ++i) out.push_back({rows[g][i], g, int64_t(i + 1)});
    }
    return out;
  });
}

TEST(KeptOrders, GroupedPagesMatchThePlainStatementsAcrossEdits) {
  GridWorkspace ws;
  std::string id = ws.add(random_table(11, 4000, false));
  std::mt19937 rng(11);
  Json groups[] = {
      Json{{"column", "g"}}, Json{{"column", "g"}, {"folded", {"blue"}}, {"order", {"green"}}}, Json{{"column", "n"}}};
  for (int step = 0; step <= 5; ++step) {
    SCOPED_TRACE("after " + std::to_string(step) + " edits");
    for (const auto& group : groups)
      for (const View& v :
          {View{"", std::nullopt, std::nullopt, ""}, View{"", 0, "desc", "e"}, View{"", 1, std::nullopt, ""}}) {
        SCOPED_TRACE(group.dump() + " sort " + std::to_string(v.sort_col.value_or(99)) + " filter " + v.filter);
        auto ref = grouped_reference(ws, id, v, group);
        EXPECT_EQ(ws.ok("count_rows", {{"req", page_req(id, v, 0, 0, group)}}).get<uint64_t>(), ref.size());
        for (uint64_t off : {uint64_t(0), uint64_t(1), uint64_t(700), uint64_t(ref.size() / 2), uint64_t(ref.size())}) {
          Json p = ws.ok("query_page", {{"req", page_req(id, v, off, 60, group)}});
          std::vector<int64_t> want_rids, got_rids = p.at("rids").get<std::vector<int64_t>>();
          for (uint64_t i = off; i < std::min<uint64_t>(ref.size(), off + 60); ++i) want_rids.push_back(ref[i].rid);
          EXPECT_EQ(got_rids, want_rids) << "offset " << off;
          for (size_t i = 0; i < got_rids.size() && i + off < ref.size(); ++i) {
            const Line& l = ref[off + i];
            if (l.rid) EXPECT_EQ(p.at("nums")[i], l.num_or_count) << "offset " << off << " line " << i;
            else EXPECT_EQ(p.at("segs")[i].at("group").at("count"), l.num_or_count) << "offset " << off;
          }
        }
        Json rq = page_req(id, v, 0, 0, group);
        rq.erase("offset");
        rq.erase("limit");
        Json rows = Json::array();
        std::vector<int64_t> want;
        for (int i = 0; i < 15; ++i) {
          uint64_t p = rng() % (ref.size() + 2);
          rows.push_back(p + 1);
          if (p < ref.size() && ref[p].rid) want.push_back(ref[p].rid);
        }
        rq["rows"] = rows;
        EXPECT_EQ(ws.ok("rids_for_rows", {{"req", rq}}).get<std::vector<int64_t>>(), want);
      }
    edit(ws, id, step, rng);
  }
}

// Orders of tables past the memory bound (lowered here) keep their ids in a
// temp table: every page, count and position still matches, across edits.
struct MemoryRows {
  explicit MemoryRows(uint64_t n) { db::set_order_memory_rows(n); }
  ~MemoryRows() { db::set_order_memory_rows(20'000'000); }
};

db::KeptStats stats(GridWorkspace& ws) {
  return ws.with_db([](db::DbInner& d) { return db::kept_stats(d); });
}

int64_t kept_id_rows(GridWorkspace& ws) { return temp_bytes(ws, "__kept_ids_"); }

TEST(KeptOrders, OrdersPastTheMemoryBoundMatchThePlainStatementsAcrossEdits) {
  MemoryRows bound(1000);
  uint64_t seed = 21;
  for (bool in_order : {true, false}) {
    SCOPED_TRACE(in_order ? "rows in order" : "rows out of order");
    GridWorkspace ws;
    std::string id = ws.add(random_table(seed, 12'500, in_order));
    std::mt19937 rng{uint32_t(seed++)};
    for (int step = 0; step <= 5; ++step) {
      SCOPED_TRACE("after " + std::to_string(step) + " edits");
      for (const auto& v : views()) expect_view(ws, id, v, rng);
      EXPECT_GE(stats(ws).id_tables, 1u);
      edit(ws, id, step, rng);
    }
  }
}

TEST(KeptOrders, ABigSortedOrderIsKeptInATableUntilTheNextEdit) {
  MemoryRows bound(1000);
  GridWorkspace ws;
  std::string id = ws.add(random_table(31, 12'500, false));
  View sorted{"text asc", 0, std::nullopt, ""};
  Reference ref = reference(ws, id, sorted);
  auto page = [&](uint64_t off) { return ws.ok("query_page", {{"req", page_req(id, sorted, off, 100)}}); };
  auto want = [&](uint64_t off) { return std::vector<int64_t>(ref.rids.begin() + off, ref.rids.begin() + off + 100); };
  // Past the first 10,000 rows, which are read as a top-N prefix.
  EXPECT_EQ(page(11000).at("rids").get<std::vector<int64_t>>(), want(11000));
  db::KeptStats first = stats(ws);
  EXPECT_EQ(first.id_tables, 1u);
  EXPECT_EQ(first.id_rows, 12'500u);
  EXPECT_LT(first.ids_in_memory, 1000u);  // nothing of the order held in memory
  EXPECT_GT(kept_id_rows(ws), 0);
  // A read that fails on the same connection (a sort out of memory) changed nothing.
  const std::string tbl = db::qident(ws.tbl(id));
  auto fails = [&](const std::string& sql) {
    ws.with_db([&](db::DbInner& d) { EXPECT_THROW(d.c().exec(sql), duck::Error) << sql; });
  };
  fails("SELECT * FROM " + tbl + " ORDER BY error('out of memory')");
  // The same page, and the next, come from that table: nothing new is sorted.
  EXPECT_EQ(page(11000).at("rids").get<std::vector<int64_t>>(), want(11000));
  EXPECT_EQ(page(11100).at("rids").get<std::vector<int64_t>>(), want(11100));
  // Positions both ways are read from the table too, not from all ids in memory.
  Json rq = page_req(id, sorted, 0, 0);
  rq.erase("offset");
  rq.erase("limit");
  rq["rows"] = Json::array({12'000, 3});
  EXPECT_EQ(ws.ok("rids_for_rows", {{"req", rq}}), Json::array({ref.rids[11'999], ref.rids[2]}));
  rq.erase("rows");
  rq["rids"] = Json::array({ref.rids[12'400], 999999999});
  EXPECT_EQ(ws.ok("rows_for_rids", {{"req", rq}}), Json::array({12'400, nullptr}));
  db::KeptStats again = stats(ws);
  EXPECT_EQ(again.id_tables, 1u);
  EXPECT_EQ(again.tables_made, first.tables_made);
  EXPECT_LT(again.ids_in_memory, 1000u);
  // An edit drops it, and the table's rows with it.
  ws.ok("set_cells",
      {{"req", {{"id", id}, {"edits", Json::array({{{"rid", ref.rids[11050]}, {"col", 0}, {"value", "aaaa"}}})}}}});
  EXPECT_EQ(stats(ws).orders, 0u);
  EXPECT_EQ(kept_id_rows(ws), 0);
  ref = reference(ws, id, sorted);
  EXPECT_EQ(page(11000).at("rids").get<std::vector<int64_t>>(), want(11000));
  EXPECT_EQ(stats(ws).tables_made, first.tables_made + 1);
  // A write that fails may have got part way: the order is made again.
  fails("UPDATE " + tbl + " SET a = CAST(error('no') AS VARCHAR)");
  EXPECT_EQ(stats(ws).orders, 0u);
  EXPECT_EQ(page(11000).at("rids").get<std::vector<int64_t>>(), want(11000));
  EXPECT_EQ(stats(ws).tables_made, first.tables_made + 2);
}

TEST(KeptOrders, ARepeatedCountIsAnsweredFromTheCacheUntilTheTableChanges) {
  GridWorkspace ws;
  TableSpec t;
  t.cols = {{"a"}, {"n", "number"}};
  for (int i = 0; i < 500; ++i)
    t.rows.push_back({i % 3 ? Cell("app " + std::to_string(i)) : Cell("x"), std::to_string(i)});
  std::string id = ws.add(t);
  View filtered{"filter", std::nullopt, std::nullopt, "app"};
  auto count = [&] { return ws.ok("count_rows", {{"req", page_req(id, filtered, 0, 0)}}).get<uint64_t>(); };
  const std::string tbl = db::qident(ws.tbl(id));
  auto plain = [&] {
    return ws.with_db([&](db::DbInner& d) {
      return uint64_t(
          d.c().query("SELECT count(*) FROM " + tbl + " WHERE a ILIKE '%app%' OR n ILIKE '%app%'").i64(0, 0));
    });
  };
  // Each change, then the count twice: the first counts again, the second is kept.
  struct Change {
    const char* name;
    std::function<void()> run;
  } changes[] = {
      {"nothing yet", [] {}},
      {"a cell edit",
          [&] {
            ws.ok("set_cells",
                {{"req", {{"id", id}, {"edits", Json::array({{{"rid", 1}, {"col", 0}, {"value", "app"}}})}}}});
          }},
      {"a whole-column replace",
          [&] {
            ws.ok("find_replace", {{"req", {{"id", id}, {"col", 0}, {"find", "app 1"}, {"replace", "zz"}}}});
          }},
      {"a column added",
          [&] {
            ws.ok("add_column", {{"id", id}, {"at", 0}, {"name", "new"}});
          }},
      {"an undo",
          [&] {
            ws.ok("undo", {{"id", id}});
          }},
      {"an undo of the replace",
          [&] {
            ws.ok("undo", {{"id", id}});
          }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    c.run();
    uint64_t hits = db::counts_from_cache();
    EXPECT_EQ(count(), plain());
    EXPECT_EQ(db::counts_from_cache(), hits);
    EXPECT_EQ(count(), plain());
    EXPECT_EQ(db::counts_from_cache(), hits + 1);
  }
}

// A table just imported is numbered by storage position: its pages need no
// check of its order, which is known from the import until the table changes
// (the import's own audit and settings writes leave it).
TEST(KeptOrders, AnImportedTableIsKnownStoredInDisplayOrderUntilItChanges) {
  GridWorkspace ws;
  const auto csv =
      std::filesystem::temp_directory_path() / ("kelvra-imported-order-" + std::to_string(getpid()) + ".csv");
  {
    std::ofstream out(csv);
    out << "a,n\n";
    for (int i = 0; i < 2500; ++i) out << "app " << (i * 7919) % 1000 << "," << i % 13 << "\n";
  }
  const std::string id = ws.ok("import_csv", {{"path", csv.string()}})["id"];
  const std::string tbl = ws.tbl(id);
  auto known = [&] { return ws.with_db([&](db::DbInner& d) { return db::known_display_order(d, tbl); }); };
  EXPECT_EQ(known(), std::optional<bool>(true));
  std::mt19937 rng(11);
  const View plain{"display order", std::nullopt, std::nullopt, ""};
  expect_view(ws, id, plain, rng);
  ws.ok("move_rows", {{"req", {{"id", id}, {"rids", Json::array({7})}, {"before", 2000}}}});
  EXPECT_EQ(known(), std::nullopt);
  expect_view(ws, id, plain, rng);
  std::filesystem::remove(csv);
}

}  // namespace
