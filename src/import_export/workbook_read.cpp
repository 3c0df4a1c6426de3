// Reading a workspace workbook back (data sheets and the "_Kelvra" description), and listing a database's tables.
#include <glib.h>

#include "import_export/cell_text.hpp"
#include "import_export/workbook_file.hpp"
#include "db/sql.hpp"
#include "platform/workbook/area.hpp"
#include "platform/workbook/workbook.hpp"
#include "util/error.hpp"

namespace db {

using kelvra::Json;

// The limit is worked out once from the back-up's own size and then holds for everything charged
// to this object.
BackupText::BackupText(uint64_t backup_bytes) : limit_(workbook::text_limit(backup_bytes)) {}

// fetch_add returns the sum before this call, so adding bytes again gives the total with this call
// in it, even with several callers at once. A sum equal to the limit passes. A refused charge
// stays counted, so later charges are refused too.
void BackupText::charge(uint64_t bytes) {
  if (taken_.fetch_add(bytes) + bytes > limit_)
    throw kelvra::UserError("The back-up's workbooks hold more than " + std::to_string(limit_ >> 20) +
                            " MB of text together, far more than a file of this size can honestly carry.");
}

WorkbookContents vx_read_workbook(std::string bytes, BackupText* total) {
  std::unique_ptr<workbook::Workbook> book;
  try {
    book = workbook::open_xlsx_bytes(std::move(bytes));
  } catch (const kelvra::UserError& e) {
    throw kelvra::UserError(std::string("Could not read this Excel file: ") + e.what());
  }
  WorkbookContents out;
  const auto& sheets = book->sheets();
  for (size_t i = 0; i < sheets.size(); ++i) {
    workbook::SheetRows area;
    // The length is compared as well because g_ascii_strcasecmp stops at a NUL byte. Case is
    // ignored for ASCII letters.
    const bool meta_sheet = sheets[i].name.size() == 7 && g_ascii_strcasecmp(sheets[i].name.c_str(), "_kelvra") == 0;
    try {
      area = book->read(i, cell_to_string);
    } catch (const workbook::TooMuchText& e) {
      // Too much text ends the whole read, whereas another UserError costs the one sheet and the
      // loop goes on.
      throw kelvra::UserError(std::string("Could not read this Excel file: ") + e.what());
    } catch (const kelvra::UserError&) {
      // An unreadable description sheet is passed over without being listed, since it holds none
      // of the user's data.
      if (!meta_sheet) out.unreadable.push_back(sheets[i].name);
      continue;
    }
    if (meta_sheet) {
      // A description sheet is never data; only its A1 counts, and a later one wins.
      if (area.top == 0 && area.left == 0 && !area.rows.empty() && !area.rows[0].empty()) {
        try {
          // Text that doesn't parse throws before the assignment, so a description taken from an
          // earlier sheet stays.
          out.meta = kelvra::parse_strict(area.rows[0][0]);
        } catch (const std::exception&) {
        }
        // The settings records follow in A2 onward, one text in pieces.
        std::string carried;
        // Row 0 is A1, so the pieces start at row 1 and end at the first empty cell.
        for (size_t r = 1; r < area.rows.size() && !area.rows[r].empty() && !area.rows[r][0].empty(); ++r)
          carried += area.rows[r][0];
        // Settings need an object to go into. The right side is evaluated first, so pieces that
        // don't parse add no "settings" key.
        if (out.meta && out.meta->is_object() && !carried.empty()) {
          try {
            (*out.meta)["settings"] = kelvra::parse_strict(carried);
          } catch (const std::exception&) {
          }
        }
      }
      continue;
    }
    // Description sheets have already been passed over, so data sheets alone are charged. A null
    // total means no shared limit.
    if (total) {
      uint64_t text = 0;
      for (const auto& r : area.rows)
        for (const auto& cell : r) text += cell.size();
      total->charge(text);
    }
    // Short rows are padded with empty cells, so each row of a sheet has the same width.
    for (auto& r : area.rows) r.resize(area.width);
    out.sheets.push_back(WorkbookSheet{sheets[i].name, std::move(area.rows)});
  }
  return out;
}

std::string quoted_names(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + std::string("\u201c") + n + "\u201d";
  return out;
}

std::string unreadable_sheets_sentence(const std::vector<std::string>& names) {
  return std::string(names.size() == 1 ? "Could not read the sheet " : "Could not read the sheets ") +
         quoted_names(names) + ".";
}

// Gives an empty list when __meta can't be queried. A row with a NULL, or whose table can't be
// counted, is left out, while bad column or segment text just leaves that list empty.
WbTables vx_read_tables(duck::Connection& c) {
  WbTables out;
  duck::Result r;
  try {
    r = c.query("SELECT dsid, name, tbl, columns, segments FROM __meta");
  } catch (const std::exception&) {
    return out;
  }
  for (size_t i = 0; i < r.rows(); ++i) {
    bool text = true;
    for (size_t k = 0; k < 5; ++k) text = text && !r.is_null(i, k);
    if (!text) continue;
    const std::string tbl = r.text(i, 2);
    DatasetInfo info;
    try {
      info.rows = static_cast<uint64_t>(count_table(c, tbl));
    } catch (const std::exception&) {
      continue;
    }
    info.id = r.text(i, 0);
    info.name = r.text(i, 1);
    try {
      Json cols = kelvra::parse_strict(r.text(i, 3));
      // Filled aside and assigned after the last entry, so a fault halfway leaves no partial list
      // of columns. The segments below work the same way.
      std::vector<ColumnInfo> list;
      for (const auto& j : cols) {
        ColumnInfo ci;
        read_value(j, ci);
        list.push_back(ci);
      }
      info.columns = list;
    } catch (const std::exception&) {
    }
    try {
      Json segs = kelvra::parse_strict(r.text(i, 4));
      std::vector<Segment> list;
      for (const auto& j : segs) {
        Segment s;
        read_value(j, s);
        list.push_back(s);
      }
      info.segments = list;
    } catch (const std::exception&) {
    }
    info.kind = "data";
    info.first_row_is_header = true;
    out.emplace_back(std::move(info), tbl);
  }
  return out;
}

}  // namespace db
