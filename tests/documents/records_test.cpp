// The business documents' replies against their stored JSON text, filled and default.
#include "documents/copy.hpp"
#include "documents/recurring.hpp"
#include "support/record_bytes.hpp"

namespace {

using namespace db;

TEST(Records, DocumentsTextsStayAsStored) {
  std::vector<record_bytes::Case> cases;
  record_bytes::both_written(cases, "Copied", Copied{"INV-8", 3, {"Notes"}});
  record_bytes::both_written(
      cases, "DueDocument", DueDocument{"R-1", "INV-1", {"2026-02-01", "2026-03-01"}, "Monthly"});
  record_bytes::check("documents", cases);
}

}  // namespace
