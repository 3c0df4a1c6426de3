// Column transforms: the op compiled once per column, and only the cells it changes listed and rewritten.
#include <set>

#include "cleaning/common.hpp"
#include "cleaning/find_replace.hpp"
#include "cleaning/sql_build.hpp"
#include "db/sql.hpp"
#include "db/whole_change.hpp"
#include "dispatch/command.hpp"
#include "editing/audit_txn.hpp"
#include "fields/locks.hpp"
#include "relations/hooks.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/phases.hpp"

namespace db {

using kelvra::Json;

namespace {

// Applies one op to whole columns or to a chosen scope, and previews the same change. Both paths
// get their targets from transform_targets and their expressions from transform_expr_in, so a
// preview shows what the edit would write. The edit runs its checks first, then lists the old
// cells, updates them and adds the audit entry in one transaction. The undo step, column types and
// rollups follow, and the outer WholeChange is committed last. Each Work pairs a target with its
// compiled expression.
struct Work {
  Target target;
  Frag value;
};

std::vector<Target> transform_targets(const Dataset& d, const TransformReq& r) {
  return r.scope ? scope_targets(d, *r.scope) : column_targets(d, r.col);
}

// NULL is read as '', so that ops such as prefix, which would give NULL for a NULL cell, have a
// text to work on.
Frag source_of(const std::string& col) { return sql_text("coalesce(" + qident(col) + ", '')"); }

}  // namespace

DatasetInfo transform(DbInner& db, const TransformReq& r) {
  const size_t pos = db.idx(r.id);
  using kelvra::phases::Phase;
  Phase checks("lock checks");
  // A scope brings its own columns, so the single index is checked only without one.
  if (!r.scope && r.col) need_column(db.datasets[pos], *r.col);
  if (auto e = db.check_values_in(pos, r.col ? std::optional<size_t>(*r.col) : std::nullopt))
    throw kelvra::UserError(*e);
  if (r.scope) {
    check_values(db, pos, scope_cols(*r.scope));
    check_rows(db, pos, scope_rids(*r.scope));
  } else if (auto e = db.check_rows_sweep(pos)) {
    throw kelvra::UserError(*e);
  }
  checks.stop();
  const Dataset& d = db.datasets[pos];
  std::vector<Work> work;
  for (auto& t : transform_targets(d, r)) {
    // Must come before the move on the next line, as it reads t.name.
    Frag v = transform_expr_in(d.tbl, t.name, source_of(t.name), r.op, r.n, r.count, r.text, r.side);
    work.push_back(Work{std::move(t), std::move(v)});
  }
  const std::string tbl = qident(d.tbl);
  // Filled inside the transaction but needed after it, for the count and the undo step.
  std::optional<Listing> listed;
  // The cells, their undo step, types and the totals they change land together.
  db::WholeChange whole(db);
  in_audited_transaction(db, [&] {
    listed.emplace(db, pos, r.scope.has_value());
    for (const auto& w : work) {
      const std::string q = qident(w.target.name);
      // Only cells whose text changes are written: a NULL that would become '' stays NULL.
      Frag cond = "coalesce(" + q + ", '') <> (" + w.value + ")";
      // A target without rows covers its whole column.
      if (w.target.rows) cond = "(" + cond + ") AND " + *w.target.rows;
      {
        Phase old("old values for undo");
        // Has to run before the UPDATE, which overwrites the old texts, and with the same
        // condition, so that the undo step matches the cells written.
        listed->add(w.target, cond);
      }
      Phase update("UPDATE");
      // The binds of the value go in twice, once for SET and once within the condition, in the
      // order their marks appear.
      Frag up = "UPDATE " + tbl + " SET " + q + " = " + w.value + " WHERE " + cond;
      db.c().query(up.sql, up.binds);
    }
    // In the edit's transaction, so an edit never lands without its entry.
    Phase audit("audit entry");
    audit_in_transaction(db, pos, "Transformed text", r.op);
  });
  db.order_cache.erase(d.tbl);
  Phase step("undo step");
  const uint64_t changed = listed->count();
  listed->record();
  step.stop();
  Phase types("type detection");
  std::set<size_t> typed;
  for (const auto& w : work) {
    // Several targets may lie in one column, whose type is then detected just once, after all its
    // updates.
    if (!typed.insert(w.target.col).second) continue;
    db.datasets[pos].info.columns[w.target.col].type = detect_type(db.c(), db.datasets[pos].tbl, w.target.name);
  }
  types.stop();
  Phase rollups("rollups");
  rollups_after_change(db, pos);
  rollups.stop();
  Phase commit("final commit");
  {
    // Lives in its own block so that it spans the commit and ends right after it.
    const CheckpointByLog by_log(db, changed);
    whole.commit();
  }
  return db.datasets[pos].info;
}

std::vector<ColPlan> transform_plans(const Dataset& d, const TransformReq& r) {
  std::vector<ColPlan> plans;
  for (const auto& t : transform_targets(d, r)) {
    // The condition falls back to TRUE for a target that isn't limited to certain rows.
    ColPlan p{t.col, t.name, transform_expr_in(d.tbl, t.name, source_of(t.name), r.op, r.n, r.count, r.text, r.side),
        sql_text(t.rows ? *t.rows : "TRUE"), ""};
    if (r.op == "caseMatch") {
      // The column's mapping joined once, not looked up row by row.
      const std::string m = "__m" + std::to_string(plans.size());
      const Frag src = source_of(t.name);
      // Replaces the subquery expression set above; a cell whose text has no mapping finds no
      // joined row and keeps its own text.
      p.value = "coalesce(" + m + ".__mbest, " + src + ")";
      // The join is plain text with no place for binds, which works because source_of makes none.
      p.join =
          " LEFT JOIN (" + case_match_map(d.tbl, t.name) + ") " + m + " ON " + m + ".__mk = lower(" + src.sql + ")";
    }
    plans.push_back(std::move(p));
  }
  return plans;
}

EditPreview preview_transform(DbInner& db, const TransformReq& r, uint64_t limit) {
  const Dataset& d = db.datasets[db.idx(r.id)];
  return preview_plan(db.c(), d.tbl, transform_plans(d, r), limit);
}

namespace {

const dispatch::Register r_transform{{.name = "transform",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<TransformReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<TransformReq>("req");
      return with_here(c, [&](DbInner& db) { return Json(transform(db, req)); });
    }}};

const dispatch::Register r_preview_transform{{.name = "preview_transform",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<TransformReq>("req"), dispatch::opt<uint64_t>("limit")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<TransformReq>("req");
      // A call that names no limit gets 2000.
      const uint64_t limit = c.args.get_or<uint64_t>("limit", 2000);
      return with_here(c, [&](DbInner& db) { return Json(preview_transform(db, req, limit)); });
    }}};

}  // namespace

}  // namespace db
