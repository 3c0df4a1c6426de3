// The grid's read records and saved views against their stored JSON text, filled and default.
#include <cmath>
#include <limits>

#include "queries/page_types.hpp"
#include "support/record_bytes.hpp"

namespace {

using namespace db;

// Builds one filled example of each record and pushes it into a shared vector of labelled cases,
// which a single check at the end takes under the name "queries". A case counts only if it is
// pushed before that check.
TEST(Records, QueryTextsStayAsStored) {
  Cond cond{"Amount", ">", "5"};
  GroupBy group{"Date", "month", {"2026-02", "2026-01"}, {"2026-01"}, {{"Amount", "avg"}, {"Qty", "sum"}}};
  ViewLayout layout{{"Name", "Amount"}, {"Notes"}, 2};
  ViewDisplay display{"board", "Status", {"Name", "Due"}, "Due"};
  // Reuses the parts built above, so changing one of them alters the expected text of its own case
  // and of both view cases.
  SavedView view{"Sales", "Mine", {cond}, "Amount", "desc", true, "me", group, layout, display};
  // Each optional list pairs a set entry with an empty one, while the second row holds an empty
  // string, which is a value and not a null.
  Page page{{1, 2}, {{"a", "b"}, {"", "d"}}, {Segment{7, 2.5, "Q1", "#ff0000", std::nullopt}, std::nullopt},
      {"match", std::nullopt}, {"#fee", std::nullopt}, {1, std::nullopt}, {"[1]", std::nullopt}};
  std::vector<record_bytes::Case> cases;
  record_bytes::both(cases, "Cond", cond);
  record_bytes::both(cases, "GroupSum", GroupSum{"Amount", "max"});
  record_bytes::both(cases, "GroupBy", group);
  record_bytes::both_written(cases, "Page", page);
  record_bytes::both_written(cases, "ColStats", ColStats{3, 1.5, 0.75, -1, 2.25, 2, 3});
  record_bytes::both(cases, "ViewLayout", layout);
  record_bytes::both(cases, "ViewDisplay", display);
  record_bytes::both(cases, "SavedView", view);
  record_bytes::both(cases, "Views", Views{{view, SavedView{"Sales", "Plain", {}, "", "", false, "", {}, {}, {}}}});
  // A sum past the range of a double is written as null.
  cases.push_back(record_bytes::written(
      "ColStats/infinite", ColStats{0, std::numeric_limits<double>::infinity(), std::nan(""), 0, 0, 1, 1}));
  record_bytes::check("queries", cases);
}

}  // namespace
