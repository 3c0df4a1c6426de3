// The restore reply against its stored JSON text, filled and default.
#include "import_export/backup.hpp"
#include "support/record_bytes.hpp"

namespace {

using namespace db;

TEST(Records, ImportExportTextsStayAsStored) {
  DatasetInfo info{
      "ds1", "Sales", {{"Amount", "number", std::nullopt}}, 3, {}, "data", std::nullopt, true, std::nullopt, nullptr};
  std::vector<record_bytes::Case> cases;
  record_bytes::both_written(
      cases, "RestoreResult", RestoreResult{"table", "Restored 1 table into this workspace.", {info}});
  record_bytes::check("import_export", cases);
}

}  // namespace
