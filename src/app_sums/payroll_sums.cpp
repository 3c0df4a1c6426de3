// Payroll's year to date in the engine: the earlier runs' taxable wages by person and their "Other deduction"
// lines by person and code, summed in exact cents the way the page reads every cell, in one statement each.
#include <algorithm>

#include "app_sums/page_cells.hpp"
#include "db/db_inner.hpp"
#include "db/filters.hpp"
#include "db/money.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"

namespace db {

using kelvra::Json;

namespace {

struct SlipCols {
  std::string id, run, emp, key, gross, fica, futa;
};

template <class V>
void fields(V& v, SlipCols& c) {
  v.req("id", c.id);
  v.req("run", c.run);
  v.dflt("emp", c.emp);
  v.dflt("key", c.key);
  v.dflt("gross", c.gross);
  v.dflt("fica", c.fica);
  v.dflt("futa", c.futa);
}
KELVRA_JSON_READER(SlipCols)

struct LineCols {
  std::string id, slip, kind, code, amount;
};

template <class V>
void fields(V& v, LineCols& c) {
  v.req("id", c.id);
  v.req("slip", c.slip);
  v.req("kind", c.kind);
  v.dflt("code", c.code);
  v.dflt("amount", c.amount);
}
KELVRA_JSON_READER(LineCols)

// The year's standing runs in the page's order, their numbers already trimmed; `early` holds "1" for each run paid
// before the new run's pay date, whose wages count.
struct YtdReq {
  SlipCols slips;
  std::optional<LineCols> lines;
  std::vector<std::string> runs;
  std::string early;
};

template <class V>
void fields(V& v, YtdReq& r) {
  v.req("slips", r.slips);
  v.opt("lines", r.lines);
  v.req("runs", r.runs);
  v.req("early", r.early);
}
KELVRA_JSON_READER(YtdReq)

using page_cells::cell;
using page_cells::page_trim;

bool has(const Dataset& ds, const std::string& name) {
  const auto& cols = ds.info.columns;
  return std::any_of(cols.begin(), cols.end(), [&](const ColumnInfo& c) { return c.name == name; });
}

// Run numbers and slip numbers outside ASCII fold apart on the page and in the engine: the page reads those rows.
std::string not_ascii(const std::string& e) { return "NOT regexp_full_match(" + e + ", '[\\x00-\\x7F]*')"; }

const Dataset& table(DbInner& db, const std::string& id) { return db.datasets[db.idx(id)]; }

// The same rows the page's reads select: the slips by run number, the lines by kind.
Frag selected(const Dataset& ds, const std::string& column, const std::string& op, const std::string& value) {
  return conds_sql(ds.info.columns, {Cond{column, op, value}});
}

Json year_to_date(DbInner& db, const YtdReq& req) {
  const Json refused = Json{{"plain", false}};
  if (req.runs.empty() || req.early.size() != req.runs.size()) return refused;
  const Dataset& sl = table(db, req.slips.id);
  if (!has(sl, req.slips.run)) return refused;
  // Each run with its place: a slip or line counts once for every run that names it, as the page's reads do.
  std::string runs, keys;
  for (size_t i = 0; i < req.runs.size(); ++i) {
    const std::string& k = req.runs[i];
    if (k.empty() || std::any_of(k.begin(), k.end(), [](char ch) { return ch < 0x20 || ch > 0x7e; })) return refused;
    std::string low = k;
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char ch) { return std::tolower(ch); });
    runs += std::string(runs.empty() ? "" : ", ") + "(" + std::to_string(i) + ", " + sql_str(low) + ", " +
            (req.early[i] == '1' ? "TRUE" : "FALSE") + ")";
    keys += (keys.empty() ? "" : "\x1f") + k;
  }
  Frag which = selected(sl, req.slips.run, "one_of", keys);
  const std::string with =
      "WITH runs(i, lk, early) AS (VALUES " + runs + "), sl AS MATERIALIZED (SELECT __ord AS o, __rid AS r, " +
      cell(sl, req.slips.run) + " AS rn, " + page_trim(cell(sl, req.slips.emp)) + " AS emp, " +
      page_trim(cell(sl, req.slips.key)) + " AS sk, " + cell(sl, req.slips.gross) + " AS gross, " +
      cell(sl, req.slips.fica) + " AS fica, " + cell(sl, req.slips.futa) + " AS futa FROM " + qident(sl.tbl) +
      " WHERE " + which.sql + "), rs AS (SELECT sl.*, runs.i, runs.early FROM sl JOIN runs ON lower(" +
      page_trim("sl.rn") + ") = runs.lk)";

  auto odd = db.c().query(with + " SELECT count(*) FROM sl WHERE " + not_ascii("rn"), which.binds);
  if (odd.i64(0, 0) > 0) return refused;

  // A blank wage reads as the slip's gross; sums are HUGEINT and go back as text, so none overflows.
  auto w = db.c().query(
      with + " SELECT emp, CAST(sum(" + cents_sql("CASE WHEN " + page_trim("fica") + " = '' THEN gross ELSE fica END") +
          ") AS VARCHAR), CAST(sum(" + cents_sql("CASE WHEN " + page_trim("futa") + " = '' THEN gross ELSE futa END") +
          ") AS VARCHAR) FROM rs WHERE early GROUP BY emp ORDER BY min({'i': i, 'o': o, 'r': r})",
      which.binds);
  Json wages = Json::array();
  for (size_t i = 0; i < w.rows(); ++i) wages.push_back(Json::array({w.text(i, 0), w.text(i, 1), w.text(i, 2)}));

  Json codes = Json::array();
  if (req.lines) {
    const Dataset& ln = table(db, req.lines->id);
    if (!has(ln, req.lines->slip) || !has(ln, req.lines->kind)) return refused;
    Frag kind = selected(ln, req.lines->kind, "is", "Other deduction");
    std::vector<duck::Bind> binds = which.binds;
    binds.insert(binds.end(), kind.binds.begin(), kind.binds.end());
    // A line belongs to the last slip (in run order, then display order) holding its number.
    const std::string lines = with +
                              ", owner AS (SELECT sk, emp FROM (SELECT sk, emp, row_number() OVER (PARTITION BY sk "
                              "ORDER BY i DESC, o DESC, r DESC) AS n FROM rs) WHERE n = 1), ln AS MATERIALIZED (SELECT "
                              "__ord AS o, __rid AS r, " +
                              cell(ln, req.lines->slip) + " AS raw, " + page_trim(cell(ln, req.lines->slip)) +
                              " AS sk, " + page_trim(cell(ln, req.lines->code)) + " AS code, " +
                              cents_sql(cell(ln, req.lines->amount)) + " AS amt FROM " + qident(ln.tbl) + " WHERE " +
                              kind.sql + ")";
    auto lodd = db.c().query(lines + " SELECT count(*) FROM ln WHERE " + not_ascii("raw"), binds);
    if (lodd.i64(0, 0) > 0) return refused;
    auto c = db.c().query(lines +
                              " SELECT owner.emp, ln.code, CAST(sum(ln.amt) AS VARCHAR) FROM ln JOIN runs ON "
                              "contains(lower(ln.raw), runs.lk || '-') JOIN owner ON owner.sk = ln.sk GROUP BY "
                              "owner.emp, ln.code ORDER BY min({'i': runs.i, 'o': ln.o, 'r': ln.r})",
        binds);
    for (size_t i = 0; i < c.rows(); ++i) codes.push_back(Json::array({c.text(i, 0), c.text(i, 1), c.text(i, 2)}));
  }
  return Json{{"plain", true}, {"wages", wages}, {"codes", codes}};
}

const dispatch::Register r_ytd{{.name = "payroll_year_to_date",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<YtdReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<YtdReq>("req");
      return with_here(c, [&](DbInner& db) -> Json { return year_to_date(db, req); });
    }}};

}  // namespace

}  // namespace db
