// Rows and money per key: first matching case, per-row floor at 0, day keys, top lists, keys another table holds,
// lines through their invoice, and refusals.
#include "support/grid_fixture.hpp"

namespace {

using namespace grid_test;

Json r(Json body) { return Json{{"req", body}}; }
Json cond(const char* col, const char* op, const char* value = "") {
  return {{"column", col}, {"op", op}, {"value", value}};
}

// Invoices as the overview reads them: who, stage, total, what is still owed.
TableSpec invoices() {
  return {.cols = {{"cust"}, {"status"}, {"total"}, {"outstanding"}, {"opened"}},
      .rows = {
          {"A", "Open", "$1,000.10", "", "2026-01-05 09:00"},
          {" A ", "Open", "0.005", "", "2026-01-05"},
          {"A", "Paid", "200", "", "2026-01-06"},
          {"B", "Open", "300", "-50", "2026-01-06"},
          {"B", "Settled", "40", "40", "2026-01-07"},
          {"C", "Draft", "999", "", "2026-01-07"},
          {"C", "Void", "5", "", ""},
          {"", "Open", "77", "", "2026-01-08"},
          {std::nullopt, "Open", "77", "", "2026-01-08"},
          {"D", "Open", "n/a", "", "2026-01-09"},
      }};
}

// Invoiced, and owed: the outstanding column when filled, else nothing once paid, else the total.
Json money_sums() {
  return Json::parse(R"([
    {"cases": [{"when": [{"column": "status", "op": "contains", "value": "void"}]},
               {"when": [{"column": "status", "op": "contains", "value": "draft"}]},
               {"column": "total"}]},
    {"positive": true,
     "cases": [{"when": [{"column": "status", "op": "contains", "value": "void"}]},
               {"when": [{"column": "status", "op": "contains", "value": "draft"}]},
               {"when": [{"column": "outstanding", "op": "filled"}], "column": "outstanding"},
               {"when": [{"column": "status", "op": "contains", "value": "paid"}]},
               {"column": "total"}]}])");
}

TEST(KeySums, MoneyPerKeyByFirstMatchingCase) {
  GridWorkspace ws;
  std::string id = ws.add(invoices());
  Json got = ws.ok("key_sums", r({{"id", id}, {"key", "cust"}, {"sums", money_sums()}}));
  // Keys are trimmed, blank ones left out; drafts and voids count as rows but add nothing.
  EXPECT_EQ(got.at("keys"), 4);
  EXPECT_EQ(got.at("rows"), Json::parse(R"([
    {"key": "A", "count": 3, "sums": [120011, 100011]},
    {"key": "B", "count": 2, "sums": [34000, 4000]},
    {"key": "C", "count": 2, "sums": [0, 0]},
    {"key": "D", "count": 1, "sums": [0, 0]}])"));
  EXPECT_EQ(got.at("totals"), Json::array({154011, 104011}));
  EXPECT_EQ(got.at("above_zero"), Json::array({2, 2}));
  // A top list changes the rows only.
  Json top = ws.ok("key_sums", r({{"id", id}, {"key", "cust"}, {"sums", money_sums()}, {"top", 1}}));
  EXPECT_EQ(top.at("rows"), Json::array({got.at("rows")[0]}));
  for (const char* k : {"keys", "totals", "above_zero"}) EXPECT_EQ(top.at(k), got.at(k)) << k;
}

TEST(KeySums, TopListsFiltersAndDays) {
  GridWorkspace ws;
  std::string id = ws.add(invoices());
  struct Case {
    const char* what;
    Json req;
    Json keys;  // the rows' keys, in key order
    int64_t total_keys;
  };
  std::vector<Case> cases = {
      // One per sum, most first: A leads both, B is second in both.
      {"top 1", {{"key", "cust"}, {"sums", money_sums()}, {"top", 1}}, {"A"}, 4},
      {"top 2", {{"key", "cust"}, {"sums", money_sums()}, {"top", 2}}, {"A", "B"}, 4},
      // Ties keep the smaller key.
      {"tie",
          {{"key", "cust"},
              {"sums", Json::parse(R"([{"cases": [{"when": [{"column": "cust", "op": "is", "value": "x"}]}]}])")},
              {"top", 2}},
          {"A", "B"}, 4},
      {"no sums, top", {{"key", "cust"}, {"top", 3}}, Json::array(), 4},
      {"conditions narrow", {{"key", "cust"}, {"conds", {cond("status", "is", "open")}}}, {"A", "B", "D"}, 3},
      {"filter narrows", {{"key", "cust"}, {"filter", "settled"}}, {"B"}, 1},
      // The first ten characters: a time of day joins its date, a blank date is left out.
      {"days", {{"key", "opened"}, {"by", "day"}},
          {"2026-01-05", "2026-01-06", "2026-01-07", "2026-01-08", "2026-01-09"}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json req = c.req;
    req["id"] = id;
    Json got = ws.ok("key_sums", r(req));
    Json keys = Json::array();
    for (const auto& row : got.at("rows")) keys.push_back(row.at("key"));
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(got.at("keys"), c.total_keys);
  }
  Json days = ws.ok("key_sums", r({{"id", id}, {"key", "opened"}, {"by", "day"}}));
  EXPECT_EQ(days.at("rows")[0], (Json{{"key", "2026-01-05"}, {"count", 2}, {"sums", Json::array()}}));
}

TEST(KeySums, RefusalsAndTooManyKeys) {
  GridWorkspace ws;
  std::string id = ws.add(invoices());
  EXPECT_EQ(
      ws.fail("key_sums", r({{"id", id}, {"key", "nope"}})), "There's no column called \u201cnope\u201d to add up by.");
  EXPECT_EQ(ws.fail("key_sums",
                r({{"id", id}, {"key", "cust"}, {"sums", Json::parse(R"([{"cases": [{"column": "nope"}]}])")}})),
      "There's no column called \u201cnope\u201d to add up.");
  EXPECT_EQ(ws.fail("key_sums", r({{"id", id}, {"key", "cust"}, {"conds", {cond("nope", "is")}}})),
      "There's no column called \u201cnope\u201d to filter on.");
  EXPECT_EQ(ws.fail("key_sums", r({{"id", "ds0"}, {"key", "cust"}})), "Unknown dataset");
  TableSpec many{.cols = {{"k"}, {"amt"}}};
  for (int i = 0; i < 5001; ++i) many.rows.push_back({"k" + std::to_string(i), "1"});
  many.rows.push_back({"k7", "2.50"});
  std::string big = ws.add(many);
  EXPECT_EQ(ws.fail("key_sums", r({{"id", big}, {"key", "k"}})),
      "\u201ck\u201d has more than 5000 different values \u2014 too many to list. Ask for the first few instead.");
  Json top = ws.ok("key_sums",
      r({{"id", big}, {"key", "k"}, {"top", 1}, {"sums", Json::parse(R"([{"cases": [{"column": "amt"}]}])")}}));
  EXPECT_EQ(top.at("rows"), Json::parse(R"([{"key": "k7", "count": 2, "sums": [350]}])"));
  EXPECT_EQ(top.at("totals"), Json::array({500350}));
  EXPECT_EQ(top.at("keys"), 5001);
}

// Invoice lines counted through their invoice: sold cents per product and per month, only for products in use.
TEST(KeySums, KeysAnotherTableHoldsAndRowsThroughAnother) {
  GridWorkspace ws;
  std::string inv = ws.add(invoices());
  std::string cust = ws.add(
      {.cols = {{"code"}, {"status"}}, .rows = {{"A", "Active"}, {"B", "Former"}, {" C", "Active"}, {"E", "Active"}}});
  std::string bills = ws.add({.cols = {{"no"}, {"status"}, {"date"}},
      .rows = {{"I1", "Open", "2026-03-05 10:00"}, {"I2", "Paid", "2026-04-01"}, {" I2 ", "Open", "2026-02-01"},
          {"I3", "Void", "2026-03-10"}, {"I4", "Open", "2026-01-31"}}});
  std::string lines = ws.add({.cols = {{"sku"}, {"inv"}, {"qty"}, {"price"}},
      .rows = {{"P1", "I1", "2.5", "95.00"}, {"P1", "I2", "1", "0.005"}, {"P2", "I1", "-1.3", "0.01"},
          {"P2", "I3", "1", "10"}, {"P3", "I9", "1", "10"}, {"P1", "I4", "1", "7"}, {"", "I1", "1", "1.00"}}});
  std::string prods = ws.add({.cols = {{"code"}, {"active"}}, .rows = {{"P1", "yes"}, {"P2", "No"}}});
  Json sold = Json::parse(R"([{"cases": [{"column": "price", "times": "qty"}]}])");
  Json through = {{"id", bills}, {"key", "no"}, {"link", "inv"}, {"date", "date"}, {"from", "2026-03-01"},
      {"conds", {cond("status", "lacks", "void")}}};
  struct Case {
    const char* what;
    Json req;
    Json rows;
  };
  std::vector<Case> cases = {
      // Former customers and keys no customer holds are left out, from the rows, the counts and the totals.
      {"within",
          {{"id", inv}, {"key", "cust"}, {"sums", money_sums()},
              {"within", {{"id", cust}, {"key", "code"}, {"conds", {cond("status", "lacks", "former")}}}}},
          Json::parse(
              R"([{"key": "A", "count": 3, "sums": [120011, 100011]}, {"key": "C", "count": 2, "sums": [0, 0]}])")},
      // 2.5 × 95.00; 1 × 0.005 rounds up to a cent; −1.3 × 0.01 is −1.3 cents, −1. A void invoice, one before
      // `from` and one that isn't there count nothing; an invoice number two rows share counts once.
      {"through", {{"id", lines}, {"key", "sku"}, {"sums", sold}, {"through", through}},
          Json::parse(R"([{"key": "P1", "count": 2, "sums": [23751]}, {"key": "P2", "count": 1, "sums": [-1]}])")},
      {"through, within",
          {{"id", lines}, {"key", "sku"}, {"sums", sold}, {"through", through},
              {"within", {{"id", prods}, {"key", "code"}, {"conds", {cond("active", "is_not", "no")}}}}},
          Json::parse(R"([{"key": "P1", "count": 2, "sums": [23751]}])")},
      // By the invoice's month: a line without a product counts there too.
      {"by month through",
          {{"id", lines}, {"key_from", "through"}, {"by", "month"}, {"sums", sold}, {"through", through}},
          Json::parse(
              R"([{"key": "2026-03", "count": 3, "sums": [23849]}, {"key": "2026-04", "count": 1, "sums": [1]}])")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json got = ws.ok("key_sums", r(c.req));
    EXPECT_EQ(got.at("rows"), c.rows);
    EXPECT_EQ(got.at("keys"), c.rows.size());
  }
  Json within = ws.ok("key_sums", r(cases[0].req));
  EXPECT_EQ(within.at("totals"), Json::array({120011, 100011}));
  EXPECT_EQ(within.at("above_zero"), Json::array({1, 1}));

  struct Refusal {
    Json req;
    const char* said;
  };
  std::vector<Refusal> refusals = {
      {{{"id", lines}, {"key_from", "through"}},
          "Adding up by another table's date needs that table and its date column."},
      {{{"id", lines}, {"key", "sku"}, {"key_from", "elsewhere"}},
          "Don't know how to take keys from \u201celsewhere\u201d."},
      {{{"id", lines}, {"key", "sku"}, {"by", "week"}}, "Don't know how to add up by \u201cweek\u201d."},
      {{{"id", lines}, {"key", "sku"}, {"through", {{"id", bills}, {"key", "no"}, {"link", "nope"}}}},
          "There's no column called \u201cnope\u201d to link by."},
      {{{"id", lines}, {"key", "sku"}, {"through", {{"id", bills}, {"key", "no"}, {"link", "inv"}, {"date", "nope"}}}},
          "There's no column called \u201cnope\u201d to read dates by."},
      {{{"id", lines}, {"key", "sku"}, {"within", {{"id", prods}, {"key", "nope"}}}},
          "There's no column called \u201cnope\u201d to match keys by."},
      {{{"id", lines}, {"key", "sku"}, {"sums", Json::parse(R"([{"cases": [{"column": "price", "times": "nope"}]}])")}},
          "There's no column called \u201cnope\u201d to multiply by."},
  };
  for (const auto& x : refusals) EXPECT_EQ(ws.fail("key_sums", r(x.req)), x.said) << x.req.dump();
}

}  // namespace
