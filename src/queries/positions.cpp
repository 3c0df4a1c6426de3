// Grid positions to row ids and back, and a row's place in display order.
#include <algorithm>
#include <unordered_map>

#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "queries/kept_orders.hpp"
#include "queries/page_read.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "queries/page_types.hpp"
#include "util/json_record.hpp"

namespace db {

using kelvra::Json;

namespace {

// Translates between places in the grid and row ids, and registers the commands that ask for it.
// The two list lookups build the same OrderSpec from filter, conditions and sort, so they agree on
// the order for equal queries; each first tries or falls back on the kept orders, through a table
// lookup or order_window. Places come in counted from 1, while the places worked out here for the
// way back count from 0. The single-row lookup ignores filter and sort and uses the stored order.
struct RidsForRowsReq {
  std::string id;
  std::vector<int64_t> rows;
  std::optional<uint64_t> sort_col;
  std::optional<std::string> sort_dir;
  std::optional<std::string> filter;
  std::vector<Cond> conds;
  std::optional<GroupBy> group;
};

template <class V>
void fields(V& v, RidsForRowsReq& r) {
  v.req("id", r.id);
  v.req("rows", r.rows);
  v.opt("sort_col", r.sort_col);
  v.opt("sort_dir", r.sort_dir);
  v.opt("filter", r.filter);
  v.dflt("conds", r.conds);
  v.opt("group", r.group);
}
KELVRA_JSON_READER(RidsForRowsReq)

struct RowsForRidsReq {
  std::string id;
  std::vector<int64_t> rids;
  std::optional<uint64_t> sort_col;
  std::optional<std::string> sort_dir;
  std::optional<std::string> filter;
  std::vector<Cond> conds;
};

template <class V>
void fields(V& v, RowsForRidsReq& r) {
  v.req("id", r.id);
  v.req("rids", r.rids);
  v.opt("sort_col", r.sort_col);
  v.opt("sort_dir", r.sort_dir);
  v.opt("filter", r.filter);
  v.dflt("conds", r.conds);
}
KELVRA_JSON_READER(RowsForRidsReq)

}  // namespace

// Places outside the order are left out, so the result can be shorter than rows and need not line
// up with it. With 10 matching rows, {3, 0, 12} gives just ids[2]: 0 is below the first place and
// 12 is past the end.
std::vector<int64_t> DbInner::rids_for_rows(
    const std::string& id, const std::vector<int64_t>& rows, const GridQuery& q) {
  const Dataset& ds = datasets[idx(id)];
  std::vector<int64_t> out;
  if (rows.empty()) return out;
  const auto& cols = ds.info.columns;
  OrderSpec spec{ds.tbl, view_where(cols, q.filter, q.conds), sort_key(cols, q.sort_col, q.sort_dir), {}, 0};
  int64_t last = 0;
  for (int64_t p : rows) last = std::max(last, p);
  // Past this point last is at least 1, so the casts to uint64_t below cannot turn a negative
  // number into a huge one.
  if (last < 1) return out;
  // A furthest place of 10,000 still reads the prefix below; from 10,001 on the table is tried
  // first, and the prefix remains the fallback when it gives no answer.
  if (uint64_t(last) > 10'000) {
    // Deep positions of a big order: read from its kept table, not all ids up to the last.
    std::vector<uint64_t> at;
    // table_ids_at is given places counted from 0, so 10,001 is passed as 10,000.
    for (int64_t p : rows)
      if (p >= 1) at.push_back(uint64_t(p - 1));
    if (auto ids = table_ids_at(*this, spec, at)) {
      for (const auto& id : *ids)
        if (id) out.push_back(*id);
      return out;
    }
  }
  // The order up to the furthest position: a kept prefix serves the others.
  auto ids = order_window(*this, spec, 0, uint64_t(last));
  for (int64_t p : rows)
    if (p >= 1 && uint64_t(p) <= ids.size()) out.push_back(ids[size_t(p - 1)]);
  return out;
}

// Gives one entry per requested id, in request order and with repeats kept; an id that is not
// among the matching rows gets nullopt.
std::vector<std::optional<int64_t>> DbInner::rows_for_rids(
    const std::string& id, const std::vector<int64_t>& rids, const GridQuery& q) {
  const Dataset& ds = datasets[idx(id)];
  std::vector<std::optional<int64_t>> out;
  if (rids.empty()) return out;
  const auto& cols = ds.info.columns;
  OrderSpec spec{ds.tbl, view_where(cols, q.filter, q.conds), sort_key(cols, q.sort_col, q.sort_dir), {}, 0};
  if (auto found = table_positions(*this, spec, rids)) {
    for (int64_t rid : rids) {
      auto it = found->find(rid);
      out.push_back(it == found->end() ? std::nullopt : std::optional<int64_t>(int64_t(it->second)));
    }
    return out;
  }
  // -1 marks an id not met yet. A repeated id shares one entry here, and the last loop looks it up
  // once per request.
  std::unordered_map<int64_t, int64_t> at;
  for (int64_t r : rids) at.emplace(r, -1);
  // Without a table answer the whole order is read, since an id may stand anywhere in it.
  auto ids = order_window(*this, spec, 0, UINT64_MAX);
  for (size_t i = 0; i < ids.size(); ++i)
    if (auto it = at.find(ids[i]); it != at.end() && it->second < 0) it->second = int64_t(i);
  for (int64_t rid : rids) {
    int64_t p = at[rid];
    out.push_back(p < 0 ? std::nullopt : std::optional<int64_t>(p));
  }
  return out;
}

std::optional<int64_t> DbInner::row_index(const std::string& id, int64_t rid) {
  const Dataset& ds = datasets[idx(id)];
  try {
    // Rows are numbered in the inner query and picked in the outer one. With the __rid test
    // inside, numbering would see only the matching row and the answer would be 0 for any row.
    auto r = conn->query("SELECT idx FROM (SELECT __rid, row_number() OVER (ORDER BY __ord, __rid) - 1 AS idx FROM " +
                             qident(ds.tbl) + ") WHERE __rid = ?",
        {rid});
    if (r.rows() == 0 || r.is_null(0, 0)) return std::nullopt;
    return r.i64(0, 0);
  } catch (const duck::Error&) {
    // An engine error reads the same as a missing row: no place.
    return std::nullopt;
  }
}

namespace {

const dispatch::Register r_rids_for_rows{{.name = "rids_for_rows",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<RidsForRowsReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<RidsForRowsReq>("req");
      return with_here(c, [&](DbInner& db) -> Json {
        GridQuery q{req.sort_col, req.sort_dir, req.filter.value_or(""), req.conds};
        // A grouped request goes to the grouped lookup, with the same query settings.
        if (req.group) return Json(db.rids_for_rows_grouped(req.id, req.rows, q, *req.group));
        return Json(db.rids_for_rows(req.id, req.rows, q));
      });
    }}};

// The request has no group field, so the places returned are those of the ungrouped order.
const dispatch::Register r_rows_for_rids{{.name = "rows_for_rids",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<RowsForRidsReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<RowsForRidsReq>("req");
      return with_here(c, [&](DbInner& db) -> Json {
        GridQuery q{req.sort_col, req.sort_dir, req.filter.value_or(""), req.conds};
        return kelvra::value_of(db.rows_for_rids(req.id, req.rids, q));
      });
    }}};

const dispatch::Register r_row_index{{.name = "row_index",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<int64_t>("rid")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      int64_t rid = c.args.get<int64_t>("rid");
      return with_here(c, [&](DbInner& db) -> Json {
        auto i = db.row_index(id, rid);
        // A row without a place is answered as JSON null.
        return i ? Json(*i) : Json(nullptr);
      });
    }}};

}  // namespace

}  // namespace db
