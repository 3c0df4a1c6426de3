// The latest date per key over several tables: keys with no rows, blank dates, fallbacks, ties, joins, conditions.
#include "support/grid_fixture.hpp"

namespace {

using namespace grid_test;

Json r(Json body) { return Json{{"req", body}}; }
Json cond(const char* col, const char* op, const char* value = "") {
  return {{"column", col}, {"op", op}, {"value", value}};
}

struct Tables {
  std::string customers, invoices, tickets, products, items;
};

Tables seed(GridWorkspace& ws) {
  Tables t;
  t.customers = ws.add({.name = "Customers",
      .cols = {{"customer_id"}, {"status"}},
      .rows = {
          {"C1", "Active"}, {"C2", "Active"}, {"C3", "Former client"},  // quiet, but not active
          {"C4", "Active"},                                             // no rows anywhere
          {" C5 ", std::nullopt},                                       // keys are trimmed; no status is active
          {"C6", "Active"},                                             // ties C2 on its date
          {"C7", "Active"},                                             // only a date that is not one
      }});
  t.invoices = ws.add({.name = "Invoices",
      .cols = {{"invoice_no"}, {"customer_id"}, {"status"}, {"invoice_date"}},
      .rows = {
          {"I1", "C1", "Paid", "2025-01-02 10:00"},
          {"I2", "C1", "Void", "2025-07-01"},  // a void invoice is no contact
          {"I3", "C2", "Open", "2025-02-01"},
          {"I4", "C3", "Open", "2024-01-01"},
          {"I5", "C5", "Draft", "2025-07-10"},
          {"I6", "C6", "Open", ""},  // a blank date hides nothing
          {"I7", "C7", "Open", "soon"},
      }});
  t.tickets = ws.add({.name = "Tickets",
      .cols = {{"ticket_no"}, {"customer_id"}, {"last_update"}, {"opened_on"}},
      .rows = {
          {"T1", "C1", "", "2025-03-01"},  // no update: the opened day
          {"T2", " C2", "2024-12-01", "2024-11-01"},
          {"T3", "C5", "2025-01-20", "2025-01-01"},
          {"T4", "C6", std::nullopt, "2025-02-01"},
      }});
  t.products = ws.add({.name = "Products",
      .cols = {{"sku"}, {"active"}},
      .rows = {{"P1", "Yes"}, {"P2", "Yes"}, {"P3", "no"}, {"P4", ""}, {"P5", "Yes"}}});
  t.items = ws.add({.name = "Invoice items",
      .cols = {{"invoice_no"}, {"sku"}},
      .rows = {
          {"I1", "P1"}, {"I2", "P1"},                // void: not sold
          {"I3", "P2"}, {"I4", "P3"}, {"I9", "P4"},  // no such invoice
          {"I6", "P5"},                              // an invoice without a date
      }});
  return t;
}

Json customers_req(const Tables& t) {
  Json not_void = Json::array({cond("status", "lacks", "void"), cond("status", "lacks", "draft")});
  return {{"id", t.customers}, {"key", "customer_id"},
      {"conds", Json::array({cond("status", "lacks", "inactive"), cond("status", "lacks", "retired"),
                    cond("status", "lacks", "former")})},
      {"sources", Json::array({Json{{"id", t.invoices}, {"key", "customer_id"}, {"dates", {"invoice_date"}},
                                   {"conds", not_void}},
                      Json{{"id", t.tickets}, {"key", "customer_id"}, {"dates", {"last_update", "opened_on"}}}})},
      {"before", "2025-04-15"}, {"dated_only", true}, {"order", "oldest"}, {"top", 10}};
}

std::vector<std::pair<std::string, std::string>> keyed(const Json& got) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& row : got.at("rows")) out.emplace_back(row.at("key"), row.at("latest"));
  return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(LatestByKey, CasesOverTablesKeysAndDates) {
  GridWorkspace ws;
  Tables t = seed(ws);
  Json products = {{"id", t.products}, {"key", "sku"}, {"conds", Json::array({cond("active", "is_not", "no")})},
      {"sources",
          Json::array({Json{{"id", t.items}, {"key", "sku"}, {"link", "invoice_no"},
              {"via",
                  {{"id", t.invoices}, {"key", "invoice_no"}, {"dates", {"invoice_date"}},
                      {"conds", Json::array({cond("status", "lacks", "void"), cond("status", "lacks", "draft")})}}}}})},
      {"before", "2025-02-01"}, {"undated", true}, {"order", "table"}, {"top", 10}};
  struct Case {
    const char* what;
    Json req;
    int64_t keys, before;
    Pairs rows;
  };
  auto with = [](Json j, const char* k, Json v) {
    j[k] = v;
    return j;
  };
  Json cu = customers_req(t);
  std::vector<Case> cases = {
      // Oldest first; C2 and C6 tie on their day and keep table order; C4 has nothing, C7 no real date.
      {"quiet customers", cu, 6, 4,
          {{"C5", "2025-01-20"}, {"C2", "2025-02-01"}, {"C6", "2025-02-01"}, {"C1", "2025-03-01"}}},
      {"top cuts the list, not the count", with(cu, "top", 1), 6, 4, {{"C5", "2025-01-20"}}},
      // Without the date form a word sorts after every date: C7 is never before.
      {"undated keys count too", with(with(cu, "undated", true), "dated_only", false), 6, 5,
          {{"C4", ""}, {"C5", "2025-01-20"}, {"C2", "2025-02-01"}, {"C6", "2025-02-01"}, {"C1", "2025-03-01"}}},
      // Before is strictly before; C5's draft of July is left out, its ticket kept.
      {"an earlier day", with(cu, "before", "2025-02-01"), 6, 1, {{"C5", "2025-01-20"}}},
      {"no key conditions", with(cu, "conds", Json::array()), 7, 5,
          {{"C3", "2024-01-01"}, {"C5", "2025-01-20"}, {"C2", "2025-02-01"}, {"C6", "2025-02-01"},
              {"C1", "2025-03-01"}}},
      // Sold through the invoices' dates: P1 by its paid invoice only (the void one is later), P4 and P5 never; P3 is retired.
      {"last sold, table order", products, 4, 3, {{"P1", "2025-01-02"}, {"P4", ""}, {"P5", ""}}},
      {"last sold, oldest", with(products, "order", "oldest"), 4, 3, {{"P4", ""}, {"P5", ""}, {"P1", "2025-01-02"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json got = ws.ok("latest_by_key", r(c.req));
    EXPECT_EQ(got.at("keys"), c.keys);
    EXPECT_EQ(got.at("before"), c.before);
    EXPECT_EQ(keyed(got), c.rows);
  }
  // Each row names its record, for keys that repeat.
  Json one = ws.ok("latest_by_key", r(with(cu, "top", 1)));
  EXPECT_TRUE(one.at("rows")[0].at("rid").is_number_integer());
}

TEST(LatestByKey, Refusals) {
  GridWorkspace ws;
  Tables t = seed(ws);
  Json cu = customers_req(t);
  auto fail = [&](Json req) { return ws.fail("latest_by_key", r(req)); };
  Json bad = cu;
  bad["key"] = "nope";
  EXPECT_EQ(fail(bad), "There's no column called \u201cnope\u201d to read dates by.");
  bad = cu;
  bad["sources"][1]["dates"] = Json::array({"last_update", "nope"});
  EXPECT_EQ(fail(bad), "There's no column called \u201cnope\u201d to read dates by.");
  bad = cu;
  bad["sources"][0]["conds"] = Json::array({cond("nope", "is")});
  EXPECT_EQ(fail(bad), "There's no column called \u201cnope\u201d to filter on.");
  bad = cu;
  bad["sources"] = Json::array();
  EXPECT_EQ(fail(bad), "Name at least one table to read dates from.");
  bad = cu;
  bad["order"] = "newest";
  EXPECT_EQ(fail(bad), "Don't know how to order by \u201cnewest\u201d.");
  bad = cu;
  bad["sources"][0]["dates"] = Json::array();
  EXPECT_EQ(fail(bad), "A table to read dates from needs a date column.");
  bad = cu;
  bad["sources"][0]["via"] = {{"id", t.invoices}, {"key", "invoice_no"}, {"dates", {"invoice_date"}}};
  EXPECT_EQ(fail(bad), "A table whose dates come from another needs the column that links them.");
}

}  // namespace
