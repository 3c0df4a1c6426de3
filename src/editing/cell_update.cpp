// Single-cell writes and fills of one text per column into a row set.
#include "db/db_inner.hpp"
#include "db/whole_change.hpp"
#include "editing/column_types.hpp"
#include "util/error.hpp"
#include "editing/with_automations.hpp"
#include "store/workspace_call.hpp"
#include "fields/fields.hpp"
#include "fields/locks.hpp"
#include "relations/hooks.hpp"
#include "editing/show.hpp"
#include "db/sql.hpp"
#include "team/hooks.hpp"
#include "editing/edit_records.hpp"

namespace db {

using kelvra::Json;

// Writes one text into one cell and returns the table's info. The lock check comes first, then the
// column range, then the comparison with the stored text, so a refused or pointless edit ends
// before anything is written.
DatasetInfo DbInner::update_cell(const std::string& id, int64_t rid, size_t col, const std::string& value) {
  size_t pos = idx(id);
  db::check_cells(*this, pos, {col}, {rid});
  Dataset& d = datasets[pos];
  if (col >= d.info.columns.size()) throw kelvra::UserError("Bad column");
  const std::string tbl = d.tbl;
  const std::string colname = d.info.columns[col].name;
  // `was` keeps NULL apart from an empty text, while `old` folds both into "". The comparison and
  // the log use `old`; the undo step gets `was`, so a NULL can come back as a NULL.
  const std::optional<std::string> was = cell_value(tbl, rid, colname);
  const std::string old = was.value_or("");
  // Setting "" on a NULL cell also ends here: nothing shown would change, so no undo step or audit
  // entry is made.
  if (old == value) return d.info;
  // The cell, its undo step and audit, and the totals it changes land together.
  db::WholeChange change(*this);
  conn->query("UPDATE " + qident(tbl) + " SET " + qident(colname) + " = ? WHERE __rid = ?", {value, rid});
  push_cell_undo(pos, rid, col, was);
  // This has to follow the UPDATE, because it may sample the stored column again to find its type.
  retype_after_cell(*this, pos, col, value);
  forget_marks(*this, id, {{rid, colname}});
  // A template that can't be worked out refuses the edit: the throw leaves before
  // `change.commit()`.
  if (auto err = recompute_template(pos)) throw kelvra::UserError(*err);
  // From "" to "5" is "Filled cell", from "5" to "" is "Cleared cell", and from "5" to "6" is
  // "Changed cell". Both being empty can't reach this point, since equal texts returned earlier.
  std::string action = old.empty() && !value.empty()   ? "Filled cell"
                       : !old.empty() && value.empty() ? "Cleared cell"
                                                       : "Changed cell";
  std::string detail = colname + ": " + show_value(old) + " \u2192 " + show_value(value);
  audit_full(id, datasets[pos].info.name, action, detail, rid, col,
      ChangeList{{CellChange{rid, colname, clip(old, 120), clip(value, 120)}}, 1});
  db::auto_fill(*this, pos, {rid}, {});
  rollups_after_change(*this, pos);
  change.commit();
  return datasets[pos].info;
}

// Writes one text per column into all the given rows. Each column is read, updated and typed again
// in turn, and the steps gathered on the way become a single undo step at the end.
DatasetInfo DbInner::fill_cells(const std::string& id, const std::vector<int64_t>& rids,
    const std::vector<std::pair<uint64_t, std::string>>& cols) {
  size_t pos = idx(id);
  {
    std::vector<size_t> positions;
    for (const auto& [p, text] : cols) positions.push_back(static_cast<size_t>(p));
    db::check_cells(*this, pos, positions, rids);
  }
  if (rids.empty() || cols.empty()) return datasets[pos].info;
  // The row set is loaded once; the SELECT and the UPDATE of every column below read it through
  // `where`.
  fill_rid_set(rids);
  const std::string where = "__rid IN (SELECT rid FROM __ridset)";
  const std::string tbl = datasets[pos].tbl;
  // Holds one entry per column in which at least one text differed.
  std::vector<UndoOp> steps;
  // One transaction, so a failure part-way leaves no change without its undo step.
  const std::vector<ColumnInfo> types_before = datasets[pos].info.columns;
  db::WholeChange change(*this);
  conn->exec("BEGIN TRANSACTION");
  try {
    for (const auto& [p, text] : cols) {
      if (p >= datasets[pos].info.columns.size()) continue;
      size_t col = static_cast<size_t>(p);
      const std::string colname = datasets[pos].info.columns[col].name;
      // The text is bound, so a U+0000 neither cuts it nor breaks the statement.
      auto r = conn->query("SELECT __rid, " + qident(colname) + " FROM " + qident(tbl) + " WHERE " + where +
                               " AND coalesce(" + qident(colname) + ", '') <> ?",
          {text});
      // NULL counts as '' in this comparison. Filling "a" over "a", NULL and "b" returns the last
      // two rows; filling '' over NULLs alone returns none, so the column is skipped and its NULLs
      // stay.
      if (r.rows() == 0) continue;
      std::vector<undo::Cell> cells;
      cells.reserve(r.rows());
      // The old values must be collected before the UPDATE overwrites them, and `opt_text` keeps a
      // NULL as no value.
      for (size_t i = 0; i < r.rows(); ++i) cells.push_back({r.i64(i, 0), col, r.opt_text(i, 1)});
      conn->query("UPDATE " + qident(tbl) + " SET " + qident(colname) + " = ? WHERE " + where, {text});
      steps.push_back(UndoOp{undo::Cells{std::move(cells)}});
      // Detection runs after the UPDATE and so sees the new texts. It changes the in-memory list
      // at once, which is why `types_before` was copied.
      datasets[pos].info.columns[col].type = detect_type(*conn, tbl, colname);
    }
  } catch (...) {
    try {
      conn->exec("ROLLBACK");
    } catch (const std::exception&) {
    }
    // ROLLBACK restores only the database, so the types already replaced in memory are put back by
    // hand.
    datasets[pos].info.columns = types_before;
    throw;
  }
  conn->exec("COMMIT");
  {
    // Marks are collected only for cells whose text differed, and before `steps` is moved from
    // below.
    std::vector<std::pair<int64_t, std::string>> marks;
    for (const auto& st : steps)
      if (const auto* cells = std::get_if<undo::Cells>(&st.step))
        for (const auto& c : cells->cells) marks.emplace_back(c.rid, datasets[pos].info.columns[c.col].name);
    forget_marks(*this, id, marks);
  }
  // One changed column is recorded as it is, several are wrapped in one batch, and none records no
  // step.
  if (steps.size() == 1) record_step(pos, std::move(steps[0]));
  else if (steps.size() > 1) record_step(pos, UndoOp{undo::Batch{std::move(steps)}});
  // The counts are those asked for, not the number of cells that differed.
  audit_at(pos, "Filled cells", std::to_string(cols.size()) + " column(s), " + std::to_string(rids.size()) + " row(s)");
  rollups_after_change(*this, pos);
  change.commit();
  return datasets[pos].info;
}

namespace {

const dispatch::Register r_update_cell{{.name = "update_cell",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<UpdateReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<UpdateReq>("req");
      return with_here(c, [&](DbInner& db) {
        return Json(with_automations(db, req.id, {{req.rid, static_cast<size_t>(req.col)}},
            [&] { return db.update_cell(req.id, req.rid, static_cast<size_t>(req.col), req.value); }));
      });
    }}};

const dispatch::Register r_fill_cells{{.name = "fill_cells",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<FillReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<FillReq>("req");
      std::vector<std::pair<int64_t, size_t>> cells;
      // Every row is paired with every column, so 3 rows and 2 columns give 6 cells.
      for (int64_t r : req.rids)
        for (const auto& [p, text] : req.cols) cells.emplace_back(r, static_cast<size_t>(p));
      return with_here(c, [&](DbInner& db) {
        return Json(with_automations(db, req.id, cells, [&] { return db.fill_cells(req.id, req.rids, req.cols); }));
      });
    }}};

}  // namespace

}  // namespace db
