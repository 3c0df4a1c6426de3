// Rows passing each of several condition lists, counted in one scan: a list's tabs under one search.
#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "queries/page_types.hpp"
#include "queries/search_turns.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"

namespace db {

using kelvra::Json;

namespace {

// Counts the rows that pass each of several condition lists with a single SELECT. The shared
// filter and conditions form the WHERE clause, and each list becomes one count(*) column with its
// own FILTER, so the answer is an array in the order of the lists. The command wraps the query in
// a SearchTurn, which tells a stopped search from a real failure.
struct CountEachReq {
  std::string id;
  std::optional<std::string> filter;
  std::vector<Cond> conds;              // every count's
  std::vector<std::vector<Cond>> each;  // one count per list
};

template <class V>
void fields(V& v, CountEachReq& r) {
  v.req("id", r.id);
  v.opt("filter", r.filter);
  v.dflt("conds", r.conds);
  v.req("each", r.each);
}
KELVRA_JSON_READER(CountEachReq)

Json count_each(DbInner& db, const CountEachReq& req) {
  const Dataset& ds = db.datasets[db.idx(req.id)];
  const auto& cols = ds.info.columns;
  // With no lists the SELECT would have no columns.
  if (req.each.empty()) return Json::array();
  std::string list;
  std::vector<duck::Bind> binds;
  for (const auto& conds : req.each) {
    Frag f = conds_sql(cols, conds);
    // An empty list counts every row the WHERE clause lets through: an empty list followed by one
    // with condition a gives "count(*), count(*) FILTER (WHERE a)".
    list += std::string(list.empty() ? "" : ", ") + "count(*)" + (f.empty() ? "" : " FILTER (WHERE " + f.sql + ")");
    binds.insert(binds.end(), f.binds.begin(), f.binds.end());
  }
  Frag w = view_where(cols, req.filter.value_or(""), req.conds);
  // Bind values go in the order their conditions appear in the SQL text, so those of the WHERE
  // clause come after those of the select list.
  binds.insert(binds.end(), w.binds.begin(), w.binds.end());
  auto r = db.c().query("SELECT " + list + " FROM " + qident(ds.tbl) + w.sql, binds);
  Json out = Json::array();
  // Aggregates without GROUP BY give exactly one row, even over an empty table, so row 0 exists.
  for (size_t i = 0; i < req.each.size(); ++i) out.push_back(r.i64(0, i));
  return out;
}

const dispatch::Register r_count_each{{.name = "count_each",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<CountEachReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<CountEachReq>("req");
      return with_here(c, [&](DbInner& db) -> Json {
        SearchTurn turn(c.window, req.id, req.filter.value_or(""), db.c());
        try {
          return count_each(db, req);
        } catch (const std::exception&) {
          if (turn.stopped()) throw kelvra::UserError(kSearchReplaced);
          throw;
        }
      });
    }}};

}  // namespace

}  // namespace db
