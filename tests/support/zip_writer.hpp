// A test-only ZIP writer for hand-made workbook packages (fixtures that show one fault each).
#pragma once
#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using ZipParts = std::vector<std::pair<std::string, std::string>>;  // part name, content

inline void write_zip(const std::filesystem::path& path, const ZipParts& parts) {
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
  for (const auto& [name, content] : parts) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    archive_write_data(a, content.data(), content.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// The parts of a minimal XLSX package: sheets given as (name, state, sheet XML),
// shared strings as the <sst> body (empty for none).
inline ZipParts xlsx_parts(
    const std::vector<std::tuple<std::string, std::string, std::string>>& sheets, const std::string& shared = "") {
  std::string book =
      "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
  std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  ZipParts parts;
  for (size_t i = 0; i < sheets.size(); ++i) {
    const auto& [name, state, xml] = sheets[i];
    const std::string id = "rId" + std::to_string(i + 1);
    book += "<sheet name=\"" + name + "\" sheetId=\"" + std::to_string(i + 1) + "\"" +
            (state.empty() ? "" : " state=\"" + state + "\"") + " r:id=\"" + id + "\"/>";
    // Sheet parts are numbered backwards so that only the relationships give the order.
    const std::string file = "worksheets/s" + std::to_string(sheets.size() - i) + ".xml";
    rels += "<Relationship Id=\"" + id +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"" +
            file + "\"/>";
    parts.emplace_back("xl/" + file,
        "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
            xml + "</sheetData></worksheet>");
  }
  book += "</sheets></workbook>";
  if (!shared.empty()) {
    rels +=
        "<Relationship Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"/xl/sharedStrings.xml\"/>";
    parts.emplace_back("xl/sharedStrings.xml",
        "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + shared +
            "</sst>");
  }
  rels += "</Relationships>";
  parts.emplace_back("[Content_Types].xml",
      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  parts.emplace_back("_rels/.rels",
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  parts.emplace_back("xl/workbook.xml", book);
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels);
  return parts;
}

// The one content every reader must give alike, from C3: a header of 2024 and
// a blank, then true, a date, 2.50, #DIV/0!, a formula cached 2025, rich text
// and a text holding a CR.
inline std::string xlsx_content_sheet() {
  return "<row r=\"3\"><c r=\"C3\"><v>2024</v></c></row>"
         "<row r=\"4\"><c r=\"C4\" t=\"b\"><v>1</v></c><c r=\"D4\" s=\"1\"><v>45292</v></c><c r=\"E4\"><v>2.50</v></c>"
         "<c r=\"F4\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"G4\"><f>2024+1</f><v>2025</v></c>"
         "<c r=\"H4\" t=\"s\"><v>0</v></c><c r=\"I4\" t=\"s\"><v>1</v></c></row>";
}
inline std::string xlsx_content_strings() {
  return "<si><r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space=\"preserve\"> tail</t></r><rPh><t>ignored</t></rPh></si>"
         "<si><t>line_x000D_end</t></si>";
}

}  // namespace testing_support
