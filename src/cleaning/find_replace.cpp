// Find and replace: one condition and one expression per target column, listed and updated in one transaction.
#include "cleaning/find_replace.hpp"

#include <map>

#include "cleaning/common.hpp"
#include "cleaning/sql_build.hpp"
#include "db/sql.hpp"
#include "db/whole_change.hpp"
#include "dispatch/command.hpp"
#include "editing/audit_txn.hpp"
#include "fields/locks.hpp"
#include "relations/hooks.hpp"
#include "store/workspace_call.hpp"
#include "util/ascii.hpp"
#include "util/error.hpp"
#include "util/phases.hpp"

namespace db {

using kelvra::Json;

namespace {

// Rewrites cell text in a table, counts the rows a find would hit, and previews the edit. An empty
// find text switches to set mode, where the replacement overwrites every targeted cell; otherwise
// match_predicate picks the cells and replace_expr gives their new text, in the edit and the
// preview alike. find_replace passes its lock checks first, then reads old texts ahead of each
// update in an audited transaction. The undo step, column totals and outer commit follow, in that
// order. The dispatch entries at the end hand each request to one of the three functions.
void refuse(const std::optional<std::string>& e) {
  if (e) throw kelvra::UserError(*e);
}

// A scope wins over a column. With neither, an empty find yields no targets, so a blank request
// can't overwrite the whole table, while a real find goes through every column.
std::vector<Target> find_targets(const Dataset& d, const FindReq& r) {
  if (r.scope) return scope_targets(d, *r.scope);
  if (r.col) return column_targets(d, r.col);
  if (r.find.empty()) return {};
  return column_targets(d, std::nullopt);
}

// The parentheses hold an OR inside cond together: without them "a OR b AND rows" would read as "a
// OR (b AND rows)" and reach cells outside the selection.
Frag restricted(Frag cond, const Target& t) {
  if (!t.rows) return cond;
  return "(" + cond + ") AND " + *t.rows;
}

}  // namespace

DatasetInfo find_replace(DbInner& db, const FindReq& r) {
  const size_t pos = db.idx(r.id);
  const bool set_mode = r.find.empty();
  using kelvra::phases::Phase;
  Phase checks("lock checks");
  if (!set_mode && !r.scope && r.col) need_column(db.datasets[pos], *r.col);
  refuse(db.check_values_in(pos, r.col ? std::optional<size_t>(*r.col) : std::nullopt));
  if (r.scope) {
    check_values(db, pos, scope_cols(*r.scope));
    check_rows(db, pos, scope_rids(*r.scope));
  } else {
    refuse(db.check_rows_sweep(pos));
  }
  checks.stop();
  const Dataset& d = db.datasets[pos];
  const std::vector<Target> targets = find_targets(d, r);
  // Set mode with nothing to write leaves before any transaction, undo step or audit entry. A find
  // without targets carries on and still writes its audit entry.
  if (set_mode && targets.empty()) return d.info;
  const std::string tbl = qident(d.tbl);

  std::vector<undo::Cell> listed;  // set mode
  std::optional<Listing> found;    // find mode
  uint64_t count = 0;
  std::vector<CellChange> changes;
  // Reads count and changes at the moment of the call, so call it once both are filled and before
  // changes is moved away. With 350 cells counted and 200 kept, the text ends in "350 cells ·
  // first 200 shown".
  auto detail_of = [&] {
    std::string detail = set_mode ? "\u2192 " + shown(r.replace) + " \u00b7 " + counted(count, "cell")
                                  : shown(r.find) + " \u2192 " + shown(r.replace) + " \u00b7 " + counted(count, "cell");
    if (changes.size() < count) detail += " \u00b7 first " + std::to_string(changes.size()) + " shown";
    return detail;
  };
  // The cells, their undo step and audit, and the totals they change land together.
  db::WholeChange whole(db);
  in_audited_transaction(db, [&] {
    if (!set_mode) found.emplace(db, pos, r.scope.has_value());
    for (const auto& t : targets) {
      const std::string q = qident(t.name);
      if (!set_mode) {
        // One condition serves both the listing and the update, so undo covers the cells the
        // update writes. The listing has to come first: afterwards the old text is gone and the
        // condition may no longer hold.
        Frag cond = restricted(match_predicate(t.name, r.find, r.match_case, r.whole_cell, r.regex), t);
        Phase old("old values for undo");
        found->add(t, cond);
        old.stop();
        Phase update("UPDATE");
        Frag up = "UPDATE " + tbl + " SET " + q + " = " +
                  replace_expr(t.name, r.find, r.replace, r.match_case, r.whole_cell, r.regex) + " WHERE " + cond;
        db.c().query(up.sql, up.binds);
      } else {
        const std::string where = t.rows ? " WHERE " + *t.rows : "";
        // Every targeted cell is listed for undo, because the update writes them all, but only
        // those whose text differs are counted. Setting "a", "b", "b" to "b" lists three cells and
        // counts one.
        auto rows = db.c().query("SELECT __rid, " + q + " FROM " + tbl + where);
        for (size_t i = 0; i < rows.rows(); ++i) {
          listed.push_back({rows.i64(i, 0), t.col, rows.opt_text(i, 1)});
          if (rows.text(i, 1) != r.replace) {
            ++count;
            // The cap of 200 samples is shared by all targets, not given to each column.
            if (changes.size() < 200)
              changes.push_back({rows.i64(i, 0), t.name, clip_chars(rows.text(i, 1), 120), clip_chars(r.replace, 120)});
          }
        }
        db.c().query("UPDATE " + tbl + " SET " + q + " = CAST(? AS VARCHAR)" + where, {r.replace});
      }
    }
    if (!set_mode) {
      Phase audit("audit entry");
      count = found->count();
      // The new texts of the first 200 listed cells, worked out from their old
      // texts by the update's own expression (cheaper than reading them back
      // from the freshly updated table), one query per column.
      const std::vector<undo::Cell> kept = found->first(200);
      // Groups positions in kept by column. Cells from columns 2, 5, 2 give {2: [0, 2], 5: [1]};
      // in the query for column 2, the row numbered 1 then belongs to after[2].
      std::map<size_t, std::vector<size_t>> by_col;
      for (size_t i = 0; i < kept.size(); ++i) by_col[kept[i].col].push_back(i);
      std::vector<std::string> after(kept.size());
      for (const auto& [col, at] : by_col) {
        const std::string& name = d.info.columns[col].name;
        // The numbering column must not share a name with the data column, which the replace
        // expression refers to by name. SQL names ignore case, so a column called "__I" clashes
        // too.
        const std::string k = kelvra::ascii_ieq(name, "__i") ? "__j" : "__i";
        Frag values;
        for (size_t i = 0; i < at.size(); ++i) {
          const auto& old = kept[at[i]].old;
          // An old null goes in as a typed NULL, so the column stays text even when all its listed
          // values are null.
          values = values + (i ? ", (" : "(") + std::to_string(i) + ", " +
                   (old ? text_bind(*old) : sql_text("NULL::VARCHAR")) + ")";
        }
        Frag q = "SELECT " + k + ", " + replace_expr(name, r.find, r.replace, r.match_case, r.whole_cell, r.regex) +
                 " FROM (VALUES " + values + ") AS __v(" + k + ", " + qident(name) + ")";
        auto rows = db.c().query(q.sql, q.binds);
        // Rows are placed by the number they carry, since a query without ORDER BY promises no
        // order.
        for (size_t i = 0; i < rows.rows(); ++i) after[at[static_cast<size_t>(rows.i64(i, 0))]] = rows.text(i, 1);
      }
      for (size_t i = 0; i < kept.size(); ++i)
        changes.push_back({kept[i].rid, d.info.columns[kept[i].col].name, clip_chars(kept[i].old.value_or(""), 120),
            clip_chars(after[i], 120)});
      // In the edit's transaction, so an edit never lands without its entry.
      const std::string detail = detail_of();
      audit_changes_in_transaction(db, pos, "Find & replace", detail, std::move(changes), count);
    }
  });

  // A cached order for this table may rest on the texts just replaced.
  db.order_cache.erase(d.tbl);
  Phase step("undo step");
  if (set_mode) {
    // The marks are cleared before listed is moved into the undo step, which leaves it unusable.
    forget_cell_marks(db, pos, listed);
    db.record_cells(pos, first_old_texts(std::move(listed)));
  } else found->record();
  step.stop();
  Phase rest("rollups and final commit");
  if (!set_mode) {
    rollups_after_change(db, pos);
  } else {
    for (const auto& t : targets) {
      // The new texts may change what type the column looks like. If detection throws, the earlier
      // type stays and the edit goes on.
      try {
        db.datasets[pos].info.columns[t.col].type = detect_type(db.c(), db.datasets[pos].tbl, t.name);
      } catch (const std::exception&) {
      }
    }
    try {
      db.persist_meta();
    } catch (const std::exception&) {
    }
    const std::string detail = detail_of();
    // Set mode writes its audit entry here, after its own transaction but still ahead of the outer
    // commit.
    db.audit_i_changes(pos, "Set cells", detail, std::move(changes), count);
  }
  // Declared before the commit and after whole, so it is alive while the commit runs and ends
  // before whole does.
  const CheckpointByLog by_log(db, count);
  whole.commit();
  return db.datasets[pos].info;
}

// With a find text this counts rows, not cells. With an empty one it counts the cells set mode
// would write, whether or not their text would change.
uint64_t count_matches(DbInner& db, const FindReq& r) {
  const size_t pos = db.idx(r.id);
  const Dataset& d = db.datasets[pos];
  const size_t width = d.info.columns.size();
  if (r.find.empty()) {
    if (r.scope) {
      uint64_t n = 0;
      // Repeated row ids count each time, and entries for columns outside the table add nothing:
      // entries of 3 and 2 ids give 5.
      for (const auto& e : *r.scope)
        if (e.col < width) n += e.rids.size();
      return n;
    }
    if (r.col) return static_cast<uint64_t>(count_table(db.c(), d.tbl));
    return 0;
  }
  if (!r.scope && r.col) need_column(d, *r.col);
  std::vector<Target> targets = r.scope ? scope_targets(d, *r.scope) : column_targets(d, r.col);
  if (targets.empty()) return 0;
  // The column conditions are joined with OR in a single scan, so a row matching in three columns
  // counts once.
  Frag any;
  for (const auto& t : targets) {
    Frag m = match_predicate(t.name, r.find, r.match_case, r.whole_cell, r.regex);
    if (t.rows) m = "(" + m + " AND " + *t.rows + ")";
    any = any.empty() ? m : any + " OR " + m;
  }
  auto n = db.c().query("SELECT count(*) FROM " + qident(d.tbl) + " WHERE (" + any.sql + ")", any.binds);
  return static_cast<uint64_t>(n.i64(0, 0));
}

EditPreview preview_replace(DbInner& db, const FindReq& r, uint64_t limit) {
  const size_t pos = db.idx(r.id);
  const Dataset& d = db.datasets[pos];
  std::vector<ColPlan> plans;
  // Sharing find_targets with the edit keeps the preview on the same columns and rows. No lock is
  // checked here.
  for (const auto& t : find_targets(d, r)) {
    ColPlan p{t.col, t.name, {}, {}, ""};
    if (r.find.empty()) {
      p.value = text_bind(r.replace);
      // Set mode has no condition of its own; the row restriction added below is all that narrows
      // it.
      p.cond = sql_text("TRUE");
    } else {
      p.value = replace_expr(t.name, r.find, r.replace, r.match_case, r.whole_cell, r.regex);
      p.cond = match_predicate(t.name, r.find, r.match_case, r.whole_cell, r.regex);
      p.not_null = true;
    }
    p.cond = restricted(p.cond, t);
    plans.push_back(std::move(p));
  }
  return preview_plan(db.c(), d.tbl, plans, limit);
}

namespace {

const dispatch::Register r_find_replace{{.name = "find_replace",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<FindReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<FindReq>("req");
      return with_here(c, [&](DbInner& db) { return Json(find_replace(db, req)); });
    }}};

const dispatch::Register r_count_matches{{.name = "count_matches",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<FindReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<FindReq>("req");
      return with_here(c, [&](DbInner& db) { return Json(count_matches(db, req)); });
    }}};

const dispatch::Register r_preview_replace{{.name = "preview_replace",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<FindReq>("req"), dispatch::opt<uint64_t>("limit")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<FindReq>("req");
      const uint64_t limit = c.args.get_or<uint64_t>("limit", 2000);
      return with_here(c, [&](DbInner& db) { return Json(preview_replace(db, req, limit)); });
    }}};

}  // namespace

}  // namespace db
