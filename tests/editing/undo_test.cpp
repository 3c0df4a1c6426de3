// The undo stacks: the step cap and its backups, snapshots, failed reversals, deleted rows and columns.
#include <set>
#include <string>

#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

// Records undo steps in several ways, through the update_cell command, by a direct snapshot, and
// by handing over deleted rows or a deleted column, then reverses them with the undo and redo
// commands. After each reversal the tests read the table, the column list or the database
// catalogue to see what came back and which backup tables remain. A direct change to a table must
// be matched in the dataset's own state by the test, because only the commands do both.
class Undo : public Workspace {
 protected:
  std::set<std::string> backups() {
    // In LIKE an underscore matches any character, so it is escaped; unescaped, any table name
    // with a "u" after its first character would count as a backup.
    auto r = sql("SELECT table_name FROM information_schema.tables WHERE table_name LIKE '%\\_u%' ESCAPE '\\'");
    std::set<std::string> out;
    for (size_t i = 0; i < r.rows(); ++i) out.insert(r.text(i, 0));
    return out;
  }
  size_t undo_depth(const std::string& id) {
    auto d = db();
    return d->datasets[d->idx(id)].undo.size();
  }
  void snapshot(const std::string& id) {
    auto d = db();
    d->snapshot(d->idx(id));
  }
};

TEST_F(Undo, CapDropsOldestStepWithItsBackupAndReopenClearsBackups) {
  std::string id = table("T", {"a"}, {{"x"}});
  std::string t = tbl(id);
  // One step over the cap of 25: the first snapshot and its backup _u1 go, leaving _u2 to _u26.
  for (int i = 0; i < 26; ++i) snapshot(id);
  EXPECT_EQ(undo_depth(id), 25u);
  auto left = backups();
  EXPECT_EQ(left.size(), 25u);
  EXPECT_FALSE(left.count(t + "_u1"));
  EXPECT_TRUE(left.count(t + "_u2"));
  EXPECT_TRUE(left.count(t + "_u26"));

  // A new step after an undo drops the redo stack's backup too.
  call("undo", {{"id", id}});
  EXPECT_EQ(backups().size(), 25u);  // the reversal swapped one backup for another
  call("update_cell", {{"req", {{"id", id}, {"rid", 1}, {"col", 0}, {"value", "y"}}}});
  // After the undo there were 24 undo backups and one for redo. The cell edit clears the redo
  // stack and needs no backup table itself, so 24 remain.
  EXPECT_EQ(backups().size(), 24u);

  reopen();
  EXPECT_TRUE(backups().empty());
  EXPECT_EQ(call("can_undo", {{"id", id}}), Json::array({false, false}));
  EXPECT_EQ(column(id, "a"), (std::vector<std::string>{"y"}));
}

TEST_F(Undo, SnapshotSwapsTheTableBackAndForth) {
  std::string id = table("T", {"a", "b"}, {{"1", "x"}, {"2", "y"}});
  std::string t = tbl(id);
  snapshot(id);
  sql("UPDATE " + t + " SET a = 'changed'");
  sql("ALTER TABLE " + t + " ADD COLUMN c VARCHAR");
  // The ALTER above bypasses the dataset, so its column list is extended by hand; the redo must
  // bring back all three.
  db()->datasets[0].info.columns.push_back({"c", "text", std::nullopt});

  Json info = call("undo", {{"id", id}});
  EXPECT_EQ(info["columns"].size(), 2u);
  EXPECT_EQ(column(id, "a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(sql("SELECT __rid FROM " + t + " ORDER BY __ord").i64(1, 0), 2);
  info = call("redo", {{"id", id}});
  EXPECT_EQ(info["columns"].size(), 3u);
  EXPECT_EQ(column(id, "a"), (std::vector<std::string>{"changed", "changed"}));
  EXPECT_EQ(backups().size(), 1u);  // the inverse's backup, nothing else
}

TEST_F(Undo, FailedReversalLosesOnlyItsStepAndKeepsTheTable) {
  std::string id = table("T", {"a"}, {{"x"}});
  call("update_cell", {{"req", {{"id", id}, {"rid", 1}, {"col", 0}, {"value", "y"}}}});
  snapshot(id);
  // Without its backup table the snapshot step, now on top of the cell edit, cannot be reversed.
  for (const auto& b : backups()) sql("DROP TABLE " + b);
  EXPECT_NE(fails("undo", {{"id", id}}), "");
  EXPECT_EQ(column(id, "a"), (std::vector<std::string>{"y"}));
  // The failed step went to neither stack: redo stays empty, and the cell edit beneath it can
  // still be undone.
  EXPECT_EQ(call("can_undo", {{"id", id}}), Json::array({true, false}));
  call("undo", {{"id", id}});
  EXPECT_EQ(column(id, "a"), (std::vector<std::string>{"x"}));
}

TEST_F(Undo, DeletedRowsComeBackWithTheirIdsAndOrder) {
  std::string id = table("T", {"a", "b"}, {{"1", "it's"}, {"2", std::string("n\0l", 3)}, {"3", "z"}});
  {
    auto d = db();
    size_t pos = d->idx(id);
    auto cols = d->datasets[pos].info.columns;
    // Row 7 does not exist and is skipped. The rows are read before delete_rids() because the
    // recorded step carries their values.
    auto rows = d->read_rows_full(d->datasets[pos].tbl, cols, {3, 2, 7});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].rid, 2);  // display order, not the order asked
    d->delete_rids(d->datasets[pos].tbl, {2, 3});
    d->refresh_rows(pos);
    d->record_deleted(pos, cols, rows);
  }
  Json info = call("undo", {{"id", id}});
  EXPECT_EQ(info["rows"], 3);
  auto r = sql("SELECT __rid, __ord, b FROM " + tbl(id) + " ORDER BY __ord");
  ASSERT_EQ(r.rows(), 3u);
  EXPECT_EQ(r.i64(1, 0), 2);
  EXPECT_EQ(r.f64(1, 1), 2.0);
  EXPECT_EQ(r.text(1, 2), std::string("n\0l", 3));
  EXPECT_EQ(r.text(0, 2), "it's");
  info = call("redo", {{"id", id}});
  EXPECT_EQ(info["rows"], 1);
}

TEST_F(Undo, DeletedColumnReturnsToItsPlace) {
  std::string id = table("T", {"a", "b", "c"}, {{"1", "p", "x"}, {"2", "q", "y"}});
  {
    auto d = db();
    size_t pos = d->idx(id);
    auto& ds = d->datasets[pos];
    // The values and the position 1 are taken before the DROP, after which they could not be read.
    db::undo::ColSnap snap{"b", "text", d->read_column_values(ds.tbl, "b"), 1};
    d->conn->exec("ALTER TABLE " + ds.tbl + " DROP COLUMN b");
    ds.info.columns.erase(ds.info.columns.begin() + 1);
    d->record_step(pos, db::UndoOp{db::undo::DeletedColumns{{snap}}});
  }
  Json info = call("undo", {{"id", id}});
  ASSERT_EQ(info["columns"].size(), 3u);
  EXPECT_EQ(info["columns"][1]["name"], "b");
  EXPECT_EQ(column(id, "b"), (std::vector<std::string>{"p", "q"}));
  info = call("redo", {{"id", id}});
  EXPECT_EQ(info["columns"].size(), 2u);
  // A second undo shows that the redo kept the values again when it dropped the column.
  call("undo", {{"id", id}});
  EXPECT_EQ(column(id, "b"), (std::vector<std::string>{"p", "q"}));
}

}  // namespace
}  // namespace edit_test
