// Creating, importing, renaming and deleting tables: names, exact values, no temporary files left.
#include <stdlib.h>
#include <fstream>

#include <filesystem>
#include <string>

#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

using Tables = Workspace;

// Makes tables from given rows, from CSV files and as blanks, then renames and deletes them,
// checking the dataset list, the audit log and the engine's tables afterwards. A dataset has a
// fixed id such as ds1, a name that can change, and an engine table found through tbl. This helper
// pulls the column names, in order, from the info returned when a table is made, so tests can
// compare them as one list.
std::vector<std::string> names(const Json& info) {
  std::vector<std::string> out;
  for (const auto& c : info["columns"]) out.push_back(c["name"].get<std::string>());
  return out;
}

TEST_F(Tables, CreateTableRules) {
  struct Refusal {
    Json args;
    std::string sentence;
  } refusals[] = {
      {{{"name", "  "}, {"columns", {"a"}}}, "A table needs a name."},
      {{{"name", "X"}, {"columns", Json::array()}}, "A table needs at least one column."},
  };
  for (const auto& r : refusals) EXPECT_EQ(fails("create_table", r.args), r.sentence);

  // Table and column names are trimmed, and a blank column name becomes "Column 2" after its
  // position. The long row loses its fourth value, and the short one is filled up with empty text.
  Json info = call("create_table",
      {{"name", "  Sales  "}, {"columns", {" id ", "   ", "amount"}}, {"rows", {{"1", "a", "9", "dropped"}, {"2"}}}});
  EXPECT_EQ(info["name"], "Sales");
  EXPECT_EQ(names(info), (std::vector<std::string>{"id", "Column 2", "amount"}));
  EXPECT_EQ(info["rows"], 2);
  EXPECT_EQ(info["columns"][0]["type"], "number");
  std::string id = info["id"];
  EXPECT_EQ(column(id, "amount"), (std::vector<std::string>{"9", ""}));
  EXPECT_EQ(
      sql("SELECT string_agg(__rid::VARCHAR || ':' || __ord::VARCHAR, ' ' ORDER BY __ord) FROM " + tbl(id)).text(0, 0),
      "1:1.0 2:2.0");
  Json a = last_audit();
  EXPECT_EQ(a["action"], "Created table");
  EXPECT_EQ(a["detail"], "Sales");

  EXPECT_EQ(fails("create_table", {{"name", "Sales"}, {"columns", {"a"}}}),
      "There's already a table called \u201cSales\u201d.");
  // Names clash here only when their case matches too, so SALES can stand beside Sales; null rows
  // mean an empty table.
  Json other = call("create_table", {{"name", "SALES"}, {"columns", {"a"}}, {"rows", nullptr}});
  EXPECT_EQ(other["rows"], 0);
}

// Our own CSV must come back exactly: the sniffer would split "a;b" in two.
TEST_F(Tables, BuilderKeepsEveryValueAndColumn) {
  // With a single column, an empty value is a blank line in CSV, which must still come back as a
  // row.
  std::string id = table("Semis", {"v"}, {{"a;b"}, {""}, {"c;d"}, {"x,y"}, {"say \"hi\"\nnext"}, {"rowid"}});
  EXPECT_EQ(db()->datasets[0].info.columns.size(), 1u);
  EXPECT_EQ(column(id, "v"), (std::vector<std::string>{"a;b", "", "c;d", "x,y", "say \"hi\"\nnext", "rowid"}));

  Json info = call("create_table", {{"name", "R"}, {"columns", {"rowid", "b"}},
                                       {"rows", std::vector<std::vector<std::string>>{{"z", "1"}, {"y", "2"}}}});
  EXPECT_EQ(names(info), (std::vector<std::string>{"rowid", "b"}));
  EXPECT_EQ(column(info["id"], "rowid"), (std::vector<std::string>{"z", "y"}));
}

TEST_F(Tables, BuilderLeavesNoTemporaryFiles) {
  testing_support::TempDir tmp{"kelvra-tmpdir"};
  const char* was = getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  std::string saved = was ? was : "";
  setenv("TMPDIR", tmp.path.c_str(), 1);
  table("A", {"a"}, {{"1", "x\ny"}});
  if (was) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path));

  // A failed import uses up its number and leaves no table behind.
  {
    auto d = db();  // caught under the lock, so the lock stays sound
    try {
      d->import_csv_as(tmp.path / "missing.csv", "M");
      ADD_FAILURE() << "a missing file was read";
    } catch (const kelvra::UserError& e) {
      // Checks just the start of the message, since the rest depends on the reader's own error.
      EXPECT_EQ(std::string(e.what()).rfind("Could not read this file: ", 0), 0u);
    }
  }
  Json next = call("create_table", {{"name", "C"}, {"columns", {"a"}}});
  // A took ds1 and the failed import ds2, so the new table gets ds3 although two datasets exist.
  EXPECT_EQ(next["id"], "ds3");
  EXPECT_EQ(db()->datasets.size(), 2u);
}

// Repeated names are numbered exactly as the file reader numbers them, and a
// value the engine can't hold leaves no table behind.
TEST_F(Tables, BuilderNamesRepeatsAsTheFileReaderDoes) {
  testing_support::TempDir tmp{"kelvra-heads"};
  // The sets mix repeats differing in case, names that already look numbered, reserved-looking
  // words and blanks, where a made-up name may meet one already in use.
  const std::vector<std::vector<std::string>> heads = {{"a", "a", "A", "a_1", "b", "B_1"},
      {"rowid", "ROWID", "NULL", "null"}, {"", " ", "Column 1", "column 2"}, {"\u00e9", "\u00c9", "x y", "x  y"}};
  for (const auto& h : heads) {
    std::ofstream f(tmp / "h.csv");
    for (size_t i = 0; i < h.size(); ++i)
      f << (i ? "," : "") << '"'
        << (h[i].find_first_not_of(' ') == std::string::npos ? "Column " + std::to_string(i + 1) : h[i]) << '"';
    // One data row with just its last cell filled: four heads give ",,,x".
    f << "\n" << std::string(h.size() - 1, ',') << "x\n";
    // The text may still sit in the stream's buffer, so the file must be closed before the import
    // reads it.
    f.close();
    auto d = db();
    db::DatasetInfo read = d->import_csv_as(tmp / "h.csv", "Read");
    // Gets the heads as they are, blanks included, while the file was given "Column N" for them;
    // the names must still agree.
    db::DatasetInfo made = d->create_table_from("Made", h, {std::vector<std::string>(h.size(), "x")});
    ASSERT_EQ(made.columns.size(), read.columns.size());
    for (size_t i = 0; i < h.size(); ++i) EXPECT_EQ(made.columns[i].name, read.columns[i].name) << h[i];
  }
  size_t before = db()->datasets.size();
  {
    auto d = db();
    try {
      // The good first row shows that the table goes as a whole, not just the value that failed.
      d->create_table_from("Bad", {"a"}, {{"ok"}, {std::string("\xff\xfe")}});
      ADD_FAILURE() << "a value that isn't UTF-8 was stored";
    } catch (const kelvra::UserError&) {
    }
  }
  EXPECT_EQ(db()->datasets.size(), before);
}

// A file the user brings is sniffed; short rows are padded, also next to quoted line breaks.
TEST_F(Tables, ImportOfAUserFile) {
  testing_support::TempDir tmp{"kelvra-csv"};
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // import. The last line has one field of three, and the quote in the file name must survive
  // being put into SQL.
  std::ofstream(tmp / "it's.csv") << "id;note;rowid\n1;\"two\nlines\";a\n2\n";
  db::DatasetInfo info = db()->import_csv_as(tmp / "it's.csv", "Notes");
  EXPECT_EQ(info.id, "ds1");
  ASSERT_EQ(info.columns.size(), 3u);
  EXPECT_EQ(info.columns[2].name, "rowid");
  EXPECT_EQ(column("ds1", "note"), (std::vector<std::string>{"two\nlines", ""}));
  // Two rows, as the line break inside quotes doesn't start a new one.
  EXPECT_EQ(sql("SELECT max(__rid) FROM " + tbl("ds1")).i64(0, 0), 2);
}

TEST_F(Tables, NewBlankTableNames) {
  // Unlike create_table, the search for a free name ignores case, so this table takes "Untitled
  // table" and numbering begins at 2.
  table("UNTITLED TABLE", {"a"}, {});
  Json one = call("new_blank_table");
  EXPECT_EQ(one["name"], "Untitled table 2");
  EXPECT_EQ(names(one), (std::vector<std::string>{"Column 1", "Column 2", "Column 3"}));
  EXPECT_EQ(one["rows"], 3);
  EXPECT_EQ(last_audit()["detail"], "Blank table");
  EXPECT_EQ(call("new_blank_table")["name"], "Untitled table 3");
}

TEST_F(Tables, RenameAndDelete) {
  std::string id = table("Old", {"a"}, {{"1"}});
  EXPECT_EQ(fails("rename_table", {{"id", "ds99"}, {"name", "X"}}), "Unknown dataset");
  EXPECT_EQ(fails("rename_table", {{"id", id}, {"name", "  "}}), "The name can't be empty.");
  EXPECT_EQ(call("rename_table", {{"id", id}, {"name", " New "}})["name"], "New");
  EXPECT_EQ(last_audit()["action"], "Renamed table");
  EXPECT_EQ(last_audit()["table"], "New");
  int64_t audits = audit_count();
  call("rename_table", {{"id", id}, {"name", "New"}});
  EXPECT_EQ(audit_count(), audits + 1);

  // Reopening shows that the new name was stored, not just held in memory.
  reopen();
  EXPECT_EQ(db()->datasets.at(0).info.name, "New");
  // Looked up now, because the id no longer leads to a table once the dataset is deleted.
  std::string t = tbl(id);
  call("update_cell", {{"req", {{"id", id}, {"rid", 1}, {"col", 0}, {"value", "2"}}}});
  EXPECT_EQ(call("delete_dataset", {{"id", id}}), Json(nullptr));
  EXPECT_EQ(last_audit()["action"], "Deleted table");
  EXPECT_EQ(last_audit()["detail"], "New");
  EXPECT_TRUE(db()->datasets.empty());
  EXPECT_EQ(sql("SELECT count(*) FROM information_schema.tables WHERE table_name = '" + t + "'").i64(0, 0), 0);
  // Deleting an id that is already gone is quietly accepted, while editing it is refused.
  EXPECT_EQ(call("delete_dataset", {{"id", id}}), Json(nullptr));
  EXPECT_EQ(fails("update_cell", {{"req", {{"id", id}, {"rid", 1}, {"col", 0}, {"value", "3"}}}}), "Unknown dataset");
}

}  // namespace
}  // namespace edit_test
