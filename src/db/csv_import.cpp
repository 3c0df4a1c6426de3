// The one way rows from a CSV file become a table: DuckDB's reader fills a
// temporary table, which is copied with row ids and display orders.
#include <cctype>
#include <cstdio>

#include "db/csv.hpp"
#include "db/csv_source.hpp"
#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

namespace db {

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

void drop_quietly(duck::Connection& c, const std::string& tbl) {
  try {
    c.exec("DROP TABLE IF EXISTS " + qident(tbl));
  } catch (const std::exception&) {
  }
}

bool ieq(const std::string& a, const char* b) {
  size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

}  // namespace

DatasetInfo DbInner::import_csv_as(const std::filesystem::path& path, const std::string& name, bool internal) {
  const uint64_t n = ++seq;
  const std::string imp = "_imp" + std::to_string(n);
  const std::string tbl = "t" + std::to_string(n);
  // Our own files never leave the dialect to the sniffer: a one-column file
  // of "a;b" values would otherwise come back as two columns.
  // Every line of our own files is full width, so they need no padding, which
  // the parallel reader refuses next to quoted line breaks.
  const std::string options = internal ? ", all_varchar=true, header=true, delim=',', quote='\"', escape='\"'"
                                       : ", all_varchar=true, header=true, null_padding=true";
  // A user's path is checked and read literally; ours are plain already.
  std::optional<CsvSource> user;
  if (!internal) user.emplace(path);
  const std::string source = "read_csv_auto(" + sql_str(user ? user->text() : path.native()) + options;
  try {
    try {
      conn->exec("CREATE TABLE " + qident(imp) + " AS SELECT * FROM " + source + ")");
    } catch (const duck::Error& e) {
      // A padded file with quoted line breaks reads only serially.
      if (internal || std::string(e.what()).find("parallel=false") == std::string::npos) throw;
      conn->exec("CREATE TABLE " + qident(imp) + " AS SELECT * FROM " + source + ", parallel=false)");
    }
    // A file column called "rowid" would hide the row number that orders the copy.
    std::string star = "*";
    for (const auto& col : physical_columns(*conn, imp)) {
      if (!ieq(col, "rowid")) continue;
      std::string aside = "__kelvra_rowid";
      conn->exec("ALTER TABLE " + qident(imp) + " RENAME COLUMN " + qident(col) + " TO " + qident(aside));
      star = "* RENAME (" + qident(aside) + " AS " + qident(col) + ")";
      break;
    }
    conn->exec("CREATE TABLE " + qident(tbl) + " AS SELECT CAST(rowid + 1 AS BIGINT) AS __rid, CAST(rowid + 1 AS DOUBLE) AS __ord, " +
               star + " FROM " + qident(imp) + " ORDER BY rowid");
    conn->exec("DROP TABLE " + qident(imp));
  } catch (const duck::Error& e) {
    drop_quietly(*conn, imp);
    drop_quietly(*conn, tbl);
    throw kelvra::UserError(std::string("Could not read this file: ") + e.what());
  }
  Dataset d;
  try {
    d.info.columns = read_columns(*conn, tbl);
    d.info.rows = static_cast<uint64_t>(count_table(*conn, tbl));
  } catch (...) {
    drop_quietly(*conn, tbl);
    throw;
  }
  d.info.id = "ds" + std::to_string(n);
  d.info.name = name;
  d.tbl = tbl;
  datasets.push_back(std::move(d));
  try {
    persist_meta();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[kelvra] table list not saved: %s\n", e.what());
  }
  return datasets.back().info;
}

}  // namespace db
