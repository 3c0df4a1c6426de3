// The reports' answers are written as text straight from their rows: the same bytes as their trees.
#include <gtest/gtest.h>

#include "books_fixture.hpp"
#include "ledger/aging.hpp"
#include "ledger/reports.hpp"

namespace ledger_test {
namespace {

// Checks that three report commands answer with exactly the text that dumping the same report's
// Json tree gives. The fixture fills the shared books and adds documents with awkward text; text()
// runs a command through the dispatcher and keeps its raw answer, while tree() calls the report
// function on the same database and dumps the result. Strings are compared, not parsed Json, so
// key order, escaping and spacing count too.
struct AnswerText : Books {
  void SetUp() override {
    Books::SetUp();
    full_books();
    // Texts the writer must escape, in every column an answer carries.
    app.add_table("Docs", {"No", "Date", "Total", "Who", "Status"},
        {{"INV-\"1\"", "2024-01-30", "1,210.50", "Ann \\ Co\n", "Sent"},
            {"INV-2", "2024-02-29T10:00", "99.99", "Bé \t中", ""}, {"INV-3", "", "-5", "", ""},
            {"INV-4", "2023-12-01", "1000000000000", "Zed", "Sent"}});
    app.add_table("Pays", {"For", "Amount", "Dir"}, {{"INV-\"1\"", "10.25", "In"}, {"INV-4", "1", "in"}});
    app.add_table("Credits", {"For", "Amount"}, {{"INV-2", "0.99"}});
    // Both sides are 12.34, so the entry balances and posts; its memo brings quotes and a line
    // break into the ledger detail.
    create("JE-4", "2024-03-20", {line("5000", "12.34", ""), line("1000", "", "12.34")}, "Memo \"quoted\"\n2nd line");
  }
  std::string text(const std::string& cmd, const Json& args) {
    auto o = app.call(cmd, args);
    EXPECT_TRUE(o.ok) << o.text;
    return o.text;
  }
  template <class F>
  std::string tree(F&& f) {
    return kelvra::dump(Json(db::with_db(app.state->db_here(), std::forward<F>(f))));
  }
};

TEST_F(AnswerText, ReportsMatchTheirTreesByteForByte) {
  const auto ls = kelvra::read_as<db::LedgerSpec>(spec());
  const auto cs = kelvra::read_as<db::ChartSpec>(chart());
  // The small caps probe the cut: from March on Cash has three posted lines (JE-2, JE-1R, JE-4)
  // against a cap of 1, while up to the end of February it has exactly two against a cap of 2. No
  // entry is dated 2030 or later.
  const std::tuple<std::string, std::string, int64_t> ranges[] = {{"", "", 500}, {"2024-02-01", "2024-12-31", 500},
      {"2024-03-01", "", 1}, {"", "2024-02-29", 2}, {"2030-01-01", "", 500}};
  for (const auto& [from, to, cap] : ranges) {
    SCOPED_TRACE(from + " to " + to);
    EXPECT_EQ(text("ledger_report", {{"spec", spec()}, {"chart", chart()}, {"from", from}, {"to", to}}),
        tree([&](db::DbInner& d) {
          return db::ledger_totals(d, ls, cs, {from, to, ""});
        }));
    EXPECT_EQ(
        text("ledger_detail", {{"spec", spec()}, {"chart", chart()}, {"from", from}, {"to", to}, {"perAccount", cap}}),
        tree([&](db::DbInner& d) { return db::general_ledger(d, ls, cs, from, to, cap); }));
  }
  const Json aging = {{"documents", "Docs"}, {"doc_key", "No"}, {"doc_date", "Date"}, {"doc_total", "Total"},
      {"doc_party", "Who"}, {"payments", "Pays"}, {"pay_settles", "For"}, {"pay_amount", "Amount"},
      {"pay_direction", "Dir"}, {"direction", "IN"}, {"credits", "Credits"}, {"credit_settles", "For"},
      {"credit_amount", "Amount"}, {"doc_status", "Status"}};
  const auto as = kelvra::read_as<db::AgingSpec>(aging);
  for (const char* today : {"2024-03-31", "not a date"}) {
    const std::string got = text("ledger_aging", {{"spec", aging}, {"today", today}});
    EXPECT_EQ(got, tree([&](db::DbInner& d) { return db::aged_rows(d, as, today); })) << today;
    // Two equally empty answers would also match, so the answer must hold something as well.
    EXPECT_GE(Json::parse(got).size(), 2u);
  }
}

}  // namespace
}  // namespace ledger_test
