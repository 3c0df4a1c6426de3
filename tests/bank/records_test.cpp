// The bank's stored rules and replies against their stored JSON text, filled and default.
#include "bank/import.hpp"
#include "bank/rules.hpp"
#include "bank/statement.hpp"
#include "support/record_bytes.hpp"

namespace {

using namespace db;

TEST(Records, BankTextsStayAsStored) {
  // These are filled by position, so the order of the members decides what each value means: in
  // BankRule, -20.00 and -1.00 are the lower and upper bound and 6100 is the account. Moving a
  // member changes what is compared here.
  BankRule rule{"r1", "coffee", "-20.00", "-1.00", "6100", "Coffee", "out"};
  BankTxn txn{"F-1", "2026-01-03", "-4.50", "CAFE", "card", "DEBIT"};
  Statement statement{"12-34", "CHECKING", "EUR", {txn}};
  std::vector<record_bytes::Case> cases;
  record_bytes::both(cases, "BankRule", rule);
  record_bytes::both(cases, "BankRules", BankRules{{rule}});
  record_bytes::both_written(cases, "BankTxn", txn);
  record_bytes::both_written(cases, "Statement", statement);
  // The count, 7, differs on purpose from the one transaction held, so the two can't be confused
  // in the text.
  record_bytes::both_written(cases, "OfxPreview", OfxPreview{statement, 7, txn});
  record_bytes::both_written(
      cases, "ImportedStatement", ImportedStatement{5, 2, 1, "2026-01-01", "2026-01-31", "12-34"});
  record_bytes::check("bank", cases);
}

}  // namespace
