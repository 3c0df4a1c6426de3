// Copying an estimate into an invoice with its lines, and what a failed copy leaves: nothing.
#include <gmock/gmock.h>

#include "docs_fixture.hpp"

namespace docs_test {
namespace {

using ::testing::HasSubstr;

// Copies a document row and its line rows from one pair of tables to another and checks the rows,
// the back reference, the log and the undo state. The fixture sets up estimates and invoices, each
// with a lines table, and spec() describes how they relate. Tests alter a copy of that spec and
// send it through copy(), which expects success, or copy_err(), which expects a refusal and
// returns its text. The estimate lines are interleaved and one is marked to be skipped, so
// selection and numbering can be told apart.
struct Copying : Docs {
  std::string estimates, est_lines, invoices, inv_lines;
  void SetUp() override {
    estimates = app.add_table("Estimates", {"No", "Customer", "Date", "Notes", "Currency", "Invoice", "Discount"},
        {{"EST-1", "Ada", "2024-03-01", "rush", "EUR", "", " "}, {"EST-2", "Bo", "", "", "", "", ""}});
    est_lines = app.add_table("Estimate lines", {"Line", "Estimate", "Item", "Qty", "Take"},
        {{"EST-1-001", "EST-1", "Desk", "2", "yes"}, {"EST-1-002", "EST-1", "Lamp", "1", " no "},
            {"EST-2-001", "EST-2", "Chair", "4", ""}, {"EST-1-003", "EST-1", "Mat", "3", ""}});
    invoices = app.add_table(
        "Invoices", {"No", "Customer", "Date", "Status", "Discount"}, {{"INV-0041", "Cy", "", "paid", ""}});
    inv_lines = app.add_table("Invoice lines", {"Line", "Invoice", "Item", "Qty"}, {});
  }
  // Some entries are deliberately awkward. " Date " and " Take " carry spaces yet must match their
  // columns, while Memo and Missing name columns the tables do not have and must be passed over
  // without an error.
  static Json spec() {
    return {{"source", "Estimates"}, {"source_key", "No"}, {"target", "Invoices"}, {"target_key", "No"},
        {"lines", "Estimate lines"}, {"line_parent", "Estimate"}, {"line_key", "Line"},
        {"target_lines", "Invoice lines"}, {"target_line_parent", "Invoice"}, {"target_line_key", ""},
        {"clear", Json::array({" Date "})},
        {"set", Json::array({Json::array({"Status", "draft"}), Json::array({"Memo", "x"})})},
        {"skip_when", Json::array({Json::array({" Take ", "no"}), Json::array({"Missing", "yes"})})}};
  }
  Json copy(const Json& s, const std::string& from, const std::string& to, const std::string& back = "Invoice") {
    return app.ok("document_copy", {{"spec", s}, {"fromKey", from}, {"newKey", to}, {"backColumn", back}});
  }
  std::string copy_err(const Json& s, const std::string& from, const std::string& to, const std::string& back = "") {
    return app.err("document_copy", {{"spec", s}, {"fromKey", from}, {"newKey", to}, {"backColumn", back}});
  }
};

TEST_F(Copying, AnEstimateBecomesAnInvoiceWithTheLinesTaken) {
  // The new key is trimmed. EST-1 has three lines, but Lamp's Take is " no ", which matches the
  // skip rule, leaving two. Currency and Notes are reported because Invoices has no such columns;
  // they come alphabetically, not in table order. Invoice is missing there too but is left out,
  // being the back column.
  EXPECT_EQ(copy(spec(), "EST-1", "  INV-0042 "),
      Json::parse(R"({"key":"INV-0042","lines":2,"not_carried":["Currency","Notes"]})"));
  EXPECT_EQ(rows("Invoices"), (Rows{{"INV-0041", "Cy", "", "paid", ""}, {"INV-0042", "Ada", "", "draft", ""}}));
  // The skipped line uses no number; the quantity travels, the estimate's own key does not.
  EXPECT_EQ(rows("Invoice lines"),
      (Rows{{"INV-0042-001", "INV-0042", "Desk", "2"}, {"INV-0042-002", "INV-0042", "Mat", "3"}}));
  // Index 5 is the Invoice column, where the source row receives the new document's key. EST-2
  // stays untouched.
  EXPECT_EQ(rows("Estimates")[0][5], "INV-0042");
  EXPECT_EQ(rows("Estimates")[1][5], "");
  EXPECT_EQ(last_detail("Copied a document"), "EST-1 in Estimates \u2192 INV-0042 in Invoices \u00b7 2 line(s)");
  // One invoice row and two line rows make three.
  EXPECT_EQ(audits("Added rows"), 3) << "one entry per row added";
  // Each added row is its own undo step.
  app.ok("undo", {{"id", inv_lines}});
  EXPECT_EQ(rows("Invoice lines").size(), 1u);
  // After a single undo one more added row can still be undone, and the undone one can be redone.
  EXPECT_EQ(can_undo(inv_lines), std::make_pair(true, true));

  // Into the same table: a second estimate, without lines or back column.
  Json same = spec();
  same["target"] = "Estimates";
  same["lines"] = " ";
  // The target is now the source table itself, and the answer reports no lines copied.
  EXPECT_EQ(copy(same, "EST-2", "EST-3", "")["lines"], 0);
  EXPECT_EQ(rows("Estimates").size(), 3u);
  EXPECT_EQ(rows("Estimates")[2], (std::vector<std::string>{"EST-3", "Bo", "", "", "", "", ""}));
}

TEST_F(Copying, RefusalsNameWhatIsWrong) {
  // Takes the key INV-0042 first, so that one of the cases below can run into it.
  copy(spec(), "EST-1", "INV-0042");
  Json no_table = spec(), no_key = spec();
  no_table["source"] = "Quotes";
  no_key["source_key"] = "Ref";
  // The two keys are treated differently. The new key is trimmed, so " INV-0042" collides with the
  // existing invoice, while the source key is used as given, so "EST-1 " is not found.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {copy_err(spec(), "EST-1", "   "), "The new document needs an identifier."},
      {copy_err(spec(), "EST-1 ", "INV-0050"), "There's no \u201cEST-1 \u201d in Estimates."},
      {copy_err(spec(), "EST-2", " INV-0042"), "There's already a \u201cINV-0042\u201d in Invoices."},
      {copy_err(no_table, "EST-1", "INV-0050"), "\u201cQuotes\u201d isn't open in this workspace."},
      {copy_err(no_key, "EST-1", "INV-0050"), "\u201cEstimates\u201d has no column called \u201cRef\u201d."},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
  Json bad = spec();
  // An entry of set must be a pair of column and value; this one has the column alone.
  bad["set"] = Json::array({Json::array({"Status"})});
  EXPECT_THAT(copy_err(bad, "EST-1", "INV-0050"), HasSubstr("expected a tuple of size 2"));
  bad = spec();
  // clear must be present even if it is an empty list, whereas skip_when can be left out, as the
  // spec in the next test does.
  bad.erase("clear");
  EXPECT_THAT(copy_err(bad, "EST-1", "INV-0050"), HasSubstr("missing field `clear`"));
}

TEST_F(Copying, TheThousandthLineAndATargetWithoutAKeyColumn) {
  std::vector<std::vector<std::string>> many;
  for (int i = 0; i < 1000; ++i) many.push_back({"Q-" + std::to_string(i), "Q", "Item " + std::to_string(i)});
  app.add_table("Quotes", {"No"}, {{"Q"}});
  app.add_table("Quote lines", {"Line", "Quote", "Item"}, many);
  app.add_table("Bare lines", {"Quote", "Item"}, {});
  Json s = {{"source", "Quotes"}, {"source_key", "No"}, {"target", "Quotes"}, {"target_key", "No"},
      {"lines", "Quote lines"}, {"line_parent", "Quote"}, {"line_key", "Line"}, {"target_lines", ""},
      {"target_line_parent", ""}, {"clear", Json::array()}, {"set", Json::array()}};
  EXPECT_EQ(copy(s, "Q", "Q2", "")["lines"], 1000);
  auto lines = rows("Quote lines");
  // The copies land in Quote lines behind the 1000 originals, so the first copy is at index 1000.
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines[1000], (std::vector<std::string>{"Q2-001", "Q2", "Item 0"}));
  // Line numbers are padded to three digits, as in Q2-001, and simply grow longer past 999 instead
  // of being cut or starting over.
  EXPECT_EQ(lines[1999][0], "Q2-1000");
  s["target_lines"] = "Bare lines";
  EXPECT_EQ(copy(s, "Q", "Q3", "")["lines"], 1000);
  // Bare lines has no Line column, so its rows get the parent key and the item but no line key.
  EXPECT_EQ(rows("Bare lines")[999], (std::vector<std::string>{"Q3", "Item 999"}));
}

// Whatever fails part-way, the target, the lines, the source's back column,
// the undo stacks and the log are as they were.
TEST_F(Copying, AFailedCopyLeavesNothing) {
  Json no_parent = spec(), no_lines = spec();
  no_parent["target_line_parent"] = "Order";
  no_lines["lines"] = "Old lines";
  // The three specs fail for different reasons: a parent column the target lines lack, a lines
  // table that is not open, and a back column that Estimates does not have.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {copy_err(no_parent, "EST-1", "INV-0050"), "\u201cInvoice lines\u201d has no column called \u201cOrder\u201d."},
      {copy_err(no_lines, "EST-1", "INV-0050"), "\u201cOld lines\u201d isn't open in this workspace."},
      {copy_err(spec(), "EST-1", "INV-0050", "Invoice no"), "Binder Error"},
  };
  EXPECT_EQ(cases[0].first, cases[0].second);
  EXPECT_EQ(cases[1].first, cases[1].second);
  // This error is worded by DuckDB, so only its kind is checked, not the full text.
  EXPECT_THAT(cases[2].first, HasSubstr(cases[2].second));
  // Only INV-0041 from the fixture is left.
  EXPECT_EQ(rows("Invoices").size(), 1u);
  EXPECT_EQ(rows("Invoice lines").size(), 0u);
  EXPECT_EQ(rows("Estimates")[0][5], "");
  EXPECT_EQ(audits("Added rows"), 0);
  EXPECT_EQ(audits("Copied a document"), 0);
  EXPECT_EQ(can_undo(invoices), std::make_pair(false, false));
  // And the workspace still takes the copy afterwards.
  EXPECT_EQ(copy(spec(), "EST-1", "INV-0050")["lines"], 2);
}

}  // namespace
}  // namespace docs_test
