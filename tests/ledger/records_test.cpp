// The ledger's stored records and replies against their stored JSON text, filled and default.
#include "ledger/aging.hpp"
#include "ledger/books.hpp"
#include "ledger/periods.hpp"
#include "ledger/posting.hpp"
#include "ledger/reports.hpp"
#include "support/record_bytes.hpp"

namespace {

using namespace db;

// Sample records are built by hand, gathered into one list of named cases and compared with the
// stored ledger texts in a single check at the end. Smaller records are reused inside larger ones,
// so changing a shared sample changes several expected texts at once.
TEST(Records, LedgerTextsStayAsStored) {
  PeriodChange change{"2025-12-31", "2026-02-01T09:00:00Z", "ann", "Year closed"};
  AccountTotal total{"1200", "Bank", "asset", 150000, 2500, 147500, "1000"};
  Amendment amended{"JE-7", "Amount corrected", "2026-01-05"};
  LedgerRow row{"JE-7", "2026-01-05", "Rent", "Bills", 0, 90000, -90000};
  PreviewLine line{"4000", 0, 12345};
  std::vector<record_bytes::Case> cases;
  record_bytes::both(cases, "PeriodChange", change);
  record_bytes::both(cases, "PeriodLock", PeriodLock{"2026-01-31", {change}});
  record_bytes::both_written(cases, "EntryTotals", EntryTotals{12345, 12345, 2});
  record_bytes::both_written(cases, "AccountTotal", total);
  record_bytes::both_written(cases, "Amendment", amended);
  record_bytes::both_written(cases, "LedgerTotals", LedgerTotals{{total}, {amended}, 3});
  record_bytes::both_written(cases, "LedgerRow", row);
  // The figures agree with each other: an opening of 100 and the row's -90000 give the closing
  // -89900.
  record_bytes::both_written(cases, "LedgerAccount", LedgerAccount{"1200", "Bank", "asset", 100, {row}, -89900, 4});
  // 50000 less 20000 and 5000 leaves 25000.
  record_bytes::both_written(
      cases, "AgedRow", AgedRow{"INV-3", "Acme", "2026-01-02", 50000, 20000, 5000, 25000, 45, "30"});
  record_bytes::both_written(cases, "PreviewLine", line);
  record_bytes::both_written(cases, "PostingPreview", PostingPreview{{line, {"1100", 12345, 0}}, 12345, 12345, "JE-9"});
  // The check runs last because it needs the complete list.
  record_bytes::check("ledger", cases);
}

}  // namespace
