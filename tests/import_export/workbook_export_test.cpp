// The workspace workbook: sheet names, the hidden description, number cells, texts back unchanged, masking, failures.
#include <algorithm>
#include <fstream>
#include <optional>

#include "csv_files.hpp"
#include "db/sql.hpp"
#include "import_export/cell_text.hpp"
#include "import_export/workbook_file.hpp"
#include "platform/workbook/workbook.hpp"
#include "platform/workbook/zip.hpp"
#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

using Book = Workspace;

std::string bytes_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A workbook is a zip archive of XML parts; this returns one of them by its path in the archive.
std::string part(const std::filesystem::path& p, const std::string& name) {
  return workbook::read_part(workbook::Zip::open_file(p), name);
}

TEST(SheetNames, TableOfCases) {
  // Collects the names already given, so the cases depend on their order: "sales" gets its number
  // because "Sales" came before it.
  std::vector<std::string> used;
  const std::string forty(40, 'a');
  // Names clash without regard to case, accented letters included. "_kelvra" gets a number at
  // first use, since the hidden description sheet takes that name. Characters a sheet name can't
  // hold become spaces, and "Sheet" stands in when nothing is left. Quotes go at the ends but stay
  // inside. The limit is 31 characters with the number included: 27 letters and the four of "
  // (2)".
  const std::pair<std::string, std::string> cases[] = {
      {"Sales", "Sales"},
      {"sales", "sales (2)"},
      {"SALES", "SALES (3)"},
      {"_kelvra", "_kelvra (2)"},
      {"_KELVRA", "_KELVRA (3)"},
      {"a/b:c", "a b c"},
      {" [?] ", "Sheet"},
      {"*", "Sheet (2)"},
      {forty, std::string(31, 'a')},
      {forty, std::string(27, 'a') + " (2)"},
      {"'quoted'", "quoted"},
      {"it's", "it's"},
      {"\u00c9t\u00e9", "\u00c9t\u00e9"},
      {"\u00e9t\u00e9", "\u00e9t\u00e9 (2)"},
  };
  for (const auto& [table, sheet] : cases) EXPECT_EQ(db::sheet_name_for(table, used), sheet) << table;
}

TEST(NumberCells, OnlyTextsThatReadBackUnchanged) {
  // A text may become a number only if printing that number gives the same text. "007" would lose
  // its zeros, "1e3" would come back as 1000 and "-2.50" as -2.5. Length matters too: the 16-digit
  // cases pass, those with 17 or more don't. Anything not accepted goes out as text, so nothing is
  // lost.
  const std::pair<std::string, bool> cases[] = {
      {"12", true},
      {"2.5", true},
      {"-3", true},
      {"0.1", true},
      {"007", false},
      {"1e3", false},
      {"-2.50", false},
      {" 12", false},
      {"1,5", false},
      {"12 kg", false},
      {"0x1F", false},
      {"inf", false},
      {"1e400", false},
      {"0.30000000000000004", false},
      {"12345678901234567890", false},
      {"1.7976931348623157e308", false},
      {"+5", false},
      {"-0", false},
      {"0", true},
      {".5", false},
      {"1.", false},
      {"1234567890123456", true},
      {"12345678901234567", false},
      {"999999999999999.9", true},
  };
  for (const auto& [text, number] : cases) {
    // d receives the parsed value. It starts out unset, which is fine here because just the answer
    // is checked.
    double d;
    EXPECT_EQ(db::writes_as_number(text, d), number) << text;
  }
}

TEST_F(Book, WorkbookLayoutAndDescription) {
  // Column n mixes a clean number, a text with leading zeros and an empty cell. Column t holds
  // "12" as well, to show that the type of the column decides and not the look of the cell.
  std::string a = table("Sales", {"n", "t"}, {{"12", "=1+1"}, {"007", "12"}, {"", "x"}});
  {
    auto d = db();
    d->datasets[d->idx(a)].info.columns[0].type = "number";
    d->datasets[d->idx(a)].info.columns[1].type = "text";
  }
  // Differs from the first table by case alone, which table names allow but sheet names don't, so
  // its sheet becomes "sales (2)". It has no rows and still gets a sheet with its header.
  table("sales", {"q"}, {});
  const auto path = dir / "out.csv";  // any name receives a workbook
  ASSERT_TRUE(call("backup_workspace_xlsx", {{"name", "Shop"}, {"path", path.string()}}).is_null());
  const std::string book = part(path, "xl/workbook.xml");
  // Sheets follow the order of the tables, and the hidden description comes last.
  EXPECT_LT(book.find("name=\"Sales\""), book.find("name=\"sales (2)\""));
  EXPECT_LT(book.find("name=\"sales (2)\""), book.find("name=\"_Kelvra\""));
  EXPECT_NE(book.find("name=\"_Kelvra\" sheetId=\"3\" state=\"hidden\""), std::string::npos) << book;
  const std::string sheet1 = part(path, "xl/worksheets/sheet1.xml");
  // An <f> element would make the cell a formula that a spreadsheet runs; the text must go out as
  // plain text.
  EXPECT_EQ(sheet1.find("<f>"), std::string::npos);
  EXPECT_NE(sheet1.find("=1+1"), std::string::npos);
  EXPECT_NE(sheet1.find("<v>12</v>"), std::string::npos);  // the number 12
  auto back = db::vx_read_workbook(bytes_of(path));
  // The description sheet isn't listed with the tables; it comes back parsed as meta.
  ASSERT_EQ(back.sheets.size(), 2u);
  EXPECT_EQ(back.sheets[0].rows,
      (std::vector<std::vector<std::string>>{{"n", "t"}, {"12", "=1+1"}, {"007", "12"}, {"", "x"}}));
  EXPECT_EQ(back.sheets[1].rows, (std::vector<std::vector<std::string>>{{"q"}}));
  ASSERT_TRUE(back.meta);
  // The description keeps both the table name and the sheet name, because the two differ for the
  // second table. Compared as text, so the order of the keys is pinned too.
  EXPECT_EQ(back.meta->dump(),
      R"J({"kelvra":"save","schema":1,"kind":"workspace","tables":[)J"
      R"J({"name":"Sales","sheet":"Sales","firstRowIsHeader":true,"columns":[{"name":"n","type":"number"},{"name":"t","type":"text"}],"segments":[]},)J"
      R"J({"name":"sales","sheet":"sales (2)","firstRowIsHeader":true,"columns":[{"name":"q","type":"text"}],"segments":[]}],"workspace":"Shop"})J");

  // One table: kind "table" and no workspace key.
  ASSERT_TRUE(call("export_xlsx", {{"id", a}, {"path", (dir / "t.xlsx").string()}}).is_null());
  auto one = db::vx_read_workbook(bytes_of(dir / "t.xlsx"));
  EXPECT_EQ((*one.meta)["kind"], "table");
  EXPECT_FALSE(one.meta->contains("workspace"));
}

TEST_F(Book, AwkwardTextsComeBackUnchanged) {
  // Each of these changes if written carelessly. XML readers turn a bare carriage return into a
  // line feed, "_x0041_" is the workbook escape for the letter A, "_x005F_" the one for an
  // underscore, and outer spaces can be dropped.
  const std::vector<std::string> texts{
      "a\rb", "_x0041_", "_x005F_", "tab\there", "\u00e9\U0001F600", " lead", "trail ", "<&>\"'"};
  std::vector<std::vector<std::string>> rows;
  for (const auto& t : texts) rows.push_back({t});
  table("Odd", {"v"}, rows);
  ASSERT_TRUE(call("backup_workspace_xlsx", {{"name", "W"}, {"path", (dir / "o.xlsx").string()}}).is_null());
  auto back = db::vx_read_workbook(bytes_of(dir / "o.xlsx"));
  ASSERT_EQ(back.sheets.size(), 1u);
  ASSERT_EQ(back.sheets[0].rows.size(), texts.size() + 1);
  // Row 0 of the sheet is the header, hence the offset of one.
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(back.sheets[0].rows[i + 1][0], texts[i]);
}

TEST_F(Book, MaskingOnlyForOneTable) {
  std::string id = table("People", {"card"}, {{"4111111111111234"}, {"12"}});
  // Marks the column as sensitive by table and column name. Both exports below start from the same
  // stored values.
  call("field_set", {{"def", {{"table", "People"}, {"column", "card"}, {"kind", "sensitive"}}}});
  ASSERT_TRUE(call("export_xlsx", {{"id", id}, {"path", (dir / "m.xlsx").string()}}).is_null());
  ASSERT_TRUE(call("backup_workspace_xlsx", {{"name", "W"}, {"path", (dir / "b.xlsx").string()}}).is_null());
  auto masked = db::vx_read_workbook(bytes_of(dir / "m.xlsx")).sheets[0].rows;
  auto kept = db::vx_read_workbook(bytes_of(dir / "b.xlsx")).sheets[0].rows;
  // The backup keeps the full value, since masked text could not be restored from it.
  EXPECT_EQ(kept[1][0], "4111111111111234");
  // The last four characters stay visible behind the bullets. The two characters of "12" are too
  // few for that, so they are hidden entirely and the bullets stand alone.
  EXPECT_EQ(masked[1][0], "\u2022\u2022\u2022\u2022 1234");
  EXPECT_EQ(masked[2][0], "\u2022\u2022\u2022\u2022");
}

TEST_F(Book, FailuresAndLimits) {
  EXPECT_EQ(fails("export_xlsx", {{"id", "ds999"}, {"path", (dir / "n.xlsx").string()}}), "Unknown dataset");
  EXPECT_FALSE(std::filesystem::exists(dir / "n.xlsx"));
  EXPECT_EQ(fails("backup_workspace_xlsx", {{"name", "W"}, {"path", (dir / "n.xlsx").string()}}),
      "This workspace has no tables to back up.");
  // One character over the limit of 32,767.
  std::string id = table("Long", {"v"}, {{std::string(32768, 'x')}});
  csv_test::put(dir / "old.xlsx", "old content");
  EXPECT_EQ(fails("export_xlsx", {{"id", id}, {"path", (dir / "old.xlsx").string()}}),
      "String exceeds Excel's limit of 32,767 characters.");
  EXPECT_EQ(bytes_of(dir / "old.xlsx"), "old content");  // a failed save keeps the old file
  // A table that could be exported, so the failure must come from the path. Only the start of the
  // sentence is compared, as the reason after it is left open.
  std::string small = table("Small", {"v"}, {{"1"}});
  EXPECT_EQ(fails("export_xlsx", {{"id", small}, {"path", (dir / "no" / "such" / "x.xlsx").string()}})
                .rfind("Could not save Excel file: ", 0),
      0u);
  // Row 1,048,577 would be needed for 1,048,576 data rows.
  sql("CREATE TABLE big AS SELECT range + 1 AS __rid, (range + 1)::DOUBLE AS __ord, 'x' AS v FROM range(1048576)");
  {
    auto d = db();
    db::DatasetInfo info;
    info.name = "Big";
    info.columns.push_back(db::ColumnInfo{});
    info.columns[0].name = "v";
    // The inner catch checks the sentence and throws again, so EXPECT_THROW can still check the
    // type.
    EXPECT_THROW(
        try {
          db::vx_write_workbook(d->c(), {{info, "big"}}, "table", std::nullopt, dir / "big.xlsx");
        } catch (const kelvra::UserError& e) {
          EXPECT_STREQ(e.what(), "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).");
          throw;
        },
        kelvra::UserError);
  }
  // The limit must be met without leaving a half-written workbook at the path.
  EXPECT_FALSE(std::filesystem::exists(dir / "big.xlsx"));
}

// Rows go out in (__ord, __rid) order whether or not storage holds them so:
// stored in order over several row groups (streamed unsorted), reversed, one
// row moved, ties on __ord, and a NULL order (sorted last).
TEST_F(Book, RowsInDisplayOrder) {
  const int n = 300000;
  sql("CREATE TABLE o AS SELECT range + 1 AS __rid, (range + 1)::DOUBLE AS __ord, CAST(range + 1 AS VARCHAR) AS v FROM range(" +
      std::to_string(n) + ")");
  db::DatasetInfo info;
  info.name = "O";
  info.columns.push_back(db::ColumnInfo{});
  info.columns[0].name = "v";
  // Writes the table and reads the sheet back, giving the values of v in sheet order without the
  // header. The handle from db() ends with each call, before the next sql changes the table.
  auto sheet = [&]() {
    auto d = db();
    db::vx_write_workbook(d->c(), {{info, "o"}}, "table", std::nullopt, dir / "o.xlsx");
    auto rows = db::vx_read_workbook(bytes_of(dir / "o.xlsx")).sheets.at(0).rows;
    std::vector<std::string> out;
    for (size_t i = 1; i < rows.size(); ++i) out.push_back(rows[i].at(0));
    return out;
  };
  std::vector<std::string> want;
  for (int i = 1; i <= n; ++i) want.push_back(std::to_string(i));
  // Compared inside EXPECT_TRUE so that a failure doesn't print two lists of 300,000 texts.
  EXPECT_TRUE(sheet() == want);

  // With the sign turned, the last row has the smallest order, -300,000, and must come first.
  sql("UPDATE o SET __ord = -__ord");
  std::reverse(want.begin(), want.end());
  EXPECT_TRUE(sheet() == want);

  sql("UPDATE o SET __ord = -__ord");  // back in order, then row 10 moves to the end
  // 300,001 is above every other order in the table, while the row's __rid stays 10.
  sql("UPDATE o SET __ord = " + std::to_string(n + 1) + " WHERE __rid = 10");
  want.clear();
  for (int i = 1; i <= n; ++i)
    if (i != 10) want.push_back(std::to_string(i));
  want.push_back("10");
  EXPECT_TRUE(sheet() == want);

  sql("DELETE FROM o WHERE __rid > 5");
  sql("UPDATE o SET __ord = 1 WHERE __rid IN (2, 3)");  // ties on __ord, stored as rid 1, 2, 3
  // Rows 1, 2 and 3 all have order 1 now, so __rid decides between them.
  EXPECT_EQ(sheet(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // Value 2 now has rid 30 and value 3 has rid 20, so among the ties the order becomes 1, 3, 2. A
  // sort on __ord alone could still return them as stored.
  sql("UPDATE o SET __rid = CASE __rid WHEN 2 THEN 30 ELSE 20 END WHERE __rid IN (2, 3)");  // stored as rid 1, 30, 20
  EXPECT_EQ(sheet(), (std::vector<std::string>{"1", "3", "2", "4", "5"}));
  sql("UPDATE o SET __ord = NULL WHERE v = '1'");
  EXPECT_EQ(sheet(), (std::vector<std::string>{"3", "2", "4", "5", "1"}));
}

// Every kind of cell, over many chunks of rows with wholly empty rows among
// them: each cell keeps its text and row, and goes out as a number only where
// a "number" column's text reads back unchanged.
TEST_F(Book, EveryCellKindOverManyChunks) {
  struct Kind {
    // No value stands for NULL, which is kept apart from the empty text.
    std::optional<std::string> text;
    // In a text column the same cell goes out as text whatever this says.
    bool number;  // in a "number" column
  };
  const std::vector<Kind> kinds{
      {"12", true},
      {"2.5", true},
      {"-3", true},
      {"007", false},
      {"1e3", false},
      {"", false},
      {std::nullopt, false},
      {"0.30000000000000004", false},
      {"=1+1", false},
      {"_x0041_", false},
      {"a\rb", false},
      {"\u00e9\U0001F600 <&>", false},
      {std::string(3000, 'w'), false},
      {"-0", false},
  };
  // Builds an SQL list literal of the kinds, with texts quoted by sql_str, so that one statement
  // can fill the table.
  std::string list = "[";
  for (const auto& k : kinds)
    list += (list.size() > 1 ? ", " : "") + (k.text ? db::sql_str(*k.text) : std::string("NULL"));
  list += "]";
  const int n = 20000;
  const int k = static_cast<int>(kinds.size());
  // SQL lists count from 1, hence the + 1. Column t runs five kinds ahead of n, so a row pairs two
  // different kinds: range 0 puts "12" in n and the empty text in t. Column e is filled in one row
  // of a thousand and is NULL otherwise.
  sql("CREATE TABLE every AS SELECT range + 1 AS __rid, (range + 1)::DOUBLE AS __ord, (" + list + ")[range % " +
      std::to_string(k) + " + 1] AS n, (" + list + ")[(range + 5) % " + std::to_string(k) +
      " + 1] AS t, CASE WHEN range % 1000 = 0 THEN 'e' || range ELSE NULL END AS e FROM range(" + std::to_string(n) +
      ")");
  // Makes whole rows empty, using both NULL and the empty text, which must look the same in the
  // sheet.
  sql("UPDATE every SET n = NULL, t = '', e = NULL WHERE __rid IN (2048, 2049, 4096) OR __rid % 997 = 0");
  db::DatasetInfo info;
  info.name = "Every";
  for (const char* c : {"n", "t", "e"}) {
    info.columns.push_back(db::ColumnInfo{});
    info.columns.back().name = c;
    info.columns.back().type = std::string(c) == "n" ? "number" : "text";
  }
  {
    auto d = db();
    db::vx_write_workbook(d->c(), {{info, "every"}}, "table", std::nullopt, dir / "every.xlsx");
  }
  // Numbers read back as "N:", texts as "T:".
  auto sheet = workbook::open_workbook(dir / "every.xlsx")->read(0, [](const workbook::Cell& c) -> std::string {
    using K = workbook::Cell::Kind;
    if (c.kind == K::Int) return "N:" + std::to_string(c.i);
    if (c.kind == K::Float) return "N:" + db::number_text(c.num);
    if (c.kind == K::Text) return "T:" + c.text;
    return c.kind == K::Empty ? "" : "?";
  });
  // The expected cell for one kind: "12" is "N:12" in the number column and "T:12" in the text
  // column, and "007" is "T:007" in both.
  auto want = [](const Kind& kd, bool numeric) -> std::string {
    if (!kd.text || kd.text->empty()) return "";
    return (numeric && kd.number ? "N:" : "T:") + *kd.text;
  };
  // Empty rows must keep their place; if they were skipped, the count would fall short and later
  // rows would shift.
  ASSERT_EQ(sheet.rows.size(), static_cast<size_t>(n + 1));
  EXPECT_EQ(sheet.rows[0], (std::vector<std::string>{"T:n", "T:t", "T:e"}));
  // Stops after five wrong rows, so that one systematic fault doesn't flood the output.
  int wrong = 0;
  for (int i = 0; i < n && wrong < 5; ++i) {
    // i is the range value the row was made from, so these indexes repeat the SQL above without
    // its + 1.
    std::vector<std::string> row{
        want(kinds[i % k], true), want(kinds[(i + 5) % k], false), i % 1000 ? "" : "T:e" + std::to_string(i)};
    // The same rows that the UPDATE emptied; __rid is i + 1.
    if (i + 1 == 2048 || i + 1 == 2049 || i + 1 == 4096 || (i + 1) % 997 == 0) row = {"", "", ""};
    while (!row.empty() && row.back().empty()) row.pop_back();
    // Trailing empty cells are cut from both sides, so it doesn't matter whether the reader
    // returns them. Empty cells before a filled one still count, which pins the column.
    auto got = sheet.rows[i + 1];
    while (!got.empty() && got.back().empty()) got.pop_back();
    if (got != row) {
      ++wrong;
      ADD_FAILURE() << "row " << i + 1 << ": " << ::testing::PrintToString(got) << " want "
                    << ::testing::PrintToString(row);
    }
  }
}

}  // namespace
}  // namespace edit_test
