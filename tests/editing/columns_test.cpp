// Adding, deleting, renaming and widening columns: the names given, refusals, locks, recovery and undo.
#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

using Strings = std::vector<std::string>;

// Drives the column commands on small tables and checks the outcome in the command's JSON reply,
// the dataset held in memory, the audit trail and the stored rows. Steps within a test build on
// each other, because columns are addressed by zero-based position and an add, delete or undo
// shifts those positions. An undo made after a refusal also shows that the refusal left no step of
// its own.
class Columns : public Workspace {
 protected:
  Strings names(const Json& info) {
    Strings out;
    for (const auto& c : info["columns"]) out.push_back(c["name"].get<std::string>());
    return out;
  }
  Json info(const std::string& id) {
    auto d = db();
    return Json(d->datasets[d->idx(id)].info);
  }
};

TEST_F(Columns, AddNamesFreelyAndPlaces) {
  std::string id = table("T", {"Amount", "b"}, {{"1", "x"}});
  struct Case {
    std::string asked;
    int at;
    std::string got;
  } cases[] = {
      {"Amount", 1, "Amount_2"},
      {"Amount", 99, "Amount_3"},
      {"__RID", 0, "__RID_2"},
      {"__diffs", 0, "__diffs_2"},
  };
  // The cases share one table and their order counts: the first adds Amount_2, so the second
  // request for Amount gets Amount_3. A name the table keeps for itself is matched in any case and
  // numbered the same way, so __RID becomes __RID_2.
  for (const auto& c : cases) {
    Json got = call("add_column", {{"id", id}, {"at", c.at}, {"name", c.asked}});
    EXPECT_EQ(last_audit()["detail"], c.got);
    // A position past the end appends: 99, on a table that then has 4 columns, is clamped to index
    // 3.
    size_t at = std::min<size_t>(c.at, got["columns"].size() - 1);
    EXPECT_EQ(got["columns"][at]["name"], c.got) << c.asked;
  }
  const Strings want{"__diffs_2", "__RID_2", "Amount", "Amount_2", "b", "Amount_3"};
  EXPECT_EQ(names(info(id)), want);
  EXPECT_EQ(column(id, "Amount_2"), (Strings{""}));
  // Case counts for the clash rule; the database then refuses its own way.
  int64_t audits = audit_count();
  EXPECT_NE(fails("add_column", {{"id", id}, {"at", 0}, {"name", "amount"}}), "");
  EXPECT_EQ(audit_count(), audits);
  // The refused add left no undo step, so this takes back the last add that worked, __diffs_2,
  // which stood first.
  call("undo", {{"id", id}});
  const Strings undone(want.begin() + 1, want.end());
  EXPECT_EQ(names(info(id)), undone);
  reopen();
  EXPECT_EQ(names(info(id)), undone);
}

TEST_F(Columns, DeleteThenUndoRestoresEverything) {
  std::string id = table("People", {"name", "age", "city"}, {{"Ann", "31", "Oslo"}, {"Bob", "", "Rome"}});
  EXPECT_EQ(info(id)["columns"][1]["type"], "number");
  Json after = call("delete_column", {{"id", id}, {"col", 1}});
  EXPECT_EQ(names(after), (Strings{"name", "city"}));
  Json a = last_audit();
  EXPECT_EQ(a["action"], "Deleted column");
  EXPECT_EQ(a["detail"], "age");
  EXPECT_EQ(a["col"], 1);
  // Read before the undo: the deleted values are kept as one array per row, in row order, with
  // Bob's blank as an empty string.
  auto rec = sql("SELECT kind, label, columns, payload FROM __recovery");
  ASSERT_EQ(rec.rows(), 1u);
  EXPECT_EQ(rec.text(0, 0), "column");
  EXPECT_EQ(rec.text(0, 1), "Recovered column \"age\" \u00b7 People");
  EXPECT_EQ(rec.text(0, 2), R"(["age"])");
  EXPECT_EQ(rec.text(0, 3), R"([["31"],[""]])");

  Json back = call("undo", {{"id", id}});
  EXPECT_EQ(names(back), (Strings{"name", "age", "city"}));
  EXPECT_EQ(back["columns"][1]["type"], "number");
  EXPECT_EQ(column(id, "age"), (Strings{"31", ""}));

  std::string one = table("One", {"only"}, {});
  int64_t audits = audit_count();
  EXPECT_EQ(fails("delete_column", {{"id", one}, {"col", 0}}), "A table needs at least one column");
  EXPECT_EQ(audit_count(), audits);
  EXPECT_EQ(fails("delete_column", {{"id", id}, {"col", 7}}), "That column doesn't exist.");
  // The undo put city back at index 2, so the lock, set by name, and the delete, given by index,
  // meet on the same column.
  call("lock_column", {{"table", "People"}, {"column", "city"}, {"on", true}});
  EXPECT_EQ(fails("delete_column", {{"id", id}, {"col", 2}}),
      "\u201ccity\u201d is locked. Other things point at it, so changing it would break them \u2014 unlock it "
      "first if you're sure.");
  call("lock_table", {{"table", "People"}, {"on", true}});
  EXPECT_EQ(fails("add_column", {{"id", id}, {"at", 0}, {"name", "x"}}),
      "\u201cPeople\u201d is locked, so its columns can't be changed. Unlock it first if you're sure.");
}

TEST_F(Columns, RenameRefusesClashesAndOwnNames) {
  std::string id = table("T", {"a", "b"}, {{"1", "2"}});
  call("rename_column", {{"id", id}, {"col", 0}, {"name", "A x"}});
  EXPECT_EQ(last_audit()["detail"], "\"a\" \u2192 \"A x\"");
  EXPECT_EQ(column(id, "A x"), (Strings{"1"}));
  // An add would number this clash; a rename is refused and the column keeps the name it had.
  EXPECT_FALSE(fails("rename_column", {{"id", id}, {"col", 0}, {"name", "b"}}).empty());
  EXPECT_EQ(fails("rename_column", {{"id", id}, {"col", 1}, {"name", "__Ord"}}),
      "\u201c__Ord\u201d is a name the table keeps for itself. Choose another name.");
  EXPECT_EQ(names(info(id)), (Strings{"A x", "b"}));
  call("undo", {{"id", id}});
  EXPECT_EQ(names(info(id)), (Strings{"a", "b"}));
}

TEST_F(Columns, EnsureWidensInOneStep) {
  std::string id = table("T", {"A", "B", "Column 4"}, {{"1", "2", "3"}});
  int64_t audits = audit_count();
  // The table is already 3 wide, so this leaves neither an audit entry nor an undo step.
  call("ensure_columns", {{"id", id}, {"n", 3}});
  EXPECT_EQ(audit_count(), audits);
  Json got = call("ensure_columns", {{"id", id}, {"n", 5}});
  // New names come from the position. The fourth would be Column 4, which the third column already
  // has, so it becomes Column 4_2; Column 5 is free.
  EXPECT_EQ(names(got), (Strings{"A", "B", "Column 4", "Column 4_2", "Column 5"}));
  Json a = last_audit();
  EXPECT_EQ(a["detail"], "widened to 5 columns");
  EXPECT_EQ(a["col"], 3);
  call("undo", {{"id", id}});
  EXPECT_EQ(names(info(id)), (Strings{"A", "B", "Column 4"}));
  // The pair is undo, then redo: one undo took off both columns and nothing older is left.
  EXPECT_EQ(call("can_undo", {{"id", id}}), Json::array({false, true}));
  EXPECT_EQ(fails("ensure_columns", {{"id", id}, {"n", 16385}}), "A table can have at most 16,384 columns.");
}

TEST_F(Columns, CreateRenamesOwnNames) {
  std::string id = table("T", {"__rid", "x"}, {{"1", "2"}});
  EXPECT_EQ(names(info(id)), (Strings{"__rid_2", "x"}));
  EXPECT_EQ(column(id, "__rid_2"), (Strings{"1"}));
}

}  // namespace
}  // namespace edit_test
