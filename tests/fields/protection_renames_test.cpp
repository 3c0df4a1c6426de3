// Masks, locks and guarded marks staying on their data through renames, column changes, restores and undo; column-name refusals.
#include <functional>
#include <string>
#include <vector>

#include "../import_export/csv_files.hpp"
#include "fields/masking.hpp"
#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

// The lambdas of the case tables drive the workspace too.
class Protection : public Workspace {
 public:
  using Workspace::call;
};

// The raw value looked for in exports and audit details; finding it there means masking was lost.
const std::string kSsn = "123-45-6789";

// Arguments for update_cell: the row goes by its id, the column by its position counted from 0.
Json update(const std::string& id, int64_t rid, size_t col, const std::string& v) {
  return {{"req", {{"id", id}, {"rid", rid}, {"col", col}, {"value", v}}}};
}

// After each change the sensitive column still leaves the workspace masked.
TEST_F(Protection, MaskingFollowsRenamesAndRestores) {
  struct Case {
    const char* what;
    std::function<void(Protection&, const std::string&)> change;
    std::string column;  // the sensitive column's name afterwards
  } cases[] = {
      {"rename_table",
          [](Protection& t, const std::string& id) {
            t.call("rename_table", {{"id", id}, {"name", "Staff"}});
          },
          "ssn"},
      {"rename_column",
          [](Protection& t, const std::string& id) {
            t.call("rename_column", {{"id", id}, {"col", 1}, {"name", "tax id"}});
          },
          "tax id"},
  };
  int k = 0;
  for (const auto& c : cases) {
    const std::string name = "People" + std::to_string(++k);
    std::string id = table(name, {"name", "ssn"}, {{"Ann", kSsn}});
    // The mark is set under the old names, so it protects the value afterwards only if the change
    // carries it along.
    call("field_set", {{"def", {{"table", name}, {"column", "ssn"}, {"kind", "sensitive"}}}});
    c.change(*this, id);
    auto out = dir / ("out" + std::to_string(k) + ".csv");
    call("export_csv", {{"id", id}, {"path", out.string()}});
    std::string text = csv_test::slurp(out);
    // Two checks are needed: an export that lost the column would pass this one, and the next asks
    // for the masked form itself.
    EXPECT_EQ(text.find(kSsn), std::string::npos) << c.what << ": " << text;
    EXPECT_NE(text.find("\u2022\u2022\u2022\u2022 6789"), std::string::npos) << c.what << ": " << text;
    // An edit after the change is logged masked.
    call("update_cell", update(id, 1, 1, "987-65-4321"));
    std::string detail = last_audit()["detail"];
    // The mask may show the last four digits, so the search is for the beginning of the new
    // number. The old value must not appear in the detail either.
    EXPECT_EQ(detail.find("987-65"), std::string::npos) << c.what << ": " << detail;
    EXPECT_EQ(detail.find(kSsn), std::string::npos) << c.what << ": " << detail;
  }
  // Rows restored from the bin keep their table's sensitive columns.
  std::string id = table("Cards", {"name", "ssn"}, {{"Ann", kSsn}, {"Bob", "111-22-3333"}});
  call("field_set", {{"def", {{"table", "Cards"}, {"column", "ssn"}, {"kind", "sensitive"}}}});
  call("delete_rows", {{"id", id}, {"rids", {1}}});
  Json made = call("recovery_restore", {{"uid", last_audit()["uid"]}});
  if (made.is_null()) {
    // delete_rows' own audit entry names the bin entry only when recoverable
    auto r = sql("SELECT uid FROM __recovery ORDER BY seq DESC LIMIT 1");
    // The newest bin entry is the one made by the deletion just above.
    made = call("recovery_restore", {{"uid", r.text(0, 0)}});
  }
  auto out = dir / "restored.csv";
  // The export uses the id the restore answered with, so it reads the table that now holds the
  // restored row.
  call("export_csv", {{"id", made["id"]}, {"path", out.string()}});
  EXPECT_EQ(csv_test::slurp(out).find(kSsn), std::string::npos) << csv_test::slurp(out);
}

// Each refusal names the lock, and nothing changes.
TEST_F(Protection, LocksHoldThroughColumnChangesAndUndo) {
  struct Case {
    const char* what;
    // Runs before the audit entries are counted and must succeed; only the command after it is
    // expected to fail.
    std::function<void(Protection&, const std::string&)> setup;
    std::string cmd;
    std::function<Json(const std::string&)> args;
    std::string sentence;
  } cases[] = {
      {"a row lock after a new first column",
          [](Protection& t, const std::string& id) {
            t.call("lock_rows", {{"id", id}, {"rids", {1}}, {"on", true}});
            // The row was locked by its code “A1”. The new column takes position 0, so a lock that
            // looked at whichever column is first would no longer find the key.
            t.call("add_column", {{"id", id}, {"at", 0}, {"name", "first"}});
          },
          "delete_rows",
          [](const std::string& id) {
            return Json{{"id", id}, {"rids", {1}}};
          },
          "Row A1 is locked, so it can't be changed or removed. Unlock it first if you're sure."},
      {"deleting a value-locked column",
          [](Protection& t, const std::string&) {
            // The setups and sentences spell out the table name the loop will give, here “T2” for
            // the second case. A case put in earlier shifts the names of those after it.
            t.call("lock_values", {{"table", "T2"}, {"column", "amount"}, {"on", true}});
          },
          "delete_column",
          [](const std::string& id) {
            return Json{{"id", id}, {"col", 1}};
          },
          "\u201camount\u201d is locked, so its values can't be changed here. Unlock it first if you're sure."},
      {"renaming a value-locked column",
          [](Protection& t, const std::string&) {
            // A value lock refuses a rename too, with the same sentence as a deletion.
            t.call("lock_values", {{"table", "T3"}, {"column", "amount"}, {"on", true}});
          },
          "rename_column",
          [](const std::string& id) {
            return Json{{"id", id}, {"col", 1}, {"name", "sum"}};
          },
          "\u201camount\u201d is locked, so its values can't be changed here. Unlock it first if you're sure."},
      {"the header toggle over a locked row",
          [](Protection& t, const std::string& id) {
            // The command names no rows, since it works on the whole table, so one locked row is
            // enough and the sweep's sentence is expected.
            t.call("lock_rows", {{"id", id}, {"rids", {2}}, {"on", true}});
          },
          "toggle_header",
          [](const std::string& id) {
            return Json{{"id", id}};
          },
          "Row A2 is locked, and this would change every row in \u201cT4\u201d. Select the rows or the column you meant, or "
          "unlock it first if you're sure."},
      {"undo of an edit under a later value lock",
          [](Protection& t, const std::string& id) {
            // The edit goes through while nothing is locked. Undoing it would write 10 over 99,
            // and the lock set in between has to stop that.
            t.call("update_cell", update(id, 1, 1, "99"));
            t.call("lock_values", {{"table", "T5"}, {"column", "amount"}, {"on", true}});
          },
          "undo",
          [](const std::string& id) {
            return Json{{"id", id}};
          },
          "\u201camount\u201d is locked, so its values can't be changed here. Unlock it first if you're sure."},
      {"undo of an edit under a later row lock",
          [](Protection& t, const std::string& id) {
            t.call("update_cell", update(id, 1, 1, "99"));
            // The same edit under a row lock: the undo would write to row 1, so its key is the one
            // named.
            t.call("lock_rows", {{"id", id}, {"rids", {1}}, {"on", true}});
          },
          "undo",
          [](const std::string& id) {
            return Json{{"id", id}};
          },
          "Row A1 is locked, so it can't be changed or removed. Unlock it first if you're sure."},
      {"redo of an edit under a later value lock",
          [](Protection& t, const std::string& id) {
            t.call("update_cell", update(id, 1, 1, "99"));
            // The undo is there to leave something to redo; the lock comes only after it, or the
            // undo itself would be refused.
            t.call("undo", {{"id", id}});
            t.call("lock_values", {{"table", "T7"}, {"column", "amount"}, {"on", true}});
          },
          "redo",
          [](const std::string& id) {
            return Json{{"id", id}};
          },
          "\u201camount\u201d is locked, so its values can't be changed here. Unlock it first if you're sure."},
  };
  int k = 0;
  for (const auto& c : cases) {
    const std::string name = "T" + std::to_string(++k);
    std::string id = table(name, {"code", "amount"}, {{"A1", "10"}, {"A2", "20"}});
    c.setup(*this, id);
    // Taken after the setup, so the edited cases start from “99,20”. coalesce keeps a NULL
    // visible, which string_agg would skip. Reading the column by name also shows that it was
    // neither renamed nor deleted.
    const std::string before =
        sql("SELECT string_agg(coalesce(amount, '-'), ',' ORDER BY __ord) FROM " + tbl(id)).text(0, 0);
    // The setup writes entries of its own, so counting starts here; a refused command must add
    // none.
    const int64_t audits = audit_count();
    EXPECT_EQ(fails(c.cmd, c.args(id)), c.sentence) << c.what;
    EXPECT_EQ(sql("SELECT string_agg(coalesce(amount, '-'), ',' ORDER BY __ord) FROM " + tbl(id)).text(0, 0), before)
        << c.what;
    EXPECT_EQ(audit_count(), audits) << c.what;
  }
}

// A rename or a row move writes no cell, so its undo meets only the locks the
// change itself meets; a whole-table step that wrote values still meets row locks.
TEST_F(Protection, UndoingARenameOrMoveMeetsOnlyItsOwnLocks) {
  std::string id = table("T", {"code", "amount"}, {{"A1", "10"}, {"A2", "20"}});
  auto names = [&] {
    std::string out;
    for (const auto& c : call("table_columns", {{"name", "T"}})) out += (out.empty() ? "" : ",") + c.get<std::string>();
    return out;
  };
  auto order = [&] { return sql("SELECT string_agg(code, ',' ORDER BY __ord) FROM " + tbl(id)).text(0, 0); };
  // This lock stays on through the renames and the move, so it would show if their undo were
  // treated as a change to every row.
  call("lock_rows", {{"id", id}, {"rids", {1}}, {"on", true}});

  call("rename_column", {{"id", id}, {"col", 1}, {"name", "sum"}});
  call("undo", {{"id", id}});
  EXPECT_EQ(names(), "code,amount");
  // Redo goes by the same rule as undo and passes the row lock as well.
  call("redo", {{"id", id}});
  EXPECT_EQ(names(), "code,sum");
  call("undo", {{"id", id}});
  EXPECT_EQ(names(), "code,amount");

  // Row 2 goes before the locked row 1, which changes the order but no value.
  call("move_rows", {{"req", {{"id", id}, {"rids", {2}}, {"before", 1}}}});
  // Stops here if the move did nothing, as the undo below would then seem to work.
  ASSERT_EQ(order(), "A2,A1");
  call("undo", {{"id", id}});
  EXPECT_EQ(order(), "A1,A2");

  // Going back is a rename of the column under its present name.
  call("rename_column", {{"id", id}, {"col", 1}, {"name", "sum"}});
  // The lock is put on the name the column bears now. The undo would rename “sum” back to
  // “amount”, so it is “sum” that must be free.
  call("lock_column", {{"table", "T"}, {"column", "sum"}, {"on", true}});
  EXPECT_EQ(fails("undo", {{"id", id}}),
      "\u201csum\u201d is locked. Other things point at it, so changing it would break them \u2014 unlock it first "
      "if you're sure.");
  call("lock_column", {{"table", "T"}, {"column", "sum"}, {"on", false}});
  // With the structure lock off, a value lock alone refuses the undo, just as it refuses
  // rename_column.
  call("lock_values", {{"table", "T"}, {"column", "sum"}, {"on", true}});
  EXPECT_EQ(fails("undo", {{"id", id}}),
      "\u201csum\u201d is locked, so its values can't be changed here. Unlock it first if you're sure.");
  EXPECT_EQ(names(), "code,sum");
  call("lock_values", {{"table", "T"}, {"column", "sum"}, {"on", false}});
  // The refused tries did not use up the step: once both locks are off, the same undo still goes
  // through.
  call("undo", {{"id", id}});
  EXPECT_EQ(names(), "code,amount");

  call("lock_rows", {{"id", id}, {"rids", {1}}, {"on", false}});
  // at_row counts from 0, so the 9 lands in the second row, in “amount”. The row lock is off for
  // the paste and set again before the undo.
  call("paste_block", {{"req", {{"id", id}, {"rows", {{"9"}}}, {"at_row", 1}, {"start_col", 1}}}});
  call("lock_rows", {{"id", id}, {"rids", {1}}, {"on", true}});
  // The paste touched only A2, yet the lock on A1 refuses: this step is undone for the whole table
  // at once, so it meets the sweep's check.
  EXPECT_EQ(fails("undo", {{"id", id}}),
      "Row A1 is locked, and this would change every row in \u201cT\u201d. Select the rows or the column you meant, "
      "or unlock it first if you're sure.");
  // The refused undo left the pasted value in place.
  EXPECT_EQ(sql("SELECT amount FROM " + tbl(id) + " WHERE __rid = 2").text(0, 0), "9");
}

TEST_F(Protection, LocksAndGuardedMarksFollowRenames) {
  std::string id = table("Orders", {"code", "amount"}, {{"A1", "10"}});
  call("lock_values", {{"table", "Orders"}, {"column", "amount"}, {"on", true}});
  call("rename_table", {{"id", id}, {"name", "Sales"}});
  // The lock was set under “Orders”; the refusal now shows that it came along to “Sales”.
  EXPECT_EQ(fails("update_cell", update(id, 1, 1, "5")),
      "\u201camount\u201d is locked, so its values can't be changed here. Unlock it first if you're sure.");
  // Taken off because a value lock on “amount” would refuse the column rename below. The lock on
  // “code” doesn't stand in its way.
  call("lock_values", {{"table", "Sales"}, {"column", "amount"}, {"on", false}});
  call("lock_column", {{"table", "Sales"}, {"column", "code"}, {"on", true}});
  db()->save_guarded(db::Guarded{{{"Sales", {"amount"}}}});
  call("rename_column", {{"id", id}, {"col", 1}, {"name", "total"}});
  // The mark follows the column's new name here and the table's new name after the next rename.
  EXPECT_EQ(db()->guarded().columns, (db::NameLists{{"Sales", {"total"}}}));
  call("rename_table", {{"id", id}, {"name", "Deals"}});
  EXPECT_EQ(db()->guarded().columns, (db::NameLists{{"Deals", {"total"}}}));
  // The column lock was set under “Sales” and must still hold under “Deals”.
  EXPECT_NE(fails("rename_column", {{"id", id}, {"col", 0}, {"name", "key"}}).find("\u201ccode\u201d is locked"),
      std::string::npos);
}

// Names the database would refuse get a sentence; no SQL or internal column reaches the user.
TEST_F(Protection, ColumnNameRefusals) {
  // One table serves the cases that name it, so a refusal that changed it after all would upset
  // those that follow. The capital in “Amount” matters: “amount” and “AMOUNT” clash by case only,
  // while “Amount” is a plain duplicate with its own sentence.
  std::string id = table("Books", {"Amount", "b"}, {{"1", "x"}});
  struct Case {
    std::string cmd;
    Json args;
    std::string sentence;
  } cases[] = {
      {"rename_column", {{"id", id}, {"col", 1}, {"name", ""}}, "A column needs a name."},
      {"rename_column", {{"id", id}, {"col", 1}, {"name", "  "}}, "A column needs a name."},
      {"add_column", {{"id", id}, {"at", 0}, {"name", ""}}, "A column needs a name."},
      {"rename_column", {{"id", id}, {"col", 1}, {"name", "amount"}},
          "\u201camount\u201d differs from the column \u201cAmount\u201d only in letter case, and the two can't stand side "
          "by side. Choose another name."},
      {"rename_column", {{"id", id}, {"col", 1}, {"name", "Amount"}},
          "The table already has a column called \u201cAmount\u201d. Choose another name."},
      {"add_column", {{"id", id}, {"at", 0}, {"name", "AMOUNT"}},
          "\u201cAMOUNT\u201d differs from the column \u201cAmount\u201d only in letter case, and the two can't stand side "
          "by side. Choose another name."},
      {"field_retype", {{"def", {{"table", "Books"}, {"column", "gone"}, {"kind", "number"}}}},
          "\u201cBooks\u201d has no column called \u201cgone\u201d."},
      {"field_retype", {{"def", {{"table", "Nowhere"}, {"column", "a"}, {"kind", "number"}}}},
          "\u201cNowhere\u201d isn't open in this workspace."},
  };
  // The arguments are shown on failure, since several cases share a command and some share a
  // sentence.
  for (const auto& c : cases) EXPECT_EQ(fails(c.cmd, c.args), c.sentence) << c.args.dump();
  // A new name that differs from its own old one only in case is a rename.
  call("rename_column", {{"id", id}, {"col", 0}, {"name", "amount"}});
}

}  // namespace
}  // namespace edit_test
