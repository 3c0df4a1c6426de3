// The versions replies against their stored JSON text, filled and default.
#include "support/record_bytes.hpp"
#include "versions/history.hpp"
#include "versions/history_detail.hpp"
#include "versions/local_versions.hpp"
#include "versions/snapshot_diffs.hpp"

namespace {

using namespace db;

// Fills a value of each versions reply type, collects them under their type names and hands the
// list to one check at the end. Larger replies are built from the same small values, so changing
// touch, hd, branch, commit, tdiff, row or pull also changes the text of the types that hold it.
TEST(Records, VersionsTextsStayAsStored) {
  TableTouch touch{"Sales", "sales.csv", "changed"};
  HistoryEntry entry{{"c2", "c1", "Ann", "2026-01-02", "Second"}, {touch}};
  // One added, one removed and one changed row, with matching counts. This is the histdiff type;
  // the plain TableDiff further down is a different one from db.
  histdiff::TableDiff hd{{"id", "v"}, {{"3", "c"}}, {{"1", "a"}}, {{"2", {{"v", "b", "B"}}}}, 1, 1, 1, true};
  BranchInfo branch{"work", "v3"};
  CommitInfo commit{"v3", "v2", "work", "Third", "2026-01-03T10:00:00Z", "Ann"};
  TableDiff tdiff{"Sales", "changed", 2, 3, 4, true};
  ChangedRow row{"k1", {{"Amount", "1.00", "2.00"}}};
  PullTable pull{"Sales", "changed", 10, 12};
  std::vector<record_bytes::Case> cases;
  record_bytes::both_written(cases, "TableTouch", touch);
  record_bytes::both_written(cases, "HistoryEntry", entry);
  record_bytes::both_written(cases, "TableDetail", TableDetail{"Sales", hd});
  record_bytes::both_written(cases, "HistoryDetail", HistoryDetail{{TableDetail{"Sales", hd}}, 5});
  record_bytes::both_written(cases, "BranchInfo", branch);
  record_bytes::both_written(cases, "CommitInfo", commit);
  record_bytes::both_written(cases, "VcsState", VcsState{"work", "v3", {branch}, {commit}});
  record_bytes::both_written(cases, "TableDiff", tdiff);
  record_bytes::both_written(cases, "WorkspaceDiff", WorkspaceDiff{{tdiff}, "risky", {"Columns changed in Sales"}});
  record_bytes::both_written(cases, "ChangedCell", ChangedCell{"Amount", "1.00", "2.00"});
  record_bytes::both_written(cases, "ChangedRow", row);
  record_bytes::both_written(
      cases, "TableReview", TableReview{"id", {"id", "v"}, {{"3", "c"}}, 7, {"id"}, {{"1"}}, 8, {row}, 9, 25});
  record_bytes::both_written(cases, "PullTable", pull);
  record_bytes::both_written(cases, "PullPreview", PullPreview{{pull}, 100, 90, 12, 1});
  // Has to stay after the last case, because a type added to the list later would not be compared.
  record_bytes::check("versions", cases);
}

}  // namespace
