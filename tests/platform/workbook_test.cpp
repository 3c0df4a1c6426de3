// Workbook readers: one content through XLSX, ODS, XLSB and XLS, sheet order and hidden state, escapes, and hostile packages.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/workbook/workbook.hpp"
#include "platform/workbook/zip.hpp"
#include "support/temp_dir.hpp"
#include "support/xls_writer.hpp"
#include "support/zip_writer.hpp"
#include "util/error.hpp"

namespace {

using namespace testing_support;
using workbook::Cell;

// Renders a cell so that the expected strings show its kind as well as its value. Int, Float and
// Date share the "#" mark, so 2024 reads "#2024" whether a reader returns it as an integer or as a
// double, and the same expectations can serve several formats.
std::string plain(const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::Empty: return "";
    case Cell::Kind::Error: return "<err>";
    case Cell::Kind::Bool: return c.b ? "<true>" : "<false>";
    case Cell::Kind::Float:
    case Cell::Kind::Date: {
      // Seventeen significant digits tell any two different doubles apart, and the longest result,
      // with sign, point and exponent, is 24 characters, well inside the buffer.
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", c.num);
      return std::string("#") + buf;
    }
    case Cell::Kind::Int: return "#" + std::to_string(c.i);
    case Cell::Kind::Text: return c.text;
    // The prefix keeps a date stored as ISO text apart from an ordinary text cell with the same
    // characters.
    case Cell::Kind::IsoText: return "iso:" + c.text;
  }
  return "";
}

// Turns a refusal into its sentence and a normal return into "(no error)". Only UserError is
// caught; another exception type leaves the function and fails the test that called it.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const kelvra::UserError& e) {
    return e.what();
  }
  return "(no error)";
}

class Reader : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so this member is constructed again
  // before each test body runs.
  TempDir dir{"kelvra-wb"};
};

TEST_F(Reader, XlsxContentOrderAndHidden) {
  auto parts = xlsx_parts(
      {{"Data", "", xlsx_content_sheet()}, {"Notes", "hidden", "<row><c t=\"inlineStr\"><is><t>n</t></is></c></row>"}},
      xlsx_content_strings());
  write_zip(dir / "c.xlsx", parts);
  auto book = workbook::open_workbook(dir / "c.xlsx");
  // ASSERT rather than EXPECT, because the lines below index both entries and must not run on a
  // shorter list.
  ASSERT_EQ(book->sheets().size(), 2u);
  EXPECT_EQ(book->sheets()[0].name, "Data");
  EXPECT_FALSE(book->sheets()[0].hidden);
  EXPECT_EQ(book->sheets()[1].name, "Notes");
  EXPECT_TRUE(book->sheets()[1].hidden);
  auto area = book->read(0, plain);
  // Positions count from zero and the area starts at the first used cell, so top 2 and left 2 mean
  // that the content begins at C3.
  EXPECT_EQ(area.top, 2u);
  EXPECT_EQ(area.left, 2u);
  EXPECT_EQ(area.width, 7u);
  ASSERT_EQ(area.rows.size(), 2u);
  // Rows are not padded on the right: this one holds a single value although the area is seven
  // columns wide.
  EXPECT_EQ(area.rows[0], (std::vector<std::string>{"#2024"}));
  EXPECT_EQ(
      area.rows[1], (std::vector<std::string>{"<true>", "#45292", "#2.5", "<err>", "#2025", "Bold tail", "line\rend"}));
  // A cell and a row without "r" follow the one before them.
  EXPECT_EQ(book->read(1, plain).rows, (std::vector<std::vector<std::string>>{{"n"}}));
}

// Covers positions that must be inferred and the _xHHHH_ escapes of spreadsheet XML. The second
// row has no number and follows row 2, so it is row 3, which its one cell, C3, confirms.
TEST_F(Reader, CellsWithoutReferencesAndEscapes) {
  auto parts = xlsx_parts({{"S", "",
      "<row r=\"2\"><c><v>1</v></c><c t=\"str\"><v>a_x005F_x0041_b</v></c></row>"
      "<row><c r=\"C3\" t=\"inlineStr\"><is><t>_x0041__xD83D__xDE00_</t></is></c></row>"}});
  write_zip(dir / "e.xlsm", parts);
  auto area = workbook::open_workbook(dir / "e.xlsm")->read(0, plain);
  EXPECT_EQ(area.top, 1u);
  ASSERT_EQ(area.rows.size(), 2u);
  // _x005F_ stands for an underscore. Decoding goes over the text once: the underscore it yields
  // must not join the following "x0041_" to make a new escape, which would give "aAb".
  EXPECT_EQ(area.rows[0], (std::vector<std::string>{"#1", "a_x0041_b"}));
  // The area starts at column A because of the row above, so C3 comes after two empty strings. The
  // escapes D83D and DE00 are a surrogate pair and must be joined into one character, U+1F600,
  // four bytes in UTF-8.
  EXPECT_EQ(area.rows[1], (std::vector<std::string>{"", "", "A\xF0\x9F\x98\x80"}));
}

TEST_F(Reader, OdsContentRepeatsAndHidden) {
  // Two repeated empty rows and two repeated empty columns push the content to row 2, column 2,
  // counted from zero. The repeats of 1000 columns and 1048000 rows after it are padding, and must
  // neither widen the area nor be laid out.
  const std::string content =
      "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\">"
      "<office:automatic-styles><style:style style:name=\"ta2\" style:family=\"table\"><style:table-properties table:display=\"false\"/></style:style></office:automatic-styles>"
      "<office:body><office:spreadsheet>"
      "<table:table table:name=\"Data\"><table:table-row table:number-rows-repeated=\"2\"><table:table-cell table:number-columns-repeated=\"1024\"/></table:table-row>"
      "<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/><table:table-cell office:value-type=\"float\" office:value=\"2024\"><text:p>2024</text:p></table:table-cell></table:table-row>"
      "<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/>"
      "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"><text:p>TRUE</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-01\"><text:p>01/01/24</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"float\" office:value=\"2.5\"><text:p>2.50</text:p></table:table-cell>"
      "<table:table-cell table:formula=\"of:=1/0\"><text:p>#DIV/0!</text:p></table:table-cell>"
      "<table:table-cell table:formula=\"of:=2024+1\" office:value-type=\"float\" office:value=\"2025\"><text:p>2025</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"string\"><text:p>Bold<text:span> tail</text:span></text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"string\"><text:p>a<text:s text:c=\"2\"/>b</text:p><text:p>c</text:p></table:table-cell>"
      "<table:table-cell table:number-columns-repeated=\"1000\"/></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell table:number-columns-repeated=\"1024\"/></table:table-row>"
      "</table:table><table:table table:name=\"Notes\" table:style-name=\"ta2\"><table:table-row>"
      "<table:table-cell office:value-type=\"string\" table:number-columns-repeated=\"3\"><text:p>x</text:p></table:table-cell></table:table-row></table:table>"
      "</office:spreadsheet></office:body></office:document-content>";
  write_zip(dir / "c.ods", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
  auto book = workbook::open_workbook(dir / "c.ods");
  ASSERT_EQ(book->sheets().size(), 2u);
  EXPECT_FALSE(book->sheets()[0].hidden);
  // A table has no hidden flag of its own here: "Notes" names the style ta2, whose properties say
  // table:display="false". "Data" names no style and stays visible.
  EXPECT_TRUE(book->sheets()[1].hidden);
  auto area = book->read(0, plain);
  EXPECT_EQ(area.top, 2u);
  EXPECT_EQ(area.left, 2u);
  ASSERT_EQ(area.rows.size(), 2u);
  EXPECT_EQ(area.rows[0], (std::vector<std::string>{"#2024"}));
  // The date stays ISO text where the other formats give a serial number. The formula showing
  // "#DIV/0!" has no value type and still counts as an error. In the last cell, text:s with a
  // count of 2 becomes two spaces, and the two paragraphs are joined by a newline.
  EXPECT_EQ(area.rows[1],
      (std::vector<std::string>{"<true>", "iso:2024-01-01", "#2.5", "<err>", "#2025", "Bold tail", "a  b\nc"}));
  // A repeat count on a cell with content multiplies the content, unlike the empty repeats above:
  // one element gives three values.
  EXPECT_EQ(book->read(1, plain).rows, (std::vector<std::vector<std::string>>{{"x", "x", "x"}}));
}

// A test-only BIFF12 writer: records, little-endian fields and UTF-16 texts.
struct Biff12 {
  // The stream built so far. The record methods append to it and return the writer, so calls chain
  // in file order.
  std::string out;
  // Writes seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes
  // AC 02. After max bytes it stops without a continuation bit, and higher bits are dropped.
  static void varint(std::string& o, uint32_t v, int max) {
    for (int i = 0; i < max; ++i) {
      uint8_t b = v & 0x7F;
      v >>= 7;
      if (v && i + 1 < max) b |= 0x80;
      o += static_cast<char>(b);
      if (!(b & 0x80)) break;
    }
  }
  // Copies the number's bytes as they lie in memory, so the output is little-endian on a
  // little-endian host; f64 does the same for doubles.
  static std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
  static std::string f64(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
  // The length prefix counts UTF-16 units, not bytes: u"n" becomes 01 00 00 00 6E 00.
  static std::string wide(const std::u16string& t) {
    std::string o = u32(static_cast<uint32_t>(t.size()));
    for (char16_t ch : t) o += std::string{static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
    return o;
  }
  // Writes the type, the body's size and the body. Types from 128 up take two bytes, the low seven
  // bits first with the high bit set: 156 becomes 9C 01. The size is a varint of at most four
  // bytes.
  Biff12& rec(uint32_t type, const std::string& body) {
    if (type < 128) out += static_cast<char>(type);
    else out += std::string{static_cast<char>((type & 0x7F) | 0x80), static_cast<char>(type >> 7)};
    varint(out, static_cast<uint32_t>(body.size()), 4);
    out += body;
    return *this;
  }
  // A cell body is the column, a zero word and the value. It carries no row number: the cell
  // belongs to the last row record (type 0) before it.
  Biff12& cell(uint32_t type, uint32_t col, const std::string& value) { return rec(type, u32(col) + u32(0) + value); }
};

TEST_F(Reader, XlsbContentOrderAndHidden) {
  Biff12 book, sheet, notes, sst;
  // The first field of a sheet record is its visibility, 0 for "Data" and 1 for the hidden
  // "Notes". The rId text links the sheet to its part through the relationships below.
  book.rec(131, "")
      .rec(156, Biff12::u32(0) + Biff12::u32(1) + Biff12::wide(u"rId1") + Biff12::wide(u"Data"))
      .rec(156, Biff12::u32(1) + Biff12::u32(2) + Biff12::wide(u"rId2") + Biff12::wide(u"Notes"))
      .rec(132, "");
  // Type 2 cells hold a packed number: bit 1 marks an integer in the upper 30 bits and bit 0 a
  // division by 100. So 2024 << 2 | 2 reads as 2024, and 250 << 2 | 3 as 250 / 100 = 2.5. Type 7
  // cells hold an index into the shared strings.
  sheet.rec(0, Biff12::u32(2) + std::string(13, '\0'))
      .cell(2, 2, Biff12::u32((2024u << 2) | 2))
      .rec(0, Biff12::u32(3) + std::string(13, '\0'))
      .cell(4, 2, "\x01")
      .cell(5, 3, Biff12::f64(45292))
      .cell(2, 4, Biff12::u32(250u << 2 | 3))
      .cell(11, 5, std::string("\x07\0\0", 3) + Biff12::u32(0))
      .cell(9, 6, Biff12::f64(2025) + std::string(6, '\0'))
      .cell(7, 7, Biff12::u32(0))
      .cell(7, 8, Biff12::u32(1));
  notes.rec(0, Biff12::u32(0) + std::string(13, '\0')).cell(6, 0, Biff12::wide(u"n"));
  // The first byte of a string is its flags: 1 announces formatting runs, whose count, here zero,
  // follows the text. The zero flag is built with std::string(1, '\0') because the literal "\0"
  // would convert to an empty string.
  sst.rec(159, Biff12::u32(2) + Biff12::u32(2))
      .rec(19, "\x01" + Biff12::wide(u"Bold tail") + Biff12::u32(0))
      .rec(19, std::string(1, '\0') + Biff12::wide(u"line\rend"));
  // The relationships and the part names both run against the workbook's order: rId2 comes first
  // and points to a.bin. A reader that took sheets in either of those orders would put "Notes"
  // before "Data".
  const std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId2\" Type=\"x/worksheet\" Target=\"worksheets/a.bin\"/><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/b.bin\"/>"
      "<Relationship Id=\"rId3\" Type=\"x/sharedStrings\" Target=\"sharedStrings.bin\"/></Relationships>";
  write_zip(dir / "c.xlsb",
      {{"xl/workbook.bin", book.out}, {"xl/_rels/workbook.bin.rels", rels}, {"xl/worksheets/b.bin", sheet.out},
          {"xl/worksheets/a.bin", notes.out}, {"xl/sharedStrings.bin", sst.out}});
  auto opened = workbook::open_workbook(dir / "c.xlsb");
  ASSERT_EQ(opened->sheets().size(), 2u);
  EXPECT_EQ(opened->sheets()[1].name, "Notes");
  EXPECT_TRUE(opened->sheets()[1].hidden);
  auto area = opened->read(0, plain);
  EXPECT_EQ(area.top, 2u);
  EXPECT_EQ(area.left, 2u);
  ASSERT_EQ(area.rows.size(), 2u);
  EXPECT_EQ(area.rows[0], (std::vector<std::string>{"#2024"}));
  EXPECT_EQ(
      area.rows[1], (std::vector<std::string>{"<true>", "#45292", "#2.5", "<err>", "#2025", "Bold tail", "line\rend"}));
  EXPECT_EQ(opened->read(1, plain).rows, (std::vector<std::vector<std::string>>{{"n"}}));
  // Unknown extensions find it by trying each reader.
  std::filesystem::copy_file(dir / "c.xlsb", dir / "c.data");
  EXPECT_EQ(workbook::open_workbook(dir / "c.data")->sheets().size(), 2u);

  // Damaged records end in a sentence, never a crash (see MutatedPackagesFailCleanly).
  for (size_t at = 0; at < sheet.out.size() + sst.out.size(); ++at) {
    // The index runs over both streams as if they were joined: below s1.size() it damages the
    // sheet, beyond it the strings. Fresh copies keep the damage to one byte per round.
    std::string s1 = sheet.out, s2 = sst.out;
    std::string& t = at < s1.size() ? s1 : s2;
    t[at < s1.size() ? at : at - s1.size()] ^= static_cast<char>(0xA5);
    write_zip(dir / "m.xlsb",
        {{"xl/workbook.bin", book.out}, {"xl/_rels/workbook.bin.rels", rels}, {"xl/worksheets/b.bin", s1},
            {"xl/worksheets/a.bin", notes.out}, {"xl/sharedStrings.bin", s2}});
    // Nothing is asserted about the result, since some changed bytes still leave a readable
    // workbook. A UserError is accepted; another exception fails the test.
    try {
      workbook::open_workbook(dir / "m.xlsb")->read(0, plain);
    } catch (const kelvra::UserError&) {
    }
  }
}

// Packages built to exhaust memory or time are refused quickly.
TEST_F(Reader, HostilePackagesAreRefusedFast) {
  // One clock covers the three packages below, so the limit at the end includes building and
  // writing them.
  const auto start = std::chrono::steady_clock::now();
  // A sheet of 200 MB that packs to a few hundred KB.
  std::string bomb = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + std::string(60u << 20, ' ');
  write_zip(dir / "bomb.xlsx", xlsx_parts({{"S", "", bomb}}));
  // Opening and reading both run inside the lambda, so it does not matter at which of the two
  // steps the refusal comes.
  const std::string bomb_error = error_of([&] { workbook::open_workbook(dir / "bomb.xlsx")->read(0, plain); });
  EXPECT_NE(bomb_error.find("far more than its packed size"), std::string::npos) << bomb_error;

  // A header that claims a tiny part changes nothing: the count is of real bytes.
  {
    // PK 01 02 starts an entry of the ZIP central directory, and the four bytes at offset 24 are
    // its uncompressed size. The loop sets that to 10 for each entry found. The literal needs its
    // explicit length of 4 because it contains zero bytes.
    std::ifstream in(dir / "bomb.xlsx", std::ios::binary);
    std::string z((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 0; (at = z.find("PK\x01\x02", at)) != std::string::npos; at += 4)
      z.replace(at + 24, 4, std::string("\x0a\0\0\0", 4));
    std::ofstream(dir / "lying.xlsx", std::ios::binary) << z;
  }
  EXPECT_NE(error_of([&] { workbook::open_workbook(dir / "lying.xlsx")->read(0, plain); }), "(no error)");

  // A1 and XFD1048576 alone would lay out 17 billion cells.
  write_zip(dir / "sparse.xlsx", xlsx_parts({{"S", "",
                                     "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                     "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>"}}));
  // Two cells fix an area of 1048576 by 16384, so the refusal has to come from the corners alone,
  // before rows are laid out. Matching "used area" makes sure it was refused for that reason.
  EXPECT_NE(error_of([&] { workbook::open_workbook(dir / "sparse.xlsx")->read(0, plain); }).find("used area"),
      std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST_F(Reader, RefusalsOfTheFormat) {
  // A DOCTYPE could declare entities; no spreadsheet part has one.
  auto parts = xlsx_parts({{"S", "", "<row><c><v>1</v></c></row>"}});
  // The declaration goes directly before the root element, where XML allows one. The reference
  // changes the part in place, so the package written next contains it.
  for (auto& [name, content] : parts)
    if (name == "xl/workbook.xml") content.insert(content.find("<workbook"), "<!DOCTYPE workbook [<!ENTITY x \"y\">]>");
  write_zip(dir / "dtd.xlsx", parts);
  // Opening alone must refuse, because the declaration is in the workbook part; no sheet is read.
  EXPECT_NE(error_of([&] { workbook::open_workbook(dir / "dtd.xlsx"); }).find("document type"), std::string::npos);

  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // next line opens the file.
  std::ofstream(dir / "text.xlsx") << "a,b\n1,2\n";
  EXPECT_NE(error_of([&] { workbook::open_workbook(dir / "text.xlsx"); }), "(no error)");
  std::ofstream(dir / "text.dat") << "a,b\n1,2\n";
  // With an extension that names no format and content that no reader accepts, the general
  // sentence is expected instead of one reader's own complaint.
  EXPECT_EQ(error_of([&] { workbook::open_workbook(dir / "text.dat"); }), "Cannot detect file format");
  std::filesystem::create_directory(dir / "folder.xlsx");
  // The folder's name ends in .xlsx, yet the message is about the kind of file and not about a
  // broken package.
  EXPECT_EQ(error_of([&] { workbook::open_workbook(dir / "folder.xlsx"); }), "not a regular file");
}

// Damaged packages end in a sentence, never a crash: bytes of a small package,
// and of its sheet and strings before packing, are changed in turn.
TEST_F(Reader, MutatedPackagesFailCleanly) {
  const std::string sheet = xlsx_content_sheet(), strings = xlsx_content_strings();
  for (size_t at = 0; at < sheet.size() + strings.size(); at += 3) {
    std::string a = sheet, b = strings;
    (at < a.size() ? a[at] : b[at - a.size()]) ^= static_cast<char>(0x21);
    // The byte is changed before packing, so the damage reaches the XML parsing inside an intact
    // ZIP. The second loop below changes the packed bytes instead and exercises the container.
    write_zip(dir / "x.xlsx", xlsx_parts({{"S", "", a}}, b));
    try {
      workbook::open_workbook(dir / "x.xlsx")->read(0, plain);
    } catch (const kelvra::UserError&) {
    }
  }
  write_zip(dir / "m.xlsx", xlsx_parts({{"S", "", xlsx_content_sheet()}}, xlsx_content_strings()));
  std::ifstream in(dir / "m.xlsx", std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at = 0; at < good.size(); at += 7) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x5A);
    try {
      // Reads from memory, which spares a file write for each changed byte.
      auto book = workbook::open_xlsx_bytes(bad);
      // Damage may change how many sheets are found, so the loop goes by what the workbook reports
      // and does not assume sheet 0.
      for (size_t i = 0; i < book->sheets().size(); ++i) book->read(i, plain);
    } catch (const kelvra::UserError&) {
    }
  }
}

// Binary mode keeps newline bytes in the data from being translated on Windows. The stream closes
// at the end of the statement, so the file is complete when the function returns.
void put_file(const std::filesystem::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The content of the XLSX case, as an Excel 97 writer stores it: shared
// strings split over a CONTINUE record, a cached text result in a STRING
// record, and an embedded chart whose records are not cells.
XlsBook xls_content() {
  XlsBook book;
  Biff sst;
  // The euro sign has no single-byte form in this format, so the rest of the string needs 16-bit
  // characters, while "li" before the break can be stored in one byte each.
  const std::u16string tail = u"line\u20ACend";
  // "Bold tail" with one formatting run; the second string breaks after "li"
  // and goes on in UTF-16 in the CONTINUE record.
  std::string first = Biff::u32(2) + Biff::u32(2) + Biff::u16(9) + "\x08" + Biff::u16(1) + "Bold tail" + Biff::u32(0) +
                      Biff::u16(static_cast<uint16_t>(tail.size())) + std::string(1, '\0') + "li";
  // A CONTINUE record that resumes inside a string starts with a new flag byte, here 1 for 16-bit
  // characters. The length written before the break counts all 8 characters, so the reader takes 2
  // from the first record and 6 from this one.
  sst.rec(0x00FC, first).rec(0x003C, "\x01" + Biff::chars(tail.substr(2), true));
  book.after = sst.out;
  Biff data;
  // Cells carry row, column and value. In 0x0205 a second byte of 0 means a boolean and 1 an error
  // code. The last formula's value ends in FF FF, which says its text is in the STRING record that
  // follows. The inner BOF to EOF is the chart: its cell at row 9, column 9 must not widen the
  // area, and its EOF must not end the sheet.
  data.bof(0x0010)
      .rec(0x0200, std::string(14, '\0'))
      .cell(0x027E, 2, 2, Biff::u32((2024u << 2) | 2))
      .cell(0x0205, 3, 2, std::string("\x01\x00", 2))
      .cell(0x0203, 3, 3, Biff::f64(45292))
      .cell(0x027E, 3, 4, Biff::u32(250u << 2 | 3))
      .cell(0x0205, 3, 5, std::string("\x07\x01", 2))
      .cell(0x0006, 3, 6, Biff::f64(2025) + Biff::u16(0) + Biff::u32(0) + Biff::u16(0))
      .cell(0x00FD, 3, 7, Biff::u32(0))
      .cell(0x0006, 3, 8, std::string("\0\0\0\0\0\0\xFF\xFF", 8) + Biff::u16(0) + Biff::u32(0) + Biff::u16(0))
      .rec(0x04BC, std::string(8, '\0'))  // a shared formula between the cell and its text
      .rec(0x0207, Biff::text(tail, true))
      .bof(0x0020)
      .cell(0x0203, 9, 9, Biff::f64(1))
      .eof()
      .eof();
  Biff notes;
  notes.bof(0x0010).cell(0x0204, 0, 0, Biff::text(u"n")).eof();
  book.sheets = {{"Data", 0, data.out}, {"Notes", 1, notes.out}};
  return book;
}

TEST_F(Reader, XlsContentOrderAndHidden) {
  const std::string stream = xls_content().join();
  // 4096 bytes is the size below which a compound file keeps a stream in the mini stream. If the
  // content grew past it, the first case would no longer test that path.
  ASSERT_LT(stream.size(), 4096u);
  // The small stream lives in the mini stream; padded past 4096 bytes it moves to regular sectors.
  XlsBook padded = xls_content();
  // An extra 5000-byte record among the globals lengthens the stream without changing a cell, so
  // both files must give the same answers.
  padded.globals = Biff().rec(0x00E1, std::string(5000, '\0')).out;
  for (const auto& [file, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"c.xls", compound_file(stream)}, {"big.xls", compound_file(padded.join())}}) {
    put_file(dir / file, bytes);
    auto book = workbook::open_workbook(dir / file);
    ASSERT_EQ(book->sheets().size(), 2u) << file;
    EXPECT_EQ(book->sheets()[0].name, "Data");
    EXPECT_FALSE(book->sheets()[0].hidden);
    EXPECT_TRUE(book->sheets()[1].hidden);
    auto area = book->read(0, plain);
    EXPECT_EQ(area.top, 2u);
    EXPECT_EQ(area.left, 2u);
    ASSERT_EQ(area.rows.size(), 2u) << file;
    EXPECT_EQ(area.rows[0], (std::vector<std::string>{"#2024"}));
    EXPECT_EQ(area.rows[1],
        (std::vector<std::string>{"<true>", "#45292", "#2.5", "<err>", "#2025", "Bold tail", "line\u20ACend"}));
    EXPECT_EQ(book->read(1, plain).rows, (std::vector<std::vector<std::string>>{{"n"}}));
  }
  // A stream named "Book" of Excel 5, with texts in the workbook's code page.
  XlsBook old;
  old.vers = 0x0500;
  // Record 0x0042 names the code page, 1252, in which byte E9 is é and byte 80 is the euro sign.
  // Both the cell text and the sheet name below depend on it.
  old.globals = Biff().rec(0x0042, Biff::u16(1252)).out;
  Biff s;
  // The Excel 5 label is a length and single-byte characters, with no flag byte. Record 0x00BD
  // packs several numbers into one row: row 1, first column 0, a style and packed number for each
  // cell, then the last column, 1. It gives 7 and 8.
  s.bof(0x0010, 0x0500)
      .cell(0x0204, 0, 0, Biff::u16(5) + "Caf\xE9\x80")
      .rec(0x00BD, Biff::u16(1) + Biff::u16(0) + Biff::u16(15) + Biff::u32((7u << 2) | 2) + Biff::u16(15) +
                       Biff::u32((8u << 2) | 2) + Biff::u16(1))
      .eof();
  old.sheets = {{"Ventes \xE9t\xE9", 0, s.out}};
  put_file(dir / "old.data", compound_file(old.join(), u"Book"));
  auto book = workbook::open_workbook(dir / "old.data");  // found by trying each reader
  EXPECT_EQ(book->sheets()[0].name, "Ventes \u00e9t\u00e9");
  EXPECT_EQ(book->read(0, plain).rows, (std::vector<std::vector<std::string>>{{"Caf\u00e9\u20AC"}, {"#7", "#8"}}));
}

TEST_F(Reader, XlsRefusals) {
  XlsBook locked = xls_content();
  // Record 0x002F among the globals marks an encrypted workbook, so the refusal comes at opening,
  // before cells are read.
  locked.globals = Biff().rec(0x002F, std::string(6, '\0')).out;
  put_file(dir / "locked.xls", compound_file(locked.join()));
  EXPECT_EQ(error_of([&] { workbook::open_workbook(dir / "locked.xls"); }),
      "the workbook is protected by a password; save it without one first");
  put_file(dir / "text.xls", "a,b\n1,2\n");
  EXPECT_EQ(
      error_of([&] { workbook::open_workbook(dir / "text.xls"); }), "not an XLS workbook (no compound-file header)");
  // The bytes are those of a good workbook; only the stream's name differs, so the name alone must
  // cause this refusal.
  put_file(dir / "other.xls", compound_file(xls_content().join(), u"WordDocument"));
  EXPECT_EQ(error_of([&] { workbook::open_workbook(dir / "other.xls"); }),
      "not an XLS workbook (the compound file holds no workbook)");
  // A FAT whose chain points at itself ends in a sentence, not a loop.
  std::string looped = compound_file(xls_content().join());
  const uint32_t dir_sector = 1;
  // The FAT is the first sector after the 512-byte header, four bytes per entry. Entry 1, at
  // offset 516, gets the value 1, so following the directory's chain from sector 1 leads back to
  // sector 1 for ever unless the reader notices.
  std::memcpy(looped.data() + 512 + 4 * dir_sector, &dir_sector, 4);
  put_file(dir / "loop.xls", looped);
  EXPECT_EQ(error_of([&] { workbook::open_workbook(dir / "loop.xls"); }),
      "the compound file is damaged (a sector chain loops)");
}

// Damaged bytes of the container and of the records end in a sentence.
TEST_F(Reader, MutatedXlsFailsCleanly) {
  const std::string stream = xls_content().join();
  for (bool padded : {false, true}) {
    std::string s = stream;
    // Trailing zeros take the stream past 4096 bytes, so the second round damages a file whose
    // stream lies in regular sectors.
    if (padded) s += std::string(5000, '\0');
    const std::string good = compound_file(s);
    // The short file is damaged at each byte in turn; the padded one, which is larger, at every
    // 37th to limit the running time.
    for (size_t at = 0; at < good.size(); at += padded ? 37 : 1) {
      std::string bad = good;
      bad[at] = static_cast<char>(bad[at] ^ 0xA5);
      put_file(dir / "m.xls", bad);
      try {
        auto book = workbook::open_workbook(dir / "m.xls");
        for (size_t i = 0; i < book->sheets().size(); ++i) book->read(i, plain);
      } catch (const kelvra::UserError&) {
      }
    }
    // Cuts the file at growing lengths, starting with an empty one, so that headers, tables and
    // streams end too early.
    for (size_t len = 0; len < good.size(); len += 61) {
      put_file(dir / "cut.xls", good.substr(0, len));
      try {
        workbook::open_workbook(dir / "cut.xls")->read(0, plain);
      } catch (const kelvra::UserError&) {
      }
    }
  }
}

}  // namespace
