// Writing the workspace workbook with libxlsxwriter in constant-memory mode, files in a private folder.
#include <glib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "db/sql.hpp"
#include "fields/masking.hpp"
#include "import_export/carried_settings.hpp"
#include "import_export/cell_text.hpp"
#include "import_export/csv_export.hpp"
#include "import_export/sheet_rows.hpp"
#include "import_export/sibling_file.hpp"
#include "import_export/workbook_file.hpp"
#include "util/error.hpp"

namespace db {

namespace fs = std::filesystem;
using kelvra::Json;

namespace {

// A 0700 folder for the writer's row files and any file it saves, removed whatever happens.
class WriterDir {
 public:
  // mkdtemp writes the final name over the six X characters in place, so the template must be a
  // writable string, and dir_ is set from it afterwards.
  WriterDir() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string tmpl = (base / "kelvra-xlsx-XXXXXX").native();
    if (!mkdtemp(tmpl.data()))
      throw kelvra::UserError(std::string("Could not write a temporary file: ") + std::strerror(errno));
    dir_ = tmpl;
  }
  ~WriterDir() {
    // With an error_code, remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A copy would delete the folder while the other object still used it.
  WriterDir(const WriterDir&) = delete;
  WriterDir& operator=(const WriterDir&) = delete;
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
};

std::string writer_message(lxw_error e) {
  switch (e) {
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
      return "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).";
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED: return "String exceeds Excel's limit of 32,767 characters.";
    default: return lxw_strerror(e);
  }
}

void check(lxw_error e) {
  if (e != LXW_NO_ERROR) throw kelvra::UserError(writer_message(e));
}

size_t code_points(const std::string& s) {
  return static_cast<size_t>(g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size())));
}

// g_utf8_offset_to_pointer doesn't look for the end of the string, so n is first cut down to the
// number of characters there are.
std::string first_chars(const std::string& s, size_t n) {
  const char* end = g_utf8_offset_to_pointer(s.c_str(), static_cast<glong>(std::min(n, code_points(s))));
  return std::string(s.c_str(), end);
}

std::string lower_unicode(const std::string& s) {
  gchar* l = g_utf8_strdown(s.c_str(), static_cast<gssize>(s.size()));
  std::string out = l ? l : s;
  g_free(l);
  return out;
}

// The same test the reader uses to tell the description sheet, so no data sheet may take a name
// that passes it.
bool is_kelvra(const std::string& s) {
  if (s.size() != 7) return false;
  return g_ascii_strcasecmp(s.c_str(), "_kelvra") == 0;
}

// Unicode white space at both ends, and the apostrophes the format refuses there.
std::string trim_sheet(std::string s) {
  for (bool changed = true; changed;) {
    changed = false;
    while (!s.empty()) {
      gunichar ch = g_utf8_get_char(s.c_str());
      if (!g_unichar_isspace(ch) && ch != '\'') break;
      s.erase(0, static_cast<size_t>(g_utf8_next_char(s.c_str()) - s.c_str()));
      changed = true;
    }
    while (!s.empty()) {
      // Steps back to the start of the last character, so one of several bytes is removed whole.
      const char* last = g_utf8_find_prev_char(s.c_str(), s.c_str() + s.size());
      gunichar ch = g_utf8_get_char(last);
      if (!g_unichar_isspace(ch) && ch != '\'') break;
      s.resize(static_cast<size_t>(last - s.c_str()));
      changed = true;
    }
  }
  return s;
}

// A cut that ends in an apostrophe would be refused by the format.
std::string no_end_apostrophe(std::string s) {
  while (!s.empty() && s.back() == '\'') s.back() = ' ';
  return s;
}

// Builds the JSON that goes in A1. sheets[i] must be the sheet written for tables[i], which build
// ensures by adding one name per table in the same order.
std::string meta_text(const WbTables& tables, const std::vector<std::string>& sheets, const std::string& kind,
    const std::optional<std::string>& workspace) {
  Json meta = Json::object();
  meta["kelvra"] = "save";
  meta["schema"] = 1;
  meta["kind"] = kind;
  Json list = Json::array();
  for (size_t i = 0; i < tables.size(); ++i) {
    const DatasetInfo& info = tables[i].first;
    Json t = Json::object();
    t["name"] = info.name;
    t["sheet"] = sheets[i];
    t["firstRowIsHeader"] = info.first_row_is_header;
    Json cols = Json::array();
    for (const auto& c : info.columns) cols.push_back(Json{{"name", c.name}, {"type", c.type}});
    t["columns"] = cols;
    Json segs = Json::array();
    for (const auto& s : info.segments) {
      Json seg = Json::object();
      seg["ord"] = s.ord;
      seg["label"] = s.label;
      seg["color"] = s.color;
      segs.push_back(seg);
    }
    t["segments"] = segs;
    list.push_back(t);
  }
  meta["tables"] = list;
  if (workspace) meta["workspace"] = *workspace;
  // Bytes that aren't valid UTF-8 are replaced, where the default handler would throw and stop the
  // export.
  return meta.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Pieces a cell can hold (32,767 characters, with room for the escapes of
// "_xHHHH_" literals), cut between characters.
std::vector<std::string> settings_cells(const std::string& text) {
  // Each escape adds 6 characters, and literals can start at most every 6, since neighbours may
  // share an underscore. So 16,000 characters grow to just under 32,000, which still fits a cell.
  constexpr size_t kPiece = 16000;
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    const std::string rest = first_chars(text.substr(at), kPiece);
    out.push_back(rest);
    // The cut is counted in characters but the position in bytes. It moves on only if the text
    // holds no NUL byte, where first_chars would stop; JSON text escapes that one.
    at += rest.size();
  }
  return out;
}

// Whether the rows are stored in ascending (__ord, __rid): then a plain scan
// gives the sheet's order and no sort has to hold the whole table first.
// Streamed, so it stops at the first row out of place.
bool stored_in_order(duck::Connection& c, const std::string& tbl) {
  // The casts fix the column types, because the loop below reads the vectors as raw double and
  // int64_t arrays.
  const std::string q = "SELECT CAST(__ord AS DOUBLE), CAST(__rid AS BIGINT) FROM " + qident(tbl);
  duckdb_prepared_statement st = nullptr;
  duckdb_pending_result pending = nullptr;
  duckdb_result res{};
  bool have_res = false, ok = false;
  if (duckdb_prepare(c.raw(), q.c_str(), &st) == DuckDBSuccess &&
      duckdb_pending_prepared_streaming(st, &pending) == DuckDBSuccess) {
    // Set before the query runs, so the result is destroyed even when execution fails.
    have_res = true;
    if (duckdb_execute_pending(pending, &res) == DuckDBSuccess) {
      ok = true;
      bool first = true;
      double prev_ord = 0;
      int64_t prev_rid = 0;
      while (ok) {
        duckdb_data_chunk ch = duckdb_fetch_chunk(res);
        if (!ch) {
          // No chunk means either the end or an error, and after an error the order counts as
          // unproven.
          ok = !duckdb_result_error(&res);
          break;
        }
        const idx_t n = duckdb_data_chunk_get_size(ch);
        duckdb_vector vo = duckdb_data_chunk_get_vector(ch, 0), vr = duckdb_data_chunk_get_vector(ch, 1);
        auto* ords = static_cast<double*>(duckdb_vector_get_data(vo));
        auto* rids = static_cast<int64_t*>(duckdb_vector_get_data(vr));
        // A null validity mask means that the vector holds no NULLs, hence the pointer tests
        // below.
        uint64_t* ord_ok = duckdb_vector_get_validity(vo);
        uint64_t* rid_ok = duckdb_vector_get_validity(vr);
        // Pairs must rise strictly: (1,5), (1,7), (2,3) passes, while (1,7), (1,5) or a repeated
        // pair fails. The previous pair is kept across chunks, so their borders are compared too.
        for (idx_t i = 0; i < n && ok; ++i) {
          // A NULL or NaN order is placed by the sort's own rule.
          if ((ord_ok && !duckdb_validity_row_is_valid(ord_ok, i)) ||
              (rid_ok && !duckdb_validity_row_is_valid(rid_ok, i)) || std::isnan(ords[i]))
            ok = false;
          else if (!first && (ords[i] < prev_ord || (ords[i] == prev_ord && rids[i] <= prev_rid))) ok = false;
          prev_ord = ords[i];
          prev_rid = rids[i];
          first = false;
        }
        // Also reached when a row was out of place, so the last chunk is freed before the loop
        // ends.
        duckdb_destroy_data_chunk(&ch);
      }
    }
  }
  if (have_res) duckdb_destroy_result(&res);
  if (pending) duckdb_destroy_pending(&pending);
  if (st) duckdb_destroy_prepare(&st);
  // False after a failure as well: the caller then sorts, which costs time but can't give a wrong
  // order.
  return ok;
}

// One table's rows streamed from the engine into the sheet, chunk by chunk:
// the result is never held whole, so memory stays flat however big the table.
// The rows are read and typed beside the writer (SheetRows).
void write_rows(duck::Connection& c, lxw_worksheet* ws, const DatasetInfo& info, const std::string& tbl, bool mask) {
  // Names of the columns to mask, which stays empty for a workspace, where values go out as
  // stored.
  const auto masked = mask ? sensitive_columns_from(c, info.name) : std::set<std::string>{};
  std::string select;
  for (size_t i = 0; i < info.columns.size(); ++i) {
    if (i) select += ", ";
    const std::string& name = info.columns[i].name;
    select += masked.count(name) ? masked_select(name) : qident(name) + "::VARCHAR";
  }
  std::string q = "SELECT " + select + " FROM " + qident(tbl);
  // The scan keeps storage order (insertion order is preserved); only a table
  // out of order is sorted.
  if (!stored_in_order(c, tbl)) q += " ORDER BY __ord, __rid";
  const size_t ncol = info.columns.size();
  std::vector<bool> numeric(ncol);
  for (size_t i = 0; i < ncol; ++i) numeric[i] = info.columns[i].type == "number";
  try {
    SheetRows rows(c, q, std::move(numeric));
    // Row 0 holds the column names that build has already written. In constant-memory mode a
    // finished row can't be revisited, so rows are written strictly downwards.
    lxw_row_t row = 1;
    while (const SheetChunk* ch = rows.next()) {
      // Runs on through the whole chunk and isn't reset per row. With row_end {3, 3, 5}, the first
      // row takes cells 0 to 2, the second none and the third cells 3 and 4.
      size_t cell = 0;
      for (size_t end : ch->row_end) {
        // The last row index is 1,048,575. Testing here also catches a row without cells, for
        // which the writer is never called and so can't complain.
        if (row > 1048575) check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
        for (; cell < end; ++cell) {
          const SheetCell& v = ch->cells[cell];
          if (v.number) check(worksheet_write_number(ws, row, static_cast<lxw_col_t>(v.col), v.value, nullptr));
          else check(worksheet_write_string(ws, row, static_cast<lxw_col_t>(v.col), ch->text(v), nullptr));
        }
        // Advances for a row without cells too, so blank rows keep their place.
        ++row;
      }
    }
  } catch (const duck::Error& e) {
    // Covers both starting the query and fetching from it, so engine faults reach the caller as a
    // UserError.
    throw kelvra::UserError(e.what());
  }
}

// Writes the whole package to `file`; build failures throw their own
// message, the final save throws with `save_prefix`.
void build(duck::Connection& c, const WbTables& tables, const std::string& kind,
    const std::optional<std::string>& workspace, const fs::path& file, const fs::path& tmpdir,
    const std::string& save_prefix) {
  lxw_workbook_options opts{};
  opts.constant_memory = LXW_TRUE;
  std::string dir = tmpdir.native();
  // The writer's row files go into the private folder, which the caller's WriterDir removes.
  opts.tmpdir = dir.data();
  lxw_workbook* wb = workbook_new_opt(file.c_str(), &opts);
  if (!wb) throw kelvra::UserError(save_prefix + "the writer could not start");
  bool closed = false;
  // Closes the workbook when anything below throws. It sees closed by reference, so the change
  // made before the final save counts.
  struct Close {
    lxw_workbook* wb;
    bool& closed;
    ~Close() {
      if (!closed) workbook_close(wb);  // frees it; the unfinished file is the sibling, discarded
    }
  } guard{wb, closed};
  // used holds lower-case names for finding clashes, sheets the names as written, for the
  // description.
  std::vector<std::string> used, sheets;
  for (const auto& [info, tbl] : tables) {
    std::string name = sheet_name_for(info.name, used);
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
    if (!ws) throw kelvra::UserError("Could not add the sheet \u201c" + name + "\u201d.");
    sheets.push_back(name);
    for (size_t i = 0; i < info.columns.size(); ++i)
      if (!info.columns[i].name.empty()) {
        // Tested before the cast, because lxw_col_t has 16 bits and a large index would wrap to a
        // valid column.
        if (i >= 16384) check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
        check(worksheet_write_string(
            ws, 0, static_cast<lxw_col_t>(i), escape_x_literals(info.columns[i].name).c_str(), nullptr));
      }
    // Catches a table that is too wide but whose columns past the limit have no name, which the
    // loop passes over.
    if (info.columns.size() > 16384) check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    // Without columns the SELECT list would be empty. The sheet stays blank but is still
    // described.
    if (info.columns.empty()) continue;
    write_rows(c, ws, info, tbl, kind == "table");
  }
  lxw_worksheet* meta = workbook_add_worksheet(wb, "_Kelvra");
  if (!meta) throw kelvra::UserError("Could not add the sheet \u201c_Kelvra\u201d.");
  // A workbook needs at least one visible sheet, so the description is hidden only when there are
  // data sheets.
  if (!tables.empty()) worksheet_hide(meta);
  check(worksheet_write_string(
      meta, 0, 0, escape_x_literals(meta_text(tables, sheets, kind, workspace)).c_str(), nullptr));
  if (kind == "workspace") {
    // The settings records go below A1, in cells a reader that knows only A1 passes over.
    std::map<std::string, std::string> names;
    for (const auto& [info, tbl] : tables) names[info.id] = info.name;
    const Json carried = carried_settings(c, names);
    if (!carried.empty()) {
      // Row 1 is A2, where vx_read_workbook starts joining pieces. No piece is empty, so its stop
      // at the first empty cell comes after the last one.
      lxw_row_t row = 1;
      for (const std::string& piece : settings_cells(carried.dump(-1, ' ', false, Json::error_handler_t::replace)))
        check(worksheet_write_string(meta, row++, 0, escape_x_literals(piece).c_str(), nullptr));
    }
  }
  // Set before the call, since workbook_close frees the workbook even when it fails. Otherwise the
  // throw below would make the guard close it a second time.
  closed = true;
  lxw_error e = workbook_close(wb);
  if (e != LXW_NO_ERROR) throw kelvra::UserError(save_prefix + writer_message(e));
}

}  // namespace

// Gives a valid sheet name not yet in used and records it there, so one list must serve the whole
// workbook. "Q1/Q2" becomes "Q1 Q2", and a second table of that name "Q1 Q2 (2)".
std::string sheet_name_for(const std::string& table, std::vector<std::string>& used) {
  std::string base;
  // strchr also finds the terminating NUL, so without the test on ch a NUL byte would count as a
  // forbidden character.
  for (char ch : table) base += std::strchr("*/:?[\\]", ch) && ch ? ' ' : ch;
  base = trim_sheet(base);
  if (base.empty()) base = "Sheet";
  // Names that differ only in case clash. The description's name is always taken, so a table
  // called "_Kelvra" gets "_Kelvra (2)".
  auto clashes = [&](const std::string& cand) {
    if (is_kelvra(cand)) return true;
    const std::string l = lower_unicode(cand);
    for (const auto& u : used)
      if (u == l) return true;
    return false;
  };
  std::string cand = no_end_apostrophe(first_chars(base, 31));
  for (int n = 2; clashes(cand); ++n) {
    const std::string suffix = " (" + std::to_string(n) + ")";
    // The suffix counts towards the 31 characters: " (2)" leaves 27 for the name, " (10)" leaves
    // 26.
    cand = no_end_apostrophe(first_chars(base, 31 - suffix.size())) + suffix;
  }
  used.push_back(lower_unicode(cand));
  return cand;
}

// True only when a number cell would give back exactly this text; value is set in that case alone.
// "7" and "7.0" are the same double, so at most one of them can pass.
bool writes_as_number(const std::string& t, double& value) {
  // number_text writes only [-]digits[.digits], so any other shape ("+1",
  // "1e3", ".5") never reads back the same and is text.
  size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  // Refuses "", "-" and "." as well as trailing characters. Shapes such as "5." get through here
  // and are left to the comparison with number_text.
  if (digits == 0 || i != t.size()) return false;
  double d;
  const char* end = t.data() + t.size();
  const auto parsed = std::from_chars(t.data(), end, d);
  // A digit string too large for a double fails here through parsed.ec.
  if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(d)) return false;
  if (number_text(d) != t) return false;
  // The writer prints 16 significant digits ("%.16G"); the cell must read back as this double.
  char buf[64];
  // 0.30000000000000004 needs 17 digits: with 16 it prints as 0.3, reads back as another double,
  // and so stays text.
  const auto printed = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 16);
  double back;
  std::from_chars(buf, printed.ptr, back);
  if (back != d) return false;
  value = d;
  return true;
}

// Readers of the format decode "_x0041_" as "A". Escaping its underscore gives "_x005F_x0041_",
// which reads back as the literal text.
std::string escape_x_literals(const std::string& s) {
  if (s.find("_x") == std::string::npos) return s;
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The length test comes first so that s[i + 6] exists. Moving on by one character finds a
    // literal that shares its first underscore with the end of the one before.
    if (i + 7 <= s.size() && s[i] == '_' && s[i + 1] == 'x' && hex(s[i + 2]) && hex(s[i + 3]) && hex(s[i + 4]) &&
        hex(s[i + 5]) && s[i + 6] == '_')
      out += "_x005F";
    out += s[i];
  }
  return out;
}

void vx_write_workbook(duck::Connection& c, const WbTables& tables, const std::string& kind,
    const std::optional<std::string>& workspace, const fs::path& path) {
  WriterDir dir;
  // An optional, so that construction can sit inside the try while the object lives on until the
  // commit.
  std::optional<SiblingFile> out;
  try {
    out.emplace(path);
  } catch (const std::exception& e) {
    throw kelvra::UserError(std::string("Could not save Excel file: ") + e.what());
  }
  // Outside the try blocks, so a build fault keeps its own words. A throw here skips the commit.
  build(c, tables, kind, workspace, out->path(), dir.path(), "Could not save Excel file: ");
  try {
    out->commit();
  } catch (const std::exception& e) {
    throw kelvra::UserError(std::string("Could not save Excel file: ") + e.what());
  }
}

// The file exists only while take runs, because its folder is removed on return; take must copy or
// finish with it. The kind is fixed, so nothing is masked and settings are included.
void vx_workbook_file(duck::Connection& c, const WbTables& tables, const std::optional<std::string>& workspace,
    const std::function<void(const fs::path&)>& take) {
  WriterDir dir;
  const fs::path file = dir.path() / "workbook.xlsx";
  build(c, tables, "workspace", workspace, file, dir.path(), "Could not build Excel file: ");
  take(file);
}

}  // namespace db
