// Files in by kind: workbooks' first sheet, whole workbooks, the apps' rows, JSON and XML records.
#include <fstream>

#include "csv_files.hpp"
#include "support/edit_fixture.hpp"
#include "support/xls_writer.hpp"
#include "support/zip_writer.hpp"

namespace edit_test {
namespace {

using csv_test::put;
using namespace testing_support;
using Files = Workspace;

// The names keep the order of info["columns"], so a comparison against them checks column order
// too.
std::vector<std::string> names(const Json& info) {
  std::vector<std::string> out;
  for (const auto& c : info["columns"]) out.push_back(c["name"].get<std::string>());
  return out;
}

class FilesIn : public Workspace {
 protected:
  // Writes a workbook whose first sheet is the shared sample sheet and returns its path. The
  // optional second sheet is hidden, which lets tests tell a reader that takes the first sheet
  // from one that counts every sheet.
  std::string content_book(const std::string& file, bool with_notes = false) {
    std::vector<std::tuple<std::string, std::string, std::string>> sheets{{"Data", "", xlsx_content_sheet()}};
    if (with_notes) sheets.emplace_back("Notes", "hidden", "<row><c t=\"inlineStr\"><is><t>n</t></is></c></row>");
    write_zip(dir / file, xlsx_parts(sheets, xlsx_content_strings()));
    return (dir / file).string();
  }
  // Turns a dataset back into rows by reading each column by name and dealing its cells out one
  // per row. Columns go in the order of names(info), so cell k of a row belongs to column k.
  std::vector<std::vector<std::string>> rows(const Json& info) {
    std::vector<std::vector<std::string>> out;
    for (const auto& name : names(info)) {
      auto col = column(info["id"], name);
      // Only ever grows, so the longest column sets the row count. Cells of a shorter column are
      // not padded: later rows would come out one cell short and fail the comparison.
      if (out.size() < col.size()) out.resize(col.size());
      for (size_t i = 0; i < col.size(); ++i) out[i].push_back(col[i]);
    }
    return out;
  }
};

TEST_F(FilesIn, WorkbookFirstSheetAsOneTable) {
  // The upper-case extension must still be taken for a workbook, and the hidden second sheet must
  // leave no trace in the result.
  Json info = call("import_file", {{"path", content_book("Book.XLSX", true)}});
  EXPECT_EQ(info["name"], "Book.XLSX");
  // A generated name carries the column's position counted from one, so the second column is
  // "Column 2" even though it is the first to get such a name.
  EXPECT_EQ(names(info),
      (std::vector<std::string>{"2024", "Column 2", "Column 3", "Column 4", "Column 5", "Column 6", "Column 7"}));
  // Every cell comes back as text: booleans in lower case, a blank cell as "", and a carriage
  // return inside a cell kept as it is.
  EXPECT_EQ(rows(info),
      (std::vector<std::vector<std::string>>{{"true", "45292", "2.5", "", "2025", "Bold tail", "line\rend"}}));
  EXPECT_EQ(last_audit()["action"], "Imported file");
  // The count leaves the header row out, and the name keeps its extension here, unlike the stem
  // import_workbook uses.
  EXPECT_EQ(last_audit()["detail"], "Book.XLSX \u00b7 1 rows");

  // A hidden first sheet is still the first sheet.
  write_zip(dir / "h.xlsx",
      xlsx_parts({{"Secret", "hidden", "<row><c t=\"inlineStr\"><is><t>k</t></is></c></row><row><c><v>7</v></c></row>"},
          {"Shown", "", "<row><c><v>1</v></c></row>"}}));
  // The hidden sheet's first row gives the header "k" and its second the value 7. The visible
  // sheet has no column "k", so picking it would fail here.
  EXPECT_EQ(
      column(call("import_file", {{"path", (dir / "h.xlsx").string()}})["id"], "k"), (std::vector<std::string>{"7"}));
}

TEST_F(FilesIn, ImportFileKindsAndRefusals) {
  put(dir / "a.csv.txt", "x,y\n1,2\n");
  // Only the last extension counts, and .txt is still split at commas into two columns. The file
  // with no extension below is read as text too: "p" is its header and "q" its one row.
  EXPECT_EQ(names(call("import_file", {{"path", (dir / "a.csv.txt").string()}})), (std::vector<std::string>{"x", "y"}));
  put(dir / "noext", "p\nq\n");
  EXPECT_EQ(call("import_file", {{"path", (dir / "noext").string()}})["rows"], 1);
  put(dir / "bad.xlsx", "not a package");
  // rfind(prefix, 0) looks only at position 0, so a result of 0 means "starts with". The reason
  // after the colon comes from the reader and is left open.
  EXPECT_EQ(
      fails("import_file", {{"path", (dir / "bad.xlsx").string()}}).rfind("Could not open this Excel file: ", 0), 0u);
  put(dir / "bad.JSON", "{\"a\": ");
  EXPECT_EQ(fails("import_file", {{"path", (dir / "bad.JSON").string()}}).rfind("Invalid JSON: ", 0), 0u);
  // The brackets balance, so depth alone is at fault. The parser has to answer with an error
  // instead of recursing until the stack runs out.
  put(dir / "deep.json", std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_EQ(fails("import_file", {{"path", (dir / "deep.json").string()}}).rfind("Invalid JSON: ", 0), 0u);
  // The byte E9 opens a three-byte UTF-8 sequence, but a quote follows it, so the file is not
  // valid UTF-8. That is reported with its own message, without the "Invalid JSON" prefix.
  put(dir / "latin.json", "[\"caf\xe9\"]");
  EXPECT_EQ(fails("import_file", {{"path", (dir / "latin.json").string()}}), "stream did not contain valid UTF-8");
  // Only the two text files became tables; each refused file left nothing behind.
  EXPECT_EQ(call("list_datasets").size(), 2u);
}

// Each JSON document with the table it gives: columns, then rows joined by "|" and cells by ",".
TEST_F(FilesIn, JsonRecords) {
  // Columns are the union of the records' keys in order of first sight, and a key a record lacks
  // gives a blank cell: {"a":1} and {"b":2} become "1," and ",2". In an object the first array of
  // objects supplies the records, so "items" wins over "more" and "meta" is dropped. With no such
  // array the object itself is the single row, and nested values stay as JSON text.
  struct Case {
    // An array starting with plain values gets one column called "value", even when it is empty.
    // In an array of records, a stray 5 still takes a row, but a blank one. Numbers keep the
    // difference between 1.0 and 1, and small ones turn to exponents somewhere between 0.00001 and
    // 1.5e-7.
    std::string json, cols, rows;
  } cases[] = {
      {R"([{"a":1},{"b":2}])", "a,b", "1,|,2"},
      {R"({"meta":{"x":1},"items":[{"k":"v"}],"more":[{"z":1}]})", "k", "v"},
      {R"({"a":1,"b":{"c":[1,2]}})", "a,b", R"(1,{"c":[1,2]})"},
      {R"([1,"a",null,[1,2]])", "value", "1|a||[1,2]"},
      {"[]", "value", ""},
      {R"([{"n":1.0},{"n":1},{"n":1e16},{"n":0.00001},{"n":1.5e-7},{"n":true}])", "n",
          "1.0|1|1e+16|0.00001|1.5e-7|true"},
      {R"([{"a":"x"},5])", "a", "x|"},
  };
  for (const auto& c : cases) {
    put(dir / "d.json", c.json);
    Json info = call("import_file", {{"path", (dir / "d.json").string()}});
    std::string cols, got;
    for (const auto& n : names(info)) cols += (cols.empty() ? "" : ",") + n;
    auto table = rows(info);
    for (size_t i = 0; i < table.size(); ++i) {
      // Separators go before every row but the first, so a blank last row shows as a trailing bar:
      // "x|" is the row "x" and then a blank one.
      if (i) got += "|";
      for (size_t k = 0; k < table[i].size(); ++k) got += (k ? "," : "") + table[i][k];
    }
    EXPECT_EQ(cols, c.cols) << c.json;
    EXPECT_EQ(got, c.rows) << c.json;
  }
}

TEST_F(FilesIn, XmlRecords) {
  // Records are the elements whose name repeats, gathered in document order even from different
  // parents, which is why k runs 1, 2, 3, 4 across <a>, <b> and the root. Attributes become
  // "@name" columns and child elements plain ones. Three <line> elements outnumber the single
  // <order>, but they hold only text, so they give three rows without a field.
  struct Case {
    // A field is the element's own text, trimmed piece by piece and joined over repeated elements:
    // " a ", " b " and "c" give "abc", while the nested "inner" and the record's loose text are
    // left out. An undeclared reference blanks the whole value, so "a&nbsp;b" becomes "" and not
    // "ab". One inside a comment has no effect.
    std::string xml, cols, rows;
  } cases[] = {
      {"<r><item id=\"1\"><name>A</name><qty>2</qty></item><item id=\"2\"><name>B</name></item></r>", "@id,name,qty",
          "1,A,2|2,B,"},
      {"<o><order><customer>c</customer>" + std::string("<line>1</line><line>2</line><line>3</line>") + "</order></o>",
          "", "||"},
      {"<r><a><item k=\"1\"/></a><b><item k=\"2\"/></b><item k=\"3\"/><item k=\"4\"/></r>", "@k", "1|2|3|4"},
      {"<r><item>loose<f> a <i>inner</i> b </f><f>c</f><e/></item><item/></r>", "f,e", "abc,|,"},
      {"<r><item a=\"1\" b=\"&amp;\"/><item a=\"2\"/></r>", "@a,@b", "1,&|2,"},
      {"<r><only>x</only></r>", "", ""},
      {"\xEF\xBB\xBF<r xmlns:p=\"u\"><p:row p:k=\"v\"><p:c>&#65;&lt;</p:c></p:row></r>", "@p:k,p:c", "v,A<"},
      // References nobody declared count as "", a prefix nobody declared is part of the name.
      {"<r><i n=\"&nbsp;1\"><v>a&nbsp;b</v><w>k</w></i><i n=\"2\"><v>c&amp;</v></i></r>", "@n,v,w", ",,k|2,c&,"},
      {"<r><x:i><x:v>1</x:v></x:i><x:i y:a=\"z\"><x:v>2</x:v></x:i></r>", "x:v,@y:a", "1,|2,z"},
      {"<r><i><v>a</v><!-- &c; --></i><i><v>x</v></i></r>", "v", "a|x"},
  };
  for (const auto& c : cases) {
    put(dir / "d.XML", c.xml);
    Json info = call("import_file", {{"path", (dir / "d.XML").string()}});
    std::string cols, got;
    for (const auto& n : names(info)) cols += (cols.empty() ? "" : ",") + n;
    auto table = rows(info);
    for (size_t i = 0; i < table.size(); ++i) {
      if (i) got += "|";
      for (size_t k = 0; k < table[i].size(); ++k) got += (k ? "," : "") + table[i][k];
    }
    // No field at all: create_table_from makes one blank column.
    if (cols == "Column 1") cols = "", got = std::string(table.size() > 1 ? table.size() - 1 : 0, '|');
    EXPECT_EQ(cols, c.cols) << c.xml;
    EXPECT_EQ(got, c.rows) << c.xml;
  }
  // Each entry is compared as a prefix, so parser details after the colon may vary. The last
  // document defines two entities in terms of each other and must end in a parse error, not in
  // endless expansion.
  const std::pair<std::string, std::string> refusals[] = {
      {"<r>text</r>", "No repeating records found in this XML."},
      {"<r><a></b></r>", "This XML file could not be parsed: "},
      {"<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r><i><v>&a;</v></i></r>",
          "This XML file could not be parsed: "},
  };
  for (const auto& [xml, want] : refusals) {
    put(dir / "bad.xml", xml);
    EXPECT_EQ(fails("import_file", {{"path", (dir / "bad.xml").string()}}).substr(0, want.size()), want) << xml;
  }
  // An external entity stays unread.
  put(dir / "secret.txt", "SECRET");
  put(dir / "ext.xml", "<!DOCTYPE r [<!ENTITY s SYSTEM \"file://" + (dir / "secret.txt").string() +
                           "\">]><r><i><v>&s;</v></i><i><v>b</v></i></r>");
  // Called through the dispatcher directly because both outcomes are accepted: an import with a
  // blank cell for the entity, or a refusal whose message does not quote the file's contents.
  auto out = disp->call("import_file", {{"path", (dir / "ext.xml").string()}});
  if (out.ok) {
    Json info = kelvra::parse_strict(out.text);
    EXPECT_EQ(column(info["id"], "v"), (std::vector<std::string>{"", "b"}));
  } else {
    EXPECT_EQ(out.text.find("SECRET"), std::string::npos) << out.text;
  }
}

TEST_F(FilesIn, ImportWorkbookNamingAndRefusals) {
  // One sheet: the file's stem names it; its audit entry says "Imported sheet".
  Json one = call("import_workbook", {{"path", content_book("report.xlsx")}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["name"], "report");
  EXPECT_EQ(last_audit()["action"], "Imported sheet");
  EXPECT_EQ(last_audit()["detail"], "report \u00b7 1 rows");

  // Several sheets: their own names; an empty sheet makes no table but counts.
  write_zip(dir / "months.bin",
      xlsx_parts({{"Jan", "", "<row><c t=\"inlineStr\"><is><t>a</t></is></c></row><row><c><v>1</v></c></row>"},
          {"Empty", "", "<row><c t=\"inlineStr\"><is><t></t></is></c></row>"},
          {"Feb", "", "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>b</t></is></c></row>"}}));
  // The .bin extension says nothing about the format, so the workbook has to be recognised by its
  // contents.
  Json two = call("import_workbook", {{"path", (dir / "months.bin").string()}});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0]["name"], "Jan");
  EXPECT_EQ(two[1]["name"], "Feb");
  EXPECT_EQ(two[1]["rows"], 0);
  // The only cell of "Feb" is B3, and the table starts there: "b" becomes the header with no rows
  // below it, and no blank columns or rows are added for A, 1 and 2.
  EXPECT_EQ(names(two[1]), (std::vector<std::string>{"b"}));

  // The only cell holds an empty text, so the one sheet makes no table. With no table at all the
  // import is an error, not an empty list.
  write_zip(dir / "blank.xlsx", xlsx_parts({{"S", "", "<row><c t=\"inlineStr\"><is><t></t></is></c></row>"}}));
  EXPECT_EQ(
      fails("import_workbook", {{"path", (dir / "blank.xlsx").string()}}), "This Excel file has no data to import.");
  put(dir / "data.xlsx", "a,b\n");
  EXPECT_EQ(
      fails("import_workbook", {{"path", (dir / "data.xlsx").string()}}).rfind("Could not open this Excel file: ", 0),
      0u);
  put(dir / "data.unknown", "a,b\n");
  EXPECT_EQ(fails("import_workbook", {{"path", (dir / "data.unknown").string()}}),
      "Could not open this Excel file: Cannot detect file format");
  // A sheet that cannot be read is named; the readable ones still come in.
  const std::string good = "<row><c t=\"inlineStr\"><is><t>a</t></is></c></row>", bad = "<row><c><v>1</v></row>";
  write_zip(dir / "half.xlsx", xlsx_parts({{"Good", "", good}, {"Bad", "", bad}}));
  size_t before = call("list_datasets").size();
  // The call fails even though "Good" was imported, so an error here does not mean that nothing
  // changed. The dataset count below pins that down.
  std::string why = fails("import_workbook", {{"path", (dir / "half.xlsx").string()}});
  EXPECT_EQ(why.rfind("Could not read the sheet \u201cBad\u201d: ", 0), 0u) << why;
  EXPECT_NE(why.find(". The other sheets were brought in as tables."), std::string::npos) << why;
  EXPECT_EQ(call("list_datasets").size(), before + 1);
  write_zip(dir / "bad.xlsx", xlsx_parts({{"Bad", "", bad}, {"Worse", "", bad}}));
  // With several bad sheets they are listed by name without their reasons, and the sentence about
  // other sheets is absent because none came in.
  EXPECT_EQ(fails("import_workbook", {{"path", (dir / "bad.xlsx").string()}}),
      "Could not read the sheets \u201cBad\u201d, \u201cWorse\u201d.");
  // import_file looks at the first sheet only, so it names "Bad" alone and adds the reason.
  EXPECT_EQ(fails("import_file", {{"path", (dir / "bad.xlsx").string()}})
                .rfind("Could not read the sheet \u201cBad\u201d: ", 0),
      0u);
  // A sheet too sparse to lay out is answered, not skipped.
  write_zip(dir / "sparse.xlsx",
      xlsx_parts({{"S", "",
          "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>"}}));
  // Two cells in opposite corners span 1,048,576 rows by 16,384 columns, about 17 billion cells,
  // so the area has to be refused before it is laid out.
  EXPECT_NE(fails("import_workbook", {{"path", (dir / "sparse.xlsx").string()}}).find("used area"), std::string::npos);
}

// An OpenDocument spreadsheet comes in whole, like an XLSX: a table for each sheet.
TEST_F(FilesIn, OdsWorkbookBringsEverySheet) {
  // Builds a table with one header cell and one value cell, both typed as strings, so "1.25" must
  // come back exactly as written. The arguments go into the XML unescaped and must not contain
  // markup characters.
  auto sheet = [](const std::string& name, const std::string& head, const std::string& value) {
    return "<table:table table:name=\"" + name +
           "\"><table:table-row><table:table-cell office:value-type=\"string\"><text:p>" + head +
           "</text:p></table:table-cell></table:table-row><table:table-row><table:table-cell office:value-type=\"string\"><text:p>" +
           value + "</text:p></table:table-cell></table:table-row></table:table>";
  };
  const std::string content =
      "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
      "<office:body><office:spreadsheet>" +
      sheet("Stock", "item", "bolt") + sheet("Prices", "price", "1.25") +
      "</office:spreadsheet></office:body></office:document-content>";
  write_zip(
      dir / "stock.ods", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
  Json got = call("import_workbook", {{"path", (dir / "stock.ods").string()}});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["name"], "Stock");
  EXPECT_EQ(column(got[0]["id"], "item"), (std::vector<std::string>{"bolt"}));
  EXPECT_EQ(got[1]["name"], "Prices");
  EXPECT_EQ(column(got[1]["id"], "price"), (std::vector<std::string>{"1.25"}));
}

// An Excel 97 workbook comes in like the others: a table per sheet, numbers as their texts.
TEST_F(FilesIn, XlsWorkbookImports) {
  XlsBook book;
  // Each cell call gives a record type, a zero-based row and column, and the payload. The third
  // cell of the first sheet packs 3 above two low bits, (3 << 2) | 2 = 14, and has to read back as
  // "3". The boolean's payload is built with an explicit length of 2, since its second byte is
  // zero and would otherwise end the string.
  Biff a, b;
  a.bof(0x0010)
      .cell(0x0204, 0, 0, Biff::text(u"Amount"))
      .cell(0x0203, 1, 0, Biff::f64(12.5))
      .cell(0x027E, 2, 0, Biff::u32((3u << 2) | 2))
      .eof();
  b.bof(0x0010).cell(0x0204, 0, 1, Biff::text(u"Name", true)).cell(0x0205, 1, 1, std::string("\x01\x00", 2)).eof();
  book.sheets = {{"Jan", 0, a.out}, {"Feb", 0, b.out}};
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // import reads it. Binary mode keeps newline bytes from being translated on some platforms.
  std::ofstream(dir / "books.xls", std::ios::binary) << compound_file(book.join());
  Json two = call("import_workbook", {{"path", (dir / "books.xls").string()}});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0]["name"], "Jan");
  EXPECT_EQ(column(two[0]["id"], "Amount"), (std::vector<std::string>{"12.5", "3"}));
  EXPECT_EQ(column(two[1]["id"], "Name"), (std::vector<std::string>{"true"}));
  put(dir / "old.xls", "a,b\n");
  // The .xls extension decides the reader: comma-separated text under that name is refused, not
  // imported as CSV.
  EXPECT_EQ(fails("import_file", {{"path", (dir / "old.xls").string()}}),
      "Could not open this Excel file: not an XLS workbook (no compound-file header)");
}

TEST_F(FilesIn, ReadSpreadsheetRows) {
  write_zip(dir / "one.xlsx",
      xlsx_parts({{"S", "",
          "<row r=\"2\"><c r=\"B2\" t=\"b\"><v>1</v></c></row><row r=\"3\"><c r=\"C3\"><v>3</v></c></row>"}}));
  // The result covers the used area B2:C3 with blanks filled in, and the first row stays data
  // instead of becoming a header. Booleans read "TRUE" here, while the workbook imports above give
  // "true".
  EXPECT_EQ(
      call("read_spreadsheet", {{"path", (dir / "one.xlsx").string()}}), Json::parse(R"([["TRUE",""],["","3"]])"));
  const std::string two = content_book("two.xlsx", true);
  // The hidden sheet counts as well, and the message lists it, so the caller learns why a file
  // that seems to have one sheet is refused.
  EXPECT_EQ(fails("read_spreadsheet", {{"path", two}}),
      two +
          " has 2 sheets (Data, Notes). Save the one you mean as its own file \u2014 a guess here imports the wrong data confidently.");
  write_zip(dir / "none.xlsx", xlsx_parts({{"S", "", ""}}));
  // A sheet without rows is an empty array here, whereas import_workbook treats a workbook without
  // data as an error.
  EXPECT_EQ(call("read_spreadsheet", {{"path", (dir / "none.xlsx").string()}}), Json::array());
  EXPECT_EQ(fails("read_spreadsheet", {{"path", (dir / "missing.xlsx").string()}})
                .rfind("Couldn't open " + (dir / "missing.xlsx").string() + ": ", 0),
      0u);
}

}  // namespace
}  // namespace edit_test
