// The field, lock and guard records and the row key replies against their stored JSON text, filled and default.
#include "fields/fields.hpp"
#include "fields/locks.hpp"
#include "fields/masking.hpp"
#include "fields/row_keys.hpp"
#include "support/record_bytes.hpp"

namespace {

using namespace db;

TEST(Records, FieldsTextsStayAsStored) {
  FieldDef def{"Orders", "state", "State", "choice", {"open", "paid"}, {{"open", "#ff0000"}, {"paid", "#00ff00"}},
      "kind", {{"retail", {"open"}}, {"trade", {"open", "paid"}}}, "Money", 3, false, true, "crm", true, "status",
      "ORD-", 4, true};
  Locks locks{{{"Orders", {"id", "amount"}}}, {"Customers"}, {{"Orders", {"amount"}}}, {{"Orders", {"k1", "k2"}}},
      {{"Orders", "id"}}};
  std::vector<record_bytes::Case> cases;
  record_bytes::both(cases, "FieldDef", def);
  record_bytes::both(cases, "Fields",
      Fields{{def, FieldDef{"Orders", "id", "", "", {}, {}, "", {}, "", 0, true, false, "", false, "", "", 0, false}}});
  // The default holds no row columns, and its text leaves the key out.
  record_bytes::both(cases, "Locks", locks);
  record_bytes::both(cases, "Guarded", Guarded{{{"Orders", {"amount", "iban"}}, {"Staff", {"salary"}}}});
  record_bytes::both_written(cases, "RowKeyCheck", RowKeyCheck{10, 2, 3, {"A-1", "A-2"}});
  record_bytes::both_written(
      cases, "RecordView", RecordView{"Orders", "id", "A-1", 42, {"id", "amount"}, {"A-1", "9.50"}, 2});
  record_bytes::check("fields", cases);
}

}  // namespace
