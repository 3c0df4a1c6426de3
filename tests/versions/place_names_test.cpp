// Names and refs that come from a place: only plain names and safe refs pass.
#include <gtest/gtest.h>

#include "versions/hooks.hpp"

namespace {

// Runs lists of accepted and refused strings through the two name checks; a string with an
// embedded NUL is given its length, or the literal would end early.
TEST(PlaceNames, FileNamesAreOnePlainName) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {{"sales-2024.csv", true}, {"a b.csv", true}, {"", false}, {".", false}, {"..", false}, {"../x", false},
      {"a/b.csv", false}, {"a\\b", false}, {std::string("a\0b", 3), false}, {"a\nb", false}, {"..csv", true}};
  for (const auto& c : cases) EXPECT_EQ(db::sync::plain_file_name(c.name), c.ok) << c.name;
}

// Unlike a file name, a ref may hold slashes. Dots fail as a whole segment, so a/../b is refused
// and a..b passes.
TEST(PlaceNames, RefsHaveNoDotSegmentsOrControls) {
  struct Case {
    std::string ref;
    bool ok;
  } cases[] = {{"main", true}, {"team/alice", true}, {"c0ffee", true}, {"", false}, {"..", false}, {"a/../b", false},
      {"./a", false}, {"a/.", false}, {"a\tb", false}, {std::string("a\0", 2), false}, {"a..b", true}};
  for (const auto& c : cases) EXPECT_EQ(db::sync::safe_ref(c.ref), c.ok) << c.ref;
}

}  // namespace
