// The next difference in the grid's view, and a comparison copied into an editable table with one section per status.
#include <cctype>
#include <map>
#include <set>

#include "compare/work.hpp"
#include "db/sql.hpp"
#include "queries/cmp_diffs.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

// Serves two actions on a stored comparison: finding the position of the next differing row in the
// sorted and filtered view, and copying the result into an ordinary table with one headed section
// per status. The copy is made by a single SQL statement when the column names can be kept as they
// are, and otherwise by reading the rows into memory and using the table creator. Both ways order
// sections by where a status first appears. The registrations at the end expose the two actions as
// calls and run them through with_here.
std::optional<int64_t> next_diff(DbInner& db, const NextDiffReq& q) {
  const Dataset& d = db.datasets[db.idx(q.id)];
  if (d.info.kind != "comparison") return std::nullopt;
  // Without a list of clean statuses, any row in the view counts as a difference.
  std::string test = "TRUE";
  if (d.info.cmp && !d.info.cmp->clean.empty()) {
    std::string list;
    for (const auto& s : d.info.cmp->clean) list += (list.empty() ? "" : ", ") + sql_str(s);
    test = "__status NOT IN (" + list + ")";
  }
  Frag where = where_clause(d.info.columns, q.filter.value_or(""));
  if (q.diffs_only) where.and_where(Frag{cmp_diffs_cond(d), {}});
  // Rows are numbered from 0 over the whole filtered view and tested by status only afterwards, so
  // clean rows still take up a position and the result can be used as a row index there.
  const std::string order = order_text(sort_key(d.info.columns, q.sort_col, q.sort_dir));
  std::vector<duck::Bind> binds = where.binds;
  // Bound last, because its question mark comes after those of the filter in the SQL text. With
  // differences at 2 and 5, from = 2 gives 5 and from = 5 wraps round to 2.
  binds.emplace_back(q.from);
  // One numbering of the view, read once: the first after `from`, else the first.
  auto r = db.c().query("WITH ordered AS ( SELECT __status, row_number() OVER (ORDER BY " + order +
                            ") - 1 AS idx FROM " + qident(d.tbl) + where.sql +
                            " ) SELECT coalesce(min(idx) FILTER (WHERE idx > ?), min(idx)) FROM ordered WHERE " + test,
      binds);
  // min over no rows is NULL, which is how a view without differences shows itself.
  if (r.rows() == 0 || r.is_null(0, 0)) return std::nullopt;
  return r.i64(0, 0);
}

namespace {

// The copy made through the table creator: every row read into memory.
DatasetInfo copy_through_rows(DbInner& db, const DatasetInfo& cinfo, const std::string& ctbl) {
  std::string list;
  for (const auto& c : cinfo.columns) list += (list.empty() ? "" : ", ") + qident(c.name);
  // The status is column 0 of the result, so data columns are read at c + 1 below. The constant 1
  // fills in when there are no columns.
  auto r = db.c().query("SELECT __status" + (list.empty() ? std::string(", 1") : ", " + list) + " FROM " +
                        qident(ctbl) + " ORDER BY __ord");
  // Statuses ranked by first appearance; rows stably grouped by that rank.
  std::map<std::string, size_t> rank;
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 0; i < r.rows(); ++i) {
    // emplace leaves a known status alone, so the rank is the group's index. Statuses diff,
    // only_a, diff give the groups 0, 2 and 1.
    auto [it, fresh] = rank.emplace(r.text(i, 0), groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  std::vector<std::string> header;
  for (const auto& c : cinfo.columns) header.push_back(c.name);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(r.rows());
  std::vector<Segment> segs;
  for (const auto& g : groups) {
    const auto [label, color] = cmp_status_meta(r.text(g.front(), 0));
    // Must run before the group's rows are appended, as rows.size() is the number of rows ahead of
    // the section.
    segs.push_back(Segment{++db.seg_seq, static_cast<double>(rows.size()) + 0.5, label, color, std::nullopt});
    for (size_t i : g) {
      std::vector<std::string> row;
      row.reserve(cinfo.columns.size());
      for (size_t c = 0; c < cinfo.columns.size(); ++c) row.push_back(r.text(i, c + 1));
      rows.push_back(std::move(row));
    }
  }
  DatasetInfo made = db.create_table_from(cinfo.name + " (editable)", header, rows);
  // The segments go on the stored dataset, found again by id; made is only a copy.
  auto& info = db.datasets[db.idx(made.id)].info;
  info.segments = std::move(segs);
  return info;
}

// Accepts only names that can be used unchanged: not empty, no blank at either end, no leading
// double underscore as in __rid, not rowid, and no two alike when letter case is ignored, such as
// Id and ID.
bool plain_names(const DatasetInfo& cinfo) {
  const std::string ws = " \t\r\n\f\v";
  std::set<std::string> seen;
  for (const auto& c : cinfo.columns) {
    const std::string& n = c.name;
    std::string low;
    for (char ch : n) low += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The empty test has to come first, since front and back need at least one character.
    if (n.empty() || ws.find(n.front()) != std::string::npos || ws.find(n.back()) != std::string::npos ||
        low.rfind("__", 0) == 0 || low == "rowid" || !seen.insert(low).second)
      return false;
  }
  return !cinfo.columns.empty();
}

// The same copy written by one statement: rows grouped by the rank of their
// status's first appearance, numbered 1, 2, 3 … in that order; blanks stored
// as NULL, as the table creator stores them.
DatasetInfo copy_in_sql(DbInner& db, const DatasetInfo& cinfo, const std::string& ctbl) {
  const std::string C = qident(ctbl);
  // Sorted by first appearance just like the window in the statement below, so the counts line up
  // with the sections in the new table.
  auto runs = db.c().query("SELECT __status, count(*) FROM " + C + " GROUP BY __status ORDER BY min(__ord)");
  std::string cols;
  for (const auto& c : cinfo.columns)
    cols += ", nullif(CAST(c." + qident(c.name) + " AS VARCHAR), '') AS " + qident(c.name);
  // One number names both parts: 7 gives the table t7 and the dataset ds7.
  const uint64_t n = ++db.seq;
  const std::string tbl = "t" + std::to_string(n);
  db.c().exec("CREATE TABLE " + qident(tbl) + " AS SELECT CAST(row_number() OVER w AS BIGINT) AS __rid, " +
              "CAST(row_number() OVER w AS DOUBLE) AS __ord" + cols + " FROM " + C +
              " c JOIN (SELECT __status AS s, min(__ord) AS f FROM " + C +
              " GROUP BY 1) r ON c.__status = r.s WINDOW w AS (ORDER BY r.f, c.__ord) ORDER BY __ord");
  Dataset d;
  d.info.id = "ds" + std::to_string(n);
  d.info.name = cinfo.name + " (editable)";
  d.tbl = tbl;
  uint64_t at = 0;
  for (size_t i = 0; i < runs.rows(); ++i) {
    const auto [label, color] = cmp_status_meta(runs.text(i, 0));
    // Halves fall between the whole-numbered rows. With 2 rows of the first status and 3 of the
    // next, the headings sit at 0.5 and 2.5, and at ends as 5, the row count.
    d.info.segments.push_back(Segment{++db.seg_seq, static_cast<double>(at) + 0.5, label, color, std::nullopt});
    at += static_cast<uint64_t>(runs.i64(i, 1));
  }
  d.info.rows = at;
  for (const auto& c : cinfo.columns) d.info.columns.push_back({c.name, c.type, std::nullopt});
  // Added only after the table has been created, so a failing statement leaves no dataset behind.
  db.datasets.push_back(std::move(d));
  return db.datasets.back().info;
}

}  // namespace

DatasetInfo comparison_to_table(DbInner& db, const std::string& id) {
  const Dataset& d = db.datasets[db.idx(id)];
  if (d.info.kind != "comparison") throw UserError("This isn't a comparison result.");
  // Copies, not references: making the new table adds to db.datasets, which can move its elements
  // and leave d dangling.
  const DatasetInfo cinfo = d.info;
  const std::string ctbl = d.tbl;
  // Names the table creator would change go through it; the rest never leave the database.
  DatasetInfo made = plain_names(cinfo) ? copy_in_sql(db, cinfo, ctbl) : copy_through_rows(db, cinfo, ctbl);
  const size_t pos = db.idx(made.id);
  auto& info = db.datasets[pos].info;
  // The copied cells are text, but the columns go on showing the types they had in the comparison.
  for (size_t i = 0; i < info.columns.size() && i < cinfo.columns.size(); ++i)
    info.columns[i].type = cinfo.columns[i].type;
  db.audit_at(pos, "Opened comparison as table", info.name);
  // Saved last, so that the corrected types and the audit entry are already in place.
  db.persist_meta();
  return db.datasets[pos].info;
}

namespace {

const dispatch::Register r_next{{.name = "next_diff",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<NextDiffReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<NextDiffReq>("req");
      return with_here(c, [&](DbInner& db) {
        auto at = next_diff(db, req);
        // A view without differences is answered with null, which keeps it apart from row 0.
        return at ? Json(*at) : Json(nullptr);
      });
    }}};

const dispatch::Register r_to_table{{.name = "comparison_to_table",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      return with_here(c, [&](DbInner& db) { return Json(comparison_to_table(db, id)); });
    }}};

}  // namespace

}  // namespace db
