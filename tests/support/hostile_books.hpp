// Small workbooks of every format that name one long text in thousands of cells: made at run time, a few KB each.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/xls_writer.hpp"
#include "support/zip_writer.hpp"

namespace testing_support {

// Cells as a grid of `rows` × `cols`, each naming shared string 0; with
// references, a honest writer's sheet that packs no tighter than the reader allows.
inline std::string xlsx_shared_cells(size_t rows, size_t cols, bool refs = false) {
  auto letters = [](size_t c) {
    std::string s;
    for (++c; c > 0; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
    return s;
  };
  std::string xml;
  for (size_t r = 0; r < rows; ++r) {
    xml += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (size_t c = 0; c < cols; ++c)
      xml +=
          refs ? "<c r=\"" + letters(c) + std::to_string(r + 1) + "\" t=\"s\"><v>0</v></c>" : "<c t=\"s\"><v>0</v></c>";
    xml += "</row>";
  }
  return xml;
}

// One shared string of `text_bytes` bytes named by rows × cols cells.
inline void write_xlsx_one_string(
    const std::filesystem::path& p, size_t text_bytes, size_t rows, size_t cols, bool refs = false) {
  const std::string si = text_bytes ? "<si><t>" + std::string(text_bytes, 'a') + "</t></si>" : "<si><t/></si>";
  write_zip(p, xlsx_parts({{"S", "", xlsx_shared_cells(rows, cols, refs)}}, si));
}

// The same in the binary package: one string of `chars` UTF-16 units.
inline void write_xlsb_one_string(const std::filesystem::path& p, size_t chars, size_t rows, size_t cols) {
  auto varint = [](std::string& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      uint8_t b = v & 0x7F;
      v >>= 7;
      if (v && i < 3) b |= 0x80;
      o += static_cast<char>(b);
      if (!(b & 0x80)) break;
    }
  };
  auto rec = [&](std::string& o, uint32_t type, const std::string& body) {
    if (type < 128) o += static_cast<char>(type);
    else o += std::string{static_cast<char>((type & 0x7F) | 0x80), static_cast<char>(type >> 7)};
    varint(o, static_cast<uint32_t>(body.size()));
    o += body;
  };
  auto wide = [](const std::u16string& t) {
    std::string o = Biff::u32(static_cast<uint32_t>(t.size()));
    for (char16_t ch : t) o += std::string{static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
    return o;
  };
  std::string book, sheet, sst;
  rec(book, 131, "");
  rec(book, 156, Biff::u32(0) + Biff::u32(1) + wide(u"rId1") + wide(u"S"));
  rec(book, 132, "");
  for (size_t r = 0; r < rows; ++r) {
    rec(sheet, 0, Biff::u32(static_cast<uint32_t>(r)) + std::string(13, '\0'));
    for (size_t c = 0; c < cols; ++c) rec(sheet, 7, Biff::u32(static_cast<uint32_t>(c)) + Biff::u32(0) + Biff::u32(0));
  }
  rec(sst, 159, Biff::u32(1) + Biff::u32(1));
  rec(sst, 19, std::string(1, '\0') + wide(std::u16string(chars, u'a')));
  const std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/a.bin\"/>"
      "<Relationship Id=\"rId3\" Type=\"x/sharedStrings\" Target=\"sharedStrings.bin\"/></Relationships>";
  write_zip(p, {{"xl/workbook.bin", book}, {"xl/_rels/workbook.bin.rels", rels}, {"xl/worksheets/a.bin", sheet},
                   {"xl/sharedStrings.bin", sst}});
}

// An Excel 97 file whose one shared string (65,535 one-byte characters over
// CONTINUE records) is named by rows × cols LABELSST cells.
inline void write_xls_one_string(const std::filesystem::path& p, size_t rows, size_t cols) {
  const size_t cch = 65535;
  std::string chars(cch, 'a');
  Biff sst;
  const size_t first = 8224 - 8 - 3;
  sst.rec(0x00FC, Biff::u32(1) + Biff::u32(1) + Biff::u16(static_cast<uint16_t>(cch)) + std::string(1, '\0') +
                      chars.substr(0, first));
  for (size_t at = first; at < cch; at += 8223) sst.rec(0x003C, std::string(1, '\0') + chars.substr(at, 8223));
  XlsBook book;
  book.after = sst.out;
  Biff data;
  data.bof(0x0010);
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < cols; ++c)
      data.cell(0x00FD, static_cast<uint16_t>(r), static_cast<uint16_t>(c), Biff::u32(0));
  data.eof();
  book.sheets = {{"S", 0, data.out}};
  std::ofstream(p, std::ios::binary) << compound_file(book.join());
}

// A few hundred bytes of OpenDocument: one cell of 65,536 spaces repeated rows × cols times.
inline void write_ods_repeated_spaces(const std::filesystem::path& p, size_t rows, size_t cols) {
  const std::string content =
      "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
      "<office:body><office:spreadsheet><table:table table:name=\"S\">"
      "<table:table-row table:number-rows-repeated=\"" +
      std::to_string(rows) +
      "\">"
      "<table:table-cell office:value-type=\"string\" table:number-columns-repeated=\"" +
      std::to_string(cols) +
      "\">"
      "<text:p><text:s text:c=\"65536\"/></text:p></table:table-cell></table:table-row>"
      "</table:table></office:spreadsheet></office:body></office:document-content>";
  write_zip(p, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

}  // namespace testing_support
