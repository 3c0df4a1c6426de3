// Spreadsheet templates: their worked-out column and totals in whole cents, sales tax, and keeping both current.
#include <gmock/gmock.h>

#include "docs_fixture.hpp"
#include "db/sql.hpp"
#include "documents/templates.hpp"

namespace docs_test {
namespace {

using ::testing::HasSubstr;
using Lines = std::vector<std::pair<std::string, std::string>>;

// Makes template tables through the dispatcher, types text into their cells and compares the
// worked-out column and the totals with exact money texts. edit() and tax() answer the table's
// description after the change, info() reads it afresh from the dataset list, and totals() reduces
// either to label and value pairs in their order. Rows are addressed by rid from 1 and columns
// from 0, so on an invoice column 1 is the quantity, 2 the price and 3 the row cost. Money
// rounding is also tested directly, without a workspace.
struct Templates : Docs {
  Json made(const std::string& kind) { return app.ok("new_template", {{"kind", kind}}); }
  // Writes cells (rid, column, text) of the table and answers its description.
  Json edit(const std::string& id, const std::vector<std::tuple<int, int, std::string>>& cells) {
    // The edits go in one call, so they make one change: a single undo takes them all back.
    Json edits = Json::array();
    for (const auto& [rid, col, v] : cells) edits.push_back({{"rid", rid}, {"col", col}, {"value", v}});
    return app.ok("set_cells", {{"req", {{"id", id}, {"edits", edits}}}});
  }
  Json tax(const std::string& id, const Json& state, double rate) {
    return app.ok("set_invoice_tax", {{"req", {{"id", id}, {"state", state}, {"rate", rate}}}});
  }
  // Reads the stored description, for use when an edit was refused and so answered none.
  Json info(const std::string& id) {
    for (const auto& t : app.ok("list_datasets"))
      if (t["id"] == id) return t;
    ADD_FAILURE() << "no table " << id;
    return nullptr;
  }
  static Lines totals(const Json& info) {
    Lines out;
    for (const auto& t : info["template"]["totals"]) out.emplace_back(t["label"], t["value"]);
    return out;
  }
  // Orders by row id, so a result matches the rid it was typed under wherever an inserted row is
  // shown. Null cells come back as empty text.
  std::vector<std::string> by_rid(const std::string& name, const std::string& col) {
    return db::with_db(app.state->db_here(), [&](db::DbInner& d) {
      auto r = d.c().query(
          "SELECT COALESCE(" + db::qident(col) + ", '') FROM " + db::qident(d.physical(name)) + " ORDER BY __rid");
      std::vector<std::string> out;
      for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
      return out;
    });
  }
  std::vector<std::string> column(const std::string& name, size_t col) {
    std::vector<std::string> out;
    for (const auto& r : rows(name)) out.push_back(r[col]);
    return out;
  }
};

TEST_F(Templates, NewTablesStartEmptyWithTheirTotals) {
  Json inv = made("invoice");
  EXPECT_EQ(inv["name"], "Invoice");
  std::vector<std::string> names;
  for (const auto& c : inv["columns"]) names.push_back(c["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Item", "How many", "Price each", "Row cost"}));
  // Six rows of four empty cells: the row cost of an untouched row is blank, not $0.00.
  EXPECT_EQ(rows("Invoice"), Rows(6, std::vector<std::string>(4)));
  EXPECT_EQ(inv["template"], Json::parse(R"({"kind":"invoice","tax_state":null,"tax_rate":0.0,"has_tax":true,
    "totals":[{"label":"Subtotal","value":"$0.00"},{"label":"Sales tax","value":"$0.00"},{"label":"Final total","value":"$0.00"}]})"));
  EXPECT_EQ(last_detail("Created table"), "invoice template");
  // A name already taken gets a number after it.
  EXPECT_EQ(made("invoice")["name"], "Invoice 2");
  Json exp = made("expense");
  EXPECT_EQ(totals(exp), (Lines{{"Total", "$0.00"}}));
  EXPECT_FALSE(exp["template"]["has_tax"].get<bool>());
  EXPECT_EQ(
      totals(made("budget")), (Lines{{"Total planned", "$0.00"}, {"Total actual", "$0.00"}, {"Left over", "$0.00"}}));
  // The kind must match exactly, with no allowance for case, plural or spaces.
  for (const char* word : {"Invoice", "invoices", "", " invoice"})
    EXPECT_EQ(app.err("new_template", {{"kind", word}}), "Unknown template") << word;
}

// Each row of an invoice worked out from its two cells, exact to the cent.
TEST_F(Templates, RowCostsAreExactCents) {
  const std::string id = made("invoice")["id"];
  struct Case {
    std::string qty, price, want;
  };
  // Halves round away from zero: 3 x 0.145 = 0.435 gives $0.44, and -0.005 gives -$0.01.
  // Parentheses don't make a figure negative, "1e3" reads as 13, and "1.2.3" counts as zero. One
  // blank cell gives $0.00, but two leave the cost blank.
  const std::vector<Case> cases = {
      {"3", "$1,250.50", "$3751.50"},
      {"(50)", "1", "$50.00"},
      {"1.2.3", "5", "$0.00"},
      {"2", "", "$0.00"},
      {"", "", ""},
      {"3", "0.145", "$0.44"},
      {"1", "-0.005", "-$0.01"},
      {"-2", "1.005", "-$2.01"},
      {"0.5", "0.01", "$0.01"},
      {"1e3", "2", "$26.00"},
      {"1234567890123.99", "-1", "-$1234567890123.99"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // The invoice starts with six rows, so from the seventh case on a row is added first, and its
    // rid is expected to be the next number.
    if (i >= 6) app.ok("insert_row", {{"id", id}, {"afterRid", nullptr}});
    edit(id, {{int(i) + 1, 1, cases[i].qty}, {int(i) + 1, 2, cases[i].price}});
  }
  const auto got = by_rid("Invoice", "Row cost");
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].want) << cases[i].qty << " x " << cases[i].price;
}

TEST_F(Templates, TotalsAddRowCentsAndTaxIsRoundedOnce) {
  const std::string id = made("invoice")["id"];
  // Each row is 0.435 and rounds to $0.44 before adding, so the subtotal is $0.88; adding first
  // would give $0.87.
  Json t = edit(id, {{1, 1, "3"}, {1, 2, "0.145"}, {2, 1, "3"}, {2, 2, "0.145"}});
  EXPECT_EQ(column("Invoice", 3)[0], "$0.44");
  EXPECT_EQ(totals(t)[0], (std::pair<std::string, std::string>{"Subtotal", "$0.88"}));
  struct Case {
    std::string price;
    Json state;
    double rate;
    std::string tax, final_total, detail;
  };
  // Tax is rounded once, on the subtotal: 7.25% of 14.00 is 1.015, which gives $1.02. Negative
  // rates and subtotals are accepted, and a null state is logged as "custom".
  const std::vector<Case> cases = {
      {"100", nullptr, 7.25, "$7.25", "$107.25", "custom 7.25%"},
      {"14.00", "California", 7.25, "$1.02", "$15.02", "California (7.25%)"},
      {"6.00", "CA", 8.25, "$0.50", "$6.50", "CA (8.25%)"},
      {"410.00", nullptr, 6.35, "$26.04", "$436.04", "custom 6.35%"},
      {"20", nullptr, 5, "$1.00", "$21.00", "custom 5%"},
      {"20", nullptr, -10, "-$2.00", "$18.00", "custom -10%"},
      {"-20", nullptr, 0, "$0.00", "-$20.00", "custom 0%"},
  };
  // Clears the second row and sets the first quantity to 1, so in each case the subtotal equals
  // the price.
  edit(id, {{2, 1, ""}, {2, 2, ""}, {1, 1, "1"}});
  for (const auto& c : cases) {
    edit(id, {{1, 2, c.price}});
    Json info = tax(id, c.state, c.rate);
    const Lines lines = totals(info);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], (std::pair<std::string, std::string>{"Sales tax", c.tax})) << c.price << " at " << c.rate;
    EXPECT_EQ(lines[2], (std::pair<std::string, std::string>{"Final total", c.final_total})) << c.price;
    EXPECT_EQ(last_detail("Set sales tax"), c.detail);
    EXPECT_EQ(info["template"]["tax_state"], c.state);
  }
  // This request has no state and still gets as far as the table lookup, so state is optional; a
  // state of the wrong type is refused.
  EXPECT_EQ(app.err("set_invoice_tax", {{"req", {{"id", "ds999"}, {"rate", 5}}}}), "Unknown dataset");
  EXPECT_THAT(app.err("set_invoice_tax", {{"req", {{"rate", 5}}}}), HasSubstr("missing field `id`"));
  EXPECT_THAT(app.err("set_invoice_tax", {{"req", {{"id", id}, {"state", 5}}}}), HasSubstr("invalid type"));
  // A table that is not a template takes no tax, yet the setting is logged.
  const std::string plain = app.add_table("Plain", {"A"}, {});
  EXPECT_TRUE(tax(plain, nullptr, 5)["template"].is_null());
  EXPECT_EQ(last_detail("Set sales tax"), "custom 5%");
}

TEST_F(Templates, SumsDifferencesAndHours) {
  const std::string budget = made("budget")["id"];
  Json b = edit(budget, {{1, 1, "100"}, {1, 2, "80"}});
  // The row shows actual less planned, 80 - 100, while the Left over total is planned less actual,
  // so their signs differ.
  EXPECT_EQ(column("Budget", 3)[0], "-$20.00");
  EXPECT_EQ(totals(b), (Lines{{"Total planned", "$100.00"}, {"Total actual", "$80.00"}, {"Left over", "$20.00"}}));
  const std::string sheet = made("timesheet")["id"];
  // 7.5 x 20 = 150.00 and 8 x 20.10 = 160.80, together $310.80. Hours show two decimals when there
  // is a fraction and none when the sum is whole, as the next edit shows.
  Json s = edit(sheet, {{1, 2, "7.5"}, {1, 3, "20"}, {2, 2, "8"}, {2, 3, "$20.10"}});
  EXPECT_EQ(totals(s), (Lines{{"Total hours", "15.50"}, {"Total pay", "$310.80"}}));
  EXPECT_EQ(column("Timesheet", 4)[1], "$160.80");
  EXPECT_EQ(totals(edit(sheet, {{1, 2, "7"}})), (Lines{{"Total hours", "15"}, {"Total pay", "$300.80"}}));
  const std::string stock = made("inventory")["id"];
  EXPECT_EQ(
      totals(edit(stock, {{1, 1, "-3"}, {1, 2, "2.5"}})), (Lines{{"Total quantity", "-3"}, {"Total value", "-$7.50"}}));
}

// The totals follow every change back and forth, and a reopened workspace works them out again.
TEST_F(Templates, UndoRedoAndReopenKeepTotalsCurrent) {
  const std::string id = made("invoice")["id"];
  // The tax is set before the edit, so the undo below takes back the cells and the rate stays for
  // the redo.
  tax(id, "California", 7.25);
  edit(id, {{1, 1, "1"}, {1, 2, "14.00"}});
  const Lines full = {{"Subtotal", "$14.00"}, {"Sales tax", "$1.02"}, {"Final total", "$15.02"}};
  EXPECT_EQ(totals(info(id)), full);
  Json undone = app.ok("undo", {{"id", id}});
  EXPECT_EQ(totals(undone), (Lines{{"Subtotal", "$0.00"}, {"Sales tax", "$0.00"}, {"Final total", "$0.00"}}));
  EXPECT_EQ(column("Invoice", 3)[0], "");
  EXPECT_EQ(totals(app.ok("redo", {{"id", id}})), full);
  EXPECT_EQ(column("Invoice", 3)[0], "$14.00");
  // Rows 2 and 3 are empty, so deleting them must not move the totals across the restart.
  app.ok("delete_rows", {{"id", id}, {"rids", {2, 3}}});
  app.restart();
  Json back = info(id);
  EXPECT_EQ(totals(back), full);
  EXPECT_EQ(back["template"]["tax_state"], "California");
  EXPECT_EQ(back["template"]["tax_rate"], 7.25);
  EXPECT_TRUE(back["template"]["has_tax"].get<bool>());
}

// A renamed input column drops only the totals that read it; edits go on and are logged.
TEST_F(Templates, ARenamedColumnDropsItsTotalsWithoutBreakingEdits) {
  const std::string id = made("invoice")["id"];
  edit(id, {{1, 1, "2"}, {1, 2, "3"}});
  // The row cost column is an output. The subtotal still comes out as 4 x 3 = 12 from the quantity
  // and price, while the renamed cell keeps its old $6.00.
  app.ok("rename_column", {{"id", id}, {"col", 3}, {"name", "Cost"}});
  Json t = edit(id, {{1, 1, "4"}});
  EXPECT_EQ(column("Invoice", 3)[0], "$6.00") << "the renamed worked-out column is left alone";
  EXPECT_EQ(totals(t), (Lines{{"Subtotal", "$12.00"}, {"Sales tax", "$0.00"}, {"Final total", "$12.00"}}));
  // Price is an input that all three totals rest on, so renaming it leaves none.
  app.ok("rename_column", {{"id", id}, {"col", 2}, {"name", "Price"}});
  const int64_t before = audits("Changed cells");
  t = edit(id, {{1, 1, "5"}});
  EXPECT_TRUE(totals(t).empty());
  EXPECT_EQ(audits("Changed cells"), before + 1);
  EXPECT_EQ(rows("Invoice")[0][1], "5");
}

// Totals are added in 128 bits: one an amount can't hold refuses the edit with a sentence, and nothing of it stays.
TEST_F(Templates, TotalsPastWhatAnAmountHoldsRefuseTheEdit) {
  // Sheets read figures this large through a float, so the cases use amounts it holds exactly.
  const std::string half = "50000000000000000";
  const std::string past =
      " comes to more than 92233720368547758.07, past what an amount can hold. Check for an amount "
      "typed with too many digits.";
  // The kept cells fit and must survive; the refused ones push a total past the limit.
  struct Case {
    std::string kind;
    std::vector<std::tuple<int, int, std::string>> kept, refused;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"expense", {{1, 3, half}}, {{2, 3, half}}, "\u201cTotal\u201d" + past},
      {"expense", {{1, 3, "-" + half}}, {{2, 3, "-" + half}},
          "\u201cTotal\u201d comes to less than -92233720368547758.07, past what an amount can hold. Check for an amount "
          "typed with too many digits."},
      {"budget", {{1, 1, half}, {2, 1, "-1"}}, {{3, 1, half}}, "\u201cTotal planned\u201d" + past},
      {"timesheet", {{1, 2, "1"}, {1, 3, half}}, {{2, 2, "1"}, {2, 3, half}}, "\u201cTotal pay\u201d" + past},
      // A row product past the range is past it in the total too, though its own cell is held.
      {"inventory", {}, {{1, 1, "1000000000000"}, {1, 2, "1000000000"}}, "\u201cTotal value\u201d" + past},
      {"invoice", {{1, 1, "1"}, {1, 2, half}}, {{2, 1, "1"}, {2, 2, half}}, "\u201cSubtotal\u201d" + past},
  };
  for (const auto& c : cases) {
    const std::string id = made(c.kind)["id"];
    const Lines before = totals(c.kept.empty() ? info(id) : edit(id, c.kept));
    // Built by hand because edit() expects the call to succeed.
    Json edits = Json::array();
    for (const auto& [rid, col, v] : c.refused) edits.push_back({{"rid", rid}, {"col", col}, {"value", v}});
    EXPECT_EQ(app.err("set_cells", {{"req", {{"id", id}, {"edits", edits}}}}), c.want) << c.kind;
    // A refusal answers no description, so the totals are read again to show that nothing was
    // stored.
    EXPECT_EQ(totals(info(id)), before) << c.kind;
  }
  // A tax past the range, or the sum of an amount and its tax, refuses the rate and keeps the one before.
  const std::string inv = made("invoice")["id"];
  const Json kept = tax(inv, "CA", 5)["template"];
  edit(inv, {{1, 1, "1"}, {1, 2, "1"}});
  // 90% of the first price is 45000000000000000, which fits as a tax but not once added to the
  // price. In the second pair the tax alone is past the limit, so the sentence names Sales tax
  // instead.
  for (const auto& [price, rate, label] : std::vector<std::tuple<std::string, double, std::string>>{
           {half, 90, "Final total"}, {"1000000000000", 1e10, "Sales tax"}}) {
    edit(inv, {{1, 2, "1"}});
    // The 5% rate is still in force here and keeps this price within range, so it's the new rate
    // that gets refused.
    edit(inv, {{1, 2, price}});
    EXPECT_EQ(app.err("set_invoice_tax", {{"req", {{"id", inv}, {"state", nullptr}, {"rate", rate}}}}),
        "\u201c" + label + "\u201d" + past);
    EXPECT_EQ(info(inv)["template"]["tax_rate"], kept["tax_rate"]);
    EXPECT_EQ(info(inv)["template"]["tax_state"], "CA");
  }
}

// Works in whole cents and reads the rate by its shortest decimal text, so 6.35 counts as exactly
// 6.35: 41000 cents give 2603.5, rounded to 2604. Binary fractions could fall on either side of
// such a half. The limit itself is allowed, as 100% of the largest amount shows, and anything past
// it on either side gives no value.
TEST(TemplateMoney, TaxFromTheRatesShortestText) {
  struct Case {
    int64_t subtotal;
    double rate;
    std::optional<int64_t> want;
  };
  // A tax that an amount can't hold is none, never a capped figure.
  const std::vector<Case> cases = {
      {1400, 7.25, 102},
      {600, 8.25, 50},
      {41000, 6.35, 2604},
      {-1400, 7.25, -102},
      {100, 0.1, 0},
      {500, 0.1, 1},
      {100, 1e-300, 0},
      {INT64_MAX, 200, std::nullopt},
      {1, 1e300, std::nullopt},
      {INT64_MAX, -200, std::nullopt},
      {INT64_MAX, 100, INT64_MAX},
      {12345, 4.225, 522},
      {10000, 6.875, 688},
  };
  for (const auto& c : cases)
    EXPECT_EQ(db::sales_tax_cents(c.subtotal, c.rate), c.want) << c.subtotal << " at " << c.rate;
  // The minus sign goes before the dollar sign, and a whole rate is written without decimals.
  EXPECT_EQ(db::money_label(-2000), "-$20.00");
  EXPECT_EQ(db::rate_text(7.25), "7.25");
  EXPECT_EQ(db::rate_text(5.0), "5");
}

}  // namespace
}  // namespace docs_test
