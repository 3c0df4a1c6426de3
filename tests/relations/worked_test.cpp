// Rollup, derived and lookup columns: their values, the overwrite question, the
// refresh after an edit along chains, cycles and diamonds, and the definitions
// following renamed and deleted tables and columns.
#include "rel_fixture.hpp"
#include "relations/hooks.hpp"

using namespace rel_test;

namespace {

// Builds a rollup definition. The extra keys are written last, so they add to the basic ones or
// replace them; field2, skip_column, skip_value and filters come in this way. A count needs no
// field and leaves it empty.
Json rollup(const std::string& t, const std::string& col, const std::string& from, const std::string& via,
    const std::string& op, const std::string& field = "", Json extra = Json::object()) {
  Json r = {{"table", t}, {"column", col}, {"from_table", from}, {"via_column", via}, {"op", op}, {"field", field}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return r;
}

// The order of a and b matters for percent_of, quotient and difference: a becomes field and b
// becomes field2, so a quotient is a divided by b.
Json derived(
    const std::string& t, const std::string& col, const std::string& op, const std::string& a, const std::string& b) {
  return {{"table", t}, {"column", col}, {"op", op}, {"field", a}, {"field2", b}};
}

// Edits one cell through the set_cells command, so the refresh of dependent columns runs as part
// of it, which a plain SQL update would not do. Rows count from 1 in a fresh table and columns
// from 0: rid 1, col 1 is the second cell of the first row.
void set_cell(Workspace& w, const std::string& table, int64_t rid, size_t col, const std::string& v) {
  w.ok("set_cells",
      {{"req", {{"id", w.id(table)}, {"edits", Json::array({{{"rid", rid}, {"col", col}, {"value", v}}})}}}});
}

// Money products and percentages round half away from zero on the figures as written, not on their doubles.
TEST(Worked, ExactMoneyRounding) {
  Workspace w;
  w.table("Invoices", {"no", "subtotal", "rate", "tax"},
      {cells({"A", "", "50", ""}), cells({"B", "64.50", "7", ""}), cells({"C", "20.10", "5", ""}),
          cells({"D", "410.00", "6.35", ""}), cells({"E", "", "1", ""})});
  // The products are chosen to fall on half a cent: 1.15 × 0.50 = 0.575 and -4.515 × 1. As a
  // double 1.15 lies slightly below its written value, so rounding the double product could give
  // 0.57.
  w.table("Items", {"inv", "qty", "price"},
      {cells({"A", "1.15", "0.50"}), cells({"E", "-4.515", "1"}), cells({"D", "1", "150.00"}),
          cells({"D", "1", "125.00"}), cells({"D", "3", "45.00"})});
  // Some subtotals already hold typed figures, so force is passed to replace them without the
  // question.
  w.ok("rollup_set",
      {{"rollup", rollup("Invoices", "subtotal", "Items", "inv", "product", "qty", {{"field2", "price"}})},
          {"force", true}});
  // B and C have no items, so their typed subtotals give way to 0.0. D adds 150 + 125 + 3 × 45 =
  // 410, and E's -4.515 goes away from zero to -4.52.
  EXPECT_EQ(w.column("Invoices", "subtotal"), cells({"0.58", "0.0", "0.0", "410.0", "-4.52"}));
  w.table("Taxed", {"amount", "rate", "tax"},
      {cells({"64.50", "7", ""}), cells({"20.10", "5", ""}), cells({"410.00", "6.35", ""}),
          cells({"-64.50", "7", ""})});
  w.ok("derived_set", {{"derived", derived("Taxed", "tax", "percent_of", "amount", "rate")}});
  // Before rounding these are 4.515, 1.005, 26.035 and -4.515. Each is an exact half cent, and the
  // negative one must mirror the positive one.
  EXPECT_EQ(w.column("Taxed", "tax"), cells({"4.52", "1.01", "26.04", "-4.52"}));
}

// A definition set before the column it reads was worked out fills once that
// column is: setting a definition passes on to what reads its table, as an edit does.
TEST(Worked, DefinitionsSetOutOfOrderStillAddUp) {
  Workspace w;
  w.table("Customers", {"id", "billed"}, {cells({"C1", ""}), cells({"C2", ""})});
  w.table("Invoices", {"no", "customer", "total", "with_tax"},
      {cells({"I1", "C1", "", ""}), cells({"I2", "C1", "", ""}), cells({"I3", "C2", "", ""})});
  w.table("Items", {"invoice", "amount"},
      {cells({"I1", "10"}), cells({"I1", "5"}), cells({"I2", "7"}), cells({"I3", "1"})});
  // The customers' total first, over invoice totals not yet worked out.
  w.ok("rollup_set", {{"rollup", rollup("Customers", "billed", "Invoices", "customer", "sum", "with_tax")}});
  // No invoice has a with_tax figure yet, so both customers add up to zero instead of staying
  // blank.
  EXPECT_EQ(w.column("Customers", "billed"), cells({"0.0", "0.0"}));
  w.ok("derived_set", {{"derived", derived("Invoices", "with_tax", "sum", "total", "total")}});
  w.ok("rollup_set", {{"rollup", rollup("Invoices", "total", "Items", "invoice", "sum", "amount")}});
  // Setting the invoice totals (15, 7 and 1) must also rework with_tax, which adds total to
  // itself: 30, 14 and 2.
  EXPECT_EQ(w.column("Invoices", "with_tax"), cells({"30.0", "14.0", "2.0"}));
  // The change travels a second step, from with_tax to the customers: C1 gets 30 + 14 = 44. No
  // command touched this rollup after it was first set.
  EXPECT_EQ(w.column("Customers", "billed"), cells({"44.0", "2.0"}));
}

TEST(Worked, RollupAndDerivedValues) {
  Workspace w;
  // The third customer is "c1" in lower case. It must pick up none of the orders of "C1".
  w.table("Customers", {"id", "sum", "count", "avg", "min", "latest", "product", "open"},
      {cells({"C1", "", "", "", "", "", "", ""}), cells({"C2", "", "", "", "", "", "", ""}),
          cells({"c1", "", "", "", "", "", "", ""})});
  // The third order has an amount that doesn't read and no day, and the second has a status with
  // spaces and capitals. Each operation has to cope with these in its own way.
  w.table("Orders", {"customer", "amount", "qty", "day", "status"},
      {cells({"C1", "10", "1.005", "2024-01-05", "open"}), cells({"C1", "20", "2", "2024-03-01", " DONE "}),
          cells({"C1", "n/a", "3", "", "open"})});
  // The order with amount "n/a" still counts as a row, giving 3, but is left out of the figures:
  // the average is 30 / 2 = 15, not 30 / 3, and the product is 10 × 1.005 + 20 × 2 = 50.05. The
  // skip value "done" matches " DONE ", so case and outer spaces don't matter there, unlike in the
  // key.
  std::vector<std::pair<Json, const char*>> ops = {
      {rollup("Customers", "sum", "Orders", "customer", "sum", "amount"), "30.0"},
      {rollup("Customers", "count", "Orders", "customer", "count"), "3"},
      {rollup("Customers", "avg", "Orders", "customer", "avg", "amount"), "15.0"},
      {rollup("Customers", "min", "Orders", "customer", "min", "amount"), "10.0"},
      {rollup("Customers", "latest", "Orders", "customer", "latest", "day"), "2024-03-01"},
      {rollup("Customers", "product", "Orders", "customer", "product", "amount", {{"field2", "qty"}}), "50.05"},
      {rollup(
           "Customers", "open", "Orders", "customer", "count", "", {{"skip_column", "status"}, {"skip_value", "done"}}),
          "2"}};
  for (const auto& [r, want] : ops) {
    w.ok("rollup_set", {{"rollup", r}});
    std::string col = r["column"];
    EXPECT_EQ(w.column("Customers", col)[0], S(want)) << col;
  }
  // No source row: zero for the totals, empty for avg and latest; keys match exactly.
  EXPECT_EQ(w.column("Customers", "sum"), cells({"30.0", "0.0", "0.0"}));
  EXPECT_EQ(w.column("Customers", "count"), cells({"3", "0", "0"}));
  EXPECT_EQ(w.column("Customers", "avg"), cells({"15.0", "", ""}));
  EXPECT_EQ(w.column("Customers", "latest"), cells({"2024-03-01", "", ""}));

  // Filters reach the statement as conditions on the source.
  w.ok("rollup_set", {{"rollup", rollup("Customers", "count", "Orders", "customer", "count", "",
                                     {{"filters", {{{"column", "status"}, {"op", "is"}, {"value", "open"}}}}})},
                         {"force", true}});
  // Setting a rollup on the same column replaces the earlier one: the count drops from 3 to the
  // two orders whose status is "open".
  EXPECT_EQ(w.column("Customers", "count")[0], S("2"));

  w.table("Calc", {"a", "b", "out"}, {cells({"50", "200", ""}), cells({"7", "0", "x"}), cells({"7", "n/a", ""})});
  w.ok("derived_set", {{"derived", derived("Calc", "out", "percent_of", "a", "b")}});
  // percent_of is a × b / 100, so 50 and 200 give 100.
  EXPECT_EQ(w.column("Calc", "out")[0], S("100.0"));
  w.ok("derived_set", {{"derived", derived("Calc", "out", "quotient", "a", "b")}});
  // The quotient replaces the percentage on the same column. Dividing by zero or by something
  // unreadable gives a blank, and that blank also overwrites the "x" the second row started with.
  EXPECT_EQ(w.column("Calc", "out"), cells({"0.25", "", ""}));

  struct Bad {
    const char* cmd;
    Json args;
    const char* want;
  };
  // Each message is compared in full, curly quotes and names included. worked_rollup_set refuses
  // "latest", although rollup_set took the same operation in the list above, so the two commands
  // don't accept the same set.
  for (const auto& b :
      std::vector<Bad>{
          {"worked_rollup_set", {{"rollup", rollup("Customers", "sum", "Orders", "customer", "latest", "day")}},
              "Don't know how to total \u201clatest\u201d."},
          {"rollup_set", {{"rollup", rollup("Customers", "nope", "Orders", "customer", "count")}},
              "That rollup points at a column that's gone."},
          {"rollup_set", {{"rollup", rollup("Customers", "sum", "Orders", "customer", "sum", "zzz")}, {"force", true}},
              "\u201czzz\u201d isn't a column on Orders."},
          {"rollup_set", {{"rollup", rollup("Nobody", "sum", "Orders", "customer", "sum")}},
              "\u201cNobody\u201d isn't open."},
          {"rollup_set",
              {{"rollup", rollup("Customers", "sum", "Orders", "customer", "count", "", {{"skip_column", "st"}})},
                  {"force", true}},
              "\u201cOrders\u201d has no column called \u201cst\u201d, so what to leave out of this total can't be worked out."},
          {"worked_derived_set", {{"derived", derived("Calc", "out", "ratio", "a", "b")}},
              "Don't know how to work out \u201cratio\u201d."},
          {"derived_set", {{"derived", derived("Calc", "out", "sum", "a", "gone")}},
              "That worked-out column reads a column that's gone."}})
    EXPECT_EQ(w.err(b.cmd, b.args), b.want) << b.cmd;
}

// Cells are read as figures the way the dialog's preview reads them: "$", ","
// and white space dropped; blank, unreadable, inf and nan count as nothing.
TEST(Worked, FiguresWrittenWithCommasAndSignsRead) {
  struct Case {
    Cell a, b;
    const char *sum, *quotient;
  };
  // The two sides of a quotient differ: a blank or unreadable a counts as 0 and gives 0.0, while a
  // b that is zero, blank or unreadable leaves the quotient empty. A sum takes the missing side as
  // 0. The fourth row has a tab and a no-break space around its 4, and both must be dropped.
  const std::vector<Case> cases = {
      {"12", "3", "15.0", "4.0"},
      {"5,000.00", "250", "5250.0", "20.0"},
      {"$1,234.50", "0.5", "1235.0", "2469.0"},
      {" 12 ", "\t4\u00a0", "16.0", "3.0"},
      {"-1,000", "$ 8", "-992.0", "-125.0"},
      {"", "7", "7.0", "0.0"},
      {std::nullopt, "7", "7.0", "0.0"},
      {"seven", "7", "7.0", "0.0"},
      {"nan", "1", "1.0", "0.0"},
      {"10", "0", "10.0", ""},
      {"10", "$0.00", "10.0", ""},
      {"10", "", "10.0", ""},
      {"10", "n/a", "10.0", ""},
      {"10", "-Infinity", "10.0", ""},
  };
  std::vector<std::vector<Cell>> rows;
  for (const auto& c : cases) rows.push_back({c.a, c.b, "", ""});
  Workspace w;
  w.table("Calc", {"a", "b", "sum", "quotient"}, rows);
  w.ok("derived_set", {{"derived", derived("Calc", "sum", "sum", "a", "b")}});
  w.ok("derived_set", {{"derived", derived("Calc", "quotient", "quotient", "a", "b")}});
  auto sums = w.column("Calc", "sum"), quotients = w.column("Calc", "quotient");
  // Column values come back in row order, so index i is both the case and its row.
  for (size_t i = 0; i < cases.size(); ++i) {
    // A null and an empty cell are separate cases with the same results, so the failure text tells
    // them apart.
    std::string said = cases[i].a.value_or("(null)") + " and " + cases[i].b.value_or("(null)");
    EXPECT_EQ(sums[i], S(cases[i].sum)) << said;
    EXPECT_EQ(quotients[i], S(cases[i].quotient)) << said;
  }

  // Rollups read their source the same way; what doesn't read is left out.
  w.table("Customers", {"id", "sum", "min", "avg", "product"}, {cells({"C1", "", "", "", ""})});
  // Only the first two orders have a readable amount. The others carry a valid quantity, which
  // must not bring them into the product, and "inf" must not swallow the sum.
  w.table("Orders", {"customer", "amount", "qty"},
      {cells({"C1", "5,000.00", "2"}), cells({"C1", "$1,250.50", " 1 "}), cells({"C1", "n/a", "3"}),
          cells({"C1", "", "4"}), cells({"C1", "inf", "1"})});
  // The operation's name is also the name of the column it fills. The average is 6250.5 / 2 =
  // 3125.25, and the product 5000 × 2 + 1250.5 × 1 = 11250.5.
  for (const auto& [op, want] : std::vector<std::pair<std::string, const char*>>{
           {"sum", "6250.5"}, {"min", "1250.5"}, {"avg", "3125.25"}, {"product", "11250.5"}}) {
    // Only the product needs a second field to multiply by.
    Json extra = op == "product" ? Json{{"field2", "qty"}} : Json::object();
    w.ok("rollup_set", {{"rollup", rollup("Customers", op, "Orders", "customer", op, "amount", extra)}});
    EXPECT_EQ(w.column("Customers", op)[0], S(want)) << op;
  }
}

// An invoice's chain as the accounting app declares it: items priced with
// thousands commas and dollar signs still reach the total, and again after an edit.
TEST(Worked, InvoiceTotalsReadPricesAsWritten) {
  Workspace w;
  w.table("Invoice items", {"invoice_no", "quantity", "unit_price"},
      {cells({"INV-1", "4", "$1,250.00"}), cells({"INV-1", "1", "1,000"}), cells({"INV-2", "2", "$15.00"})});
  w.table("Invoices", {"invoice_no", "subtotal", "tax_rate", "tax", "total"},
      {cells({"INV-1", "", "8.25", "", ""}), cells({"INV-2", "", "", "", ""})});
  // INV-1 comes to 4 × 1250 + 1 × 1000 = 6000, and INV-2 to 2 × 15 = 30. Read as plain numbers,
  // "$1,250.00" and "1,000" would drop out.
  w.ok("rollup_set", {{"rollup", rollup("Invoices", "subtotal", "Invoice items", "invoice_no", "product", "quantity",
                                     {{"field2", "unit_price"}})}});
  w.ok("derived_set", {{"derived", derived("Invoices", "tax", "percent_of", "subtotal", "tax_rate")}});
  w.ok("derived_set", {{"derived", derived("Invoices", "total", "sum", "subtotal", "tax")}});
  EXPECT_EQ(w.column("Invoices", "subtotal"), cells({"6000.0", "30.0"}));
  // 8.25% of 6000 is 495. INV-2 has no rate, which counts as nothing, so its tax is 0.0 and its
  // total stays 30.0.
  EXPECT_EQ(w.column("Invoices", "tax"), cells({"495.0", "0.0"}));
  EXPECT_EQ(w.column("Invoices", "total"), cells({"6495.0", "30.0"}));
  set_cell(w, "Invoice items", 2, 2, "$2,000.00");
  // The edit raises the second item's price from 1,000 to 2,000: subtotal 7000, tax 577.5, total
  // 7577.5. A single edit must carry through all three columns in that order.
  EXPECT_EQ(w.column("Invoices", "total"), cells({"7577.5", "30.0"}));
}

// Into a column whose field is money, every operation adds exact cents and writes the money writer's text;
// the same definitions into plain number columns keep the figures' own form.
TEST(Worked, MoneyColumnsAddExactCentsAndWriteMoney) {
  Workspace w;
  // The last two items test the edges: 1.15 × 0.50 falls on half a cent, and the "n/a" price must
  // drop out of every figure taken from prices. INV-3 has no items at all.
  w.table("Invoice items", {"invoice_no", "quantity", "unit_price"},
      {cells({"INV-1", "2", "55.00"}), cells({"INV-1", "1", "120.00"}), cells({"INV-2", "3", "0.10"}),
          cells({"INV-2", "1.15", "$0.50"}), cells({"INV-2", "1", "n/a"})});
  w.table("Invoices",
      {"invoice_no", "subtotal", "low", "high", "mean", "lines", "tax_rate", "tax", "total", "per", "left"},
      {cells({"INV-1", "", "", "", "", "", "8.25", "", "", "", ""}),
          cells({"INV-2", "", "", "", "", "", "7", "", "", "", ""}),
          cells({"INV-3", "", "", "", "", "", "", "", "", "", ""})});
  // The columns become money before any definition is set, so the first fill already writes money.
  // lines and tax_rate are left out and show how a plain column is written beside them.
  for (const char* c : {"subtotal", "low", "high", "mean", "tax", "total", "per", "left"})
    w.ok("field_retype", {{"def", {{"table", "Invoices"}, {"column", c}, {"kind", "money"}}}});
  const std::string items = "Invoice items";
  // No quantity is 9, so the filter removes nothing. It is there so that a product into a money
  // column also runs with a bound value.
  w.ok("rollup_set", {{"rollup", rollup("Invoices", "subtotal", items, "invoice_no", "product", "quantity",
                                     {{"field2", "unit_price"},
                                         {"filters", {{{"column", "quantity"}, {"op", "is_not"}, {"value", "9"}}}}})}});
  w.ok("rollup_set", {{"rollup", rollup("Invoices", "low", items, "invoice_no", "min", "unit_price")}});
  w.ok("rollup_set", {{"rollup", rollup("Invoices", "high", items, "invoice_no", "max", "unit_price")}});
  // A row condition's value is bound once, however the money value is written out.
  w.ok("rollup_set", {{"rollup", rollup("Invoices", "mean", items, "invoice_no", "avg", "unit_price",
                                     {{"filters", {{{"column", "quantity"}, {"op", "is_not"}, {"value", "9"}}}}})}});
  w.ok("rollup_set", {{"rollup", rollup("Invoices", "lines", items, "invoice_no", "sum", "quantity")}});
  w.ok("derived_set", {{"derived", derived("Invoices", "tax", "percent_of", "subtotal", "tax_rate")}});
  w.ok("derived_set", {{"derived", derived("Invoices", "total", "sum", "subtotal", "tax")}});
  w.ok("derived_set", {{"derived", derived("Invoices", "per", "quotient", "total", "lines")}});
  w.ok("derived_set", {{"derived", derived("Invoices", "left", "difference", "low", "high")}});
  // 2 × 55.00 + 120.00; 3 × 0.10 + 1.15 × 0.50 (0.575, a line to the cent: 0.58); tax 8.25% of 230.00 = 18.975.
  EXPECT_EQ(w.column("Invoices", "subtotal"), cells({"230.00", "0.88", "0.00"}));
  // The smallest price of INV-2 is 0.10, since "n/a" is passed over. With no items, min and max in
  // a money column come out as 0.00.
  EXPECT_EQ(w.column("Invoices", "low"), cells({"55.00", "0.10", "0.00"}));
  EXPECT_EQ(w.column("Invoices", "high"), cells({"120.00", "0.50", "0.00"}));
  // The averages are 175 / 2 = 87.50 and 0.60 / 2 = 0.30, with the unreadable price not counted in
  // the divisor. Unlike min and max, an average over no rows stays blank.
  EXPECT_EQ(w.column("Invoices", "mean"), cells({"87.50", "0.30", ""}));
  // This sums quantities, so the item priced "n/a" does count here: 3 + 1.15 + 1 = 5.15. The plain
  // column keeps one decimal on whole figures, where money would write 3.00.
  EXPECT_EQ(w.column("Invoices", "lines"), cells({"3.0", "5.15", "0.0"}));
  // 18.975 rounds up to 18.98, and 7% of 0.88 is 0.0616, so 0.06.
  EXPECT_EQ(w.column("Invoices", "tax"), cells({"18.98", "0.06", "0.00"}));
  // The total adds the tax as stored, already rounded: 230.00 + 18.98 = 248.98.
  EXPECT_EQ(w.column("Invoices", "total"), cells({"248.98", "0.94", "0.00"}));
  // 248.98 / 3 = 82.993 and 0.94 / 5.15 = 0.1825, both cut to the cent. INV-3 would divide by zero
  // lines, so it stays blank even in a money column.
  EXPECT_EQ(w.column("Invoices", "per"), cells({"82.99", "0.18", ""}));
  EXPECT_EQ(w.column("Invoices", "left"), cells({"-65.00", "-0.40", "0.00"}));
  // An edit refreshes them the same way.
  set_cell(w, items, 2, 2, "$2,000.05");
  EXPECT_EQ(w.column("Invoices", "subtotal")[0], "2110.05");
  // The subtotal is 2 × 55.00 + 2000.05 = 2110.05. Its tax of 174.079 rounds to 174.08, which
  // gives 2284.13.
  EXPECT_EQ(w.column("Invoices", "total")[0], "2284.13");
}

TEST(Worked, WouldReplaceAsksFirstAndNeverForAKnownRollup) {
  Workspace w;
  std::vector<std::vector<Cell>> rows;
  // More rows hold figures than the warning will count, so its upper limit shows. The first has
  // its own value, 12, so the samples can be matched to their rows.
  for (int i = 1; i <= 250; ++i) rows.push_back({S(("C-" + std::to_string(i)).c_str()), S(i == 1 ? "12" : "9")});
  rows.push_back(cells({"C-0", " "}));
  w.table("Customers", rows.empty() ? std::vector<std::string>{} : std::vector<std::string>{"id", "total"}, rows);
  w.table("Orders", {"customer", "amount"}, {cells({"C-1", "5"})});
  Json r = rollup("Customers", "total", "Orders", "customer", "sum", "amount");
  // 250 totals would be lost, but the number reported stops at 200. The samples are the first
  // three rows in table order, each as its key with the old figure in brackets.
  EXPECT_EQ(w.err("rollup_set", {{"rollup", r}}), "WOULD_REPLACE:200:C-1 (12), C-2 (9), C-3 (9)");
  // A refusal must store nothing: the definition may not be saved while the question is still
  // open.
  EXPECT_EQ(w.ok("relationships_get")["rollups"].size(), 0u);
  w.ok("rollup_set", {{"rollup", r}, {"force", true}});
  EXPECT_EQ(w.column("Customers", "total")[0], S("5.0"));
  w.ok("rollup_set", {{"rollup", r}});  // replacing never warns
}

// "Total from linked rows…" adds the column and then fills it: one press of
// undo takes both back, and the rollup of the column gone is shown broken
// until redo brings the column and its figures back.
TEST(Worked, RollupIntoANewColumnUndoesInOneStep) {
  Workspace w;
  w.table("Customers", {"id", "name"}, {cells({"C1", "Ann"}), cells({"C2", "Bo"})});
  w.table("Orders", {"customer", "amount"}, {cells({"C1", "10"}), cells({"C1", "5"})});
  w.ok("link_set", {{"link", {{"from_table", "Orders"}, {"from_column", "customer"}, {"to_table", "Customers"},
                                 {"to_column", "id"}}}});
  // The depth is taken before the column is added, so the checks below count the steps of the
  // whole action.
  const size_t depth = w.undo_depth("Customers");
  w.ok("add_column", {{"id", w.id("Customers")}, {"at", 2}, {"name", "Total"}});
  w.ok("worked_rollup_set", {{"rollup", rollup("Customers", "Total", "Orders", "customer", "sum", "amount")}});
  EXPECT_EQ(w.column("Customers", "Total"), cells({"15.0", "0.0"}));
  // Two commands ran but only one step was added: filling a column that was just created joins the
  // step that created it.
  EXPECT_EQ(w.undo_depth("Customers"), depth + 1);
  // Expects the definition to stay listed whether or not its column exists, and returns its broken
  // flag. The empty check keeps a failed size expectation from turning into an out-of-range read.
  auto broken = [&] {
    auto r = w.ok("relationships_get")["rollups"];
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? false : r[0]["broken"].get<bool>();
  };
  EXPECT_FALSE(broken());

  w.ok("undo", {{"id", w.id("Customers")}});
  // Only id and name are left: the undo took the column itself, not just its figures.
  EXPECT_EQ(w.dataset("Customers").info.columns.size(), 2u);
  EXPECT_EQ(w.undo_depth("Customers"), depth);
  EXPECT_TRUE(broken());
  // An edit of the source leaves the gone column alone.
  set_cell(w, "Orders", 1, 1, "20");
  EXPECT_EQ(w.dataset("Customers").info.columns.size(), 2u);

  w.ok("redo", {{"id", w.id("Customers")}});
  // The source was edited while the column was gone and now adds up to 20 + 5 = 25, yet redo
  // brings back the recorded 15.0. It restores the step as it was and does not work the rollup out
  // again.
  EXPECT_EQ(w.column("Customers", "Total"), cells({"15.0", "0.0"}));
  EXPECT_FALSE(broken());
  // A rollup into a column that already held figures keeps its own step.
  w.ok("rollup_set", {{"rollup", rollup("Customers", "name", "Orders", "customer", "count")}, {"force", true}});
  EXPECT_EQ(w.undo_depth("Customers"), depth + 2);
}

TEST(Refresh, ChainRunsInOrderAndUndoStepsOnlyWhenSomethingChanged) {
  Workspace w;
  w.table("Orders", {"customer", "amount", "note"}, {cells({"C1", "10", ""}), cells({"C1", "5", ""})});
  w.table("Customers", {"id", "region", "total", "two", "double"}, {cells({"C1", "R1", "", "2", ""})});
  w.table("Regions", {"id", "total"}, {cells({"R1", ""})});
  w.ok("rollup_set", {{"rollup", rollup("Customers", "total", "Orders", "customer", "sum", "amount")}});
  w.ok("derived_set", {{"derived", derived("Customers", "double", "product", "total", "two")}});
  w.ok("rollup_set", {{"rollup", rollup("Regions", "total", "Customers", "region", "sum", "double")}});
  // Taken after the definitions are set, since filling the columns leaves steps of its own. At
  // this point total is 15, double is 30 and the region holds 30.
  size_t cu = w.undo_depth("Customers"), re = w.undo_depth("Regions");

  set_cell(w, "Orders", 1, 1, "20");
  EXPECT_EQ(w.column("Customers", "total")[0], S("25.0"));
  EXPECT_EQ(w.column("Customers", "double")[0], S("50.0"));
  EXPECT_EQ(w.column("Regions", "total")[0], S("50.0"));  // read the derived column after it was refreshed
  // Both total and double changed on Customers, yet together they add only one step.
  EXPECT_EQ(w.undo_depth("Customers"), cu + 1);
  EXPECT_EQ(w.undo_depth("Regions"), re + 1);

  // An edit the totals don't read writes nothing and leaves no step behind.
  set_cell(w, "Orders", 1, 2, "just a note");
  EXPECT_EQ(w.undo_depth("Customers"), cu + 1);
  EXPECT_EQ(w.undo_depth("Regions"), re + 1);

  // Undo on the target puts its old total back.
  w.ok("undo", {{"id", w.id("Regions")}});
  // Undo restores the region's former figure, 30.0, and it stays although the customer's double
  // still says 50.0: taking back a target does not set off the rollup that fills it.
  EXPECT_EQ(w.column("Regions", "total")[0], S("30.0"));

  // A dry run leaves everything as it is.
  w.sql("UPDATE " + db::qident(w.dataset("Orders").tbl) + " SET amount = '100' WHERE __rid = 1");
  {
    // The handle lives only inside this block and is gone before the column is read below.
    // trial_mode is switched back off, or the real refresh that follows would write nothing
    // either.
    auto db = w.db();
    db->trial_mode = true;
    db::rollups_after_change(*db, 0);
    db->trial_mode = false;
  }
  EXPECT_EQ(w.column("Customers", "total")[0], S("25.0"));
  db::rollups_after_change(*w.db(), 0);
  // The same call outside trial mode picks up the change: 100 + 5 = 105. Index 0 is Orders, the
  // first table made.
  EXPECT_EQ(w.column("Customers", "total")[0], S("105.0"));
  db::rollups_after_change(*w.db(), 99);  // outside the list: nothing
}

TEST(Refresh, CycleEndsAndDiamondGivesTheLastTableBothSides) {
  Workspace w;
  // Each table counts the rows of the other, so refreshing one gives reason to refresh the other.
  // The refresh has to stop by itself; a test that hangs here means it doesn't.
  w.table("A", {"k", "b", "from_b"}, {cells({"a1", "b1", ""})});
  w.table("B", {"k", "a", "from_a"}, {cells({"b1", "a1", ""}), cells({"b2", "a1", ""})});
  w.ok("rollup_set", {{"rollup", rollup("B", "from_a", "A", "b", "count")}});
  w.ok("rollup_set", {{"rollup", rollup("A", "from_b", "B", "a", "count")}});
  set_cell(w, "A", 1, 1, "b2");
  // The row of A now points at b2, so b1 drops to 0 and b2 rises to 1. Both rows of B still point
  // at a1, whose count stays 2.
  EXPECT_EQ(w.column("B", "from_a"), cells({"0", "1"}));
  EXPECT_EQ(w.column("A", "from_b"), cells({"2"}));

  w.table("T", {"k", "g", "v"}, {cells({"t1", "g1", "10"})});
  w.table("X", {"g", "s"}, {cells({"g1", ""})});
  w.table("Y", {"g", "s"}, {cells({"g1", ""})});
  w.table("Z", {"g", "zx", "zy", "w"}, {cells({"g1", "", "", "w1"})});
  w.table("W", {"id", "wx", "wy"}, {cells({"w1", "", ""})});
  // T feeds X and Y, both feed Z, and Z feeds W. W may be worked out only after both of Z's
  // columns are; done straight after the X side, it would keep an old wy.
  for (const auto& r : {rollup("X", "s", "T", "g", "sum", "v"), rollup("Y", "s", "T", "g", "sum", "v"),
           rollup("Z", "zx", "X", "g", "sum", "s"), rollup("Z", "zy", "Y", "g", "sum", "s"),
           rollup("W", "wx", "Z", "w", "sum", "zx"), rollup("W", "wy", "Z", "w", "sum", "zy")})
    w.ok("rollup_set", {{"rollup", r}});
  set_cell(w, "T", 1, 2, "15");
  EXPECT_EQ(w.column("Z", "zx"), cells({"15.0"}));
  EXPECT_EQ(w.column("W", "wx"), cells({"15.0"}));
  // This is the side that goes stale if W is refreshed too early: wy would still be 10.0 while wx
  // is already 15.0.
  EXPECT_EQ(w.column("W", "wy"), cells({"15.0"}));
}

// Rollups out of one edited table into one target are worked out in one
// statement; each keeps its own value, filters (their values in order) and
// undo step, as if applied one by one.
TEST(Refresh, RollupsIntoOneTableKeepTheirOwnValuesAndSteps) {
  Workspace w;
  // altkey points each order at a different customer than the customer column does, so a statement
  // that mixes up the two keys gives visibly wrong totals.
  w.table("Orders", {"customer", "altkey", "amount", "status", "day"},
      {cells({"C1", "C2", "10", "open", "2024-01-01"}), cells({"C1", "C2", "20", "done", "2024-02-01"}),
          cells({"C2", "C3", "5", "open", ""}), cells({"C2", "C3", "7", "void", "2024-05-05"})});
  w.table("Customers", {"id", "total", "n", "open", "filt", "latest", "byalt"},
      {cells({"C1", "", "", "", "", "", ""}), cells({"C2", "", "", "", "", "", ""}),
          cells({"C3", "", "", "", "", "", ""})});
  Json is_open = {{"column", "status"}, {"op", "is"}, {"value", "open"}};
  Json min_ten = {{"column", "amount"}, {"op", "at_least"}, {"value", "10"}};
  Json not_void = {{"column", "status"}, {"op", "is_not"}, {"value", "void"}};
  // Two of these carry filters and one a skip value. The values must stay with their own rollup
  // when the statements are joined: a swap of "open", "10" and "void" would change filt or byalt.
  for (const auto& r : {rollup("Customers", "total", "Orders", "customer", "sum", "amount"),
           rollup("Customers", "n", "Orders", "customer", "count"),
           rollup("Customers", "open", "Orders", "customer", "count", "",
               {{"skip_column", "status"}, {"skip_value", " DONE"}}),
           rollup("Customers", "filt", "Orders", "customer", "sum", "amount",
               {{"filters", Json::array({is_open, min_ten})}}),
           rollup("Customers", "latest", "Orders", "customer", "latest", "day"),
           rollup("Customers", "byalt", "Orders", "altkey", "sum", "amount", {{"filters", Json::array({not_void})}})})
    w.ok("rollup_set", {{"rollup", r}});
  // The outer index follows this list of columns and the inner one the customers, so want[3][0] is
  // filt for C1.
  auto all = [&] {
    std::vector<std::vector<Cell>> out;
    for (const char* c : {"total", "n", "open", "filt", "latest", "byalt"}) out.push_back(w.column("Customers", c));
    return out;
  };
  // filt for C2 is 0.0 because its only open order, 5, is under 10. byalt gives C2 the 10 + 20 of
  // the first two orders and C3 just the 5, as the 7 is void.
  std::vector<std::vector<Cell>> want = {cells({"30.0", "12.0", "0.0"}), cells({"2", "2", "0"}), cells({"1", "2", "0"}),
      cells({"10.0", "0.0", "0.0"}), cells({"2024-02-01", "2024-05-05", ""}), cells({"0.0", "30.0", "5.0"})};
  EXPECT_EQ(all(), want);
  size_t depth = w.undo_depth("Customers");

  set_cell(w, "Orders", 1, 2, "40");  // total, filt and byalt change
  want[0][0] = "60.0";
  want[3][0] = "40.0";
  want[5][1] = "60.0";
  EXPECT_EQ(all(), want);
  // One edit, three changed columns, three steps. The rollups whose values stayed the same add
  // none.
  EXPECT_EQ(w.undo_depth("Customers"), depth + 3);

  set_cell(w, "Orders", 2, 3, "open");  // open and filt change
  want[2][0] = "2";
  // The second order now passes both filters, so filt is 40 + 20 = 60. byalt only leaves out void
  // orders and the status was not void before either, so it doesn't move.
  want[3][0] = "60.0";
  EXPECT_EQ(all(), want);
  EXPECT_EQ(w.undo_depth("Customers"), depth + 5);

  // The last step is filt's alone.
  w.ok("undo", {{"id", w.id("Customers")}});
  // Only filt goes back to 40.0. open keeps its new 2, which shows that the two changes of that
  // edit were recorded apart.
  want[3][0] = "40.0";
  EXPECT_EQ(all(), want);
}

TEST(Lookups, FillAddColumnFollowEditsAndSkipFrozenOrBroken) {
  Workspace w;
  // The third order's key is "c1" in lower case and must find no customer, so whatever is looked
  // up for it is blank.
  w.table("Orders", {"customer", "region"}, {cells({"C1", "old"}), cells({"C2", ""}), cells({"c1", ""})});
  w.table("Customers", {"id", "city", "region"}, {cells({"C1", "Oslo", "N"}), cells({"C2", "Rome", "S"})});
  Json k = {{"table", "Orders"}, {"column", "City"}, {"via", "customer"}, {"field", "city"}};
  // A lookup has no target table of its own; it finds it through the link on the via column, so
  // the link must exist first.
  EXPECT_EQ(w.err("lookup_set", {{"lookup", k}}), "That column isn't linked to another table yet.");
  k["column"] = " ";
  EXPECT_EQ(w.err("lookup_set", {{"lookup", k}}), "Pick the column to fill in.");
  k["column"] = "City";
  w.ok("link_set", {{"link", {{"from_table", "Orders"}, {"from_column", "customer"}, {"to_table", "Customers"},
                                 {"to_column", "id"}}}});
  Json info = w.ok("lookup_set", {{"lookup", k}});
  // Orders had no City column, so setting the lookup creates it at the end and fills it in the
  // same call.
  EXPECT_EQ(info["columns"].back()["name"], "City");
  EXPECT_EQ(w.column("Orders", "City"), cells({"Oslo", "Rome", ""}));
  bool added = false;
  {
    std::string sql = "SELECT action FROM __audit WHERE dsid = " + db::sql_str(w.id("Orders"));
    auto r = w.db()->conn->query(sql);
    // Looks through all audit entries of the table, because the position of the entry among them
    // is not fixed here.
    for (size_t i = 0; i < r.rows(); ++i) added |= r.text(i, 0) == "Added column";
  }
  EXPECT_TRUE(added);

  // Filling over data keeps a step to undo to.
  size_t before = w.undo_depth("Orders");
  w.ok("lookup_set", {{"lookup", {{"table", "Orders"}, {"column", "region"}, {"via", "customer"}, {"field", "region"},
                                     {"frozen", true}}}});
  // A lookup marked frozen is still filled once when it is set. The old text "old" is replaced,
  // and the unmatched third row is blank.
  EXPECT_EQ(w.column("Orders", "region"), cells({"N", "S", ""}));
  EXPECT_EQ(w.undo_depth("Orders"), before + 1);

  set_cell(w, "Customers", 1, 1, "Bergen");
  set_cell(w, "Customers", 1, 2, "W");
  // The edit itself refills what is looked up from the edited table; the frozen one waits.
  EXPECT_EQ(w.column("Orders", "City")[0], S("Bergen"));
  EXPECT_EQ(w.column("Orders", "region")[0], S("N"));
  // The number returned counts the lookups refreshed. Two read from Customers, but the frozen one
  // is passed over, so it is 1.
  EXPECT_EQ(w.ok("lookups_refresh_dependents", {{"changedTable", "Customers"}}), 1);
  EXPECT_EQ(w.column("Orders", "region")[0], S("N"));
  // So does taking the edit back.
  w.ok("undo", {{"id", w.id("Customers")}});
  // Two edits were made, so two undos are needed: the first takes back the region, the second the
  // city that the lookup reads.
  w.ok("undo", {{"id", w.id("Customers")}});
  EXPECT_EQ(w.column("Orders", "City")[0], S("Oslo"));
  // Orders only receives looked-up values and nothing reads from it, so no lookup is refreshed.
  EXPECT_EQ(w.ok("lookups_refresh_dependents", {{"changedTable", "Orders"}}), 0);

  // After the linked field goes, refreshes pass the lookup over.
  w.ok("delete_column", {{"id", w.id("Customers")}, {"col", 1}});
  // Neither lookup is left to run: City has lost the field it reads, and region is frozen. The
  // refresh skips them without an error, whereas setting the lookup again is refused.
  EXPECT_EQ(w.ok("lookups_refresh", {{"table", "Orders"}}), 0);
  EXPECT_EQ(w.err("lookup_set", {{"lookup", k}}), "\u201cCustomers\u201d has no column called \u201ccity\u201d.");
}

TEST(Hooks, RenamesReachEveryDefinitionAndDeletesMarkBroken) {
  Workspace w;
  w.table("Orders", {"customer", "amount", "status"}, {cells({"C1", "10", "open"})});
  w.table("Customers", {"id", "total", "twice", "name"}, {cells({"C1", "", "", "Ann"})});
  w.ok("link_set", {{"link", {{"from_table", "Orders"}, {"from_column", "customer"}, {"to_table", "Customers"},
                                 {"to_column", "id"}, {"display", "name"}}}});
  // The filter names a column too. It is the easiest place for a rename to be missed, so status is
  // renamed below along with the summed column.
  w.ok("rollup_set", {{"rollup", rollup("Customers", "total", "Orders", "customer", "sum", "amount",
                                     {{"filters", {{{"column", "status"}, {"op", "is"}, {"value", "open"}}}}})}});
  w.ok("derived_set", {{"derived", derived("Customers", "twice", "sum", "total", "total")}});
  w.ok("rename_column", {{"id", w.id("Orders")}, {"col", 1}, {"name", "price"}});
  w.ok("rename_column", {{"id", w.id("Orders")}, {"col", 2}, {"name", "state"}});
  // The column's new name is the same as the operation's. Only the column may change in the
  // definitions; op must stay "sum" in its own right.
  w.ok("rename_column", {{"id", w.id("Customers")}, {"col", 1}, {"name", "sum"}});
  w.ok("rename_table", {{"id", w.id("Orders")}, {"name", "Sales"}});
  Json rel = w.ok("relationships_get");
  EXPECT_EQ(rel["links"][0]["from_table"], "Sales");
  // The whole definition is compared, so it shows the renamed table, target, field and filter
  // column, and that via_column, the operation and the filter's value were left alone.
  EXPECT_EQ(rel["rollups"][0], Json::parse("{\"table\":\"Customers\",\"column\":\"sum\",\"from_table\":\"Sales\","
                                           "\"via_column\":\"customer\",\"op\":\"sum\",\"field\":\"price\",\"field2\":"
                                           "\"\",\"skip_column\":\"\",\"skip_value\":\"\",\"filters\":[{\"column\":"
                                           "\"state\",\"op\":\"is\",\"value\":\"open\"}],\"broken\":false}"));
  EXPECT_EQ(rel["derived"][0]["field"], "sum");
  // Definitions that only looked right would fail here: the edit has to find its way through the
  // new names to the rollup, 12, and on to the derived column, 24.
  set_cell(w, "Sales", 1, 1, "12");
  EXPECT_EQ(w.column("Customers", "sum")[0], S("12.0"));
  EXPECT_EQ(w.column("Customers", "twice")[0], S("24.0"));

  // Column 3 is name, which the link only shows as its display. Losing it is enough to mark the
  // link broken although both key columns are still there.
  w.ok("delete_column", {{"id", w.id("Customers")}, {"col", 3}});
  EXPECT_TRUE(w.ok("relationships_get")["links"][0]["broken"]);
  // Set again without a display column, so that the broken flag checked last can only come from
  // deleting the table.
  w.ok("link_set", {{"link", {{"from_table", "Sales"}, {"from_column", "customer"}, {"to_table", "Customers"},
                                 {"to_column", "id"}}}});
  w.ok("delete_dataset", {{"id", w.id("Customers")}});
  EXPECT_TRUE(w.ok("relationships_get")["links"][0]["broken"]);
}

}  // namespace
