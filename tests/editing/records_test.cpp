// The editing records against their stored JSON text, filled and default.
#include "editing/edit_records.hpp"
#include "support/record_bytes.hpp"

namespace {

using namespace db;

// Gathers editing records with fixed field values as named cases, then checks them in one call
// against the texts stored under "editing"; AuditEntry goes through both_written, the other
// records through both.
TEST(Records, EditingTextsStayAsStored) {
  CellChange change{4, "Amount", "1.00", "2.50"};
  std::vector<record_bytes::Case> cases;
  record_bytes::both(cases, "CellChange", change);
  record_bytes::both_written(cases, "AuditEntry",
      AuditEntry{9, "u-1", "2026-01-02T03:04:05Z", "ana", "acct-1", {change, change}, 3, "ds1", "Sales", "edit",
          "Amount", 4, 2, true});
  record_bytes::both(cases, "CellEdit", CellEdit{5, 2, "x"});
  record_bytes::both(cases, "EditCell", EditCell{5, 2, " a", "a"});
  record_bytes::check("editing", cases);
}

}  // namespace
