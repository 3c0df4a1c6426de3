// The row diff of two CSV versions: reading the text back, keyed and multiset matching, caps and counts.
#include <gtest/gtest.h>

#include "versions/row_diff.hpp"

namespace {

using db::rowdiff::diff_tables;
using db::rowdiff::parse_csv;
using Rows = std::vector<std::vector<std::string>>;

// Checks the CSV reader first and then the diff built on such texts. A diff matches rows by the
// newer side's first column when the keys are usable, and otherwise compares whole rows by how
// often they occur. A missing side is passed as nullopt, and the last argument caps the lists but
// not the counts.
TEST(RowDiffCsv, ReadsTheSharedTextBackField) {
  struct Case {
    std::string text;
    Rows rows;
  } cases[] = {
      {"", {}},
      {"\n", {{""}}},
      {"a,\"b,c\"\n", {{"a", "b,c"}}},
      {"\"x\"\"y\",\"l1\nl2\"\n", {{"x\"y", "l1\nl2"}}},
      {"a\r\nb\r\n", {{"a"}, {"b"}}},
      {"a,\n", {{"a", ""}}},
      {"ab\"c,d\"e", {{"abc,de"}}},
      {"x\ry,\"p\rq\"", {{"xy", "p\rq"}}},
      {"\"open,to end\nstill", {{"open,to end\nstill"}}},
  };
  // Quotes may open in the middle of a field, so ab"c,d"e is one field, abc,de. A CR is dropped
  // outside quotes and kept inside them, and an unclosed quote runs to the end of the text.
  for (const auto& c : cases) EXPECT_EQ(parse_csv(c.text), c.rows) << c.text;
}

TEST(RowDiff, KeyedRowsShowCellChangesAndTheNewerHeaderRules) {
  // Key 1 changes its name and key 2 gains a city. Key 3 has only moved and has an empty city, so
  // it does not count as changed.
  auto d = diff_tables("id,name\n1,Ann\n2,Bob\n3,Cy\n", "id,name,city\n3,Cy,\n1,Anne,\n4,Dee,Rome\n2,Bob,Oslo\n", 200);
  EXPECT_TRUE(d.keyed);
  EXPECT_EQ(d.columns, (std::vector<std::string>{"id", "name", "city"}));
  ASSERT_EQ(d.changed_count, 2u);
  EXPECT_EQ(d.changed[0].key, "1");
  ASSERT_EQ(d.changed[0].cells.size(), 1u);
  EXPECT_EQ(d.changed[0].cells[0].old_text, "Ann");
  EXPECT_EQ(d.changed[1].cells[0].column, "city");
  EXPECT_EQ(d.changed[1].cells[0].old_text, "") << "a new column compares with empty";
  EXPECT_EQ(d.added, (Rows{{"4", "Dee", "Rome"}}));
  EXPECT_EQ(d.removed_count, 0u);

  auto gone = diff_tables("id,x\n1,a\n2\n", std::nullopt, 200);
  EXPECT_EQ(gone.columns, (std::vector<std::string>{"id", "x"}));
  EXPECT_EQ(gone.removed, (Rows{{"1", "a"}, {"2"}})) << "an older side alone stays as read";

  auto both = diff_tables(std::nullopt, std::nullopt, 200);
  EXPECT_TRUE(both.columns.empty());
  EXPECT_FALSE(both.keyed);
  EXPECT_TRUE(diff_tables("a\n", "a\n", 5).keyed) << "headers only";
}

TEST(RowDiff, BlankOrRepeatedKeysFallBackToAMultisetOfRows) {
  // The row 1,a occurs twice before and three times after, so one copy is added. The blank keys
  // differ in their value and give one row on each side.
  auto d = diff_tables("k,v\n1,a\n1,a\n \t,b\n", "k,v\n1,a\n1,a\n1,a\n \t,c\n", 200);
  EXPECT_FALSE(d.keyed);
  EXPECT_EQ(d.added, (Rows{{"1", "a"}, {" \t", "c"}}));
  EXPECT_EQ(d.removed, (Rows{{" \t", "b"}}));
  EXPECT_TRUE(d.changed.empty());

  auto spaced = diff_tables("k,v\na,1\n", "k,v\na ,1\n", 200);
  EXPECT_TRUE(spaced.keyed);
  EXPECT_EQ(spaced.added_count, 1u) << "a trailing space makes another key";
  EXPECT_EQ(spaced.removed_count, 1u);

  auto renamed = diff_tables("id,v\n1,a\n", "key,v\n1,a\n", 200);
  EXPECT_FALSE(renamed.keyed) << "older keys read as empty under the new first column";
}

TEST(RowDiff, ListsAreCappedWhileCountsStayWhole) {
  std::string newer = "id\n";
  for (int i = 0; i < 250; ++i) newer += std::to_string(i) + "\n";
  auto d = diff_tables(std::nullopt, newer, 200);
  EXPECT_EQ(d.added_count, 250u);
  ASSERT_EQ(d.added.size(), 200u);
  EXPECT_EQ(d.added[199][0], "199");
  // Key 1 is on both sides, which leaves 249 of the 250 rows as added.
  auto none = diff_tables("id\n1\n", newer, 0);
  EXPECT_TRUE(none.added.empty());
  EXPECT_EQ(none.added_count, 249u);
}

}  // namespace
