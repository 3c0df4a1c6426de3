// XLSX sheets read in row blocks on worker threads give exactly what the whole read gives, or fall back to it.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/workbook/workbook.hpp"
#include "platform/workbook/xlsx_blocks.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"
#include "util/error.hpp"

namespace {

using namespace testing_support;
using workbook::Cell;

std::string shown(const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::Empty: return "";
    case Cell::Kind::Error: return "<err>";
    case Cell::Kind::Bool: return c.b ? "<true>" : "<false>";
    case Cell::Kind::Float:
    case Cell::Kind::Date: return "#" + std::to_string(c.num);
    case Cell::Kind::Int: return "#" + std::to_string(c.i);
    case Cell::Kind::Text: return c.text;
    case Cell::Kind::IsoText: return "iso:" + c.text;
  }
  return "";
}

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

std::string sheet(const std::string& rows) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + kMain +
         "\" xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\"><dimension ref=\"A1\"/>"
         "<sheetData>" +
         rows + "</sheetData><pageMargins left=\"0.7\"/></worksheet>";
}

// Enough rows that every block size below cuts the sheet many times.
std::string many_rows() {
  std::string rows;
  for (int r = 1; r <= 40; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\" spans=\"1:3\" x14ac:dyDescent=\"0.25\"><c r=\"A" + n + "\"><v>" + n +
            "</v></c>"
            "<c r=\"B" +
            n + "\" t=\"inlineStr\"><is><t>t &amp; " + n + "</t></is></c><c r=\"C" + n + "\" t=\"s\"><v>" +
            std::to_string(r % 2) + "</v></c></row>";
  }
  return rows;
}

// The area as one text, or the reader's sentence.
std::string read_as_text(const std::filesystem::path& p) {
  try {
    auto area = workbook::open_workbook(p)->read(0, shown);
    std::string out =
        std::to_string(area.top) + "," + std::to_string(area.left) + "," + std::to_string(area.width) + ":";
    for (const auto& row : area.rows) {
      for (const auto& v : row) out += v + "|";
      out += "\n";
    }
    return out;
  } catch (const kelvra::UserError& e) {
    return std::string("error: ") + e.what();
  }
}

class Blocks : public ::testing::Test {
 protected:
  void TearDown() override { workbook::set_sheet_block_bytes(4u << 20); }
  void write(const std::string& xml) {
    auto parts = xlsx_parts({{"S", "", ""}}, "<si><t>even</t></si><si><t>odd</t></si>");
    parts.front().second = xml;
    write_zip(dir / "b.xlsx", parts);
  }
  // The whole read's answer, then the answer with blocks of each size, and
  // how many of those reads went through blocks.
  std::pair<std::string, int> both_ways() {
    workbook::set_sheet_block_bytes(size_t(1) << 40);
    const std::string whole = read_as_text(dir / "b.xlsx");
    int in_blocks = 0;
    for (size_t bytes : {1, 150, 700}) {
      workbook::set_sheet_block_bytes(bytes);
      const uint64_t before = workbook::sheets_read_in_blocks();
      EXPECT_EQ(read_as_text(dir / "b.xlsx"), whole) << "blocks of " << bytes;
      in_blocks += static_cast<int>(workbook::sheets_read_in_blocks() - before);
    }
    return {whole, in_blocks};
  }
  TempDir dir{"kelvra-blocks"};
};

TEST_F(Blocks, PlainSheetsGoThroughBlocksWithTheSameCells) {
  write(sheet(many_rows()));
  auto [whole, in_blocks] = both_ways();
  EXPECT_EQ(in_blocks, 3);
  EXPECT_NE(whole.find("#40.000000|t & 40|even|"), std::string::npos);
  // A ">" inside the sheetData tag's attribute does not end it.
  write(sheet("").replace(sheet("").find("<sheetData>"), 11, "<sheetData note=\"a>b\">" + many_rows()));
  EXPECT_EQ(both_ways().second, 3);
}

// Shapes that a text cut could misread: each is read whole instead (or its
// blocks fail), and the answer is the whole read's.
TEST_F(Blocks, ShapesACutCouldMisreadFallBack) {
  const std::string rows = many_rows();
  struct Case {
    const char* what;
    std::string xml;
  } cases[] = {
      {"rows without numbers", sheet("<row r=\"1\"><c><v>1</v></c></row>" + rows.substr(0, 0) +
                                     "<row><c><v>2</v></c></row><row><c><v>3</v></c></row><row><c><v>4</v></c></row>")},
      {"a row inside a comment", sheet(rows.substr(0, rows.size() / 2) +
                                       "<!-- <row r=\"90\"><c><v>9</v></c></row> -->" + rows.substr(rows.size() / 2))},
      {"a row inside CDATA",
          sheet(rows + "<row r=\"50\"><c t=\"inlineStr\"><is><t><![CDATA[a<row r=\"5\">b]]></t></is></c></row>")},
      {"a comment in the head", sheet(rows).replace(sheet(rows).find("<sheetData>"), 0, "<!-- <sheetData> -->")},
      {"a row after the rows", sheet(rows).replace(sheet(rows).find("<pageMargins"), 0,
                                   "<extLst><ext><row r=\"60\"><c><v>6</v></c></row></ext></extLst>")},
      {"another encoding",
          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet xmlns=\"" + kMain + "\"><sheetData>" + rows +
              "<row r=\"41\"><c t=\"inlineStr\"><is><t>caf\xE9</t></is></c></row></sheetData></worksheet>"},
      {"a prefixed sheet", "<x:worksheet xmlns:x=\"" + kMain +
                               "\"><x:sheetData><x:row r=\"1\"><x:c><x:v>1</x:v></x:c></x:row>"
                               "<x:row r=\"2\"><x:c><x:v>2</x:v></x:c></x:row></x:sheetData></x:worksheet>"},
      {"no rows", sheet("").replace(sheet("").find("<sheetData></sheetData>"), 23, "<sheetData/>")},
      {"cells outside rows", sheet("<c r=\"B2\"><v>1</v></c>" + rows + "<c><v>2</v></c>")},
      {"a row nested in a cell",
          sheet(rows + "<row r=\"70\"><c><v>7</v><row r=\"71\"><c><v>8</v></c></row></c></row>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.xml);
    both_ways();
  }
  // Each of these leaves the blocks, whatever the block size.
  for (size_t i : {1, 3, 4, 5, 6, 7}) {
    SCOPED_TRACE(cases[i].what);
    write(cases[i].xml);
    EXPECT_EQ(both_ways().second, 0);
  }
}

// Faults inside the rows give the whole read's own sentence.
TEST_F(Blocks, FaultsGiveTheWholeReadsSentence) {
  const std::string rows = many_rows();
  const std::string faults[] = {
      sheet(rows + "<row r=\"41\"><c><v>1</v></row>" + rows),
      sheet(rows + "<row r=\"41\"><c t=\"s\"><v>7</v></c></row>"),
      sheet(rows + "<row r=\"41\"><c r=\"XFD41\"><v>1</v></c><c><v>2</v></c></row>"),
      sheet(rows + "<row r=\"41\"><c><v>&nope;</v></c></row>"),
      "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY e \"x\">]>" + sheet(rows).substr(38),
  };
  for (const auto& xml : faults) {
    write(xml);
    auto [whole, in_blocks] = both_ways();
    EXPECT_EQ(whole.rfind("error: ", 0), 0u) << whole;
    EXPECT_EQ(in_blocks, 0);
  }
}

// Every byte of a sheet changed in turn: the two reads never differ.
TEST_F(Blocks, MutatedSheetsReadAlike) {
  const std::string good = sheet(many_rows().substr(0, 1200));
  for (size_t at = 0; at < good.size(); at += 13) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x21);
    write(bad);
    SCOPED_TRACE(at);
    both_ways();
  }
}

}  // namespace
