// The table model's records against their stored JSON text, filled and default.
#include "db/model.hpp"
#include "support/record_bytes.hpp"

namespace {

using namespace db;

// Builds filled table-model records, gathers them as named cases in one vector and hands them to a
// single check call. The parts are made first because the larger records contain them: Segment
// holds the GroupHead, and DatasetInfo holds the Segment, CmpMeta and Template. The NaN segment is
// added through written, not both, since its number becomes null in the text.
TEST(Records, TableModelTextsStayAsStored) {
  GroupHead head{"North", 12, true, {1.5, std::nullopt, 3.0}};
  Segment seg{7, 2.5, "Q1", "#ff0000", head};
  CmpMeta cmp{"id", {{"same", 3}, {"changed", 1}}, {"name"}, "ds1", "ds2"};
  Template tpl{"invoice", "CA", 7.25, true, {{"Total", "$1.00"}}};
  std::vector<record_bytes::Case> cases;
  record_bytes::both(cases, "ColumnInfo", ColumnInfo{"Amount", "number", "key"});
  record_bytes::both(cases, "GroupHead", head);
  record_bytes::both(cases, "Segment", seg);
  record_bytes::both(cases, "StatusCount", StatusCount{"added", 4});
  record_bytes::both(cases, "CmpMeta", cmp);
  record_bytes::both(cases, "TotalLine", TotalLine{"Tax", "0.72"});
  record_bytes::both(cases, "Template", tpl);
  record_bytes::both(cases, "DatasetInfo",
      DatasetInfo{
          "ds3", "Sales", {{"Amount", "number", std::nullopt}}, 10, {seg}, "comparison", cmp, false, tpl, nullptr});
  // A non-finite number is written as null.
  cases.push_back(record_bytes::written("Segment/nan", Segment{1, std::nan(""), "x", "", std::nullopt}));
  record_bytes::check("db", cases);
}

}  // namespace
