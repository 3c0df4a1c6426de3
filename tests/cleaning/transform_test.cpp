// Column transforms and their previews: every op's text, NULLs, scopes, locks, undo and re-typed columns.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cleaning/fixture.hpp"

namespace clean_test {
namespace {

// Builds the argument of transform and preview_transform: the fields of extra are laid over the
// id, so an id in extra would win, and the result goes under "req". A request with neither col nor
// scope reaches every column of the table.
Json tr(const std::string& id, const Json& extra) {
  Json r = {{"id", id}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return {{"req", r}};
}

TEST_F(Clean, EachOpRewritesAsWritten) {
  struct Case {
    Json req;
    std::string in, out;
  };
  // removeAt counts positions from 1 and takes 0 as 1, so abc becomes bc, while a position past
  // the end leaves ab alone. pad fills with zeros on the left unless told otherwise and uses just
  // the first character of its text, so "ab" pads 42 to aa42. squeeze shrinks runs between words
  // and leaves those at the ends; trim strips the space and the no-break space but stops at a tab.
  // removeChars treats its text as a set of characters, so a'a takes both the letters and the
  // quotes out of a'b'a.
  const std::vector<Case> cases = {
      {{{"op", "pad"}, {"n", 5}}, "42", "00042"},
      {{{"op", "pad"}, {"n", 5}, {"side", "right"}, {"text", "*"}}, "42", "42***"},
      {{{"op", "pad"}, {"n", 5}}, "123456", "123456"},
      {{{"op", "pad"}, {"n", 4}, {"text", "ab"}}, "42", "aa42"},
      {{{"op", "removeAt"}, {"n", 0}}, "abc", "bc"},
      {{{"op", "removeAt"}, {"n", 3}}, "ab", "ab"},
      {{{"op", "removeAt"}, {"n", 1}, {"count", 1}, {"side", "right"}}, "abc", "ab"},
      {{{"op", "replaceAt"}, {"n", 2}, {"count", 2}, {"text", "XY"}}, "abcde", "aXYde"},
      {{{"op", "keepFirst"}, {"n", -2}}, "abc", ""},
      {{{"op", "keepLast"}, {"n", 2}}, "abc", "bc"},
      {{{"op", "removeFirst"}, {"n", 0}}, "abc", "abc"},
      {{{"op", "removeLast"}, {"n", 9}}, "abc", ""},
      {{{"op", "keepDigits"}}, "\u20ac 1,234.50-", "1234.50-"},
      {{{"op", "removeChars"}, {"text", "a'a"}}, "a'b'a", "b"},
      {{{"op", "title"}}, "  mIXED  case", "  Mixed  Case"},
      {{{"op", "sentence"}}, "hELLO World", "Hello world"},
      {{{"op", "squeeze"}}, "  a   b  ", "  a b  "},
      {{{"op", "squeeze"}}, "   ", "   "},
      // A leading no-break space is kept, with the space after it.
      {{{"op", "squeeze"}}, "\u00a0 a  b", "\u00a0 a b"},
      {{{"op", "trim"}}, " \tx\u00a0", "\tx"},
      {{{"op", "removeSpaces"}}, " a b\tc ", "abc"},
      {{{"op", "upper"}}, "ab\u00e9", "AB\u00c9"},
      {{{"op", "lower"}}, "AB", "ab"},
      {{{"op", "setTo"}, {"text", "x"}}, "abc", "x"},
      {{{"op", "prefix"}, {"text", "<"}}, "a", "<a"},
      {{{"op", "suffix"}, {"text", ">"}}, "a", "a>"},
  };
  int k = 0;
  for (const auto& c : cases) {
    std::string id = table("T" + std::to_string(k++), {"v"}, {{c.in}});
    Json req = c.req;
    req["col"] = 0;
    call("transform", tr(id, req));
    EXPECT_EQ(column(id, "v")[0], c.out) << c.req.dump();
  }
}

TEST_F(Clean, CaseMatchTakesTheCommonSpelling) {
  std::string id = table("T", {"v"}, {{"Acme"}, {"Acme"}, {"ACME"}, {"acme"}, {"Solo"}, {""}, {"Beta"}, {"BETA"}});
  Json p = call("preview_transform", tr(id, {{"op", "caseMatch"}}));
  // The two Acme outnumber ACME and acme, which makes 2 cells. Beta and BETA tie with one each,
  // and the spelling that sorts first wins, capitals before small letters, which makes the third.
  EXPECT_EQ(p["cells"], 3);
  call("transform", tr(id, {{"op", "caseMatch"}}));
  EXPECT_EQ(column(id, "v"), (Strings{"Acme", "Acme", "Acme", "Acme", "Solo", "", "BETA", "BETA"}));
}

TEST_F(Clean, NullsScopesUndoAndTypes) {
  std::string id = table("T", {"a", "b"}, {{"x", "1"}, {"y", "2"}, {"z", "3"}});
  sql("UPDATE " + tbl(id) + " SET a = NULL WHERE __rid = 2");
  call("transform", tr(id, {{"op", "upper"}, {"col", 0}}));
  EXPECT_EQ(raw(id, "a"), (Strings{"X", "<null>", "Z"}));
  EXPECT_EQ(last_audit()["action"], "Transformed text");
  EXPECT_EQ(last_audit()["detail"], "upper");
  call("undo", {{"id", id}});
  EXPECT_EQ(raw(id, "a"), (Strings{"x", "<null>", "z"}));

  // Only the listed rows of the listed columns; an entry past the columns is ignored.
  call("transform", tr(id, {{"op", "prefix"}, {"text", "#"},
                               {"scope", {{{"col", 0}, {"rids", {1}}}, {{"col", 9}, {"rids", {1}}},
                                             {{"col", 1}, {"rids", Json::array()}}}}}));
  EXPECT_EQ(raw(id, "a"), (Strings{"#x", "<null>", "z"}));
  // An empty rids list picks no rows of b, rather than the whole column.
  EXPECT_EQ(column(id, "b"), (Strings{"1", "2", "3"}));

  // A column that becomes all numbers is typed "number".
  Json info = call("transform", tr(id, {{"op", "keepDigits"}, {"col", 1}}));
  EXPECT_EQ(info["columns"][1]["type"], "number");
  info = call("transform", tr(id, {{"op", "suffix"}, {"text", "x"}, {"col", 1}}));
  EXPECT_EQ(info["columns"][1]["type"], "text");

  // No change: an audit entry, no undo step.
  size_t depth = undo_depth(id);
  call("transform", tr(id, {{"op", "lower"}, {"col", 1}}));
  EXPECT_EQ(undo_depth(id), depth);
  EXPECT_EQ(last_audit()["detail"], "lower");
}

TEST_F(Clean, WholeColumnUndoAndRedoKeepOneCellFile) {
  std::string id = table("T", {"a", "b"}, {{"x", "p"}, {"y", "q"}});
  sql("UPDATE " + tbl(id) + " SET b = NULL WHERE __rid = 2");
  call("transform", tr(id, {{"op", "suffix"}, {"text", "!"}}));
  // suffix takes NULL as empty text, so row 2 of b becomes a lone exclamation mark; the undo below
  // has to bring the NULL back.
  EXPECT_EQ(raw(id, "b"), (Strings{"p!", "!"}));
  call("undo", {{"id", id}});
  EXPECT_EQ(raw(id, "b"), (Strings{"p", "<null>"}));  // the file keeps NULL as NULL
  call("redo", {{"id", id}});
  EXPECT_EQ(raw(id, "a"), (Strings{"x!", "y!"}));
  EXPECT_EQ(raw(id, "b"), (Strings{"p!", "!"}));
  EXPECT_EQ(cell_files().size(), 1u);  // each reversal removes the file it used
  // The escape makes the underscore literal, so only names that start with the table's own name
  // and _u are counted: the old cells are kept in the file, not in a table beside it.
  EXPECT_EQ(
      sql("SELECT count(*) FROM information_schema.tables WHERE table_name LIKE '" + tbl(id) + "\\_u%' ESCAPE '\\'")
          .i64(0, 0),
      0);
}

// A whole column's undo whose rows changed under it (one gone, one new, the
// same count) fails whole and leaves the table as it was.
TEST_F(Clean, WholeColumnUndoFailsWholeWhenARowIsGone) {
  std::string id = table("T", {"a"}, {{"x"}, {"y"}, {"z"}});
  call("transform", tr(id, {{"op", "upper"}, {"col", 0}}));
  sql("DELETE FROM " + tbl(id) + " WHERE __rid = 2");
  // The new row brings the count back to three, so a check of row counts alone would miss that row
  // 2 is gone.
  sql("INSERT INTO " + tbl(id) + " VALUES (9, 9, 'new')");
  EXPECT_FALSE(fails("undo", {{"id", id}}).empty());
  EXPECT_EQ(raw(id, "a"), (Strings{"X", "Z", "new"}));
}

// A whole column comes back whatever order its rows are stored in: by row id,
// or against it (where the file's ids do not rise and the texts are joined).
TEST_F(Clean, WholeColumnUndoWhateverTheStorageOrder) {
  for (bool against : {false, true}) {
    SCOPED_TRACE(against ? "stored against row id order" : "stored in row id order");
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 5000; ++i) rows.push_back({"v" + std::to_string(i % 37), "b"});
    std::string id = table(against ? "A" : "F", {"a", "b"}, rows);
    // Only the stored order is turned round: __rid and __ord are copied with their rows, so raw(),
    // which sorts by __ord, still lists the cells the same way.
    if (against) sql("CREATE OR REPLACE TABLE " + tbl(id) + " AS SELECT * FROM " + tbl(id) + " ORDER BY __rid DESC");
    sql("UPDATE " + tbl(id) + " SET a = NULL WHERE __rid % 11 = 0");
    const Strings before = raw(id, "a");
    call("transform", tr(id, {{"op", "suffix"}, {"text", "!"}, {"col", 0}}));
    const Strings after = raw(id, "a");
    // Without a real change here, the comparisons after undo and redo would hold even for steps
    // that do nothing.
    ASSERT_NE(after, before);
    call("undo", {{"id", id}});
    EXPECT_EQ(raw(id, "a"), before);
    call("redo", {{"id", id}});
    EXPECT_EQ(raw(id, "a"), after);
    // The second undo uses the file written by the redo, not the one from the first transform.
    call("undo", {{"id", id}});
    EXPECT_EQ(raw(id, "a"), before);
  }
}

// Texts go through the file byte for byte: NULL apart from '', U+0000, text
// past the file's buffer, and many rows.
TEST_F(Clean, CellFilesKeepEveryText) {
  std::string id = table("T", {"v"}, {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}});
  const std::string big(1500000, 'x');
  // Row 1 is NULL and row 2 empty text; the suffix turns both into a lone exclamation mark, so
  // only the file can tell them apart at undo. Row 5 has characters of two, three and four bytes
  // in UTF-8.
  sql("UPDATE " + tbl(id) + " SET v = CASE __rid WHEN 1 THEN NULL WHEN 2 THEN '' WHEN 3 THEN 'a' || chr(0) || 'b' " +
      "WHEN 4 THEN repeat('x', " + std::to_string(big.size()) + ") ELSE '\u00e9\u20ac\U0001F600' END");
  sql("INSERT INTO " + tbl(id) + " SELECT 6 + range, 6 + range, 'r' || CAST(range AS VARCHAR) FROM range(5000)");
  // Optional texts keep NULL and empty text apart, and the sort by __rid puts the row with id 1 at
  // index 0, id 2 at index 1 and so on.
  auto cells = [&] {
    auto r = sql("SELECT v FROM " + tbl(id) + " ORDER BY __rid");
    std::vector<std::optional<std::string>> out;
    for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.opt_text(i, 0));
    return out;
  };
  const auto before = cells();
  ASSERT_EQ(before[2], std::optional<std::string>(std::string("a\0b", 3)));
  ASSERT_TRUE(before[3] == std::optional<std::string>(big));
  call("transform", tr(id, {{"op", "suffix"}, {"text", "!"}, {"col", 0}}));
  const auto after = cells();
  EXPECT_EQ(after[0], std::optional<std::string>("!"));
  EXPECT_TRUE(after[3] == std::optional<std::string>(big + "!"));
  // Compared whole, not printed: one cell is 1.5 MB.
  call("undo", {{"id", id}});
  EXPECT_TRUE(cells() == before);
  call("redo", {{"id", id}});
  EXPECT_TRUE(cells() == after);
  call("undo", {{"id", id}});
  EXPECT_TRUE(cells() == before);
}

// A file lives as long as its step: capped, replaced, dropped with its table,
// and swept at the next open.
TEST_F(Clean, CellFilesGoWithTheirSteps) {
  std::string id = table("T", {"a"}, {{"x"}, {"y"}});
  std::filesystem::path folder;
  call("transform", tr(id, {{"op", "suffix"}, {"text", "!"}}));
  ASSERT_EQ(cell_files(&folder).size(), 1u);
  // The folder and its parent are open to the owner alone, and only the owner can read or write
  // the cell file, since it holds the table's texts.
  EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(folder.parent_path()).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(cell_files()[0]).permissions(),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  call("undo", {{"id", id}});
  call("transform", tr(id, {{"op", "upper"}}));  // the redo step goes
  EXPECT_EQ(cell_files().size(), 1u);
  // One step is already there, so these make 31; the cap of 25 drops the six oldest, and a file
  // goes with each.
  for (int i = 0; i < 30; ++i) call("transform", tr(id, {{"op", "suffix"}, {"text", "!"}}));
  EXPECT_EQ(cell_files().size(), 25u);
  EXPECT_EQ(undo_depth(id), 25u);

  // A dry run leaves none of its own.
  call("recipe_trial", {{"id", id}, {"steps", {{{"op", "transform"}, {"col", "a"}, {"mode", "upper"}}}}});
  EXPECT_EQ(cell_files().size(), 25u);

  std::string other = table("U", {"a"}, {{"x"}});
  call("transform", tr(other, {{"op", "upper"}}));
  EXPECT_EQ(cell_files().size(), 26u);
  call("delete_dataset", {{"id", other}});
  EXPECT_EQ(cell_files().size(), 25u);

  { std::ofstream(folder / "cells-left") << "a crashed run's"; }
  // The sweep at open takes the stray file too, though no step ever owned it. Undo steps don't
  // survive reopening, so no step is left that needs a file.
  reopen();
  EXPECT_TRUE(cell_files().empty());
  EXPECT_EQ(call("can_undo", {{"id", id}}), Json::array({false, false}));
}

TEST_F(Clean, TransformRefusals) {
  std::string id = table("T", {"id", "v"}, {{"k1", "a"}, {"k2", "b"}});
  EXPECT_EQ(fails("transform", tr(id, {{"op", "Upper"}})), "unknown transform op: Upper");
  EXPECT_EQ(fails("preview_transform", tr(id, {{"op", "Upper"}})), "unknown transform op: Upper");
  EXPECT_EQ(fails("transform", tr(id, {{"op", "upper"}, {"col", 2}})), "Bad column");
  // A column index past the end is an error for transform, yet the preview answers it with zero
  // counts.
  EXPECT_EQ(call("preview_transform", tr(id, {{"op", "upper"}, {"col", 2}})),
      (Json{{"cells", 0}, {"rows", 0}, {"shown", Json::array()}}));
  EXPECT_FALSE(fails("transform", tr(id, {{"op", "pad"}, {"n", 2.5}})).empty());
  call("lock_values", {{"table", "T"}, {"column", "v"}, {"on", true}});
  EXPECT_EQ(fails("transform", tr(id, {{"op", "upper"}, {"scope", {{{"col", 0}, {"rids", {1}}}}}})),
      "\u201cv\u201d is locked, so its values can't be changed here. Unlock it first if you're sure.");
  call("lock_values", {{"table", "T"}, {"column", "v"}, {"on", false}});
  call("lock_rows", {{"id", id}, {"rids", {1}}, {"on", true}});
  // No rows were picked, so this is a change to the whole column and one locked row stops it; the
  // message names that row by k1, its text in the id column.
  EXPECT_EQ(fails("transform", tr(id, {{"op", "upper"}, {"col", 1}})),
      "Row k1 is locked, and this would change every row in \u201cT\u201d. Select the rows or the column you "
      "meant, or unlock it first if you're sure.");
  call("transform", tr(id, {{"op", "upper"}, {"scope", {{{"col", 1}, {"rids", {2}}}}}}));
  EXPECT_EQ(column(id, "v"), (Strings{"a", "B"}));
  // The preview counts what would change, checks no lock and changes nothing.
  Json p = call("preview_transform", tr(id, {{"op", "upper"}}));
  // k1, k2 and a would change; B is upper case already. Row 1 is still locked and is counted all
  // the same.
  EXPECT_EQ(p["cells"], 3);
  EXPECT_EQ(p["rows"], 2);
  EXPECT_EQ(column(id, "v"), (Strings{"a", "B"}));
}

}  // namespace
}  // namespace clean_test
