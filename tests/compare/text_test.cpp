// The CSV reader, the table diff and the three-way merge, on text alone.
#include <gtest/gtest.h>

#include "compare/histdiff.hpp"
#include "compare/merge3.hpp"
#include "support/edit_fixture.hpp"

namespace {

using histdiff::Row;
using kelvra::Json;

// Runs fixed texts through the CSV reader, the table diff and the three-way merge, and compares
// complete results: the rows, the JSON reply, or the merged table written back as CSV. Tables of
// cases carry the rules, and a failing case prints its name or text. The merge cases follow the
// real order of calls, parse, plan, then apply on the same mine. The last test starts from a
// stored table instead, so the database's CSV writer and the reader here have to agree.
TEST(HistDiff, ParsesTheSharedCsvText) {
  struct Case {
    std::string text;
    std::vector<Row> want;
  };
  // A quote may open in the middle of a field, a bare CR is dropped outside quotes but kept inside
  // them, an unclosed quote runs to the end of the text, and a byte order mark stays part of the
  // first field.
  const std::vector<Case> cases = {
      {"a,\"b,c\"\n", {{"a", "b,c"}}},
      {"\"say \"\"hi\"\"\"\n", {{"say \"hi\""}}},
      {"\"x\ny\"\n", {{"x\ny"}}},
      {"a\r\nb\r\n", {{"a"}, {"b"}}},
      {"", {}},
      {"\n", {{""}}},
      {"a,\n", {{"a", ""}}},
      {"a\rb\n", {{"ab"}}},
      {"\"a\rb\"\n", {{"a\rb"}}},
      {"ab\"c,d\"e\n", {{"abc,de"}}},
      {"\"a\",b\n", {{"a", "b"}}},
      {"\"a\"b\n", {{"ab"}}},
      {"last", {{"last"}}},
      {"\"open,\nrest", {{"open,\nrest"}}},
      {"\xEF\xBB\xBFh\n", {{"\xEF\xBB\xBFh"}}},
  };
  // dump escapes control characters, so a failing text prints on one line.
  for (const auto& c : cases) EXPECT_EQ(histdiff::parse_csv(c.text), c.want) << Json(c.text).dump();
}

TEST(HistDiff, DiffsTwoVersions) {
  struct Case {
    const char* what;
    std::optional<std::string> older, newer;
    size_t limit;
    std::string want;  // the JSON reply
  };
  // Rows pair by first cell unless a side has a blank or repeated one. In "repeated first cell"
  // whole rows are counted: 1,a goes from one copy to three, so two are added along with 1,c, and
  // 1,b is removed. With limit 0 the lists are empty while the counts stay complete.
  const std::vector<Case> cases = {
      {"both missing", std::nullopt, std::nullopt, 200,
          R"({"columns":[],"added":[],"removed":[],"changed":[],"added_count":0,"removed_count":0,"changed_count":0,"keyed":false})"},
      {"new table", std::nullopt, "id,v\n1,a\n2,b\n", 200,
          R"({"columns":["id","v"],"added":[["1","a"],["2","b"]],"removed":[],"changed":[],"added_count":2,"removed_count":0,"changed_count":0,"keyed":true})"},
      {"gone table", "id,v\n1\n", std::nullopt, 200,
          R"({"columns":["id","v"],"added":[],"removed":[["1"]],"changed":[],"added_count":0,"removed_count":1,"changed_count":0,"keyed":true})"},
      {"headers only", "id,v\n", "id,v\n", 200,
          R"({"columns":["id","v"],"added":[],"removed":[],"changed":[],"added_count":0,"removed_count":0,"changed_count":0,"keyed":true})"},
      {"keyed change", "id,v\n1,a\n2,b\n3,c\n", "id,v\n1,a\n2,B\n4,d\n", 200,
          R"({"columns":["id","v"],"added":[["4","d"]],"removed":[["3","c"]],"changed":[{"key":"2","cells":[{"column":"v","old":"b","new":"B"}]}],"added_count":1,"removed_count":1,"changed_count":1,"keyed":true})"},
      {"blank first cell", "id,v\n \t,a\n2,b\n", "id,v\n \t,a\n2,B\n", 200,
          R"({"columns":["id","v"],"added":[["2","B"]],"removed":[["2","b"]],"changed":[],"added_count":1,"removed_count":1,"changed_count":0,"keyed":false})"},
      {"repeated first cell", "id,v\n1,a\n1,b\n", "id,v\n1,a\n1,c\n1,a\n1,a\n", 200,
          R"({"columns":["id","v"],"added":[["1","a"],["1","c"],["1","a"]],"removed":[["1","b"]],"changed":[],"added_count":3,"removed_count":1,"changed_count":0,"keyed":false})"},
      {"trailing space is another key", "id,v\n1,a\n", "id,v\n1 ,a\n", 200,
          R"({"columns":["id","v"],"added":[["1 ","a"]],"removed":[["1","a"]],"changed":[],"added_count":1,"removed_count":1,"changed_count":0,"keyed":true})"},
      {"limit 0", "id\n1\n", "id\n2\n", 0,
          R"({"columns":["id"],"added":[],"removed":[],"changed":[],"added_count":1,"removed_count":1,"changed_count":0,"keyed":true})"},
      {"column added", "id,v\n1,a\n2,b\n3,c\n", "id,v,w\n1,a,x\n2,b,\n3,c,y\n", 200,
          R"({"columns":["id","v","w"],"added":[],"removed":[],"changed":[{"key":"1","cells":[{"column":"w","old":"","new":"x"}]},{"key":"3","cells":[{"column":"w","old":"","new":"y"}]}],"added_count":0,"removed_count":0,"changed_count":2,"keyed":true})"},
      {"column dropped, short newer row padded", "id,v,w\n1,a,x\n", "id,v\n1\n", 200,
          R"({"columns":["id","v"],"added":[],"removed":[],"changed":[{"key":"1","cells":[{"column":"v","old":"a","new":""}]}],"added_count":0,"removed_count":0,"changed_count":1,"keyed":true})"},
  };
  // Comparing the reply as text pins the member names and their order as well as the values.
  for (const auto& c : cases)
    EXPECT_EQ(Json(histdiff::diff_tables(c.older, c.newer, c.limit)).dump(), c.want) << c.what;

  // Ids 0 to 249 are all new: the list stops at the 200th, id 199, while the count goes on to 250.
  std::string many = "id\n";
  for (int i = 0; i < 250; ++i) many += std::to_string(i) + "\n";
  auto d = histdiff::diff_tables(std::string("id\n"), many, 200);
  EXPECT_EQ(d.added.size(), 200u);
  EXPECT_EQ(d.added_count, 250u);
  EXPECT_EQ(d.added.back(), Row{"199"});
}

merge3::Table T(const std::string& csv) { return merge3::Table::parse(csv); }

TEST(Merge3, Plans) {
  struct Case {
    const char* what;
    std::optional<std::string> base;
    std::string mine, theirs;
    std::string merged;  // apply(mine, plan).to_csv()
    // changed, added and removed count rows, clashes counts cells, and kept counts rows that one
    // side deleted and the other edited.
    size_t changed, added, removed, kept, clashes;
  };
  // In "theirs added column" only row 1 counts as changed: w is empty for row 2, and row 3 is
  // missing from theirs. In "mine deleted row theirs edited" row 1 returns at the end and counts
  // as both added and kept.
  const std::vector<Case> cases = {
      {"identical", "id,v\n1,a\n", "id,v\n1,b\n", "id,v\n1,b\n", "id,v\n1,b\n", 0, 0, 0, 0, 0},
      {"only theirs changed", "id,v\n1,a\n", "id,v\n1,a\n", "id,v\n1,t\n", "id,v\n1,t\n", 1, 0, 0, 0, 0},
      {"only mine changed", "id,v\n1,a\n", "id,v\n1,m\n", "id,v\n1,a\n", "id,v\n1,m\n", 0, 0, 0, 0, 0},
      {"same change", "id,v\n1,a\n", "id,v\n1,x\n", "id,v\n1,x\n", "id,v\n1,x\n", 0, 0, 0, 0, 0},
      {"clash keeps mine", "id,v\n1,a\n", "id,v\n1,m\n", "id,v\n1,t\n", "id,v\n1,m\n", 0, 0, 0, 0, 1},
      {"theirs deleted untouched row", "id,v\n1,a\n2,b\n", "id,v\n1,a\n2,b\n", "id,v\n1,a\n", "id,v\n1,a\n", 0, 0, 1, 0,
          0},
      {"theirs deleted edited row", "id,v\n1,a\n2,b\n", "id,v\n1,a\n2,B\n", "id,v\n1,a\n", "id,v\n1,a\n2,B\n", 0, 0, 0,
          1, 0},
      {"mine deleted untouched row", "id,v\n1,a\n2,b\n", "id,v\n1,a\n", "id,v\n1,a\n2,b\n", "id,v\n1,a\n", 0, 0, 0, 0,
          0},
      {"mine deleted row theirs edited", "id,v\n1,a\n2,b\n", "id,v\n2,b\n", "id,v\n1,A\n2,b\n", "id,v\n2,b\n1,A\n", 0,
          1, 0, 1, 0},
      {"repeated keys pair by occurrence", "id,v\n1,a\n1,b\n", "id,v\n1,a\n1,b\n", "id,v\n1,a\n1,B\n",
          "id,v\n1,a\n1,B\n", 1, 0, 0, 0, 0},
      {"theirs added column", "id,v\n1,a\n2,b\n", "id,v\n1,a\n2,b\n3,c\n", "id,v,w\n1,a,x\n2,b,\n",
          "id,v,w\n1,a,x\n2,b,\n3,c,\n", 1, 0, 0, 0, 0},
      {"mine removed column theirs changed", "id,v\n1,a\n", "id\n1\n", "id,v\n1,b\n", "id,v\n1,b\n", 1, 0, 0, 0, 0},
      {"mine removed column theirs kept", "id,v\n1,a\n", "id\n1\n", "id,v\n1,a\n", "id\n1\n", 0, 0, 0, 0, 0},
      {"theirs removed column", "id,v,w\n1,a,x\n", "id,v,w\n1,a,x\n", "id,v\n1,a\n", "id,v\n1,a\n", 0, 0, 0, 0, 0},
      // Theirs without the key column: its rows all key as empty, so nothing pairs.
      {"first column never dropped", "id,v\n1,a\n", "id,v\n1,a\n", "v\na\n", "id,v\n,a\n", 0, 1, 1, 0, 0},
      {"no base, blank side takes the text", std::nullopt, "id,v,w\n1,,m\n", "id,v,w\n1,t,\n", "id,v,w\n1,t,m\n", 1, 0,
          0, 0, 0},
      {"no base, two texts clash", std::nullopt, "id,v\n1,m\n", "id,v\n1,t\n2,n\n", "id,v\n1,m\n2,n\n", 0, 1, 0, 0, 1},
      {"added on both sides", "id,v\n", "id,v\n9,m\n", "id,v\n9,t\n", "id,v\n9,m\n", 0, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    // Stays empty when the case has no base, which is a merge of two tables without a common
    // version.
    std::optional<merge3::Table> base;
    if (c.base) base = T(*c.base);
    const auto mine = T(c.mine);
    const auto p = merge3::plan(base, mine, T(c.theirs));
    // The plan names rows by their place in mine, so apply gets the very table that was planned.
    EXPECT_EQ(merge3::apply(mine, p).to_csv(), c.merged) << c.what;
    EXPECT_EQ(p.changed, c.changed) << c.what;
    EXPECT_EQ(p.added, c.added) << c.what;
    EXPECT_EQ(p.removed, c.removed) << c.what;
    EXPECT_EQ(p.kept, c.kept) << c.what;
    EXPECT_EQ(p.clashes.size(), c.clashes) << c.what;
  }
  // One clash in full: nth is 1 because occurrences count from one, and a record without the other
  // members must throw when read.
  auto p = merge3::plan(T("id,v\n1,a\n"), T("id,v\n1,m\n"), T("id,v\n1,t\n"));
  ASSERT_EQ(p.clashes.size(), 1u);
  EXPECT_EQ(Json(p.clashes[0]).dump(), R"({"key":"1","nth":1,"column":"v","base":"a","mine":"m","theirs":"t"})");
  EXPECT_EQ(kelvra::read_as<merge3::Clash>(Json(p.clashes[0])).theirs, "t");
  EXPECT_THROW(kelvra::read_as<merge3::Clash>(Json::parse(R"({"key":"1"})")), kelvra::JsonError);
}

TEST(Merge3, TablesAndKeys) {
  // Under two columns the short row gains an empty cell and the long one loses its third.
  auto t = T("a,b\nx\n1,2,3\n");
  EXPECT_EQ(t.rows, (std::vector<std::vector<std::string>>{{"x", ""}, {"1", "2"}}));
  EXPECT_EQ(T("").header.size(), 0u);
  // An empty table writes one LF and reads back as the empty table.
  const merge3::Table empty;
  EXPECT_EQ(empty.to_csv(), "\n");
  const auto back = T(empty.to_csv());
  EXPECT_TRUE(back.header.empty() && back.rows.empty());
  EXPECT_EQ(T("h\n\"a,\"\"b\"\"\r\nc\"\n").to_csv(), "h\n\"a,\"\"b\"\"\r\nc\"\n");
  // The second row with id 1 gets occurrence 2. A column that doesn't exist gives each row an
  // empty key, told apart by the number alone.
  auto k = merge3::keys(T("id,v\n1,a\n2,b\n1,c\n"), "id");
  EXPECT_EQ(k, (std::vector<std::pair<std::string, size_t>>{{"1", 1}, {"2", 1}, {"1", 2}}));
  k = merge3::keys(T("id,v\n1,a\n2,b\n"), "none");
  EXPECT_EQ(k, (std::vector<std::pair<std::string, size_t>>{{"", 1}, {"", 2}}));
}

// Uses a workspace because the CSV under test is written from a stored table.
class CsvRoundTrip : public edit_test::Workspace {};

TEST_F(CsvRoundTrip, AwkwardValuesComeBackExactly) {
  const std::vector<std::vector<std::string>> rows = {{"a,b", "say \"hi\""}, {"cr\rlf\n", ""}, {"", "end"}};
  const std::string id = table("T", {"x", "y"}, rows);
  // The cell set to NULL is the one given as empty text above, so the comparison with rows below
  // still holds.
  sql("UPDATE " + tbl(id) + " SET y = NULL WHERE x LIKE 'cr%'");
  std::string csv;
  {
    auto d = db();
    csv = d->table_to_csv(d->datasets[d->idx(id)]);
  }
  auto parsed = histdiff::parse_csv(csv);
  // The header comes first, so row i of the input is parsed[i + 1].
  ASSERT_EQ(parsed.size(), 4u);
  EXPECT_EQ(parsed[0], (Row{"x", "y"}));
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(parsed[i + 1], rows[i]);  // NULL reads as empty
  // Both writers must quote the same fields for the bytes to match.
  EXPECT_EQ(merge3::Table::parse(csv).to_csv(), csv);
}

}  // namespace
