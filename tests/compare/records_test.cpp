// The comparison and merge records against their stored JSON text, filled and default.
#include "compare/histdiff.hpp"
#include "compare/merge3.hpp"
#include "compare/records.hpp"
#include "support/record_bytes.hpp"

namespace {

// Builds one filled example of each comparison and merge record, collects them as named cases, and
// hands the whole list to record_bytes::check in a single call.
TEST(Records, CompareTextsStayAsStored) {
  histdiff::ChangedRow row{"k1", {{"Name", "Ann", "Anne"}, {"City", "", "Oslo"}}};
  std::vector<record_bytes::Case> cases;
  // Six different numbers, so a field written under another's name would change the text.
  record_bytes::both_written(cases, "CmpCounts", db::CmpCounts{1, 2, 3, 4, 5, 6});
  record_bytes::both(cases, "Clash", merge3::Clash{"k1", 2, "Name", "Ann", "Anne", "Annie"});
  record_bytes::both_written(cases, "CellChange", histdiff::CellChange{"Name", "Ann", "Anne"});
  record_bytes::both_written(cases, "ChangedRow", row);
  record_bytes::both_written(cases, "TableDiff",
      histdiff::TableDiff{{"id", "Name"}, {{"3", "Cy"}}, {{"4", "Di"}, {"5", ""}}, {row}, 1, 2, 1, true});
  record_bytes::check("compare", cases);
}

}  // namespace
