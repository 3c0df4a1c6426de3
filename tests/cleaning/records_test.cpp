// The cleaning replies against their stored JSON text, filled and default.
#include "cleaning/records.hpp"
#include "support/record_bytes.hpp"

namespace {

using namespace db;

// Gathers filled values of four reply types in one list, then checks the list in a single call
// under the name "cleaning". The values are given by position, so reordering the fields of a
// struct changes what these literals mean.
TEST(Records, CleaningTextsStayAsStored) {
  EditPreview preview{3, 2, {EditCell{1, 0, "  a", "a"}, EditCell{2, 1, "b  ", "b"}}};
  StepEffect effect{2, 1, {"First"}, {"Old"}, "no column `x`"};
  std::vector<record_bytes::Case> cases;
  record_bytes::both_written(cases, "EditPreview", preview);
  record_bytes::both_written(
      cases, "TidyScan", TidyScan{10, 4, preview, EditPreview{1, 1, {}}, preview, 1, {7}, 2, {8, 9}});
  record_bytes::both_written(cases, "StepEffect", effect);
  record_bytes::both_written(
      cases, "RecipeTrial", RecipeTrial{{effect, StepEffect{}}, 5, 1, {"First"}, {"Old"}, preview.shown, {3, 4}});
  record_bytes::check("cleaning", cases);
}

}  // namespace
