// The .kvr project: awkward cells and descriptions back unchanged, the file's own text, refusals, and lenient table elements.
#include <fstream>

#include "import_export/project_file.hpp"
#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

using Project = Workspace;

// Binary mode keeps line ends as they are. A file that can't be opened reads as "", so the checks
// on its content fail.
std::string bytes_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the text can be read back at once.
void put(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST_F(Project, RoundTripKeepsCellsColumnsSectionsAndFlag) {
  // Texts that a delimited or hand-built format would trip over: separators, quotes, a line break,
  // non-ASCII letters, empty cells and something that looks like a formula.
  const std::vector<std::vector<std::string>> rows = {
      {"a,b", "say \"hi\""}, {"line\nbreak", "x;y"}, {"\u00e9t\u00e9 \u65e5", ""}, {"", "=1+1"}};
  std::string a = table("Sales", {"n", "t"}, rows);
  table("Empty", {"only"}, {});
  {
    auto d = db();
    auto& info = d->datasets[d->idx(a)].info;
    // The description is edited in memory and then stored with persist_meta. The block ends the
    // handle before the calls below use the database again.
    info.columns[0].type = "number";
    info.first_row_is_header = false;
    info.segments = {
        db::Segment{7, 1.5, "Q1", "#ff0000", std::nullopt}, db::Segment{8, 3, "Q2", "#00ff00", std::nullopt}};
    d->persist_meta();
  }
  // Turns one empty cell into NULL. The file has no separate mark for it: it is saved as "" and
  // comes back as "".
  sql("UPDATE " + tbl(a) + " SET t = NULL WHERE __ord = (SELECT min(__ord) FROM " + tbl(a) + " WHERE n LIKE '%日')");
  ASSERT_EQ(sql("SELECT count(*) FROM " + tbl(a) + " WHERE t IS NULL").i64(0, 0), 1);
  const auto path = dir / "shop.kvr";
  ASSERT_TRUE(call("save_project", {{"path", path.string()}}).is_null());
  const std::string text = bytes_of(path);
  // rfind with position 0 tests for a prefix, which pins the order of the keys as well as their
  // values. A whole ord such as 3 is written as 3.0.
  EXPECT_EQ(text.rfind(R"({"format":"kelvra-project","version":1,"datasets":[{"name":"Sales","columns":[)"
                       R"({"name":"n","type":"number","tag":null},{"name":"t","type":"text","tag":null}],)"
                       R"("segments":[{"id":7,"ord":1.5,"label":"Q1","color":"#ff0000"},{"id":8,"ord":3.0,)",
                0),
      0u)
      << text.substr(0, 300);
  EXPECT_NE(text.find(R"("first_row_is_header":false,"rows":[["a,b","say \"hi\""],["line\nbreak","x;y"],)"
                      "[\"\u00e9t\u00e9 \u65e5\",\"\"],[\"\",\"=1+1\"]]}"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.back(), '}');  // no line end after the object

  auto added = call("open_project", {{"path", path.string()}});
  // The reply lists the new tables in file order, and the empty table is among them.
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0]["name"], "Sales (restored)");  // beside the old one, renamed as a restore renames
  EXPECT_EQ(added[0]["columns"][0]["type"], "number");
  EXPECT_EQ(added[0]["first_row_is_header"], false);
  EXPECT_EQ(added[0]["segments"].dump(),
      R"([{"id":7,"ord":1.5,"label":"Q1","color":"#ff0000"},{"id":8,"ord":3.0,"label":"Q2","color":"#00ff00"}])");
  const std::string back = added[0]["id"];
  // Opening adds a table with its own id and leaves the one it was saved from alone.
  EXPECT_NE(back, a);
  EXPECT_EQ(column(back, "n"), (std::vector<std::string>{"a,b", "line\nbreak", "\u00e9t\u00e9 \u65e5", ""}));
  EXPECT_EQ(column(back, "t"), (std::vector<std::string>{"say \"hi\"", "x;y", "", "=1+1"}));
  EXPECT_EQ(added[1]["name"], "Empty (restored)");
  EXPECT_EQ(added[1]["rows"], 0);
  // An entry is logged per table, so the last one names the second table, under the name it was
  // given on opening.
  EXPECT_EQ(last_audit()["action"], "Opened from project");
  EXPECT_EQ(last_audit()["detail"], "Empty (restored)");
  // Once more: the next free name.
  EXPECT_EQ(call("open_project", {{"path", path.string()}})[0]["name"], "Sales (restored 2)");

  // Stored: the new tables and their descriptions survive a restart.
  reopen();
  // Fetched after reopen, so this reads what was stored. The id from before the restart still
  // finds the table.
  auto d = db();
  const auto& info = d->datasets[d->idx(back)].info;
  EXPECT_EQ(info.segments.size(), 2u);
  EXPECT_FALSE(info.first_row_is_header);
}

TEST_F(Project, Refusals) {
  const auto path = dir / "p.kvr";
  EXPECT_EQ(
      fails("save_project", {{"path", path.string()}}), "Nothing to save yet \u2014 open or create a table first");
  EXPECT_FALSE(std::filesystem::exists(path));
  // Text that isn't strict JSON gets the "could not be read" sentence; sound JSON without the
  // exact format marker at its top level gets the other. The marker is compared with case, and an
  // array around a good object doesn't count.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"format\":", "That .kvr file could not be read."},
      {"", "That .kvr file could not be read."},
      {R"({"format":"Kelvra-Project","datasets":[]})", "Not a Kelvra project file."},
      {R"({"datasets":[]})", "Not a Kelvra project file."},
      {R"([{"format":"kelvra-project"}])", "Not a Kelvra project file."},
      {"42", "Not a Kelvra project file."},
      // Read as a stream, still as strictly as a whole document.
      {R"({"format":"kelvra-project","datasets":[{"name":"A","name":"B"}]})", "That .kvr file could not be read."},
      {"\xEF\xBB\xBF{\"format\":\"kelvra-project\"}", "That .kvr file could not be read."},
      {R"({"format":"kelvra-project","datasets":[]} [])", "That .kvr file could not be read."},
      {"{\"format\":\"kelvra-project\",\"datasets\":[{\"name\":\"\xFF\"}]}", "That .kvr file could not be read."},
  };
  for (const auto& [text, sentence] : cases) {
    put(path, text);
    EXPECT_EQ(fails("open_project", {{"path", path.string()}}), sentence) << text;
  }
  // Saving over a file replaces it; a second version and no tables add nothing.
  put(path, R"({"format":"kelvra-project","version":2})");
  EXPECT_EQ(call("open_project", {{"path", path.string()}}), Json::array());
  // This covers the refused files above too: the ones that break off inside or after their
  // datasets must not leave a table behind.
  EXPECT_TRUE(db()->datasets.empty());
}

TEST_F(Project, LenientElementsOpenIntoWorkingTables) {
  const auto path = dir / "odd.kvr";
  // Six elements, in order: one without a name, one with a number among its cells, one without
  // columns, one whose rows come before its columns, one with awkward column names, and a bare 7.
  put(path,
      R"({"format":"kelvra-project","datasets":[)"
      R"({"columns":[{"name":"a","type":"text"}],"rows":[["x"],["y"]]},)"
      R"({"name":"Nums","columns":[{"name":"a","type":"text"},{"name":"b","type":"text"}],"rows":[["1",2]]},)"
      R"({"name":"NoCols","rows":[["p","q"]]},)"
      R"({"rows":[["r1","r2","r3"]],"name":"Late","columns":[{"name":"a","type":"number"}]},)"
      R"({"name":"Odd","columns":[{"name":"A","type":"number"},{"name":"A","type":"text","tag":"key"},{"name":" X","type":"number"},{"name":"","type":"text"}],"rows":[["1","2","3","4"]]},)"
      R"(7]})");
  auto added = call("open_project", {{"path", path.string()}});
  ASSERT_EQ(added.size(), 6u);
  // Rows before their columns: the table is as wide as its rows, typed from the columns.
  const Json late = added[3];
  // late is a copy, so it outlives the erase. The later elements move down by one: "Odd" is now at
  // 3 and the bare 7 at 4.
  added.erase(3);
  EXPECT_EQ(late["name"], "Late");
  // One column is declared but the row has three cells, so two more columns are made and named by
  // their place, counted from 1.
  ASSERT_EQ(late["columns"].size(), 3u);
  EXPECT_EQ(late["columns"][0]["type"], "number");
  EXPECT_EQ(late["columns"][2]["name"], "Column 3");
  EXPECT_EQ(column(late["id"], "Column 3"), (std::vector<std::string>{"r3"}));
  EXPECT_EQ(added[0]["name"], "Untitled");
  // The row is ["1",2]; its good first cell isn't kept either, while the declared columns are.
  EXPECT_EQ(added[1]["rows"], 0);  // a number cell: no rows at all
  EXPECT_EQ(added[1]["columns"].size(), 2u);
  EXPECT_EQ(added[2]["columns"][0]["name"], "Column 1");
  EXPECT_EQ(added[2]["rows"], 1);
  EXPECT_EQ(added[4]["name"], "Untitled (restored)");  // not an object: every default; the name taken by the first
  // Names as creation made them, types and tags by position; the table answers queries.
  const auto& odd = added[3]["columns"];
  ASSERT_EQ(odd.size(), 4u);
  EXPECT_EQ(odd[0]["name"], "A");
  // Two columns can't share a name, so the second "A" is renamed but keeps the type and tag of its
  // place in the list. " X" loses its space, and the empty name becomes "Column 4".
  EXPECT_NE(odd[1]["name"], "A");
  EXPECT_EQ(odd[1]["tag"], "key");
  EXPECT_EQ(odd[2]["name"], "X");
  EXPECT_EQ(odd[2]["type"], "number");
  EXPECT_EQ(odd[3]["name"], "Column 4");
  const std::string id = added[3]["id"];
  auto page = call("query_page", {{"req", {{"id", id}, {"offset", 0}, {"limit", 10}}}});
  EXPECT_EQ(page["rows"].size(), 1u) << page.dump();
  // Reads the renamed column by its new name. The value "2" shows that cells still line up with
  // columns by position after the renaming.
  EXPECT_EQ(column(id, odd[1]["name"].get<std::string>()), (std::vector<std::string>{"2"}));
  // The log is searched, not just its last entry, because "Untitled" was the first of the six
  // tables opened.
  auto audit = call("audit_log", {{"limit", 10}});
  bool untitled = false;
  for (const auto& e : audit)
    untitled = untitled || (e["action"] == "Opened from project" && e["detail"] == "Untitled");
  EXPECT_TRUE(untitled);
}

}  // namespace
}  // namespace edit_test
