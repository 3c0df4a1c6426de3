// Sync's replies against their stored JSON text, filled and default.
#include "support/record_bytes.hpp"
#include "sync/records.hpp"

namespace {

using namespace db;

TEST(Records, SyncTextsStayAsStored) {
  std::vector<record_bytes::Case> cases;
  record_bytes::both_written(cases, "WorkspaceBackup",
      WorkspaceBackup{"Shop", "Home", "ann/shop-backup", "failed", "GitHub refused the push"});
  record_bytes::both_written(
      cases, "TableVersion", TableVersion{"ann", "Ann", "2026-02-01T09:00:00Z", "Prices up", true, false, true});
  record_bytes::check("sync", cases);
}

}  // namespace
