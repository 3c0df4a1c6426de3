// A table's rows as tab-separated text for the clipboard: no header, no line
// end after the last row, quotes only where the grid's paste needs them.
#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "db/sql.hpp"
#include "db/text_rows.hpp"

namespace db {

using kelvra::Json;

namespace {

// Needs a non-empty `v`, as front() is read. A quote matters only at the start: 5" pipe goes out
// as it is, while "a" becomes """a""", with its inner quotes doubled.
void append_tsv_field(std::string& out, std::string_view v) {
  if (v.find_first_of("\t\r\n") == std::string_view::npos && v.front() != '"') {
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

std::string DbInner::table_tsv(const std::string& id) {
  const Dataset& d = datasets[idx(id)];
  // With no columns the select list would be empty and the SQL invalid.
  if (d.info.columns.empty()) return "";
  std::string select;
  for (size_t i = 0; i < d.info.columns.size(); ++i) {
    if (i) select += ", ";
    select += qident(d.info.columns[i].name);
  }
  TextRows rows(*conn, "SELECT " + select + " FROM " + qident(d.tbl) + " ORDER BY __ord, __rid");
  std::string out;
  // A flag rather than a test for empty `out`: a first row whose single cell is empty adds
  // nothing, yet the next row still needs its line end.
  bool first = true;
  const size_t n = rows.cols();
  while (rows.next()) {
    if (!first) out += '\n';
    first = false;
    for (size_t c = 0; c < n; ++c) {
      if (c) out += '\t';
      auto v = rows.get(c);
      // NULL and empty text both leave the field blank, and the check keeps append_tsv_field's
      // need for a non-empty value.
      if (v && !v->empty()) append_tsv_field(out, *v);
    }
  }
  return out;
}

namespace {

const dispatch::Register r_table_tsv{{.name = "table_tsv",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      return with_here(c, [&](DbInner& db) { return Json(db.table_tsv(id)); });
    }}};

}  // namespace

}  // namespace db
