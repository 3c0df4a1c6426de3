// Undo and redo: reversing one step against the table and recording its
// inverse on the other stack. Old values are read set-based, one query per
// column, never one per cell.
#include <algorithm>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "db/cell_file.hpp"
#include "db/db_inner.hpp"
#include "editing/column_types.hpp"
#include "util/error.hpp"
#include "store/workspace_call.hpp"
#include "relations/hooks.hpp"
#include "db/sql.hpp"
#include "db/whole_change.hpp"

namespace db {

using kelvra::Json;

namespace {

// Takes a step off one stack, reverses it against the table and puts its inverse on the other, so
// undo and redo share the same code. take_top picks the step and pops it once lock_refusal raises
// no objection; apply_reverse then visits it with a Reverser, whose overloads each handle one kind
// of step. An overload has to capture the present state before overwriting it, because that state
// becomes the inverse. The commands wrap this in a WholeChange where the step allows it, and
// commit after the rollups have been updated.
struct Reverser {
  DbInner& db;
  size_t pos;
  bool redoing;

  Dataset& ds() { return db.datasets[pos]; }
  // Pushes straight onto the stack and not through record_step, which would clear the redo stack:
  // undoing three steps in a row has to leave three to redo.
  void push_inverse(UndoOp op) { (redoing ? ds().undo : ds().redo).push_back(std::move(op)); }
  // Takes back the inverse that a nested apply_reverse has just pushed. The stack must not be
  // empty, so it is called only right after such a push.
  UndoOp pop_inverse() {
    auto& target = redoing ? ds().undo : ds().redo;
    UndoOp op = std::move(target.back());
    target.pop_back();
    return op;
  }

  // Runs inside catch blocks that rethrow. An error from the rollback itself is swallowed so that
  // the first error is the one reported.
  void tx_rollback() {
    try {
      db.c().exec("ROLLBACK");
    } catch (const std::exception&) {
    }
  }

  void persist() {
    try {
      db.persist_meta();
    } catch (const std::exception&) {
    }
  }

  // Current values of the entries' cells, NULL kept; a row that is gone fails the whole step.
  std::vector<undo::Cell> current_of(const std::vector<undo::Cell>& entries, const std::vector<ColumnInfo>& cols) {
    std::vector<int64_t> rids;
    std::vector<size_t> used;
    for (const auto& e : entries) {
      if (e.col >= cols.size()) continue;
      rids.push_back(e.rid);
      used.push_back(e.col);
    }
    // Entries often share rows and columns. For cells (7,1), (7,2) and (9,1) this leaves rows 7
    // and 9 and columns 1 and 2, so two queries fetch everything.
    std::sort(rids.begin(), rids.end());
    rids.erase(std::unique(rids.begin(), rids.end()), rids.end());
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    std::unordered_map<size_t, std::unordered_map<int64_t, std::optional<std::string>>> now;
    if (!rids.empty()) db.fill_rid_set(rids);
    const std::string tbl = qident(ds().tbl);
    for (size_t col : used) {
      auto r = db.c().query("SELECT t.__rid, t." + qident(cols[col].name) + " FROM " + tbl +
                            " t SEMI JOIN __ridset s ON t.__rid = s.rid");
      auto& m = now[col];
      m.reserve(r.rows());
      for (size_t i = 0; i < r.rows(); ++i) m.emplace(r.i64(i, 0), r.opt_text(i, 1));
    }
    std::vector<undo::Cell> out;
    out.reserve(entries.size());
    for (const auto& e : entries) {
      // Skipped as in the first loop: an entry whose column index is out of range was never read
      // and gets no inverse.
      if (e.col >= cols.size()) continue;
      auto it = now[e.col].find(e.rid);
      if (it == now[e.col].end()) throw duck::Error("Query returned no rows");
      out.push_back({e.rid, e.col, it->second});
    }
    return out;
  }

  void operator()(undo::Cell& s) {
    auto& cols = ds().info.columns;
    if (s.col >= cols.size()) throw kelvra::UserError("That change can't be undone: its column no longer exists.");
    // A copy, because the retyping below works on the same column list that `cols` refers to.
    const std::string name = cols[s.col].name;
    // Read before the update, or the inverse would hold the value just put back.
    std::optional<std::string> now = db.cell_value(ds().tbl, s.rid, name);
    db.c().query("UPDATE " + qident(ds().tbl) + " SET " + qident(name) + " = ? WHERE __rid = ?",
        {s.old ? duck::Bind(*s.old) : duck::Bind(std::monostate{}), s.rid});
    retype_after_cell(db, pos, s.col, s.old);
    push_inverse(UndoOp{undo::Cell{s.rid, s.col, std::move(now)}});
  }

  void operator()(undo::Cells& s) {
    const std::vector<ColumnInfo> cols = ds().info.columns;
    // Has to run before apply_cell_edits, since it reads the values that the edits replace. It
    // also throws when a row is gone, so the step then fails with nothing written.
    auto kept = current_of(s.cells, cols);
    db.apply_cell_edits(ds().tbl, cols, s.cells);
    std::vector<size_t> touched;
    for (const auto& c : s.cells) touched.push_back(c.col);
    retype_columns(db, pos, std::move(touched));
    db.refresh_rows(pos);
    push_inverse(UndoOp{undo::Cells{std::move(kept)}});
  }

  // Writes the file's old texts back, keeping the texts they replace in a fresh file.
  void operator()(undo::FileCells& s) {
    const std::vector<ColumnInfo> cols = ds().info.columns;
    const std::string tbl = qident(ds().tbl);
    CellWriter fresh(db.db_path);
    std::vector<size_t> touched;
    db.c().exec("BEGIN TRANSACTION");
    try {
      const int64_t table_rows = db.c().query("SELECT count(*) FROM " + tbl).i64(0, 0);
      for (const auto& [col, cells] : s.file->columns()) {
        if (col >= cols.size()) continue;
        const std::string q = qident(cols[col].name);
        // The engine reads the old texts straight from the file, with no table of them.
        const std::string src = cell_source(db.c(), *s.file, col);
        // The number of texts the file holds for this column, which every count below is measured
        // against.
        const auto want = static_cast<int64_t>(cells);
        // A whole column's texts are read straight, with no join; the update's
        // count below then shows that every row of the file was there.
        const bool whole = want == table_rows;
        const std::string current = whole ? "SELECT __rid, CAST(" + q + " AS VARCHAR) FROM " + tbl
                                          : "SELECT s.rid, CAST(t." + q + " AS VARCHAR) FROM " + src + " s JOIN " +
                                                tbl + " t ON t.__rid = s.rid";
        const uint64_t n = fresh.add_rows(db.c(), current, {}, col);
        // A row that is gone fails the whole step, as a cell batch does.
        if (static_cast<int64_t>(n) != want) throw duck::Error("Query returned no rows");
        // A whole column written in row-id order is put back row by row with no
        // join: each row finds its text in the file by its id.
        const auto lookup = whole ? cell_lookup(db.c(), *s.file, col, "__rid") : std::nullopt;
        duck::Result updated;
        try {
          updated = db.c().query(
              lookup ? "UPDATE " + tbl + " SET " + q + " = " + *lookup
                     : "UPDATE " + tbl + " SET " + q + " = s.old FROM " + src + " s WHERE " + tbl + ".__rid = s.rid");
        } catch (const duck::Error& e) {
          // The lookup fails with this marker when a table row has no text in the file. It is
          // turned into the same error as a missing row; other engine errors pass through
          // unchanged.
          if (lookup && std::string_view(e.what()).find(kCellMissing) != std::string_view::npos)
            throw duck::Error("Query returned no rows");
          throw;
        }
        // Equal counts don't prove equal ids: a table that lost one row of the file and gained
        // another still has `want` rows. The joined update then reaches one row fewer, and the
        // step fails.
        if (whole && (updated.rows() != 1 || updated.i64(0, 0) != want)) throw duck::Error("Query returned no rows");
        touched.push_back(col);
      }
    } catch (...) {
      tx_rollback();
      throw;
    }
    db.c().exec("COMMIT");
    // The texts put back can change what a column holds, as any other cell write does.
    retype_columns(db, pos, std::move(touched));
    db.refresh_rows(pos);
    push_inverse(UndoOp{undo::FileCells{fresh.finish()}});
  }

  void operator()(undo::Inserted& s) {
    const std::vector<ColumnInfo> cols = ds().info.columns;
    // The full rows are read before they are deleted, as the inverse has to bring back their
    // values and their place in the order.
    auto rows = db.read_rows_full(ds().tbl, cols, s.rids);
    db.delete_rids(ds().tbl, s.rids);
    retype_all(db, pos);
    db.refresh_rows(pos);
    push_inverse(UndoOp{undo::Deleted{cols, std::move(rows)}});
  }

  void operator()(undo::Deleted& s) {
    if (!s.rows.empty()) {
      // The rows travel through the appender, so their texts are kept byte for byte.
      std::string decl = "rid BIGINT, ord DOUBLE", names = "__rid, __ord", picks = "rid, ord";
      for (size_t i = 0; i < s.columns.size(); ++i) {
        // Staging columns go by position, so user names can't clash with rid or ord. For columns
        // Name and Age, the staging table gets v0 and v1, and the insert pairs "Name" with v0 and
        // "Age" with v1. `names` and `picks` must grow together.
        decl += ", v" + std::to_string(i) + " VARCHAR";
        names += ", " + qident(s.columns[i].name);
        picks += ", v" + std::to_string(i);
      }
      db.c().exec("CREATE OR REPLACE TEMP TABLE __rowset(" + decl + ");");
      {
        duck::Appender ap(db.c(), "__rowset");
        for (const auto& row : s.rows) {
          ap.i64(row.rid);
          ap.f64(row.ord);
          for (size_t i = 0; i < s.columns.size(); ++i) {
            // A NULL goes back as NULL: it sorts and filters unlike ''.
            if (i < row.values.size() && row.values[i]) ap.text(*row.values[i]);
            else if (i < row.values.size()) ap.null();
            else ap.text("");
          }
          ap.end_row();
        }
        // Closing flushes the appended rows; the queries below read __rowset and need all of them
        // there.
        ap.close();
      }
      // A row whose id is back already would end up twice under one id.
      if (db.c()
              .query("SELECT count(*) FROM " + qident(ds().tbl) + " WHERE __rid IN (SELECT rid FROM __rowset)")
              .i64(0, 0) > 0)
        throw kelvra::UserError("That change can't be undone: some of its rows are in the table again.");
      db.c().exec("BEGIN TRANSACTION");
      try {
        db.c().exec("INSERT INTO " + qident(ds().tbl) + " (" + names + ") SELECT " + picks + " FROM __rowset");
      } catch (...) {
        tx_rollback();
        throw;
      }
      db.c().exec("COMMIT");
      db.c().exec("DROP TABLE IF EXISTS __rowset");
      retype_all(db, pos);
    }
    db.refresh_rows(pos);
    std::vector<int64_t> rids;
    rids.reserve(s.rows.size());
    // The ids are unchanged by the round trip, so redoing the insertion's inverse can find the
    // rows by them.
    for (const auto& r : s.rows) rids.push_back(r.rid);
    push_inverse(UndoOp{undo::Inserted{std::move(rids)}});
  }

  void operator()(undo::Snapshot& s) {
    const std::string tbl = ds().tbl;
    std::string fresh = tbl + "_u" + std::to_string(++db.undo_seq);
    // Swapping names inside one transaction: the table is never missing, and
    // nothing is copied.
    db.c().exec("BEGIN TRANSACTION");
    try {
      // The order matters, as the first rename frees the name the second one takes. With table t4,
      // backup t4_u7 and a counter at 7, t4 becomes t4_u8 and t4_u7 becomes t4. The inverse then
      // names t4_u8 as its backup.
      db.c().exec("ALTER TABLE " + qident(tbl) + " RENAME TO " + qident(fresh));
      db.c().exec("ALTER TABLE " + qident(s.backup) + " RENAME TO " + qident(tbl));
    } catch (...) {
      tx_rollback();
      throw;
    }
    db.c().exec("COMMIT");
    std::vector<ColumnInfo> was = ds().info.columns;
    // The column list has to change together with the table, since later queries build their SQL
    // from these names. The old list travels in the inverse.
    ds().info.columns = s.columns;
    db.refresh_rows(pos);
    persist();
    push_inverse(UndoOp{undo::Snapshot{fresh, std::move(was), s.cells_kept}});
  }

  void operator()(undo::AddedColumns& s) {
    std::vector<undo::ColSnap> kept;
    // Last added goes first, so each position noted below is the one the column had while the
    // earlier ones were still in the list. A column that no longer exists is passed over.
    for (auto it = s.cols.rbegin(); it != s.cols.rend(); ++it) {
      auto& cols = ds().info.columns;
      auto found = std::find_if(cols.begin(), cols.end(), [&](const ColumnInfo& c) { return c.name == it->name; });
      if (found == cols.end()) continue;
      // The values exist nowhere else once the column is dropped, so they are read first.
      auto values = db.read_column_values(ds().tbl, it->name);
      db.c().exec("ALTER TABLE " + qident(ds().tbl) + " DROP COLUMN " + qident(it->name));
      size_t at = static_cast<size_t>(found - cols.begin());
      std::string type = found->type;
      cols.erase(found);
      kept.push_back(undo::ColSnap{it->name, type, std::move(values), at});
    }
    // Puts the columns back in ascending order for re-insertion. If B and C were added after A, C
    // is dropped at 2 and then B at 1; reversed, B goes in at 1 and C at 2, which gives A, B, C
    // again.
    std::reverse(kept.begin(), kept.end());
    persist();
    db.refresh_rows(pos);
    push_inverse(UndoOp{undo::DeletedColumns{std::move(kept)}});
  }

  void operator()(undo::DeletedColumns& s) {
    for (const auto& snap : s.cols) {
      // The engine adds the column at the end of the table; its place among the others exists only
      // in info.columns. The default fills rows for which the step has no saved value.
      db.c().exec("ALTER TABLE " + qident(ds().tbl) + " ADD COLUMN " + qident(snap.name) + " VARCHAR DEFAULT ''");
      auto& cols = ds().info.columns;
      // The list may be shorter than it was: a saved position of 5 in a list of three columns
      // becomes 3, the end.
      size_t at = std::min(snap.pos, cols.size());
      cols.insert(cols.begin() + static_cast<std::ptrdiff_t>(at), ColumnInfo{snap.name, snap.type, std::nullopt});
      std::vector<undo::Cell> cells;
      cells.reserve(snap.values.size());
      // `at` is an index into the list after the insertion above, which is the list
      // apply_cell_edits receives.
      for (const auto& [rid, value] : snap.values) cells.push_back({rid, at, value});
      db.apply_cell_edits(ds().tbl, ds().info.columns, cells);
    }
    persist();
    db.refresh_rows(pos);
    std::vector<undo::ColSnap> back;
    // The values stay empty because reversing AddedColumns reads them from the table before the
    // drop.
    for (const auto& snap : s.cols) back.push_back(undo::ColSnap{snap.name, snap.type, {}, snap.pos});
    push_inverse(UndoOp{undo::AddedColumns{std::move(back)}});
  }

  void operator()(undo::Batch& s) {
    std::vector<UndoOp> inverses;
    // Steps were made in order, so they are reversed from the last. A batch A, B, C runs C, B, A
    // and collects the inverses in that order; when that batch is reversed in turn, it runs from
    // its own end and replays A, B, C.
    for (auto it = s.steps.rbegin(); it != s.steps.rend(); ++it) {
      db.apply_reverse(pos, std::move(*it), redoing);
      // Each nested call leaves its inverse on the stack. Taking it off at once lets the whole
      // batch end up there as one step.
      inverses.push_back(pop_inverse());
    }
    push_inverse(UndoOp{undo::Batch{std::move(inverses)}});
  }
};

// The lock sentence a step would break, checked before any of it runs:
// undo and redo change cells and rows like any other edit.
std::optional<std::string> lock_refusal(DbInner& db, size_t pos, const UndoOp& op) {
  const auto& info = db.datasets[pos].info;
  auto cells = [&](const std::vector<undo::Cell>& list) -> std::optional<std::string> {
    std::vector<size_t> cols;
    std::vector<int64_t> rids;
    for (const auto& c : list) {
      cols.push_back(c.col);
      rids.push_back(c.rid);
    }
    // Column locks are asked about first, so when both a column and a row are locked the user sees
    // the column's sentence.
    if (auto e = db.check_values(pos, cols)) return e;
    return db.check_rows(pos, rids);
  };
  auto column_named = [&](const std::string& name) -> std::optional<std::string> {
    for (size_t k = 0; k < info.columns.size(); ++k)
      if (info.columns[k].name == name) {
        if (auto e = db.check_values(pos, {k})) return e;
        return db.check_structure(info.name, name);
      }
    return std::nullopt;
  };
  return std::visit(
      [&](const auto& s) -> std::optional<std::string> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, undo::Cell>) {
          return cells({s});
        } else if constexpr (std::is_same_v<T, undo::Cells>) {
          return cells(s.cells);
        } else if constexpr (std::is_same_v<T, undo::Inserted>) {
          return db.check_rows(pos, s.rids);
        } else if constexpr (std::is_same_v<T, undo::Snapshot>) {
          if (s.cells_kept) {
            // Only names go back: a renamed column meets the checks of a rename.
            for (size_t k = 0; k < info.columns.size() && k < s.columns.size(); ++k)
              if (info.columns[k].name != s.columns[k].name) {
                if (auto e = db.check_structure(info.name, info.columns[k].name)) return e;
                if (auto e = db.check_values(pos, {k})) return e;
              }
            return std::nullopt;
          }
          // The whole table goes back: any value or row lock of it stands in the way.
          if (auto e = db.check_values_in(pos, std::nullopt)) return e;
          return db.check_rows_sweep(pos);
        } else if constexpr (std::is_same_v<T, undo::AddedColumns>) {
          // These columns are about to be dropped, which touches both their values and the table's
          // structure. One that is already gone raises no objection, just as the reversal passes
          // over it.
          for (const auto& c : s.cols)
            if (auto e = column_named(c.name)) return e;
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, undo::DeletedColumns>) {
          return db.check_structure(info.name, std::nullopt);
        } else if constexpr (std::is_same_v<T, undo::Batch>) {
          // All steps are checked before the first one runs, so a lock met by the last step stops
          // the batch before it has changed anything.
          for (const auto& step : s.steps)
            if (auto e = lock_refusal(db, pos, step)) return e;
          return std::nullopt;
        } else {
          return std::nullopt;  // rows coming back change no row that is there
        }
      },
      op.step);
}

std::pair<size_t, UndoOp> take_top(DbInner& db, const std::string& id, bool from_redo) {
  size_t pos = db.idx(id);
  auto& stack = from_redo ? db.datasets[pos].redo : db.datasets[pos].undo;
  if (stack.empty()) throw kelvra::UserError(from_redo ? "Nothing to redo" : "Nothing to undo");
  // Checked while the step is still on its stack: after a refusal the user can unlock and try
  // again.
  if (auto e = lock_refusal(db, pos, stack.back())) throw kelvra::UserError(*e);
  UndoOp op = std::move(stack.back());
  stack.pop_back();
  return {pos, std::move(op)};
}

// DuckDB refuses to alter a table that the open transaction has already updated,
// so a batch that changes both columns and cells is not folded into one.
bool folds(const UndoOp& op) {
  const auto* batch = std::get_if<undo::Batch>(&op.step);
  if (!batch) return true;
  bool columns = false, cells = false;
  for (const auto& s : batch->steps) {
    // Whatever isn't a column step counts as cells, row steps and snapshots included.
    const bool c =
        std::holds_alternative<undo::AddedColumns>(s.step) || std::holds_alternative<undo::DeletedColumns>(s.step);
    (c ? columns : cells) = true;
  }
  return !(columns && cells);
}

}  // namespace

void DbInner::apply_reverse(size_t pos, UndoOp step, bool redoing) {
  // Cached row orders may no longer hold once values, rows or columns change, so the cache is
  // emptied before the step runs.
  order_cache.clear();
  Reverser rev{*this, pos, redoing};
  std::visit(rev, step.step);
  // Runs after the step is in place, so that it works from the restored values and columns. An
  // error here leaves before the caller reaches its commit.
  if (auto err = recompute_template(pos)) throw kelvra::UserError(*err);
}

DatasetInfo DbInner::undo(const std::string& id) {
  auto [pos, op] = take_top(*this, id, false);
  std::optional<db::WholeChange> change;
  if (folds(op)) change.emplace(*this);
  apply_reverse(pos, std::move(op), false);
  rollups_after_change(*this, pos);
  // Comes after the rollups so that they belong to the same change as the step. Without a
  // WholeChange, the step's own statements stand by themselves.
  if (change) change->commit();
  return datasets[pos].info;
}

DatasetInfo DbInner::redo(const std::string& id) {
  auto [pos, op] = take_top(*this, id, true);
  std::optional<db::WholeChange> change;
  if (folds(op)) change.emplace(*this);
  apply_reverse(pos, std::move(op), true);
  rollups_after_change(*this, pos);
  if (change) change->commit();
  return datasets[pos].info;
}

// Undoes only the last part of a batch and leaves the rest undoable. From a batch of three, the
// first call moves one step to the redo stack and puts a batch of two back on the undo stack. A
// step that isn't a batch is undone whole, as undo() does.
DatasetInfo DbInner::undo_step(const std::string& id) {
  auto [pos, op] = take_top(*this, id, false);
  db::WholeChange change(*this);
  auto* batch = std::get_if<undo::Batch>(&op.step);
  if (!batch) {
    apply_reverse(pos, std::move(op), false);
  } else {
    if (batch->steps.empty()) throw kelvra::UserError("Nothing to undo");
    UndoOp last = std::move(batch->steps.back());
    batch->steps.pop_back();
    apply_reverse(pos, std::move(last), false);
    // `batch` points into `op`, so `op` now holds the shortened batch. The reversal pushed its
    // inverse onto the redo stack, which means this goes back to the top of the undo stack, where
    // it came from. An emptied batch isn't kept.
    if (!batch->steps.empty()) datasets[pos].undo.push_back(std::move(op));
  }
  rollups_after_change(*this, pos);
  change.commit();
  return datasets[pos].info;
}

std::pair<bool, bool> DbInner::can_undo(const std::string& id) {
  const Dataset& d = datasets[idx(id)];
  return {!d.undo.empty(), !d.redo.empty()};
}

namespace {

// The method is a template argument, so the body needs no capture to know which one to call.
template <DatasetInfo (DbInner::*Method)(const std::string&)>
dispatch::Command history_command(const char* name) {
  return dispatch::Command{.name = name,
      .kind = dispatch::Kind::Sync,
      .params = {dispatch::arg<std::string>("id")},
      .inject = dispatch::kWindow | dispatch::kState,
      .label = true,
      .body = [](dispatch::Call& c) -> Json {
        const auto& id = c.args.get<std::string>("id");
        return with_here(c, [&](DbInner& db) { return Json((db.*Method)(id)); });
      }};
}

const dispatch::Register r_undo{history_command<&DbInner::undo>("undo")};
const dispatch::Register r_redo{history_command<&DbInner::redo>("redo")};
const dispatch::Register r_undo_step{history_command<&DbInner::undo_step>("undo_step")};

const dispatch::Register r_can_undo{{.name = "can_undo",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      return with_here(c, [&](DbInner& db) {
        auto [u, r] = db.can_undo(id);
        // The order is fixed: undo first, then redo.
        return Json::array({u, r});
      });
    }}};

}  // namespace

}  // namespace db
