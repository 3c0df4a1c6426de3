// The program's own CSV dialect for a whole table: what the files form, team
// work and the history read back unchanged.
#include "import_export/csv_text.hpp"

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "db/text_rows.hpp"
#include "import_export/csv.hpp"

namespace db {

namespace {

void append_field(std::string& out, std::string_view v) {
  if (v.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += v;
    return;
  }
  out += '"';
  for (char ch : v) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

}  // namespace

std::string DbInner::table_to_csv(const Dataset& d) { return db::table_to_csv(*conn, d); }

std::string table_to_csv(duck::Connection& conn, const Dataset& d) {
  std::string out, select;
  for (size_t i = 0; i < d.info.columns.size(); ++i) {
    if (i) {
      out += ',';
      select += ", ";
    }
    append_field(out, d.info.columns[i].name);
    select += qident(d.info.columns[i].name);
  }
  out += '\n';
  TextRows rows(conn, "SELECT " + select + " FROM " + qident(d.tbl) + " ORDER BY __ord, __rid");
  const size_t n = rows.cols();
  while (rows.next()) {
    const size_t start = out.size();
    for (size_t c = 0; c < n; ++c) {
      if (c) out += ',';
      if (auto v = rows.get(c)) append_field(out, *v);
    }
    // A lone empty field would be a blank line, which readers skip.
    if (out.size() == start) out += "\"\"";
    out += '\n';
  }
  return out;
}

}  // namespace db
