// Pasting rows and blocks: blank rows reused, rows appended, empty cells skipped, locks and undo.
#include <string>
#include <vector>

#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

using Strings = std::vector<std::string>;
using Paste = Workspace;

// Pastes through two commands and compares the cells afterwards. paste_rows adds at the foot of
// the table, first using up trailing rows that are blank in the pasted columns; paste_block
// overwrites from a zero-based row and appends what runs past the end. rows_req builds the request
// for the first, and dump turns a query result into strings so that a whole table can be compared
// before a paste and after its undo.
Json rows_req(const std::string& id, const Json& rows, int start = 0) {
  return {{"req", {{"id", id}, {"rows", rows}, {"start_col", start}}}};
}

// Every row as "rid:ord:a|b".
Strings dump(Workspace& w, duck::Result r) {
  (void)w;
  Strings out;
  for (size_t i = 0; i < r.rows(); ++i) {
    std::string line;
    // NULL gets its own sign, so an undo that leaves an empty string where there was NULL is
    // noticed.
    for (size_t c = 0; c < r.cols(); ++c) line += (c ? "|" : "") + (r.is_null(i, c) ? std::string("∅") : r.text(i, c));
    out.push_back(line);
  }
  return out;
}

TEST_F(Paste, RowsReuseTrailingBlanksAndOneUndoRestores) {
  // Row 2 is blank but above content; rows 4 and 5 are blank in the pasted
  // column b, and row 5 keeps a value in a, outside the paste.
  std::string id = table("T", {"a", "b"}, {{"", "x"}, {"", ""}, {"", " "}, {"", ""}, {"keep", ""}});
  const std::string all = "SELECT __rid, __ord, a, b FROM " + tbl(id) + " ORDER BY __ord";
  Strings before = dump(*this, sql(all));

  // From the bottom up, rows 5 and 4 are empty in b; the space in row 3 counts as content and ends
  // the run. p1 and p2 fill those two, p3 becomes row 6, and cut falls right of the last column
  // and is dropped.
  Json info = call("paste_rows", rows_req(id, {{"p1", "cut"}, {"p2"}, {"p3"}}, 1));
  EXPECT_EQ(info["rows"], 6);
  EXPECT_EQ(column(id, "b"), (Strings{"x", "", " ", "p1", "p2", "p3"}));
  EXPECT_EQ(column(id, "a"), (Strings{"", "", "", "", "keep", ""}));
  Json a = last_audit();
  EXPECT_EQ(a["action"], "Pasted rows");
  EXPECT_EQ(a["detail"], "3 rows");
  // The reused rows were blank in b, so the paste puts nothing in recovery.
  EXPECT_EQ(sql("SELECT count(*) FROM __recovery").i64(0, 0), 0);

  call("undo", {{"id", id}});
  EXPECT_EQ(dump(*this, sql(all)), before);
}

TEST_F(Paste, RowsHonourLocksOnColumnsAndOverwrittenRows) {
  std::string id = table("T", {"code", "b", "c"}, {{"A", "1", ""}, {"B", "", ""}});
  call("lock_values", {{"table", "T"}, {"column", "c"}, {"on", true}});
  // Json::array is spelled out because a lone pair of strings in nested braces would become an
  // object with key 1 and value 2.
  EXPECT_EQ(fails("paste_rows", rows_req(id, Json::array({Json::array({"1", "2"})}), 1)),
      "\u201cc\u201d is locked, so its values can't be changed here. Unlock it first if you're sure.");
  // Row B is blank in b, so it would be reused: its row lock holds.
  call("lock_rows", {{"id", id}, {"rids", {2}}, {"on", true}});
  EXPECT_EQ(fails("paste_rows", rows_req(id, {{"x"}}, 1)),
      "Row B is locked, so it can't be changed or removed. Unlock it first if you're sure.");
  EXPECT_EQ(column(id, "b"), (Strings{"1", ""}));
  call("lock_rows", {{"id", id}, {"rids", {2}}, {"on", false}});
  call("paste_rows", rows_req(id, {{"ok"}}, 1));  // c lies right of the block
  EXPECT_EQ(column(id, "b"), (Strings{"1", "ok"}));
}

TEST_F(Paste, BlockOverwritesAppendsAndSkipsEmpty) {
  std::string id = table(
      "T", {"a", "b", "c"}, {{"1", "1", "1"}, {"2", "2", "2"}, {"3", "3", "3"}, {"4", "4", "4"}, {"5", "5", "5"}});
  Json block = {{"x", ""}, {"", "y"}, {" "}, {"n", "", "o'q", "dropped"}};
  // at_row 2 and start_col 1 put x in the third row of b. An empty or absent cell leaves the old
  // value, but a space is a value and replaces the 5. In the new sixth row, o'q and dropped both
  // fall past c.
  call("paste_block", {{"req", {{"id", id}, {"rows", block}, {"at_row", 2}, {"start_col", 1}, {"skip_empty", true}}}});
  EXPECT_EQ(column(id, "a"), (Strings{"1", "2", "3", "4", "5", ""}));
  EXPECT_EQ(column(id, "b"), (Strings{"1", "2", "x", "4", " ", "n"}));
  EXPECT_EQ(column(id, "c"), (Strings{"1", "2", "3", "y", "5", ""}));  // appended rows take empty cells as ''
  EXPECT_EQ(last_audit()["detail"], "4 rows");

  call("paste_block", {{"req", {{"id", id}, {"rows", {{"end"}}}, {"at_row", 99}}}});
  EXPECT_EQ(column(id, "a").back(), "end");
  call("undo", {{"id", id}});
  // One undo per paste: the first removed end, and this one restores the overwritten cells and
  // removes the sixth row.
  call("undo", {{"id", id}});
  EXPECT_EQ(column(id, "b"), (Strings{"1", "2", "3", "4", "5"}));
}

TEST_F(Paste, BlockWithoutSnapshotLeavesBothStacks) {
  std::string id = table("T", {"a"}, {{"1"}, {"2"}});
  call("set_cells", {{"req", {{"id", id}, {"edits", {{{"rid", 1}, {"col", 0}, {"value", "e"}}}}}}});
  call("set_cells", {{"req", {{"id", id}, {"edits", {{{"rid", 2}, {"col", 0}, {"value", "f"}}}}}}});
  // Leaves one step on each stack, so a change to either by the paste would show.
  call("undo", {{"id", id}});
  call("paste_block", {{"req", {{"id", id}, {"rows", {{"p"}}}, {"at_row", 1}, {"snapshot", false}}}});
  EXPECT_EQ(call("can_undo", {{"id", id}}), Json::array({true, true}));
  call("undo", {{"id", id}});  // reverses the first edit, not the paste
  EXPECT_EQ(column(id, "a"), (Strings{"1", "p"}));
}

TEST_F(Paste, BlockRefusedByAnyLockedRow) {
  std::string id = table("T", {"code", "v"}, {{"A", "1"}, {"B", "2"}});
  call("lock_rows", {{"id", id}, {"rids", {1}}, {"on", true}});
  const std::string sweep =
      "Row A is locked, and this would change every row in \u201cT\u201d. Select the rows or the column you meant, "
      "or unlock it first if you're sure.";
  // The block would touch just row B, yet the lock on row A refuses it; the empty block below is
  // refused in the same way.
  EXPECT_EQ(fails("paste_block", {{"req", {{"id", id}, {"rows", {{"x"}}}, {"at_row", 1}, {"start_col", 1}}}}), sweep);
  EXPECT_EQ(fails("paste_block", {{"req", {{"id", id}, {"rows", Json::array()}}}}), sweep);
  EXPECT_EQ(column(id, "v"), (Strings{"1", "2"}));
  EXPECT_EQ(call("can_undo", {{"id", id}}), Json::array({false, false}));
  EXPECT_EQ(fails("paste_block", {{"req", {{"id", id}, {"rows", {{1}}}}}}).empty(), false);  // a number among cells
}

}  // namespace
}  // namespace edit_test
