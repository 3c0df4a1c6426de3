// Removing blank, incomplete and repeated rows with one selecting statement each, and the tidy scan.
#include "cleaning/rows.hpp"

#include "cleaning/common.hpp"
#include "cleaning/find_replace.hpp"
#include "cleaning/sql_build.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "fields/locks.hpp"
#include "relations/hooks.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"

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
  const std::string tbl = db.datasets[pos].tbl;
  const std::vector<ColumnInfo> cols = db.datasets[pos].info.columns;
  auto rows = db.read_rows_full(tbl, cols, rids);
  db.delete_rids(tbl, rids);
  db.order_cache.erase(tbl);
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
  return "SELECT __rid FROM " + t + " WHERE __rid NOT IN (SELECT arg_min(__rid, __ord) FROM " + t + " GROUP BY " +
         key + ")";
}

}  // namespace

std::string row_key(const std::vector<ColumnInfo>& cols) {
  std::string out;
  for (const auto& c : cols) out += (out.empty() ? "" : ", ") + ("trim(coalesce(CAST(" + qident(c.name) + " AS VARCHAR), ''))");
  return out;
}

DatasetInfo clear_blanks(DbInner& db, const std::string& id) {
  const size_t pos = db.idx(id);
  const Dataset& d = db.datasets[pos];
  auto rids = ids_of(db.c().query("SELECT __rid FROM " + qident(d.tbl) + " WHERE " + blank_all(d.info.columns, "1=1")));
  check_rows(db, pos, rids);
  if (rids.empty()) return d.info;
  remove_rows(db, pos, rids);
  db.audit_at(pos, "Removed blank rows", counted(rids.size(), "row"));
  rollups_after_change(db, pos);
  return db.datasets[pos].info;
}

DatasetInfo drop_missing(DbInner& db, const std::string& id, uint64_t col) {
  const size_t pos = db.idx(id);
  need_column(db.datasets[pos], col);
  const Dataset& d = db.datasets[pos];
  const std::string name = d.info.columns[col].name;
  auto rids = ids_of(db.c().query("SELECT __rid FROM " + qident(d.tbl) + " WHERE coalesce(trim(CAST(" + qident(name) +
                                  " AS VARCHAR)), '') = ''"));
  check_rows(db, pos, rids);
  if (rids.empty()) return d.info;
  auto values = remove_rows(db, pos, rids);
  const auto& info = db.datasets[pos].info;
  db.audit_at(pos, "Removed rows missing a value", counted(values.size(), "row") + " with no " + name);
  db.save_recovery("rows", "Recovered rows with no " + name + " \u00b7 " + info.name, names_of(info.columns), values);
  rollups_after_change(db, pos);
  return db.datasets[pos].info;
}

DatasetInfo dedupe(DbInner& db, const std::string& id) {
  const size_t pos = db.idx(id);
  const Dataset& d = db.datasets[pos];
  if (d.info.columns.empty()) return d.info;
  auto rids = ids_of(db.c().query(dupes_sql(d) + " ORDER BY __rid"));
  check_rows(db, pos, rids);
  if (rids.empty()) return d.info;
  auto values = remove_rows(db, pos, rids);
  const auto& info = db.datasets[pos].info;
  db.audit_at(pos, "Removed duplicate rows", counted(values.size(), "row"));
  db.save_recovery("rows", "Recovered duplicates \u00b7 " + info.name, names_of(info.columns), values);
  rollups_after_change(db, pos);
  return db.datasets[pos].info;
}

namespace {

// The old texts a case match would change in one column, with their new ones:
// spellings of a lower-cased key that has several, other than the key's most
// common one.
std::string case_changed(const std::string& tbl, const std::string& col) {
  const std::string q = qident(col);
  return "WITH g AS MATERIALIZED (SELECT lower(" + q + ") AS k, " + q + " AS v, count(*) AS n FROM " + qident(tbl) +
         " WHERE coalesce(trim(" + q + "), '') <> '' GROUP BY 1, 2) SELECT g.v AS __mv, m.best AS __mbest FROM g JOIN (SELECT k, first(v "
         "ORDER BY n DESC, v) AS best FROM g GROUP BY k HAVING count(*) > 1) m ON g.k = m.k WHERE g.v <> m.best";
}

// Scratch tables of this connection, gone when the scan ends however it ends.
struct Scratch {
  DbInner& db;
  std::vector<std::string> names;
  ~Scratch() {
    for (const auto& n : names) drop_quietly(db, n);
  }
};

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
  const std::string dupe = "NOT (" + empty + ") AND __rid NOT IN (SELECT arg_min(__rid, __ord) FROM " + t + " GROUP BY " +
                           row_key(d.info.columns) + ")";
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
  // only changes a text holding two spaces side by side. A second scan, of the
  // row ids and the columns alone, counts the case matches: only the texts each
  // column's mapping replaces change. Those texts go in temporary tables, which
  // the engine probes far faster than the same sets as common table expressions,
  // and the probes are cheap only while the rows they carry are narrow.
  Scratch scratch{db, {}};
  // Empty as a CASE, so most rows stop at their first column.
  std::string empty_first = d.info.columns.empty() ? "FALSE" : "CASE";
  for (const auto& c : d.info.columns) empty_first += " WHEN coalesce(trim(" + qident(c.name) + "), '') <> '' THEN FALSE";
  if (!d.info.columns.empty()) empty_first += " ELSE TRUE END";
  struct Scan {
    Frag inner;
    std::string aggs;
    size_t at = 0;  // result columns so far
  };
  std::vector<Scan> scans(2);
  scans[0].inner = sql_text("SELECT __rid, __ord, (" + blank + ") AS __blank, (" + empty_first + ") AS __empty");
  // Counts and least ids only: a first-n aggregate costs about as much as the
  // tests themselves, so each sample is read by its own test afterwards.
  scans[0].aggs = "count(*), count(*) FILTER (WHERE __blank), count(*) FILTER (WHERE __empty)";
  scans[0].at = 3;
  scans[1].inner = sql_text("SELECT __rid");
  scans[1].aggs = "count(*)";
  scans[1].at = 1;
  struct Group {
    const std::vector<ColPlan>* plans;
    EditPreview* out;
    size_t scan = 0;
    size_t first = 0;  // its first result column
    std::vector<Frag> tests;  // each plan's change test
  };
  std::vector<Group> groups{{&trims, &s.trim, 0, 0, {}}, {&squeezes, &s.squeeze, 0, 0, {}}, {&cases, &s.case_, 1, 0, {}}};
  for (size_t g = 0; g < groups.size(); ++g) {
    const auto& plans = *groups[g].plans;
    if (plans.empty()) continue;
    Scan& sc = scans[groups[g].scan];
    groups[g].first = sc.at;
    std::string any;
    for (size_t i = 0; i < plans.size(); ++i) {
      const std::string ch = "__t" + std::to_string(g) + "_" + std::to_string(i);
      const std::string src = "coalesce(" + qident(plans[i].name) + ", '')";
      Frag test;
      if (g == 0) {
        test = plan_change(plans[i]);
      } else if (g == 1) {
        test = "CASE WHEN contains(" + src + ", '  ') THEN (" + plan_change(plans[i]) + ") ELSE FALSE END";
      } else {
        const std::string m = "__tidy_case" + std::to_string(i);
        scratch.names.push_back(m);
        db.c().exec("CREATE OR REPLACE TEMP TABLE " + qident(m) + " AS " + case_changed(d.tbl, plans[i].name));
        test = sql_text(qident(plans[i].name) + " IN (SELECT __mv FROM " + qident(m) + ")");
        // The sampled rows read their new texts from the same table.
        cases[i].value = sql_text("coalesce(__tm.__mbest, " + src + ")");
        cases[i].join = " LEFT JOIN " + qident(m) + " __tm ON __tm.__mv = " + qident(plans[i].name);
      }
      sc.inner = sc.inner + ", (" + test + ") AS " + ch;
      sc.aggs += ", count(*) FILTER (WHERE " + ch + "), min(__rid) FILTER (WHERE " + ch + ")";
      any += (any.empty() ? "" : " OR ") + ch;
      groups[g].tests.push_back(std::move(test));
    }
    sc.aggs += ", count(*) FILTER (WHERE " + any + ")";
    sc.at += 2 * plans.size() + 1;
  }
  std::vector<duck::Result> results;
  for (size_t k = 0; k < scans.size(); ++k) {
    if (k > 0 && scans[k].at == 1) {
      results.emplace_back();
      continue;
    }
    Frag all = "SELECT " + scans[k].aggs + " FROM (" + scans[k].inner + " FROM " + t + ")";
    results.push_back(db.c().query(all.sql, all.binds));
  }
  const duck::Result& q = results[0];
  s.rows = static_cast<uint64_t>(q.i64(0, 0));
  s.blank_cells = one_col ? static_cast<uint64_t>(q.i64(0, 1)) : 0;
  s.empty_rows = static_cast<uint64_t>(q.i64(0, 2));
  if (s.empty_rows > 0)
    s.empty = ids_of(db.c().query("SELECT __rid FROM " + t + " WHERE " + empty + " ORDER BY __ord LIMIT " + L));
  for (const auto& g : groups) {
    const auto& plans = *g.plans;
    if (plans.empty()) continue;
    const duck::Result& r = results[g.scan];
    std::vector<uint64_t> counts;
    std::vector<int64_t> from;
    for (size_t i = 0; i < plans.size(); ++i) {
      counts.push_back(static_cast<uint64_t>(r.i64(0, g.first + 2 * i)));
      from.push_back(r.is_null(0, g.first + 2 * i + 1) ? 0 : r.i64(0, g.first + 2 * i + 1));
      g.out->cells += counts.back();
    }
    g.out->rows = static_cast<uint64_t>(r.i64(0, g.first + 2 * plans.size()));
    preview_samples_where(db.c(), d.tbl, plans, g.tests, from, counts, limit, *g.out);
  }
  if (!d.info.columns.empty()) {
    auto n = db.c().query("SELECT count(*), CAST(arg_min(__rid, __ord, " + L + ") AS VARCHAR) FROM " + t + " WHERE " + dupe);
    s.dupe_rows = static_cast<uint64_t>(n.i64(0, 0));
    s.dupes = ids_in_list(n.opt_text(0, 1));
  }
  return s;
}

namespace {

template <DatasetInfo (*Body)(DbInner&, const std::string&)>
dispatch::Command rows_command(const char* name) {
  return dispatch::Command{
      .name = name,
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

const dispatch::Register r_tidy_scan{{
    .name = "tidy_scan",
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
