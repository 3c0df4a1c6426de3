// The Taxes screens' engine sums: groups in order of their first invoice, skips in display order, credit notes
// through the invoice they correct, the watch's year, and amounts too long to add up exactly.
#include <set>
#include <sstream>

#include "support/grid_fixture.hpp"

namespace {

using namespace grid_test;

// Fills small tables and compares what taxes_worksheet and taxes_watch return with figures worked
// out by hand. Books keeps the ids of its three tables, and its methods turn them into the column
// mappings that a request carries. Amounts go in as text and come back as strings of hundredths,
// so "100.00" counts as "10000". The worksheet groups by state and rate, the watch by state alone;
// the state is taken as written, which keeps TX and Texas apart.
struct Books {
  GridWorkspace ws;
  std::string inv, cust, cred;
  Books() {
    // Display order differs from row ids, so order is by __ord, then __rid.
    inv = ws.add({.name = "Invoices",
        .cols = {{"invoice_no"}, {"customer_id"}, {"invoice_date"}, {"status"}, {"tax_rate"}, {"subtotal"}, {"tax"}},
        .rows = {{"INV-1", "C1", "2026-04-02", "Open", "8.25", "100.00", "8.25"},
            {"INV-2", " C2 ", " 2026-04-03 10:00", "Open", "8.25", "$1,000.00", "82.50"},
            {"INV-3", "C1", "", "Open", "8.25", "1", "1"},
            {" INV-4", "C3", "2026-04-05", " V o i d ", "8.25", "1", "1"},
            {"INV-5", "C1", "2026-03-31", "Open", "8.25", "20.00", "1.65"},
            {"INV-6", "C9", "2026-04-06", "DRAFT", "8.25", "30.00", "2.48"},
            {"INV-7", "C9", "2026-04-07", "Paid", "0", "50.00", std::nullopt},
            {"INV-8", "C1", "2026-04-08", "Open", "8.25", "10.00", "0.83 due"}},
        .ords = {1, 2, 5, 4, 3, 6, 7, 8}});
    // C2's last row in display order says Texas.
    cust = ws.add({.name = "Customers",
        .cols = {{"customer_id"}, {"state"}},
        .rows = {{"C1", "TX"}, {"C2", "Texas"}, {"C2", "Ohio"}},
        .ords = {1, 3, 2}});
    // A credit note has no customer or rate of its own and takes both from the invoice it names:
    // CN-1 goes through INV-5 to TX at 8.25, CN-4 through INV-7, spaces trimmed, to the empty
    // state at 0.
    cred = ws.add({.name = "Credit notes",
        .cols = {{"credit_no"}, {"credit_date"}, {"against"}, {"subtotal"}, {"tax"}},
        .rows = {{"CN-1", "2026-04-10", "INV-5", "10.00", "0.83"}, {"CN-2", "2026-04-11", "INV-404", "1", "0.08"},
            {"CN-3", "2026-05-01", "INV-1", "1", "0.08"}, {"CN-4", "2026-04-12", " INV-7 ", "5.00", "0"}}});
  }
  // The left side is the part a column plays, the right side its name in the table. Later tests
  // leave out some of these, such as key and status.
  Json invoices() const {
    return {{"id", inv}, {"key", "invoice_no"}, {"date", "invoice_date"}, {"subtotal", "subtotal"}, {"tax", "tax"},
        {"customer", "customer_id"}, {"rate", "tax_rate"}, {"status", "status"}};
  }
  Json customers() const { return {{"id", cust}, {"key", "customer_id"}, {"state", "state"}}; }
  Json credits() const {
    return {{"id", cred}, {"key", "credit_no"}, {"date", "credit_date"}, {"against", "against"},
        {"subtotal", "subtotal"}, {"tax", "tax"}};
  }
};

TEST(TaxSums, WorksheetGroupsSkipsAndCredits) {
  Books b;
  Json got = b.ws.ok(
      "taxes_worksheet", {{"req", {{"invoices", b.invoices()}, {"customers", b.customers()}, {"credits", b.credits()},
                                      {"from", "2026-04-01"}, {"to", "2026-04-30"}}}});
  // TX is INV-1 and INV-8: 100.00 + 10.00 and 8.25 + 0.83, the latter read from "0.83 due".
  // INV-7's customer C9 is not in the table, so its state is empty, and its missing tax counts as
  // 0.
  EXPECT_EQ(got.at("groups"), Json::parse(R"([
    {"state": "TX", "rate": "8.25", "zero": false, "count": 2, "subtotal": "11000", "tax": "908", "rids": "1,8"},
    {"state": "Texas", "rate": "8.25", "zero": false, "count": 1, "subtotal": "100000", "tax": "8250", "rids": "2"},
    {"state": "", "rate": "0", "zero": true, "count": 1, "subtotal": "5000", "tax": "0", "rids": "7"}])"));
  // INV-4 precedes INV-3 because their display positions are 4 and 5. INV-5, dated in March, is
  // outside the period and is neither counted nor listed.
  EXPECT_EQ(got.at("skipped"),
      Json::parse(
          R"([{"key": "INV-4", "why": "void"}, {"key": "INV-3", "why": "date"}, {"key": "INV-6", "why": "draft"}])"));
  // CN-1 corrects an invoice of an earlier period; CN-3 lies outside this one.
  EXPECT_EQ(got.at("credits"), Json::parse(R"([
    {"state": "TX", "rate": "8.25", "zero": false, "count": 1, "subtotal": "1000", "tax": "83"},
    {"state": "", "rate": "0", "zero": true, "count": 1, "subtotal": "500", "tax": "0"}])"));
  EXPECT_EQ(got.at("unmatched"), Json::parse(R"([{"key": "CN-2", "against": "INV-404"}])"));

  // Without customers every invoice is placed nowhere; open ends take every dated invoice.
  Json open = b.ws.ok("taxes_worksheet", {{"req", {{"invoices", b.invoices()}}}});
  std::vector<std::string> states;
  int64_t n = 0;
  for (const auto& g : open.at("groups")) states.push_back(g.at("state")), n += g.at("count").get<int64_t>();
  // Two groups, although both states are empty: the rates 8.25 and 0 still keep them apart.
  EXPECT_EQ(states, (std::vector<std::string>{"", ""}));
  // INV-1, 2, 5, 7 and 8. INV-5 now counts, while the void, the undated and the draft invoice stay
  // out.
  EXPECT_EQ(n, 5);
}

// Customers written apart on their invoices (" A" and "A"), and two customers of one state, still make one group;
// its row ids are all there, and a look at the figures goes without them.
TEST(TaxSums, OneStateFromManyCustomerTextsAndRowIdsOnlyWhenAsked) {
  GridWorkspace ws;
  std::string inv = ws.add({.cols = {{"invoice_date"}, {"customer_id"}, {"tax_rate"}, {"subtotal"}, {"tax"}},
      .rows = {{"2026-04-01", "A", "6", "10.00", "0.60"}, {"2026-04-02", "B", "6", "20.00", "1.20"},
          {"2026-04-03", " A", "6", "30.00", "1.80"}, {"2026-04-04", "A", "6", "40.00", "2.40"},
          {"2026-04-05", "C", "6", "50.00", "3.00"}}});
  std::string cust = ws.add({.cols = {{"customer_id"}, {"state"}}, .rows = {{"A", "TX"}, {"B", "TX"}, {"C", "OH"}}});
  Json req = {{"invoices", {{"id", inv}, {"date", "invoice_date"}, {"customer", "customer_id"}, {"rate", "tax_rate"},
                               {"subtotal", "subtotal"}, {"tax", "tax"}}},
      {"customers", {{"id", cust}, {"key", "customer_id"}, {"state", "state"}}}};
  Json filed = ws.ok("taxes_worksheet", {{"req", req}}).at("groups");
  std::vector<std::set<int64_t>> rids;
  for (auto& g : filed) {
    // The reference holds only until the vector grows again, which happens in the next round.
    std::set<int64_t>& ids = rids.emplace_back();
    std::stringstream list(g.at("rids").get<std::string>());
    for (std::string id; std::getline(list, id, ',');) ids.insert(std::stoll(id));
    // Removed in place, so that what is left of `filed` can be compared with the answer given
    // without row ids.
    g.erase("rids");
  }
  // Compared as sets, so the order of the ids inside a group does not matter.
  EXPECT_EQ(rids, (std::vector<std::set<int64_t>>{{1, 2, 3, 4}, {5}}));
  req["rids"] = false;
  // TX adds up rows 1 to 4: 10 + 20 + 30 + 40 = 100.00 and 0.60 + 1.20 + 1.80 + 2.40 = 6.00.
  const Json figures = Json::parse(R"([
    {"state": "TX", "rate": "6", "zero": false, "count": 4, "subtotal": "10000", "tax": "600"},
    {"state": "OH", "rate": "6", "zero": false, "count": 1, "subtotal": "5000", "tax": "300"}])");
  EXPECT_EQ(filed, figures);
  EXPECT_EQ(ws.ok("taxes_worksheet", {{"req", req}}).at("groups"), figures);
}

TEST(TaxSums, WatchCountsThisYearUpToTodayWithDrafts) {
  Books b;
  Json got = b.ws.ok("taxes_watch",
      {{"req", {{"invoices", b.invoices()}, {"customers", b.customers()}, {"year", "2026"}, {"today", "2026-04-07"}}}});
  // TX is INV-1 and INV-5, 100.00 + 20.00, and the empty state is the draft INV-6 and INV-7, 30.00
  // + 50.00. INV-8 is dated a day after today and stays out.
  EXPECT_EQ(got.at("groups"), Json::parse(R"([
    {"state": "TX", "count": 2, "subtotal": "12000"},
    {"state": "Texas", "count": 1, "subtotal": "100000"},
    {"state": "", "count": 2, "subtotal": "8000"}])"));
}

TEST(TaxSums, RefusesAmountsTooLongToAddUpExactly) {
  GridWorkspace ws;
  std::string inv = ws.add(
      {.cols = {{"invoice_date"}, {"subtotal"}}, .rows = {{"2026-01-01", "12345678901234567890123456789012.00"}}});
  // The amount has 34 digits in hundredths, far more than the 19 of a 64-bit integer, and the call
  // must fail with this message, not give a rounded sum.
  EXPECT_EQ(ws.fail("taxes_worksheet",
                {{"req", {{"invoices", {{"id", inv}, {"date", "invoice_date"}, {"subtotal", "subtotal"}}}}}}),
      "Some amounts are too long to add up here; reading the invoices one by one instead.");
}

}  // namespace
