// The file import by kind: workbooks' first sheet, JSON records, XML records, everything else as CSV.
#include "import_export/file_import.hpp"

#include <algorithm>
#include <unordered_set>

#include "import_export/cell_text.hpp"
#include "import_export/text_files.hpp"
#include "import_export/workbook_file.hpp"
#include "import_export/xml_records.hpp"
#include "platform/workbook/workbook.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

namespace db {

using kelvra::Json;
namespace fs = std::filesystem;

namespace {

// Turns workbooks, JSON, XML and CSV files into tables of a workspace. import_file picks a reader
// by extension; the workbook, JSON and XML readers yield a header and rows of texts for
// create_table_from, while a CSV goes whole to import_csv_as. import_workbook makes a table of
// each sheet that holds data, and read_spreadsheet only returns texts, without a database. Both
// importers write their audit entry after the table exists, because the entry needs the new
// table's position. The commands at the end run the two importers inside with_here, which supplies
// the database.
std::string lower_ascii(std::string s) {
  for (auto& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// The part after the last dot, lower case; none for a leading-dot-only name or non-UTF-8.
std::string extension_of(const fs::path& path) {
  const std::string last = path.filename().native();
  // The last dot counts, so "a.tar.gz" gives "gz", and "Data.XLSX" ends as "xlsx", which lets
  // import_file compare lower case only.
  size_t dot = last.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = last.substr(dot + 1);
  if (kelvra::lossy_utf8(ext) != ext) return "";
  return lower_ascii(ext);
}

// Matches on the message's wording: the encoding failure is rethrown as the bare sentence, without
// whatever text surrounds it, and other errors pass through unchanged.
std::string read_utf8(const fs::path& path) {
  try {
    return read_text_file(path);
  } catch (const kelvra::UserError& e) {
    if (std::string(e.what()).find("stream did not contain valid UTF-8") != std::string::npos)
      throw kelvra::UserError("stream did not contain valid UTF-8");
    throw;
  }
}

// Deeper nesting than this is refused before parsing: the JSON library parses
// far deeper documents but then overflows the stack writing them out.
constexpr int kMaxJsonDepth = 512;

// A byte scan that needs no valid JSON. Brackets inside strings don't count, and surplus closing
// brackets merely push the depth below zero, leaving the syntax error to the parser.
void check_depth(const std::string& text) {
  int depth = 0;
  bool in_str = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (in_str) {
      // Skips the escaped character, so the quote in \" doesn't end the string and expose the
      // brackets after it.
      if (ch == '\\') ++i;
      else if (ch == '"') in_str = false;
    } else if (ch == '"') {
      in_str = true;
    } else if (ch == '[' || ch == '{') {
      // 512 open brackets pass; the 513th throws.
      if (++depth > kMaxJsonDepth)
        throw kelvra::UserError("Invalid JSON: nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
    } else if (ch == ']' || ch == '}') {
      --depth;
    }
  }
}

DatasetInfo workbook_first_sheet(DbInner& db, const fs::path& path, const std::string& name) {
  std::unique_ptr<workbook::Workbook> book;
  try {
    book = workbook::open_workbook(path);
  } catch (const kelvra::UserError& e) {
    throw kelvra::UserError(std::string("Could not open this Excel file: ") + e.what());
  }
  // Must come before the read: both read(0) and the sheets()[0] in its error message need a first
  // sheet.
  if (book->sheets().empty()) throw kelvra::UserError("This Excel file has no sheets.");
  workbook::SheetRows area;
  try {
    area = book->read(0, cell_to_string);
  } catch (const kelvra::UserError& e) {
    throw kelvra::UserError("Could not read the sheet \u201c" + book->sheets()[0].name + "\u201d: " + e.what());
  }
  std::vector<std::string> header;
  // With no rows the header stays empty and is only widened below, so an empty area still reaches
  // create_table_from.
  if (!area.rows.empty()) {
    header = std::move(area.rows.front());
    area.rows.erase(area.rows.begin());
  }
  // Rows end at their last value; the table is as wide as the sheet's area.
  header.resize(std::max(header.size(), area.width));
  return db.create_table_from(name, header, area.rows);
}

}  // namespace

// Expects both output vectors empty: it appends to them, and an empty header after the key scan is
// what selects the single-column form.
void json_table(
    const std::string& text, std::vector<std::string>& header, std::vector<std::vector<std::string>>& rows) {
  // Has to run before the parse, since the limit is there to stop a deep document from becoming a
  // Json value at all.
  check_depth(text);
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::exception& e) {
    throw kelvra::UserError(std::string("Invalid JSON: ") + e.what());
  }
  // Points into doc rather than copying, so doc must stay alive and unchanged until the rows are
  // built.
  std::vector<const Json*> records;
  if (doc.is_array()) {
    for (const auto& r : doc) records.push_back(&r);
  } else if (doc.is_object()) {
    const Json* list = nullptr;
    // The first member holding an array supplies the records, even when that array is empty; later
    // arrays and the other members are dropped. An object without an array is itself the one
    // record.
    for (const auto& [k, v] : doc.items())
      if (v.is_array()) {
        list = &v;
        break;
      }
    if (list)
      for (const auto& r : *list) records.push_back(&r);
    else records.push_back(&doc);
  } else {
    records.push_back(&doc);
  }
  // Columns are the union of the records' keys in order of first appearance; the set only keeps a
  // key from being added twice.
  std::unordered_set<std::string> seen;
  for (const Json* r : records)
    if (r->is_object())
      for (const auto& [k, v] : r->items())
        if (seen.insert(k).second) header.push_back(k);
  rows.reserve(records.size());
  // No record had a key, as in [1, 2]: that gives one column "value" with two rows, and [] gives
  // the column with no rows.
  if (header.empty()) {
    header.push_back("value");
    for (const Json* r : records) rows.push_back({json_scalar(*r)});
    return;
  }
  for (const Json* r : records) {
    // Starts as blanks, so a missing key leaves an empty cell: [{"a":1},{"b":2}] has columns a and
    // b, with b blank in the first row and a in the second. A non-object among objects becomes a
    // wholly blank row.
    std::vector<std::string> row(header.size());
    if (r->is_object())
      for (size_t i = 0; i < header.size(); ++i) {
        auto it = r->find(header[i]);
        if (it != r->end()) row[i] = json_scalar(*it);
      }
    rows.push_back(std::move(row));
  }
}

DatasetInfo import_file(DbInner& db, const fs::path& path) {
  const std::string last = path.filename().native();
  // lossy_utf8 changes a name only if it isn't valid UTF-8, so a difference means the name can't
  // be used as text.
  const std::string name = last.empty() || kelvra::lossy_utf8(last) != last ? "table" : last;
  const std::string ext = extension_of(path);
  DatasetInfo made;
  // Add-ins and OpenDocument sheets are workbooks too: read as CSV they would be noise.
  if (ext == "xls" || ext == "xlsx" || ext == "xlsm" || ext == "xlsb" || ext == "xla" || ext == "xlam" ||
      ext == "ods") {
    made = workbook_first_sheet(db, path, name);
  } else if (ext == "json") {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    json_table(read_utf8(path), header, rows);
    made = db.create_table_from(name, header, rows);
  } else if (ext == "xml") {
    XmlTable t = parse_xml(read_utf8(path));
    made = db.create_table_from(name, t.header, t.rows);
  } else {
    // Also takes files with no extension or an unknown one, such as "notes.txt".
    made = db.import_csv_as(path, name);
  }
  size_t pos = db.idx(made.id);
  db.audit_at(pos, "Imported file", name + " \u00b7 " + std::to_string(made.rows) + " rows");
  return made;
}

// Sheets are handled one by one, and a table is made before the next sheet is read. An error
// thrown later therefore doesn't mean that nothing was imported.
std::vector<DatasetInfo> import_workbook(DbInner& db, const fs::path& path) {
  std::string stem = path.filename().empty() ? "" : path.stem().native();
  if (stem.empty() || kelvra::lossy_utf8(stem) != stem) stem = "Sheet";
  std::unique_ptr<workbook::Workbook> book;
  try {
    book = workbook::open_workbook(path);
  } catch (const kelvra::UserError& e) {
    throw kelvra::UserError(std::string("Could not open this Excel file: ") + e.what());
  }
  const auto& sheets = book->sheets();
  std::vector<DatasetInfo> out;
  std::vector<std::string> unreadable;
  std::string first_why;
  for (size_t i = 0; i < sheets.size(); ++i) {
    workbook::SheetRows area;
    try {
      area = book->read(i, cell_to_string);
    } catch (const workbook::TooMuchText& e) {
      throw kelvra::UserError("Could not read the sheet \u201c" + sheets[i].name + "\u201d: " + e.what());
    } catch (const kelvra::UserError& e) {
      // Answered, not skipped: skipping it would import the other sheets as if
      // the file held nothing more.
      const std::string why = e.what();
      // Recognised by the reader's wording: if those messages change, such sheets fall through to
      // the unreadable list and the loop goes on.
      if (why.find("used area") != std::string::npos || why.find("repeats its cells") != std::string::npos)
        throw kelvra::UserError("Could not read the sheet \u201c" + sheets[i].name + "\u201d: " + why);
      // Only the first reason is kept, as it is quoted only when a single sheet failed.
      if (unreadable.empty()) first_why = why;
      unreadable.push_back(sheets[i].name);
      continue;
    }
    bool any = false;
    for (const auto& r : area.rows) {
      for (const auto& v : r)
        if (!v.empty()) {
          any = true;
          break;
        }
      if (any) break;
    }
    // A blank sheet is passed over without an error. Past this point at least one row exists, so
    // front() is valid.
    if (!any) continue;
    std::vector<std::string> header = std::move(area.rows.front());
    area.rows.erase(area.rows.begin());
    header.resize(std::max(header.size(), area.width));
    // The count includes blank and unreadable sheets: "Sales.xlsx" with one sheet makes "Sales",
    // but with a second, blank sheet the table takes its sheet's name.
    const std::string name = sheets.size() == 1 ? stem : sheets[i].name;
    DatasetInfo made = db.create_table_from(name, header, area.rows);
    size_t pos = db.idx(made.id);
    db.audit_at(pos, "Imported sheet", name + " \u00b7 " + std::to_string(made.rows) + " rows");
    out.push_back(db.datasets[pos].info);
  }
  // The tables made stay, as when a later sheet fails to become a table.
  if (!unreadable.empty()) {
    std::string why = unreadable_sheets_sentence(unreadable);
    if (unreadable.size() == 1 && !first_why.empty()) {
      // Drops the sentence's last character so the reason can follow a colon, then closes with a
      // full stop unless the reason already ends in one.
      why.pop_back();
      why += ": " + first_why + (first_why.back() == '.' ? "" : ".");
    }
    throw kelvra::UserError(why + (out.empty() ? "" : " The other sheets were brought in as tables."));
  }
  // Reached only when no sheet was unreadable, so here the workbook held nothing but blank sheets,
  // or none.
  if (out.empty()) throw kelvra::UserError("This Excel file has no data to import.");
  return out;
}

std::vector<std::vector<std::string>> read_spreadsheet(const std::string& path) {
  std::unique_ptr<workbook::Workbook> book;
  try {
    book = workbook::open_workbook(path);
  } catch (const kelvra::UserError& e) {
    throw kelvra::UserError("Couldn't open " + path + ": " + e.what());
  }
  const auto& sheets = book->sheets();
  // Refused before any cell is read, with the sheet names listed so the user can pick one.
  if (sheets.size() > 1) {
    std::string names;
    for (const auto& s : sheets) names += (names.empty() ? "" : ", ") + s.name;
    throw kelvra::UserError(
        path + " has " + std::to_string(sheets.size()) + " sheets (" + names +
        "). Save the one you mean as its own file \u2014 a guess here imports the wrong data confidently.");
  }
  if (sheets.empty()) throw kelvra::UserError(path + " has no sheets in it.");
  workbook::SheetRows area;
  try {
    area = book->read(0, spreadsheet_cell);
  } catch (const kelvra::UserError& e) {
    throw kelvra::UserError(std::string("Couldn't read the sheet: ") + e.what());
  }
  // Rows end at their last value, so short ones are padded with blanks to make the result
  // rectangular.
  for (auto& r : area.rows) r.resize(area.width);
  // The move is needed: a member of a local isn't moved implicitly on return, so the rows would be
  // copied.
  return std::move(area.rows);
}

namespace {

const dispatch::Register r_import_file{{.name = "import_file",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("path")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      fs::path path = c.args.get<std::string>("path");
      return with_here(c, [&](DbInner& db) { return Json(import_file(db, path)); });
    }}};

const dispatch::Register r_import_workbook{{.name = "import_workbook",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("path")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      fs::path path = c.args.get<std::string>("path");
      return with_here(c, [&](DbInner& db) { return Json(import_workbook(db, path)); });
    }}};

// Asks for neither window nor state, since the body uses nothing but the path.
const dispatch::Register r_read_spreadsheet{{.name = "read_spreadsheet",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("path")},
    .inject = dispatch::kNone,
    .label = false,
    .body = [](dispatch::Call& c) -> Json { return Json(read_spreadsheet(c.args.get<std::string>("path"))); }}};

}  // namespace

}  // namespace db
