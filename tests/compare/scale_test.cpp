// The diff and the merge of 200,000-row tables: complete counts on a size where a cell-by-cell allocation shows as a slow test.
#include <gtest/gtest.h>

#include "compare/histdiff.hpp"
#include "compare/merge3.hpp"

namespace {

constexpr int kRows = 200000;

// Row i of a five-column table; `tag` marks the cells a side changed.
void put_row(std::string& out, int i, const char* tag) {
  out += std::to_string(i) + ",name " + std::to_string(i % 5000) + ",u" + std::to_string(i) + tag + "@x.test,\"city, " +
         std::to_string(i % 300) + "\",555-" + std::to_string(i) + "\n";
}

// Base: every row. Mine: 1% changed (i % 100 == 1). Theirs: another 1%
// changed (i % 100 == 2), 0.5% removed (i % 200 == 3), 0.5% added at the end.
struct Texts {
  std::string base, mine, theirs;
  Texts() {
    const std::string head = "ID,Name,Email,City,Phone\n";
    base = mine = theirs = head;
    for (int i = 0; i < kRows; ++i) {
      put_row(base, i, "");
      put_row(mine, i, i % 100 == 1 ? "-mine" : "");
      if (i % 200 != 3) put_row(theirs, i, i % 100 == 2 ? "-theirs" : "");
    }
    for (int i = 0; i < kRows / 200; ++i) put_row(theirs, kRows + i, "");
  }
};

const Texts& texts() {
  static const Texts t;
  return t;
}

TEST(Scale, DiffOfLargeTablesCountsEveryRow) {
  const auto& t = texts();
  const auto d = histdiff::diff_tables(t.base, t.theirs, 200);
  EXPECT_TRUE(d.keyed);
  EXPECT_EQ(d.changed_count, size_t{kRows / 100});
  EXPECT_EQ(d.added_count, size_t{kRows / 200});
  EXPECT_EQ(d.removed_count, size_t{kRows / 200});
  ASSERT_EQ(d.changed.size(), 200u);
  EXPECT_EQ(d.changed[0].key, "2");
  ASSERT_EQ(d.changed[0].cells.size(), 1u);
  EXPECT_EQ(d.changed[0].cells[0].new_, "u2-theirs@x.test");
}

TEST(Scale, MergeOfLargeTablesPlansEveryRow) {
  const auto& t = texts();
  const auto base = merge3::Table::parse(t.base), mine = merge3::Table::parse(t.mine);
  const auto p = merge3::plan(base, mine, merge3::Table::parse(t.theirs));
  EXPECT_EQ(p.changed, size_t{kRows / 100});
  EXPECT_EQ(p.edits.size(), size_t{kRows / 100});
  EXPECT_EQ(p.added, size_t{kRows / 200});
  EXPECT_EQ(p.removed, size_t{kRows / 200});  // no removed row was one mine changed
  EXPECT_EQ(p.kept, 0u);
  EXPECT_TRUE(p.clashes.empty());
  const auto merged = merge3::apply(mine, p);
  ASSERT_EQ(merged.rows.size(), size_t{kRows});
  EXPECT_EQ(merged.rows[1][2], "u1-mine@x.test");
  EXPECT_EQ(merged.rows[2][2], "u2-theirs@x.test");
  EXPECT_EQ(merged.rows[3][3], "city, 4");  // row 3 was dropped
  EXPECT_EQ(merge3::Table::parse(merged.to_csv()).rows.size(), size_t{kRows});
}

}  // namespace
