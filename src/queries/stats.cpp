// Row counts and column statistics of the grid.
#include <algorithm>

#include "queries/cmp_diffs.hpp"
#include "queries/kept_orders.hpp"
#include "queries/search_turns.hpp"
#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "queries/page_types.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"

namespace db {

using kelvra::Json;

namespace {

// Counts the rows a grid query matches and works out number statistics for chosen columns. A count
// is looked up among the kept counts first; only a miss runs SQL, and its result is kept for the
// next call. Statistics take a single SELECT for all the columns, read back by position. The count
// command also takes a SearchTurn, so a newer search text can refuse or stop it; the statistics
// command takes none.
struct CountReq {
  std::string id;
  std::optional<std::string> filter;
  std::vector<Cond> conds;
  bool diffs_only = false;
  std::optional<GroupBy> group;
};

template <class V>
void fields(V& v, CountReq& r) {
  v.req("id", r.id);
  v.opt("filter", r.filter);
  v.dflt("conds", r.conds);
  v.dflt("diffs_only", r.diffs_only);
  v.opt("group", r.group);
}
KELVRA_JSON_READER(CountReq)

struct StatsReq {
  std::string id;
  std::optional<std::string> filter;
  std::vector<Cond> conds;
  std::vector<uint64_t> cols;
};

template <class V>
void fields(V& v, StatsReq& r) {
  v.req("id", r.id);
  v.opt("filter", r.filter);
  v.dflt("conds", r.conds);
  v.req("cols", r.cols);
}
KELVRA_JSON_READER(StatsReq)

// A cell as a number once "$" and "," are gone; blank and unreadable are NULL.
std::string money(const std::string& q) {
  // Works from the inside out: " $1,250.50 " is trimmed and stripped to 1250.50, while an empty
  // text becomes NULL before the cast. TRY_CAST turns text such as "n/a" into NULL, where a plain
  // CAST would fail the whole statement.
  return "TRY_CAST(NULLIF(replace(replace(trim(COALESCE(CAST(" + q +
         " AS VARCHAR), '')), '$', ''), ',', ''), '') AS "
         "DOUBLE)";
}

// Reads the first row only. SUM, AVG, MIN and MAX over no numbers are NULL, which stays distinct
// from a real 0.
std::optional<double> opt_f64(const duck::Result& r, size_t c) {
  if (r.is_null(0, c)) return std::nullopt;
  return r.f64(0, c);
}

}  // namespace

int64_t DbInner::count(
    const std::string& id, const std::string& filter, const std::vector<Cond>& conds, bool diffs_only) {
  const Dataset& ds = datasets[idx(id)];
  Frag w = where_clause(ds.info.columns, filter);
  w.and_where(conds_sql(ds.info.columns, conds));
  // diffs_only has an effect on comparison tables alone; for other kinds it changes nothing.
  if (diffs_only && ds.info.kind == "comparison") w.and_where(Frag{cmp_diffs_cond(ds), {}});
  if (auto n = kept_count(*this, ds.tbl, w)) return int64_t(*n);  // a whole order kept of the same rows
  if (auto n = kept_filter_count(*this, ds.tbl, w)) return int64_t(*n);
  auto r = conn->query("SELECT count(*) FROM " + qident(ds.tbl) + w.sql, w.binds);
  int64_t n = r.i64(0, 0);
  // Stored under the same table and condition that the lookup above uses. The max keeps a negative
  // figure from wrapping in the unsigned cast.
  keep_filter_count(*this, ds.tbl, w, uint64_t(std::max<int64_t>(0, n)));
  return n;
}

std::vector<ColStats> DbInner::column_stats(const std::string& id, const std::string& filter,
    const std::vector<Cond>& conds, const std::vector<uint64_t>& cols) {
  const Dataset& ds = datasets[idx(id)];
  const auto& columns = ds.info.columns;
  std::vector<uint64_t> kept;
  // Column numbers past the end are dropped, so results may be fewer than cols; the col field
  // tells which column each one belongs to.
  for (uint64_t c : cols)
    if (c < columns.size()) kept.push_back(c);
  std::vector<ColStats> out;
  // With no columns the SELECT list would be empty, which is not valid SQL.
  if (kept.empty()) return out;
  Frag w = view_where(columns, filter, conds);
  std::string pieces;
  for (uint64_t c : kept) {
    std::string q = qident(columns[c].name), n = money(q);
    if (!pieces.empty()) pieces += ", ";
    // Six figures per column, in the order the loop below reads them. Cells "$10", "n/a" and a
    // blank give a sum of 10, one number and two filled cells.
    pieces += "SUM(" + n + "), AVG(" + n + "), MIN(" + n + "), MAX(" + n + "), COUNT(" + n +
              "), COUNT(*) FILTER (WHERE trim(COALESCE(CAST(" + q + " AS VARCHAR), '')) <> '')";
  }
  auto r = conn->query("SELECT " + pieces + " FROM " + qident(ds.tbl) + w.sql, w.binds);
  for (size_t k = 0; k < kept.size(); ++k) {
    // Column k starts at 6 * k: the second one (k = 1) takes result columns 6 to 11. Adding a
    // figure above means changing this step too.
    size_t b = 6 * k;
    ColStats s;
    s.col = kept[k];
    s.sum = opt_f64(r, b);
    s.avg = opt_f64(r, b + 1);
    s.min = opt_f64(r, b + 2);
    s.max = opt_f64(r, b + 3);
    s.numbers = r.i64(0, b + 4);
    s.filled = r.i64(0, b + 5);
    out.push_back(s);
  }
  return out;
}

namespace {

const dispatch::Register r_count_rows{{.name = "count_rows",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<CountReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<CountReq>("req");
      return with_here(c, [&](DbInner& db) -> Json {
        std::string filter = req.filter.value_or("");
        // Declared outside the try so the handler can still ask it. A text already replaced throws
        // here, before any query runs.
        SearchTurn turn(c.window, req.id, filter, db.c());
        try {
          if (!req.group) return Json(db.count(req.id, filter, req.conds, req.diffs_only));
          const Dataset& ds = db.datasets[db.idx(req.id)];
          Frag w = view_where(ds.info.columns, filter, req.conds);
          return Json(db.group_layout(req.id, w, *req.group).total);
        } catch (const std::exception&) {
          // An interrupted query surfaces as an ordinary exception, so the turn tells a replaced
          // search from a real failure.
          if (turn.stopped()) throw kelvra::UserError(kSearchReplaced);
          throw;
        }
      });
    }}};

const dispatch::Register r_column_stats{{.name = "column_stats",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<StatsReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<StatsReq>("req");
      return with_here(c, [&](DbInner& db) -> Json {
        return Json(db.column_stats(req.id, req.filter.value_or(""), req.conds, req.cols));
      });
    }}};

}  // namespace

}  // namespace db
