// Opening balances: each on its account's normal side, the difference going to equity.
#include <gtest/gtest.h>

#include "books_fixture.hpp"

namespace ledger_test {
namespace {

// Tests how opening balances become one journal entry, first as a preview and then posted.
// Balances go in as text, bal() building one of them, and come out as debit and credit lines in
// hundredths, as pl() builds them. A positive amount lands on the normal side of the account's
// type and a negative one on the other. Whatever difference remains goes to the equity account
// named in the posting.
Json bal(const std::string& a, const std::string& amount) { return {{"account", a}, {"amount", amount}}; }

struct Opening : Books {
  Json preview(Json balances) { return app.ok("opening_preview", {{"chart", chart()}, {"balances", balances}}); }
  Json post_args(Json balances, const std::string& equity) {
    return {{"spec", spec()}, {"chart", chart()}, {"onDate", "2024-01-01"}, {"entryNo", "OB"},
        {"equityAccount", equity}, {"balances", balances}};
  }
};

Json pl(const std::string& a, int64_t d, int64_t c) { return {{"account", a}, {"debit", d}, {"credit", c}}; }

TEST_F(Opening, BalancesGoToTheirNormalSides) {
  // Assets grow by debit, liabilities and equity by credit, so -250 on 1200 becomes a credit and
  // -2.50 on 3000 a debit. Accounts 7777 and 8888 don't exist, but pass because their amounts come
  // to nothing.
  Json p = preview(Json::array({bal(" 1000 ", "250.00"), bal("1200", "-250"), bal("2000", "250"), bal("3000", "-2.50"),
      bal("7777", "0"), bal("8888", "n/a")}));
  EXPECT_EQ(
      p["lines"], Json::array({pl("1000", 25000, 0), pl("1200", 0, 25000), pl("2000", 0, 25000), pl("3000", 250, 0)}));
  EXPECT_EQ(p["debit"], 25250);
  EXPECT_EQ(p["credit"], 50000);
  // Debits less credits: 25250 - 50000 = -24750. A negative figure means equity needs a debit.
  EXPECT_EQ(p["to_equity"], -24750);
  EXPECT_EQ(app.err("opening_preview", {{"chart", chart()}, {"balances", Json::array({bal("7777", "1")})}}),
      "There's no account “7777” in Accounts.");
}

TEST_F(Opening, PostingAddsTheEquityLine) {
  const Json b = Json::array({bal("1000", "4000.00"), bal("2000", "200.00")});
  // 4000.00 less 200.00 leaves 3800.00, which the third line below credits to 3000.
  EXPECT_EQ(preview(b)["to_equity"], 380000);
  EXPECT_EQ(app.err("opening_post", post_args(b, "  ")),
      "These don't balance on their own, so say which equity account the difference belongs to.");
  EXPECT_EQ(
      app.ok("opening_post", post_args(b, " 3000 ")), Json({{"debit", 400000}, {"credit", 400000}, {"lines", 3}}));
  auto l = rows("Lines");
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[2], (std::vector<std::string>{"OB.03", "OB", "3000", "", "3800.00"}));
  EXPECT_EQ(rows("Entries")[0][3], "Opening balances");
  EXPECT_EQ(app.err("opening_post", post_args(Json::array({bal("1000", "0"), bal("2000", "")}), "3000")),
      "Every balance is nought, so there's nothing to open with.");
  // Credits larger: equity takes a debit; balances that even out need no equity account.
  Json a = post_args(Json::array({bal("2000", "600")}), "3000");
  // A fresh number is needed, as OB is taken by the posting above.
  a["entryNo"] = "OB2";
  app.ok("opening_post", a);
  EXPECT_EQ(rows("Lines")[4], (std::vector<std::string>{"OB2.02", "OB2", "3000", "600.00", ""}));
  a = post_args(Json::array({bal("1000", "5"), bal("2000", "5")}), "");
  a["entryNo"] = "OB3";
  EXPECT_EQ(app.ok("opening_post", a)["lines"], 2);
}

}  // namespace
}  // namespace ledger_test
