// Removing blank, incomplete and repeated rows with one selecting statement each, and the tidy scan.
#include "cleaning/rows.hpp"

#include <charconv>
#include <cmath>

#include "cleaning/common.hpp"
#include "cleaning/find_replace.hpp"
#include "cleaning/sql_build.hpp"
#include "db/sql.hpp"
#include "db/whole_change.hpp"
#include "dispatch/command.hpp"
#include "fields/locks.hpp"
#include "relations/hooks.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/phases.hpp"

namespace db {

using kelvra::Json;

namespace {

std::string blank_all(const std::vector<ColumnInfo>& cols, const char* none) {
  if (cols.empty()) return none;
  std::string out;
  for (const auto& c : cols) out += (out.empty() ? "" : " AND ") + ("coalesce(trim(" + qident(c.name) + "), '') = ''");
  return out;
}

std::vector<int64_t> ids_of(duck::Result r) {
  std::vector<int64_t> out;
  out.reserve(r.rows());
  for (size_t i = 0; i < r.rows(); ++i)
    if (!r.is_null(i, 0)) out.push_back(r.i64(i, 0));
  return out;
}

std::vector<std::string> names_of(const std::vector<ColumnInfo>& cols) {
  std::vector<std::string> out;
  for (const auto& c : cols) out.push_back(c.name);
  return out;
}

// Deletes the rows, keeps them for undo; answers them for the recovery bin.
std::vector<std::vector<std::string>> remove_rows(DbInner& db, size_t pos, const std::vector<int64_t>& rids) {
  using kelvra::phases::Phase;
  const std::string tbl = db.datasets[pos].tbl;
  const std::vector<ColumnInfo> cols = db.datasets[pos].info.columns;
  Phase read("old rows for undo");
  auto rows = db.read_rows_full(tbl, cols, rids);
  read.stop();
  Phase del("DELETE");
  db.delete_rids(tbl, rids);
  del.stop();
  db.order_cache.erase(tbl);
  Phase step("undo step and re-count");
  std::vector<std::vector<std::string>> values;
  values.reserve(rows.size());
  for (const auto& r : rows) {
    auto& v = values.emplace_back();
    for (const auto& cell : r.values) v.push_back(cell.value_or(""));
  }
  db.record_deleted(pos, cols, std::move(rows));
  db.refresh_rows(pos);
  return values;
}

// The rows that repeat an earlier row by the trimmed row key; the first in display order stays.
std::string dupes_sql(const Dataset& d) {
  const std::string key = row_key(d.info.columns), t = qident(d.tbl);
  return "SELECT __rid FROM " + t + " WHERE __rid NOT IN (SELECT arg_min(__rid, __ord) FROM " + t + " GROUP BY " + key +
         ")";
}

}  // namespace

std::string row_key(const std::vector<ColumnInfo>& cols) {
  std::string out;
  for (const auto& c : cols)
    out += (out.empty() ? "" : ", ") + ("trim(coalesce(CAST(" + qident(c.name) + " AS VARCHAR), ''))");
  return out;
}

DatasetInfo clear_blanks(DbInner& db, const std::string& id) {
  const size_t pos = db.idx(id);
  const Dataset& d = db.datasets[pos];
  auto rids = ids_of(db.c().query("SELECT __rid FROM " + qident(d.tbl) + " WHERE " + blank_all(d.info.columns, "1=1")));
  check_rows(db, pos, rids);
  if (rids.empty()) return d.info;
  // The rows, their undo step and audit, and the totals they change land together.
  db::WholeChange whole(db);
  remove_rows(db, pos, rids);
  db.audit_at(pos, "Removed blank rows", counted(rids.size(), "row"));
  rollups_after_change(db, pos);
  whole.commit();
  return db.datasets[pos].info;
}

DatasetInfo drop_missing(DbInner& db, const std::string& id, uint64_t col) {
  const size_t pos = db.idx(id);
  need_column(db.datasets[pos], col);
  const Dataset& d = db.datasets[pos];
  const std::string name = d.info.columns[col].name;
  auto rids = ids_of(db.c().query(
      "SELECT __rid FROM " + qident(d.tbl) + " WHERE coalesce(trim(CAST(" + qident(name) + " AS VARCHAR)), '') = ''"));
  check_rows(db, pos, rids);
  if (rids.empty()) return d.info;
  db::WholeChange whole(db);
  auto values = remove_rows(db, pos, rids);
  const auto& info = db.datasets[pos].info;
  db.audit_at(pos, "Removed rows missing a value", counted(values.size(), "row") + " with no " + name);
  db.save_recovery("rows", "Recovered rows with no " + name + " \u00b7 " + info.name, names_of(info.columns), values);
  rollups_after_change(db, pos);
  whole.commit();
  return db.datasets[pos].info;
}

DatasetInfo dedupe(DbInner& db, const std::string& id) {
  const size_t pos = db.idx(id);
  const Dataset& d = db.datasets[pos];
  if (d.info.columns.empty()) return d.info;
  using kelvra::phases::Phase;
  Phase find("find the repeats");
  auto rids = ids_of(db.c().query(dupes_sql(d) + " ORDER BY __rid"));
  find.stop();
  Phase checks("lock checks");
  check_rows(db, pos, rids);
  checks.stop();
  if (rids.empty()) return d.info;
  db::WholeChange whole(db);
  auto values = remove_rows(db, pos, rids);
  const auto& info = db.datasets[pos].info;
  Phase audit("audit entry");
  db.audit_at(pos, "Removed duplicate rows", counted(values.size(), "row"));
  audit.stop();
  Phase bin("recovery bin");
  db.save_recovery("rows", "Recovered duplicates \u00b7 " + info.name, names_of(info.columns), values);
  bin.stop();
  Phase rollups("rollups");
  rollups_after_change(db, pos);
  rollups.stop();
  Phase commit("final commit");
  whole.commit();
  return db.datasets[pos].info;
}

namespace {

// The old texts a case match would change in one column, with their new ones:
// spellings of a lower-cased key that has several, other than the key's most
// common one.
std::string case_changed(const std::string& tbl, const std::string& col) {
  const std::string q = qident(col);
  // Lower-cased once a distinct text, not once a cell.
  return "WITH g AS MATERIALIZED (SELECT lower(v) AS k, v, n FROM (SELECT " + q + " AS v, count(*) AS n FROM " +
         qident(tbl) +
         " GROUP BY 1) WHERE coalesce(trim(v), '') <> '') SELECT g.v AS __mv, m.best AS __mbest, g.n AS __mn "
         "FROM g JOIN (SELECT k, first(v ORDER BY n DESC, v) AS best FROM g GROUP BY k HAVING count(*) > 1) m ON g.k = m.k "
         "WHERE g.v <> m.best";
}

// Scratch tables of this connection, gone when the scan ends however it ends.
struct Scratch {
  DbInner& db;
  std::vector<std::string> names;
  ~Scratch() {
    for (const auto& n : names) drop_quietly(db, n);
  }
};

// The rows a dedupe would take (not the first of their key, and not empty):
// counted from the keys that repeat, kept in a temporary table. The first of
// them in display order are looked for among the first rows of that order,
// which hold them soon when repeats are common; else in the whole table.
void dupe_list(
    DbInner& db, const Dataset& d, uint64_t rows, uint64_t limit, std::vector<std::string>& scratch, TidyScan& s) {
  const std::string t = qident(d.tbl), m = "__tidy_dupes";
  std::string keys, named, filled, on;
  for (size_t i = 0; i < d.info.columns.size(); ++i) {
    const std::string q = qident(d.info.columns[i].name);
    const std::string k = "trim(coalesce(CAST(" + q + " AS VARCHAR), ''))";
    const std::string ki = "__k" + std::to_string(i);
    keys += (i ? ", " : "") + k;
    named += (i ? ", " : "") + k + " AS " + ki;
    filled += (i ? " OR " : "") + k + " <> ''";
    on += (i ? " AND " : "") + ("__d." + ki + " = trim(coalesce(CAST(x." + q + " AS VARCHAR), ''))");
  }
  scratch.push_back(m);
  db.c().exec("CREATE OR REPLACE TEMP TABLE " + m + " AS SELECT " + named +
              ", count(*) AS __n, arg_min(__rid, __ord) AS __keep FROM " + t + " GROUP BY " + keys +
              " HAVING count(*) > 1 AND (" + filled + ")");
  s.dupe_rows = static_cast<uint64_t>(db.c().query("SELECT coalesce(sum(__n - 1), 0) FROM " + m).i64(0, 0));
  if (s.dupe_rows == 0 || limit == 0) return;
  const uint64_t want = std::min(limit, s.dupe_rows);
  auto list = [&](const std::string& from) {
    return ids_of(db.c().query("SELECT x.__rid FROM " + from + " x JOIN " + m + " __d ON " + on +
                               " WHERE x.__rid <> __d.__keep ORDER BY x.__ord, x.__rid LIMIT " + std::to_string(want)));
  };
  // A window twice as long as the repeats' share says should hold enough.
  uint64_t k = (2 * want * rows + s.dupe_rows - 1) / s.dupe_rows;
  for (; k < rows / 2; k *= 4) {
    // The window is the rows up to its last one's (order, id), the order a
    // constant, so the scan skips the row groups past it. Any such bound
    // marks the start of the order; an exact one keeps it k rows long.
    auto last = db.c().query("SELECT CAST(__ord AS DOUBLE), __rid FROM " + t +
                             " ORDER BY __ord, __rid LIMIT 1 OFFSET " + std::to_string(k - 1));
    if (last.rows() == 0 || last.is_null(0, 0) || !std::isfinite(last.f64(0, 0))) break;
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, last.f64(0, 0)).ptr;
    const std::string o = "CAST('" + std::string(buf, end) + "' AS DOUBLE)";
    s.dupes = list("(SELECT * FROM " + t + " WHERE __ord <= " + o + " AND (__ord < " + o +
                   " OR __rid <= " + std::to_string(last.i64(0, 1)) + "))");
    if (s.dupes.size() >= want) return;
  }
  s.dupes = list(t);
}

}  // namespace

TidyScan tidy_scan(DbInner& db, const std::string& id, std::optional<uint64_t> col, uint64_t limit) {
  const size_t pos = db.idx(id);
  const Dataset& d = db.datasets[pos];
  const std::string t = qident(d.tbl);
  TidyScan s;
  const bool one_col = col && *col < d.info.columns.size();
  const std::string blank = one_col ? "coalesce(trim(" + qident(d.info.columns[*col].name) + "), '') = ''" : "FALSE";
  const std::string empty = blank_all(d.info.columns, "FALSE");
  // The rows a dedupe would take: not the first of their key, and not empty.
  const std::string dupe = "NOT (" + empty + ") AND __rid NOT IN (SELECT arg_min(__rid, __ord) FROM " + t +
                           " GROUP BY " + row_key(d.info.columns) + ")";
  TransformReq r;
  r.id = id;
  r.col = col;
  r.op = "trim";
  const std::vector<ColPlan> trims = transform_plans(d, r);
  r.op = "squeeze";
  const std::vector<ColPlan> squeezes = transform_plans(d, r);
  r.op = "caseMatch";
  std::vector<ColPlan> cases = transform_plans(d, r);
  const std::string L = std::to_string(limit);
  if (limit == 0 || limit > kOneScanLimit) {
    s.rows = static_cast<uint64_t>(count_table(db.c(), d.tbl));
    if (one_col) s.blank_cells = static_cast<uint64_t>(count_table(db.c(), d.tbl, " WHERE " + blank));
    s.empty_rows = static_cast<uint64_t>(count_table(db.c(), d.tbl, " WHERE " + empty));
    s.empty = ids_of(db.c().query("SELECT __rid FROM " + t + " WHERE " + empty + " ORDER BY __ord LIMIT " + L));
    s.trim = preview_plan(db.c(), d.tbl, trims, limit);
    s.squeeze = preview_plan(db.c(), d.tbl, squeezes, limit);
    s.case_ = preview_plan(db.c(), d.tbl, cases, limit);
    if (!d.info.columns.empty()) {
      s.dupe_rows = static_cast<uint64_t>(count_table(db.c(), d.tbl, " WHERE " + dupe));
      s.dupes = ids_of(db.c().query("SELECT __rid FROM " + t + " WHERE " + dupe + " ORDER BY __ord LIMIT " + L));
    }
    return s;
  }

  // One scan counts the blank and empty rows and the trim and squeeze previews,
  // each column's changes tested as cheaply as gives the same answer: squeeze
  // only changes a text holding two spaces side by side. It keeps one least id
  // per preview, not one per column: a per-column least costs about as much as
  // the tests themselves, and the preview's least bounds every column's.
  Scratch scratch{db, {}};
  // Empty as a CASE, so most rows stop at their first column.
  std::string empty_first = d.info.columns.empty() ? "FALSE" : "CASE";
  for (const auto& c : d.info.columns)
    empty_first += " WHEN coalesce(trim(" + qident(c.name) + "), '') <> '' THEN FALSE";
  if (!d.info.columns.empty()) empty_first += " ELSE TRUE END";
  Frag inner = sql_text("SELECT __rid, (" + blank + ") AS __blank, (" + empty_first + ") AS __empty");
  std::string aggs = "count(*), count(*) FILTER (WHERE __blank), count(*) FILTER (WHERE __empty)";
  struct Group {
    const std::vector<ColPlan>* plans;
    EditPreview* out;
    std::vector<Frag> tests;  // each plan's change test
    std::vector<uint64_t> counts;
    int64_t from = 0;  // at most the least id of any change
  };
  std::vector<Group> groups{
      {&trims, &s.trim, {}, {}, 0}, {&squeezes, &s.squeeze, {}, {}, 0}, {&cases, &s.case_, {}, {}, 0}};
  for (size_t g = 0; g < 2; ++g) {
    const auto& plans = *groups[g].plans;
    if (plans.empty()) continue;
    std::string any;
    for (size_t i = 0; i < plans.size(); ++i) {
      const std::string ch = "__t" + std::to_string(g) + "_" + std::to_string(i);
      Frag test = plan_change(plans[i]);
      if (g == 1)
        test =
            "CASE WHEN contains(coalesce(" + qident(plans[i].name) + ", ''), '  ') THEN (" + test + ") ELSE FALSE END";
      inner = inner + ", (" + test + ") AS " + ch;
      aggs += ", count(*) FILTER (WHERE " + ch + ")";
      any += (any.empty() ? "" : " OR ") + ch;
      groups[g].tests.push_back(std::move(test));
    }
    aggs += ", count(*) FILTER (WHERE " + any + "), min(__rid) FILTER (WHERE " + any + ")";
  }
  {
    Frag all = "SELECT " + aggs + " FROM (" + inner + " FROM " + t + ")";
    auto q = db.c().query(all.sql, all.binds);
    s.rows = static_cast<uint64_t>(q.i64(0, 0));
    s.blank_cells = one_col ? static_cast<uint64_t>(q.i64(0, 1)) : 0;
    s.empty_rows = static_cast<uint64_t>(q.i64(0, 2));
    size_t at = 3;
    for (size_t g = 0; g < 2; ++g) {
      const size_t n = groups[g].plans->size();
      if (n == 0) continue;
      for (size_t i = 0; i < n; ++i) {
        groups[g].counts.push_back(static_cast<uint64_t>(q.i64(0, at + i)));
        groups[g].out->cells += groups[g].counts.back();
      }
      groups[g].out->rows = static_cast<uint64_t>(q.i64(0, at + n));
      groups[g].from = q.is_null(0, at + n + 1) ? 0 : q.i64(0, at + n + 1);
      at += n + 2;
    }
  }
  // Case matches: every column's texts its mapping replaces, with their new
  // texts and how many cells hold each, go in one temporary table (one
  // statement: making a table costs more than filling it), so the cells are
  // counted there. Only the rows need the table itself; the engine probes a
  // temporary table far faster than the same set as a common table
  // expression, and only while the rows it carries are narrow.
  if (!cases.empty()) {
    Group& g = groups[2];
    const std::string m = "__tidy_case";
    std::string parts;
    for (size_t i = 0; i < cases.size(); ++i)
      parts += (i ? " UNION ALL " : "") +
               ("SELECT " + std::to_string(i) + " AS __i, * FROM (" + case_changed(d.tbl, cases[i].name) + ")");
    scratch.names.push_back(m);
    db.c().exec("CREATE OR REPLACE TEMP TABLE " + m + " AS " + parts);
    g.counts.assign(cases.size(), 0);
    auto n = db.c().query("SELECT __i, sum(__mn) FROM " + m + " GROUP BY __i");
    for (size_t r = 0; r < n.rows(); ++r)
      g.counts.at(static_cast<size_t>(n.i64(r, 0))) = static_cast<uint64_t>(n.i64(r, 1));
    std::string any, each;
    for (size_t i = 0; i < cases.size(); ++i) {
      const std::string set = "(SELECT __mv, __mbest FROM " + m + " WHERE __i = " + std::to_string(i) + ")";
      Frag test = sql_text(qident(cases[i].name) + " IN (SELECT __mv FROM " + set + ")");
      // The sampled rows read their new texts from the same table.
      cases[i].value = sql_text("coalesce(__tm.__mbest, coalesce(" + qident(cases[i].name) + ", ''))");
      cases[i].join = " LEFT JOIN " + set + " __tm ON __tm.__mv = " + qident(cases[i].name);
      g.out->cells += g.counts[i];
      if (g.counts[i] > 0) {
        any += (any.empty() ? "" : " OR ") + test.sql;
        each += (each.empty() ? "" : " UNION ALL ") +
                ("SELECT __rid FROM " + t + " SEMI JOIN " + set + " __s ON " + qident(cases[i].name) + " = __s.__mv");
      }
      g.tests.push_back(std::move(test));
    }
    if (!any.empty()) {
      // Few changed cells: one narrow semi-join a column and their distinct
      // rows cost far less than one scan through every column's probe.
      auto q = g.out->cells <= s.rows
                   ? db.c().query("SELECT count(*), min(__r) FROM (SELECT DISTINCT __rid AS __r FROM (" + each + "))")
                   : db.c().query("SELECT count(*), min(__rid) FROM " + t + " WHERE " + any);
      g.out->rows = static_cast<uint64_t>(q.i64(0, 0));
      g.from = q.is_null(0, 1) ? 0 : q.i64(0, 1);
    }
  }
  if (s.empty_rows > 0)
    s.empty = ids_of(db.c().query("SELECT __rid FROM " + t + " WHERE " + empty + " ORDER BY __ord LIMIT " + L));
  for (const auto& g : groups) {
    if (g.plans->empty()) continue;
    preview_samples_where(
        db.c(), d.tbl, *g.plans, g.tests, std::vector<int64_t>(g.plans->size(), g.from), g.counts, limit, *g.out);
  }
  if (!d.info.columns.empty()) dupe_list(db, d, s.rows, limit, scratch.names, s);
  return s;
}

namespace {

template <DatasetInfo (*Body)(DbInner&, const std::string&)>
dispatch::Command rows_command(const char* name) {
  return dispatch::Command{.name = name,
      .kind = dispatch::Kind::Sync,
      .params = {dispatch::arg<std::string>("id")},
      .inject = dispatch::kWindow | dispatch::kState,
      .label = true,
      .body = [](dispatch::Call& c) -> Json {
        const auto& id = c.args.get<std::string>("id");
        return with_here(c, [&](DbInner& db) { return Json(Body(db, id)); });
      }};
}

const dispatch::Register r_clear_blanks{rows_command<&clear_blanks>("clear_blanks")};
const dispatch::Register r_dedupe{rows_command<&dedupe>("dedupe")};

const dispatch::Register r_tidy_scan{{.name = "tidy_scan",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::opt<uint64_t>("col"), dispatch::opt<uint64_t>("limit")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      const auto col = c.args.opt<uint64_t>("col");
      const uint64_t limit = c.args.get_or<uint64_t>("limit", 2000);
      return with_here(c, [&](DbInner& db) { return Json(tidy_scan(db, id, col, limit)); });
    }}};

}  // namespace

}  // namespace db
