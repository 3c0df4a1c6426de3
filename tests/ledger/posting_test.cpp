// Posting documents through posting rules, previewed and written.
#include <gtest/gtest.h>

#include "books_fixture.hpp"

namespace ledger_test {
namespace {

// These tests run documents from an Invoices table through a posting rule, first as a preview that
// returns the lines and then as a write that stores an entry. A rule names the source columns and
// a list of legs, and each leg turns one amount column into a debit or credit on an account. The
// fixture holds a balanced default rule, which tests copy and bend to reach one behaviour at a
// time. Previews and posts share rule and key, but a post also needs the ledger spec and an entry
// number. Stored amounts are decimal text, while replies count in cents.
Json leg(const std::string& account, const std::string& amount, const std::string& side, Json parts = Json::array()) {
  return {{"account", account}, {"amount", amount}, {"side", side}, {"parts", parts}};
}

// Expectations index into the Invoices rows and columns by position, so rows("Invoices")[0][5] is
// the Posted cell of INV-1. Reordering either one breaks assertions further down.
struct Invoices : Books {
  // The default legs balance for INV-1: 1210.00 debited to 1200 against 1000.00 to 4000 and 210.00
  // to 2200.
  Json rule = {{"source", "Invoices"}, {"source_key", "No"}, {"source_posted", "Posted"}, {"source_date", "Date"},
      {"memo", "Sale"}, {"accounts", "Accounts"}, {"account_key", "Code"},
      {"legs",
          Json::array({leg("1200", "Total", "debit"), leg("4000", "Net", "credit"), leg("2200", "Tax", "credit")})}};
  void SetUp() override {
    Books::SetUp();
    // Each row serves a case. INV-2 has a blank but not empty Posted cell, no tax and a padded
    // Dept; INV-3 is dated early enough to fall in a closed period; INV-4 has no usable amount,
    // its cells being empty, "x" and "0".
    app.add_table("Invoices", {"No", "Date", "Total", "Net", "Tax", "Posted", "Dept"},
        {{"INV-1", "2024-04-03", "1210.00", "1000.00", "210.00", "", ""},
            {"INV-2", "2024-04-04", "100.00", "100.00", "", "  ", " 5000 "},
            {"INV-3", "2024-01-04", "50.00", "50.00", "", "", ""}, {"INV-4", "2024-04-05", "", "x", "0", "", ""}});
  }
  Json preview(const Json& r, const std::string& key) {
    return app.ok("document_posting", {{"rule", r}, {"key", key}});
  }
  std::string preview_err(const Json& r, const std::string& key) {
    return app.err("document_posting", {{"rule", r}, {"key", key}});
  }
  Json post(const Json& r, const std::string& key, const std::string& no) {
    return app.ok("document_post", {{"spec", spec()}, {"rule", r}, {"key", key}, {"entryNo", no}});
  }
  std::string post_err(const Json& r, const std::string& key, const std::string& no) {
    return app.err("document_post", {{"spec", spec()}, {"rule", r}, {"key", key}, {"entryNo", no}});
  }
};

// An expected line in cents, so 1210.00 is written 121000. The side that isn't used must be 0, not
// absent, for the comparison to hold.
Json pl(const std::string& a, int64_t d, int64_t c) { return {{"account", a}, {"debit", d}, {"credit", c}}; }

TEST_F(Invoices, AnInvoicePostsAsOneLockedEntryAndIsMarked) {
  Json p = preview(rule, "INV-1");
  EXPECT_EQ(p["lines"], Json::array({pl("1200", 121000, 0), pl("4000", 0, 100000), pl("2200", 0, 21000)}));
  EXPECT_EQ(p["debit"], 121000);
  EXPECT_EQ(p["posted_as"], "");
  // The padded number comes back trimmed, and the trimmed form is what the line ids and the
  // invoice's mark are built from.
  EXPECT_EQ(post(rule, "INV-1", " JE-1 "), "JE-1");
  auto l = rows("Lines");
  ASSERT_EQ(l.size(), 3u);
  // Line ids are the entry number plus a two-digit position in leg order, and the unused side is
  // stored as "0.00" rather than left empty.
  EXPECT_EQ(l[0], (std::vector<std::string>{"JE-1.01", "JE-1", "1200", "1210.00", "0.00"}));
  EXPECT_EQ(l[1], (std::vector<std::string>{"JE-1.02", "JE-1", "4000", "0.00", "1000.00"}));
  EXPECT_EQ(l[2], (std::vector<std::string>{"JE-1.03", "JE-1", "2200", "0.00", "210.00"}));
  EXPECT_EQ(
      rows("Entries")[0], (std::vector<std::string>{"JE-1", "Posted", "2024-04-03", "Sale INV-1", "", "Invoices"}));
  EXPECT_EQ(rows("Invoices")[0][5], "JE-1");
  EXPECT_EQ(last_detail("Posted a document"), "Sale INV-1 → JE-1 · 1210.00");
  EXPECT_EQ(locks()["rows"]["Lines"].size(), 3u);
  // A posted document can still be previewed and then reports its entry. Posting it again is
  // refused even under the unused number JE-2, because the mark on the document decides.
  EXPECT_EQ(preview(rule, "INV-1")["posted_as"], "JE-1");
  EXPECT_EQ(post_err(rule, "INV-1", "JE-2"), "“INV-1” was already posted as JE-1. Reverse that entry if it's wrong.");
}

TEST_F(Invoices, RefusalsWriteNothing) {
  Json all_debit = rule;
  // "Debit" with a capital still debits, so both legs land on the same side and the rule can't
  // balance.
  all_debit["legs"] = Json::array({leg("1200", "Total", "debit"), leg("4000", "Net", "Debit")});
  // Closing through March leaves the April invoices open and catches only INV-3, dated 2024-01-04.
  app.ok("period_close", {{"date", "2024-03-31"}, {"reason", ""}});
  struct Case {
    Json rule;
    std::string key, no, want;
  } cases[] = {
      {rule, "INV-1", "  ", "The journal entry needs an identifier."},
      {rule, "INV-9", "JE-1", "There's no “INV-9” in Invoices."},
      {rule, "INV-4", "JE-1", "“INV-4” has no amounts on it, so there's nothing to post."},
      {rule, "INV-3", "JE-1",
          "The books are closed up to 2024-03-31, and this is dated 2024-01-04. Date it after 2024-03-31, or move the "
          "closing date if the period really does need reopening — that goes on the record."},
  };
  for (const auto& c : cases) EXPECT_EQ(post_err(c.rule, c.key, c.no), c.want) << c.want;
  // These checks must come before the unbalanced post below, which does leave an entry behind.
  EXPECT_TRUE(rows("Entries").empty());
  EXPECT_EQ(audits("Added rows"), 0);
  // A rule whose legs are all debits leaves a draft and the document unposted.
  EXPECT_EQ(post_err(all_debit, "INV-2", "JE-5"),
      "Sale INV-2 doesn't balance: debits 200.00, credits 0.00. The draft entry JE-5 is there to look at — the "
      "document's own figures disagree.");
  EXPECT_EQ(rows("Entries")[0][1], "Draft");
  // Both debit lines stay with the draft: 100.00 from Total and 100.00 from Net make the 200.00 in
  // the message.
  EXPECT_EQ(rows("Lines").size(), 2u);
  EXPECT_EQ(rows("Invoices")[1][5], "  ");
  // The draft keeps its number, so a retry under JE-5 stops at the duplicate before balance is
  // reported again.
  EXPECT_EQ(post_err(all_debit, "INV-2", "JE-5"), "There's already an entry called “JE-5”.");
}

TEST_F(Invoices, LegsSplitsAndAccounts) {
  auto with = [&](Json legs) {
    Json r = rule;
    r["legs"] = legs;
    return r;
  };
  // Split parts are given in integer cents, unlike the document's own decimal text.
  auto part = [](const std::string& a, int64_t c) { return Json{{"account", a}, {"cents", c}}; };
  // A split leaves its remainder on the leg's account.
  EXPECT_EQ(
      preview(with(Json::array({leg("5000", "Net", "debit", Json::array({part("1000", 60000), part("9999", 0)}))})),
          "INV-1")["lines"],
      Json::array({pl("1000", 60000, 0), pl("5000", 40000, 0)}));
  // 60000 and 40000 use up the whole 100000, so no remainder is left and account 5000 gets no
  // line.
  EXPECT_EQ(
      preview(with(Json::array({leg("5000", "Net", "debit", Json::array({part("1000", 60000), part("1200", 40000)}))})),
          "INV-1")["lines"],
      Json::array({pl("1000", 60000, 0), pl("1200", 40000, 0)}));
  EXPECT_EQ(preview_err(with(Json::array({leg("5000", "Net", "debit", Json::array({part("1000", 120050)}))})), "INV-1"),
      "The split of “Net” comes to 1200.5 but the amount is 1000. That's a mistake in the split, not in the books.");
  // A negative part is refused although its total stays below the amount.
  EXPECT_EQ(preview_err(with(Json::array({leg("5000", "Net", "debit", Json::array({part("1000", -5)}))})), "INV-1"),
      "The split of “Net” comes to -0.05 but the amount is 1000. That's a mistake in the split, not in the books.");
  // An unknown account gets a different message depending on whether a split part or the leg
  // itself names it.
  EXPECT_EQ(preview_err(with(Json::array({leg("5000", "Net", "debit", Json::array({part("7777", 5)}))})), "INV-1"),
      "There's no account “7777” in Accounts. A department points at it — fix the department or add the account.");
  EXPECT_EQ(preview_err(with(Json::array({leg("7777", "Net", "debit")})), "INV-1"),
      "There's no account “7777” in Accounts. Posting needs it — add it back, or change what this posts to.");
  // A zero amount is not looked at further; a missing column is.
  EXPECT_EQ(preview(with(Json::array({leg("7777", "Tax", "debit")})), "INV-2")["lines"], Json::array());
  EXPECT_EQ(preview_err(with(Json::array({leg("1000", "Gross", "debit")})), "INV-1"),
      "“Invoices” has no column called “Gross”.");
  // The account may come from the document; sides other than "debit" credit.
  Json from = leg("1000", "Net", " debit");
  // The Dept cell " 5000 " is trimmed and replaces account 1000. The side " debit" isn't trimmed,
  // so its leading space makes it a credit, while "DEBIT" still debits.
  from["account_from"] = "Dept";
  EXPECT_EQ(preview(with(Json::array({from, leg("4000", "Net", "DEBIT")})), "INV-2")["lines"],
      Json::array({pl("5000", 0, 10000), pl("4000", 10000, 0)}));
  // INV-1 has an empty Dept, so the leg falls back to its own account, 1000.
  EXPECT_EQ(preview(with(Json::array({from})), "INV-1")["lines"], Json::array({pl("1000", 0, 100000)}));
  Json bad = rule;
  bad.erase("memo");
  EXPECT_NE(preview_err(bad, "INV-1").find("missing field `memo`"), std::string::npos);
}

}  // namespace
}  // namespace ledger_test
