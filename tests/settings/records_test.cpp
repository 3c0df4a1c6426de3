// The business profile against its stored JSON text, filled and default.
#include "settings/business.hpp"
#include "support/record_bytes.hpp"

namespace {

TEST(Records, BusinessProfileStaysAsStored) {
  db::Business b{"Acme", "1 Main St", "hi@acme.test", "555-0100", "Thanks", "30", "IBAN 0000", "EUR", "VAT", "21",
      "NL000", "logo.png", "letter.png", "#336699", "A4", "serif", "Net 30"};
  std::vector<record_bytes::Case> cases;
  record_bytes::both(cases, "Business", b);
  record_bytes::check("settings", cases);
}

}  // namespace
