// Running and trying recipes: each step by column name through its own operation; a trial on a throwaway copy.
#include "cleaning/recipes.hpp"

#include <algorithm>

#include "cleaning/columns.hpp"
#include "cleaning/common.hpp"
#include "cleaning/find_replace.hpp"
#include "cleaning/rows.hpp"
#include "db/sql.hpp"
#include "db/whole_change.hpp"
#include "dispatch/command.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"

namespace db {

using kelvra::Json;

namespace {

// Runs a list of cleaning steps on a table, or tries them on a copy and reports what each would
// do. Both ways go through try_step and apply_recipe_step, where StepRunner looks up columns by
// name just before each operation, so a step sees the columns earlier steps left and a missing
// name becomes that step's error. recipe_run holds all steps in one transaction and folds their
// undo records into one. recipe_trial registers the copy as a temporary dataset, compares tables
// by row id after each step, and removes everything it made.
size_t column_named(DbInner& db, const std::string& id, const std::string& col) {
  const Dataset& d = db.datasets[db.idx(id)];
  for (size_t i = 0; i < d.info.columns.size(); ++i)
    if (d.info.columns[i].name == col) return i;
  throw kelvra::UserError("There's no column \u201c" + col + "\u201d.");
}

// No name means nullopt, which find_replace takes as every column. A name that is given but not in
// the table still throws.
std::optional<uint64_t> maybe_column(DbInner& db, const std::string& id, const std::optional<std::string>& col) {
  if (!col) return std::nullopt;
  return column_named(db, id, *col);
}

// std::visit picks the overload for the step's type, so a new step type won't compile until it has
// one here. The members are references, good only for the length of the visit.
struct StepRunner {
  DbInner& db;
  const std::string& id;

  void operator()(const step::Trim& s) { trim_spaces(db, id, maybe_column(db, id, s.col)); }
  void operator()(const step::Dedupe&) { dedupe(db, id); }
  void operator()(const step::ClearBlanks&) { clear_blanks(db, id); }
  void operator()(const step::DropMissing& s) { drop_missing(db, id, column_named(db, id, s.col)); }
  void operator()(const step::FindReplace& s) {
    // Filled by position, so the values must follow the field order of FindReq. The last one is
    // the scope: a recipe step never works on a selection.
    FindReq r{id, maybe_column(db, id, s.col), s.find, s.replace, s.match_case, s.whole_cell, s.regex, std::nullopt};
    find_replace(db, r);
  }
  void operator()(const step::Transform& s) {
    TransformReq r{id, maybe_column(db, id, s.col), s.mode, s.n, s.count, s.text, s.side, std::nullopt};
    transform(db, r);
  }
  void operator()(const step::RenameColumn& s) { db.rename_column(id, column_named(db, id, s.col), s.name); }
  void operator()(const step::DeleteColumn& s) { db.delete_column(id, column_named(db, id, s.col)); }
  void operator()(const step::Split& s) {
    SplitReq r{id, column_named(db, id, s.col), s.mode, s.sep, s.use_last};
    split_column(db, r);
  }
  void operator()(const step::AddByRule& s) { add_by_rule(db, id, column_named(db, id, s.col), s.cols); }
};

// The step's error sentence, or nothing.
std::optional<std::string> try_step(DbInner& db, const std::string& id, const RecipeStep& s) {
  // Only these two error types become a sentence. Anything else passes through to the caller,
  // whose catch-all puts its state back and rethrows.
  try {
    apply_recipe_step(db, id, s);
    return std::nullopt;
  } catch (const kelvra::UserError& e) {
    return std::string(e.what());
  } catch (const duck::Error& e) {
    return err_text(e);
  }
}

std::vector<std::string> column_names(const Dataset& d) {
  std::vector<std::string> out;
  for (const auto& c : d.info.columns) out.push_back(c.name);
  return out;
}

// Keeps the order of a and compares names exactly. Used both ways round on the columns before and
// after a step, it shows a rename from "A" to "B" as B added and A removed.
std::vector<std::string> minus(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out;
  for (const auto& n : a)
    if (std::find(b.begin(), b.end(), n) == b.end()) out.push_back(n);
  return out;
}

}  // namespace

void apply_recipe_step(DbInner& db, const std::string& id, const RecipeStep& step) {
  std::visit(StepRunner{db, id}, step.v);
}

DatasetInfo recipe_run(DbInner& db, const std::string& id, const std::vector<RecipeStep>& steps) {
  size_t pos = db.idx(id);
  const MemoryState before(db);
  // The earlier undo list is set aside so that whatever appears in the table's list during the run
  // belongs to the run. Every way out of this function puts it back.
  std::vector<UndoOp> saved = std::move(db.datasets[pos].undo);
  db.datasets[pos].undo.clear();
  // Records are taken off after every step, so the per-push cap never drops
  // one of this run's records: the whole run stays one undo step.
  std::vector<UndoOp> gathered;
  std::optional<std::string> failure;
  try {
    // One run lands whole or not at all, killed or failed half way.
    duck::WholeTransaction whole(db.c());
    for (size_t i = 0; i < steps.size(); ++i) {
      auto err = try_step(db, id, steps[i]);
      // Looked up by id again, in case the step changed the dataset's position.
      pos = db.idx(id);
      for (auto& op : db.datasets[pos].undo) gathered.push_back(std::move(op));
      db.datasets[pos].undo.clear();
      if (err) {
        // Steps are numbered from 1 for the reader: a failure at i = 2 reads "Step 3 didn't run".
        failure = "Step " + std::to_string(i + 1) + " didn't run: " + *err;
        break;
      }
    }
    if (!failure) {
      try {
        whole.commit();
      } catch (const duck::Error& e) {
        failure = "The recipe didn't run: " + err_text(e);
      }
    }
  } catch (...) {
    // The transaction object was destroyed, uncommitted, before this handler was entered, so
    // memory is put back after the tables.
    before.put_back(db);
    db.datasets[db.idx(id)].undo = std::move(saved);
    throw;
  }
  // Covers a failed step and a failed commit. The gathered records describe changes that no longer
  // exist, so they are dropped and the undo list ends up as it was before the run.
  if (failure) {
    before.put_back(db);
    gathered.clear();
  }
  pos = db.idx(id);
  db.datasets[pos].undo = std::move(saved);
  // A single record goes in as it is, several go in as one batch, and a run that recorded nothing
  // adds nothing. Steps leaving 2, 0 and 1 records make one batch of three, in the order they ran.
  if (gathered.size() == 1) {
    db.datasets[pos].undo.push_back(std::move(gathered.front()));
  } else if (gathered.size() > 1) {
    db.datasets[pos].undo.push_back(UndoOp{undo::Batch{std::move(gathered)}});
  }
  db.cap_undo(pos);
  // Thrown only now, once memory and the undo list are back in place.
  if (failure) throw kelvra::UserError(*failure);
  return db.datasets[pos].info;
}

// Collects the backup tables named by snapshot steps, going into batches at any depth, so that a
// trial can drop them.
void snaps(const UndoOp& op, std::vector<std::string>& out) {
  if (const auto* s = std::get_if<undo::Snapshot>(&op.step)) out.push_back(s->backup);
  if (const auto* b = std::get_if<undo::Batch>(&op.step))
    for (const auto& inner : b->steps) snaps(inner, out);
}

// Returns the changed cells and the rows of a that b lacks. Only columns in both tables are
// compared, as text, with null equal to empty: a row going from ("a", null) to ("b", "") counts
// one cell. Rows found only in b are not counted.
std::pair<uint64_t, uint64_t> table_diff(DbInner& db, const std::string& a, const std::vector<std::string>& a_cols,
    const std::string& b, const std::vector<std::string>& b_cols) {
  std::string terms;
  for (const auto& n : a_cols) {
    if (std::find(b_cols.begin(), b_cols.end(), n) == b_cols.end()) continue;
    const std::string q = qident(n);
    terms += (terms.empty() ? "" : " + ") +
             ("(CASE WHEN coalesce(CAST(x." + q + " AS VARCHAR), '') IS DISTINCT FROM coalesce(CAST(y." + q +
                 " AS VARCHAR), '') THEN 1 ELSE 0 END)");
  }
  uint64_t cells = 0;
  // With no shared column there is nothing to sum and the query would be malformed, so cells stays
  // 0. When no row ids join, sum gives null, which coalesce turns into 0.
  if (!terms.empty())
    cells = static_cast<uint64_t>(db.c()
                                      .query("SELECT coalesce(sum(" + terms + "), 0) FROM " + qident(a) + " x JOIN " +
                                             qident(b) + " y ON x.__rid = y.__rid")
                                      .i64(0, 0));
  uint64_t gone = static_cast<uint64_t>(
      db.c()
          .query("SELECT count(*) FROM " + qident(a) + " WHERE __rid NOT IN (SELECT __rid FROM " + qident(b) + ")")
          .i64(0, 0));
  return {cells, gone};
}

RecipeTrial recipe_trial(DbInner& db, const std::string& id, const std::vector<RecipeStep>& steps, uint64_t limit) {
  const size_t pos = db.idx(id);
  const std::string tbl = db.datasets[pos].tbl;
  const std::vector<std::string> start = column_names(db.datasets[pos]);
  // The raised sequence number keeps the names apart between trials: table "t" with number 7 gives
  // "t_try7", "t_try7_p" and the id "__trial7".
  const uint64_t n = ++db.undo_seq;
  const std::string copy = tbl + "_try" + std::to_string(n);
  const std::string before = copy + "_p";
  const std::string tid = "__trial" + std::to_string(n);
  db.c().exec("CREATE TABLE " + qident(copy) + " AS SELECT * FROM " + qident(tbl));

  Dataset temp;
  temp.info = db.datasets[pos].info;
  // The new id is what steers the steps to the copy, since each operation finds its dataset by id.
  temp.info.id = tid;
  temp.tbl = copy;
  db.datasets.push_back(std::move(temp));
  db.trial_mode = true;

  // Runs once on either way out. Backup names are read from the undo and redo lists before the
  // dataset is erased, because the lists go with it.
  auto cleanup = [&]() noexcept {
    db.trial_mode = false;
    std::vector<std::string> drops{copy, before};
    for (size_t i = 0; i < db.datasets.size(); ++i) {
      if (db.datasets[i].info.id != tid) continue;
      for (const auto& op : db.datasets[i].undo) snaps(op, drops);
      for (const auto& op : db.datasets[i].redo) snaps(op, drops);
      db.datasets.erase(db.datasets.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
    for (const auto& t : drops) drop_quietly(db, t);
    db.order_cache.clear();
  };

  RecipeTrial out;
  try {
    for (const auto& s : steps) {
      const auto cols_before = column_names(db.datasets[db.idx(tid)]);
      // Remade ahead of every step, so the comparison after it shows that step's effect alone.
      db.c().exec("DROP TABLE IF EXISTS " + qident(before) + "; CREATE TABLE " + qident(before) + " AS SELECT * FROM " +
                  qident(copy));
      if (auto err = try_step(db, tid, s)) {
        StepEffect e;
        e.error = *err;
        out.steps.push_back(std::move(e));
        // A failing step ends the trial but not the report: effects of earlier steps stay, and the
        // totals below describe the copy as it now stands.
        break;
      }
      const auto cols_after = column_names(db.datasets[db.idx(tid)]);
      auto [cells, gone] = table_diff(db, before, cols_before, copy, cols_after);
      out.steps.push_back(
          StepEffect{cells, gone, minus(cols_after, cols_before), minus(cols_before, cols_after), std::nullopt});
    }
    const auto final_cols = column_names(db.datasets[db.idx(tid)]);
    // Compares the original with the final copy instead of adding up the steps. A cell going from
    // "a" to "b" and back counts once in each of two steps and not at all here.
    std::tie(out.cells, out.rows_gone) = table_diff(db, tbl, start, copy, final_cols);
    out.cols_added = minus(final_cols, start);
    out.cols_removed = minus(start, final_cols);
    if (limit > 0) {
      // Samples fill column by column in the original order, each query asking only for what is
      // left: with a limit of 2000 and 1500 found in the first column, the next may return 500.
      // Removed columns are skipped.
      for (size_t p = 0; p < start.size() && out.shown.size() < limit; ++p) {
        if (std::find(final_cols.begin(), final_cols.end(), start[p]) == final_cols.end()) continue;
        const std::string q = qident(start[p]);
        // The same text comparison as in table_diff, so the samples agree with the counted cells.
        auto r = db.c().query("SELECT a.__rid, coalesce(CAST(a." + q + " AS VARCHAR), ''), coalesce(CAST(b." + q +
                              " AS VARCHAR), '') FROM " + qident(tbl) + " a JOIN " + qident(copy) +
                              " b ON a.__rid = b.__rid WHERE coalesce(CAST(a." + q +
                              " AS VARCHAR), '') IS DISTINCT FROM coalesce(CAST(b." + q +
                              " AS VARCHAR), '') ORDER BY a.__rid LIMIT " + std::to_string(limit - out.shown.size()));
        for (size_t i = 0; i < r.rows(); ++i) out.shown.push_back(EditCell{r.i64(i, 0), p, r.text(i, 1), r.text(i, 2)});
      }
      // Removed rows get the full limit again, however many cells were sampled.
      auto g = db.c().query("SELECT __rid FROM " + qident(tbl) + " WHERE __rid NOT IN (SELECT __rid FROM " +
                            qident(copy) + ") ORDER BY __ord LIMIT " + std::to_string(limit));
      for (size_t i = 0; i < g.rows(); ++i) out.gone.push_back(g.i64(i, 0));
    }
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
  return out;
}

namespace {

const dispatch::Register r_recipe_run{{.name = "recipe_run",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::vector<RecipeStep>>("steps")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      const auto& steps = c.args.get<std::vector<RecipeStep>>("steps");
      return with_here(c, [&](DbInner& db) { return Json(recipe_run(db, id, steps)); });
    }}};

const dispatch::Register r_recipe_trial{{.name = "recipe_trial",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::vector<RecipeStep>>("steps"),
        dispatch::opt<uint64_t>("limit")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      const auto& steps = c.args.get<std::vector<RecipeStep>>("steps");
      // An explicit limit of 0 leaves out the sampled cells and removed row ids but keeps the
      // counts.
      const uint64_t limit = c.args.get_or<uint64_t>("limit", 2000);
      return with_here(c, [&](DbInner& db) { return Json(recipe_trial(db, id, steps, limit)); });
    }}};

}  // namespace

}  // namespace db
