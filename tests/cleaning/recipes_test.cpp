// Recipes run as one undo step and tried on a copy that leaves no trace; merging and appending tables.
#include <string>

#include "cleaning/fixture.hpp"

namespace clean_test {
namespace {

// Adds a fingerprint of the workspace to the fixture: trace() joins counts, stored table records
// and table names into one string, so a test can take it before and after a call and compare the
// two with a single equality. It holds no cell texts, so a test that cares for them must compare a
// column as well. The tests run the recipe, merge and append commands, then read cells, audit
// entries and undo depth back.
class Recipes : public Clean {
 protected:
  // What a dry run must leave exactly as it was.
  std::string trace(const std::string& id) {
    std::string out =
        std::to_string(audit_count()) + "|" + std::to_string(sql("SELECT count(*) FROM __recovery").i64(0, 0));
    auto m = sql("SELECT dsid, name, tbl, columns FROM __meta ORDER BY dsid");
    for (size_t i = 0; i < m.rows(); ++i) out += "|" + m.text(i, 0) + m.text(i, 1) + m.text(i, 2) + m.text(i, 3);
    // Tables of the temp catalog are left out, so scratch tables there don't count as a change;
    // the sort makes the string the same whatever order the engine lists names in.
    auto t = sql("SELECT table_name FROM information_schema.tables WHERE table_catalog <> 'temp' ORDER BY 1");
    for (size_t i = 0; i < t.rows(); ++i) out += "|" + t.text(i, 0);
    auto d = db();
    const auto& ds = d->datasets[d->idx(id)];
    out += "|" + std::to_string(ds.undo.size()) + "/" + std::to_string(ds.redo.size()) + "/" +
           std::to_string(d->datasets.size()) + "/" + std::to_string(d->trial_mode);
    return out;
  }
};

TEST_F(Recipes, RunIsOneUndoStepAndAFailingStepKeepsNoneOfIt) {
  std::string id = table("T", {"Name", "Email"}, {{" ann ", "a@x"}, {"bob", ""}, {" ann ", "a@x"}, {"", ""}});
  // Traced over the four rows: trim and upper give ANN, BOB, ANN and a blank, dedupe drops the
  // second ANN, and dropMissing takes BOB and the blank row for their empty Email. Step 5 renames
  // Name to Who, which is why step 6 can't find Name.
  Json steps =
      Json::array({{{"op", "trim"}}, {{"op", "transform"}, {"col", "Name"}, {"mode", "upper"}}, {{"op", "dedupe"}},
          {{"op", "dropMissing"}, {"col", "Email"}}, {{"op", "renameColumn"}, {"col", "Name"}, {"name", "Who"}},
          {{"op", "findReplace"}, {"col", "Name"}, {"find", "A"}}});
  const int64_t audits = audit_count();
  EXPECT_EQ(
      fails("recipe_run", {{"id", id}, {"steps", steps}}), "Step 6 didn't run: There's no column \u201cName\u201d.");
  // Steps 1 to 5 are not kept either: the table, its columns, its log and its undo are as they were.
  EXPECT_EQ(column(id, "Name"), (Strings{" ann ", "bob", " ann ", ""}));
  EXPECT_EQ(audit_count(), audits);
  EXPECT_EQ(undo_depth(id), 0u);
  // Reopening reads the table from storage again, so a rollback made in memory alone would show
  // here.
  reopen();
  EXPECT_EQ(column(id, "Name"), (Strings{" ann ", "bob", " ann ", ""}));

  steps.erase(steps.size() - 1);
  call("recipe_run", {{"id", id}, {"steps", steps}});
  EXPECT_EQ(column(id, "Who"), (Strings{"ANN"}));
  EXPECT_EQ(last_audit()["action"], "Renamed column");
  EXPECT_EQ(undo_depth(id), 1u);
  Json info = call("undo", {{"id", id}});
  EXPECT_EQ(names(info), (Strings{"Name", "Email"}));
  EXPECT_EQ(column(id, "Name"), (Strings{" ann ", "bob", " ann ", ""}));
  EXPECT_EQ(call("recipe_run", {{"id", id}, {"steps", Json::array()}})["rows"], 4);

  // A step that can't be read refuses the whole recipe before anything runs.
  Json unread = Json::array({{{"op", "trim"}}, {{"op", "Trim"}}});
  EXPECT_NE(fails("recipe_run", {{"id", id}, {"steps", unread}}).find("unknown variant `Trim`"), std::string::npos);
  EXPECT_NE(
      fails("recipe_run", {{"id", id}, {"steps", {{{"op", "findReplace"}, {"replace", nullptr}, {"find", "a"}}}}}), "");
  EXPECT_EQ(column(id, "Name"), (Strings{" ann ", "bob", " ann ", ""}));
}

TEST_F(Recipes, ThirtyStepsAreUndoneWhole) {
  std::string id = table("T", {"v"}, {{"a"}});
  Json steps = Json::array();
  // Thirty is more than the 25 undo steps a table keeps, so a recipe that recorded one per step
  // could not get back to the first text.
  for (int i = 0; i < 30; ++i) steps.push_back({{"op", "transform"}, {"mode", "suffix"}, {"text", "x"}});
  call("recipe_run", {{"id", id}, {"steps", steps}});
  EXPECT_EQ(column(id, "v")[0], "a" + std::string(30, 'x'));
  EXPECT_EQ(undo_depth(id), 1u);
  call("undo", {{"id", id}});
  EXPECT_EQ(column(id, "v"), (Strings{"a"}));
}

TEST_F(Recipes, TrialMeasuresEachStepAndLeavesNoTrace) {
  std::string id =
      table("T", {"Name", "City"}, {{"ann", "Lyon, FR"}, {"", ""}, {"bob", "Oslo, NO"}, {"ann", "Lyon, FR"}});
  sql("UPDATE " + tbl(id) + " SET City = NULL WHERE __rid = 2");
  call("find_replace", find(id, {{"find", "bob"}, {"replace", "Bob"}}));
  const std::string was = trace(id);
  Json steps = Json::array({{{"op", "clearBlanks"}}, {{"op", "transform"}, {"col", "Name"}, {"mode", "upper"}},
      {{"op", "split"}, {"col", "City"}, {"mode", "two"}, {"sep", ", "}},
      {{"op", "renameColumn"}, {"col", "Name"}, {"name", "Who"}}, {{"op", "dedupe"}},
      {{"op", "deleteColumn"}, {"col", "nope"}}, {{"op", "trim"}}});
  Json t = call("recipe_trial", {{"id", id}, {"steps", steps}});
  // Seven steps go in and six come back: the trial stops at the failing deleteColumn, so the last
  // trim gets no entry.
  ASSERT_EQ(t["steps"].size(), 6u);
  // Row 2 goes as blank though its City is NULL and not empty text; removing it counts as a row
  // gone, not as changed cells.
  EXPECT_EQ(t["steps"][0], (Json{{"cells", 0}, {"rows_gone", 1}, {"cols_added", Json::array()},
                               {"cols_removed", Json::array()}, {"error", nullptr}}));
  EXPECT_EQ(t["steps"][1]["cells"], 3);
  EXPECT_EQ(t["steps"][2]["cols_added"], (Json{"City (after \u201c, \u201d)"}));
  EXPECT_EQ(t["steps"][2]["cells"], 3);
  EXPECT_EQ(t["steps"][3]["cells"], 0);
  EXPECT_EQ(t["steps"][3]["cols_added"], (Json{"Who"}));
  EXPECT_EQ(t["steps"][3]["cols_removed"], (Json{"Name"}));
  EXPECT_EQ(t["steps"][4]["rows_gone"], 1);
  EXPECT_EQ(t["steps"][5]["error"], "There's no column \u201cnope\u201d.");
  EXPECT_EQ(t["rows_gone"], 2);
  // These are row ids: 2 went with clearBlanks and 4 with dedupe, as the repeat of row 1.
  EXPECT_EQ(t["gone"], (Json{2, 4}));
  EXPECT_EQ(t["cols_removed"], (Json{"Name"}));
  // The order isn't that of the steps: the split made its column at step 3, and Who came at step
  // 4.
  EXPECT_EQ(t["cols_added"], (Json{"Who", "City (after \u201c, \u201d)"}));
  // Only City is compared: the renamed column shows no cells.
  EXPECT_EQ(t["cells"], 2);
  // The totals compare the table at the start with the table at the end and don't add up the
  // steps: of three changed City cells, row 4's is gone with its row, which leaves rows 1 and 3.
  ASSERT_EQ(t["shown"].size(), 2u);
  EXPECT_EQ(t["shown"][0], (Json{{"rid", 1}, {"col", 1}, {"before", "Lyon, FR"}, {"after", "Lyon"}}));
  EXPECT_EQ(trace(id), was);
  EXPECT_EQ(column(id, "Name"), (Strings{"ann", "", "Bob", "ann"}));

  Json none = call("recipe_trial", {{"id", id}, {"steps", steps}, {"limit", 0}});
  EXPECT_EQ(none["shown"].size(), 0u);
  EXPECT_EQ(none["gone"].size(), 0u);
  EXPECT_EQ(none["rows_gone"], 2);
  // A step on a value-locked column fails in a trial as it would in a run.
  call("lock_values", {{"table", "T"}, {"column", "City"}, {"on", true}});
  Json locked = call("recipe_trial", {{"id", id}, {"steps", {{{"op", "trim"}, {"col", "City"}}}}});
  EXPECT_EQ(locked["steps"][0]["error"],
      "\u201cCity\u201d is locked, so its values can't be changed here. Unlock it first if you're sure.");
  // An underscore in LIKE stands for any one character, so this catches every name with "try"
  // somewhere after its first character, in the temp catalog too.
  EXPECT_EQ(sql("SELECT count(*) FROM information_schema.tables WHERE table_name LIKE '%_try%'").i64(0, 0), 0);
  EXPECT_EQ(fails("recipe_trial", {{"id", "ds404"}, {"steps", steps}}), "Unknown dataset");
}

TEST_F(Recipes, MergeOnAKeyOrByWholeRows) {
  std::string a = table("A", {"Id", "Name"}, {{"1", "Ann"}, {"2", "Bob"}, {" 1", "Dup"}});
  std::string b =
      table("B", {" id ", "name", "City"}, {{"1", "ANN", "Lyon"}, {"3", "Cy", "Oslo"}, {"2", "  ", "Rome"}});
  Json m = call("merge_tables", {{"idA", a}, {"idB", b}, {"key", " ID "}, {"overwrite", true}, {"addBOnly", true}});
  EXPECT_EQ(m["name"], "Merge: A + B");
  EXPECT_EQ(names(m), (Strings{"Id", "Name", "City"}));
  // B's ANN replaces Ann, but its name of two spaces doesn't replace Bob. The row with key " 1"
  // gets nothing from B, and Cy is added as the row only B has.
  EXPECT_EQ(column(m["id"], "Name"), (Strings{"ANN", "Bob", "Dup", "Cy"}));
  EXPECT_EQ(column(m["id"], "City"), (Strings{"Lyon", "Rome", "", "Oslo"}));
  EXPECT_EQ(last_audit()["detail"], "A + B \u2192 4 rows");
  m = call("merge_tables", {{"idA", a}, {"idB", b}, {"key", "Id"}, {"overwrite", false}, {"addBOnly", false}});
  EXPECT_EQ(column(m["id"], "Name"), (Strings{"Ann", "Bob", "Dup"}));
  EXPECT_EQ(fails("merge_tables", {{"idA", a}, {"idB", b}, {"key", " nope "}, {"overwrite", true}, {"addBOnly", true}}),
      "Merge key column \" nope \" was not found.");
  EXPECT_EQ(
      fails("merge_tables", {{"idA", a}, {"idB", "ds77"}, {"overwrite", true}, {"addBOnly", true}}), "Unknown dataset");
  // With a null key whole rows are matched, so merging A with itself finds each row and adds none:
  // 3 rows, not 6.
  m = call("merge_tables", {{"idA", a}, {"idB", a}, {"key", nullptr}, {"overwrite", true}, {"addBOnly", true}});
  EXPECT_EQ(m["rows"], 3);
}

TEST_F(Recipes, AppendStacksByNormalisedNames) {
  std::string a = table("A", {"Name", "Note"}, {{"x", "a;b"}, {"y", "q\"uote"}, {"z", "line\nbreak"}});
  std::string b = table("B", {" name ", "Extra"}, {{"p", "1"}, {"q", "2"}, {"r", "3"}, {"s", "4"}});
  Json t = call("append_tables", {{"req", {{"ids", {b, a}}, {"name", "  All "}}}});
  EXPECT_EQ(t["name"], "All");
  // B comes first in ids, so its columns and rows lead; A's Name joins B's name column, and Note
  // is added at the end, blank for B's four rows.
  EXPECT_EQ(names(t), (Strings{"name", "Extra", "Note"}));
  EXPECT_EQ(column(t["id"], "name"), (Strings{"p", "q", "r", "s", "x", "y", "z"}));
  EXPECT_EQ(column(t["id"], "Note"), (Strings{"", "", "", "", "a;b", "q\"uote", "line\nbreak"}));
  EXPECT_EQ(last_audit()["detail"], "2 tables \u2192 7 rows");
  EXPECT_EQ(call("append_tables", {{"req", {{"ids", {a, b}}, {"name", nullptr}}}})["name"], "Combined");
  EXPECT_EQ(fails("append_tables", {{"req", {{"ids", {a}}}}}), "Pick at least two tables to combine.");
  EXPECT_EQ(fails("append_tables", {{"req", {{"ids", {a, "ds50"}}}}}), "Unknown dataset");
}

}  // namespace
}  // namespace clean_test
