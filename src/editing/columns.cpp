// Adding, deleting, renaming columns and widening a table. Each change is made
// in the physical table, the column list and the stored table list at once.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "editing/column_names.hpp"
#include "db/db_inner.hpp"
#include "team/hooks.hpp"
#include "db/whole_change.hpp"
#include "fields/locks.hpp"
#include "fields/renames.hpp"
#include "store/workspace_call.hpp"
#include "relations/hooks.hpp"
#include "db/fault_point.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"
#include "util/ascii.hpp"

namespace db {

using kelvra::Json;

namespace {

constexpr uint64_t kMaxColumns = 16384;

// Callers have already altered the table and the in-memory list when they get here, so a failed
// save is reported on standard error and the edit goes on.
void persist_quietly(DbInner& db) {
  try {
    db.persist_meta();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[kelvra] table list not saved: %s\n", e.what());
  }
}

// Turns a refusal sentence into the error the user sees; no sentence means the change may go
// ahead.
void refuse(const std::optional<std::string>& e) {
  if (e) throw kelvra::UserError(*e);
}

// The column change and the stored table list commit together (the list
// joins this transaction): a crash between them would leave the physical
// column at the end of the table, its place and tag lost. `change` runs the
// statement and updates the column list; `undo_memory` puts the list back.
template <class Change, class Back>
void change_with_list(DbInner& db, Change change, Back undo_memory) {
  db.conn->exec("BEGIN TRANSACTION");
  // Set only once `change` has returned. `undo_memory` after a failed statement would, for an
  // added column, erase a neighbour that was there before, so `change` must touch the list as its
  // very last step.
  bool changed = false;
  try {
    change();
    changed = true;
    fault_point("column change");
    db.persist_meta();
    db.conn->exec("COMMIT");
  } catch (...) {
    try {
      db.conn->exec("ROLLBACK");
    } catch (const std::exception&) {
    }
    // ROLLBACK doesn't reach the in-memory list, so it is put back here when the save or the
    // COMMIT failed.
    if (changed) undo_memory();
    throw;
  }
}

}  // namespace

bool reserved_column(std::string_view name) {
  static const char* const kOwn[] = {"__rid", "__ord", "__status", "__diffs"};
  for (const char* own : kOwn)
    if (kelvra::ascii_ieq(name, own)) return true;
  return false;
}

std::optional<std::string> column_name_refusal(std::string_view name, const std::vector<std::string>& others) {
  if (name.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return "A column needs a name.";
  auto fold = [](std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because `tolower` is undefined for negative values,
    // which bytes of UTF-8 text can be where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string want = fold(name);
  for (const auto& o : others) {
    if (fold(o) != want) continue;
    // Beside "Amount", the name "Amount" gets this sentence and "amount" gets the one below.
    if (o == name) return "The table already has a column called \u201c" + o + "\u201d. Choose another name.";
    return "\u201c" + std::string(name) + "\u201d differs from the column \u201c" + o +
           "\u201d only in letter case, and the two can't stand side by side. Choose another name.";
  }
  return std::nullopt;
}

std::string free_column_name(const std::string& base, const std::vector<std::string>& taken) {
  auto clash = [&](const std::string& n) {
    return reserved_column(n) || std::find(taken.begin(), taken.end(), n) != taken.end();
  };
  std::string name = base;
  // With "Total" and "Total_2" taken, "Total" tries "Total_2", then settles on "Total_3". A
  // reserved base such as "__rid" becomes "__rid_2", which is no longer reserved.
  for (uint64_t k = 2; clash(name); ++k) name = base + "_" + std::to_string(k);
  return name;
}

// Adds an empty text column at a position in the list. A name that is already taken is numbered
// rather than refused, so the name in the returned info may differ from the one asked for.
DatasetInfo DbInner::add_column(const std::string& id, size_t pos, const std::string& name) {
  size_t i = idx(id);
  refuse(check_structure(datasets[i].info.name, std::nullopt));
  const std::string tbl = datasets[i].tbl;
  // Case counts, so "amount" beside "Amount" stays; the table's own columns
  // are taken in any case.
  const auto taken = physical_columns(*conn, tbl);
  std::string fresh = free_column_name(name, taken);
  // An exact clash was given a free name above; what is left is refused.
  refuse(column_name_refusal(fresh, taken));
  // The column, its undo step and audit, and the totals worked out from the table land together.
  db::WholeChange whole(*this);
  // Row locks keep the column they were made on, however the columns move.
  pin_row_lock_column(*this, datasets[i].info.name);
  auto& cols = datasets[i].info.columns;
  // A position past the end means the end: 99 in a table of 4 columns becomes 4.
  size_t at = std::min(pos, cols.size());
  change_with_list(
      *this,
      [&] {
        // The physical column goes last whatever `at` is; its place among the others is kept only
        // in the column list. The default gives existing rows '' instead of NULL.
        conn->exec("ALTER TABLE " + qident(tbl) + " ADD COLUMN " + qident(fresh) + " VARCHAR DEFAULT ''");
        cols.insert(cols.begin() + static_cast<std::ptrdiff_t>(at), ColumnInfo{fresh, "text", std::nullopt});
      },
      [&] { cols.erase(cols.begin() + static_cast<std::ptrdiff_t>(at)); });
  // The snapshot carries no values, as a column just added has none to bring back.
  record_added_columns(i, {undo::ColSnap{fresh, "text", {}, at}});
  audit_at(i, "Added column", fresh, std::nullopt, at);
  rollups_after_change(*this, i);
  whole.commit();
  return datasets[i].info;
}

// Drops a column after reading out its values, which feed both the undo step and the recovery
// entry. The locks on the structure, the values and, for the column that row locks read, the rows
// are all asked before anything changes.
DatasetInfo DbInner::delete_column(const std::string& id, size_t col) {
  size_t i = idx(id);
  const auto& cols = datasets[i].info.columns;
  std::string name = col < cols.size() ? cols[col].name : std::string();
  refuse(check_structure(datasets[i].info.name, name));
  if (cols.size() <= 1) throw kelvra::UserError("A table needs at least one column");
  if (col >= cols.size()) throw kelvra::UserError("That column doesn't exist.");
  // Deleting a column rewrites its values, and the column row locks read.
  refuse(check_values(i, {col}));
  if (row_key_column(*this, locks(), datasets[i].info.name) == name) refuse(check_rows_sweep(i));
  const std::string tbl = datasets[i].tbl;
  // Copied because `cols` refers to the live list, and the erase below removes this entry from it.
  const std::string type = cols[col].type;
  // Must run before the DROP, after which the values can no longer be read.
  auto values = read_column_values(tbl, name);
  db::WholeChange whole(*this);
  conn->exec("ALTER TABLE " + qident(tbl) + " DROP COLUMN " + qident(name));
  datasets[i].info.columns.erase(datasets[i].info.columns.begin() + static_cast<std::ptrdiff_t>(col));
  std::vector<std::vector<std::string>> rows;
  rows.reserve(values.size());
  // The recovery entry holds plain texts, so a NULL becomes "" here, while the undo step keeps it
  // as NULL. This loop has to come before `values` is moved into that step.
  for (const auto& [rid, value] : values) rows.push_back({value.value_or("")});
  record_step(i, UndoOp{undo::DeletedColumns{{undo::ColSnap{name, type, std::move(values), col}}}});
  audit_at(i, "Deleted column", name, std::nullopt, col);
  forget_column_marks(*this, id, name);
  relationships_column_deleted(*this, datasets[i].info.name, name);
  save_recovery("column", "Recovered column \"" + name + "\" \u00b7 " + datasets[i].info.name, {name}, rows);
  persist_quietly(*this);
  rollups_after_change(*this, i);
  whole.commit();
  return datasets[i].info;
}

// Renames a column in the table and the list, then carries the new name to the relationships and
// fields that refer to the old one.
DatasetInfo DbInner::rename_column(const std::string& id, size_t col, const std::string& name) {
  size_t i = idx(id);
  const auto& cols = datasets[i].info.columns;
  std::string old = col < cols.size() ? cols[col].name : std::string();
  refuse(check_structure(datasets[i].info.name, old));
  if (col >= cols.size()) throw kelvra::UserError("That column doesn't exist.");
  // Unlike in `add_column`, a reserved name is refused here and not given a number.
  if (reserved_column(name))
    throw kelvra::UserError("\u201c" + name + "\u201d is a name the table keeps for itself. Choose another name.");
  refuse(check_values(i, {col}));
  {
    std::vector<std::string> others;
    // The column's own name is left out, so "amount" to "Amount" isn't refused as a clash with
    // itself.
    for (size_t k = 0; k < cols.size(); ++k)
      if (k != col) others.push_back(cols[k].name);
    refuse(column_name_refusal(name, others));
  }
  db::WholeChange whole(*this);
  pin_row_lock_column(*this, datasets[i].info.name);
  // Taken before the rename, so that the undo step holds the table under the old name. It is
  // already on the undo list if the rename then fails, which is what the handler below cleans up.
  snapshot(i, true);
  try {
    change_with_list(
        *this,
        [&] {
          conn->exec(
              "ALTER TABLE " + qident(datasets[i].tbl) + " RENAME COLUMN " + qident(old) + " TO " + qident(name));
          datasets[i].info.columns[col].name = name;
        },
        [&] { datasets[i].info.columns[col].name = old; });
  } catch (const std::exception&) {
    // Nothing changed, so the step just recorded would undo nothing.
    auto& u = datasets[i].undo;
    if (!u.empty()) {
      // The backup table's name lives only in the step here, so the table is dropped before the
      // step is popped.
      if (auto* s = std::get_if<undo::Snapshot>(&u.back().step)) {
        try {
          conn->exec("DROP TABLE IF EXISTS " + qident(s->backup));
        } catch (const std::exception&) {
        }
      }
      u.pop_back();
    }
    // The inner handler has ended by now, so this passes on the rename's own error even when
    // dropping the backup failed too.
    throw;
  }
  // These follow only after the rename has gone through, since they look things up by column name.
  relationships_column_renamed(*this, datasets[i].info.name, old, name);
  fields_follow_column_rename(*this, datasets[i].info.name, old, name);
  audit_at(i, "Renamed column", "\"" + old + "\" \u2192 \"" + name + "\"", std::nullopt, col);
  rollups_after_change(*this, i);
  whole.commit();
  return datasets[i].info;
}

// Widens a table to at least `n` columns with empty text columns at its end. It never narrows: a
// smaller or equal `n` returns the info as it is.
DatasetInfo DbInner::ensure_columns(const std::string& id, uint64_t n) {
  size_t i = idx(id);
  const size_t had = datasets[i].info.columns.size();
  if (n <= had) return datasets[i].info;
  // The limit is printed in two parts, 16384 / 1000 = 16 and 16384 % 1000 = 384, as "16,384". A
  // limit whose remainder is below 100 would need padding, as 16005 would print "16,5".
  if (n > kMaxColumns)
    throw kelvra::UserError("A table can have at most " + std::to_string(kMaxColumns / 1000) + "," +
                            std::to_string(kMaxColumns % 1000) + " columns.");
  const std::string tbl = datasets[i].tbl;
  auto taken = physical_columns(*conn, tbl);
  std::vector<undo::ColSnap> added;
  // One transaction: a failure part-way adds no column at all.
  conn->exec("BEGIN TRANSACTION");
  try {
    // Numbers in names count from 1. A table of 3 columns widened to 5 gets "Column 4" and "Column
    // 5", or "Column 4_2" if "Column 4" is taken.
    for (uint64_t k = had + 1; k <= n; ++k) {
      std::string name = free_column_name("Column " + std::to_string(k), taken);
      conn->exec("ALTER TABLE " + qident(tbl) + " ADD COLUMN " + qident(name) + " VARCHAR DEFAULT ''");
      // Each new name joins `taken`, so later rounds of the loop can't choose it again.
      taken.push_back(name);
      // The position is worked out before the push: with 3 columns at first, the new ones get 3 +
      // 0 and 3 + 1.
      added.push_back(undo::ColSnap{name, "text", {}, had + added.size()});
    }
  } catch (...) {
    try {
      conn->exec("ROLLBACK");
    } catch (const std::exception&) {
    }
    throw;
  }
  conn->exec("COMMIT");
  // The list grows only after the COMMIT, so the failure path above has no memory to put back.
  // This must also precede the move of `added` into the undo step.
  for (const auto& s : added) datasets[i].info.columns.push_back(ColumnInfo{s.name, "text", std::nullopt});
  record_added_columns(i, std::move(added));
  audit_at(i, "Added columns", "widened to " + std::to_string(n) + " columns", std::nullopt, had);
  persist_quietly(*this);
  return datasets[i].info;
}

namespace {

const dispatch::Register r_add_column{{.name = "add_column",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<uint64_t>("at"), dispatch::arg<std::string>("name")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      // The names and types read here must match those declared in `params` above.
      auto id = c.args.get<std::string>("id");
      auto at = c.args.get<uint64_t>("at");
      auto name = c.args.get<std::string>("name");
      return with_here(c, [&](DbInner& db) { return Json(db.add_column(id, static_cast<size_t>(at), name)); });
    }}};

const dispatch::Register r_delete_column{{.name = "delete_column",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<uint64_t>("col")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto id = c.args.get<std::string>("id");
      auto col = c.args.get<uint64_t>("col");
      return with_here(c, [&](DbInner& db) { return Json(db.delete_column(id, static_cast<size_t>(col))); });
    }}};

const dispatch::Register r_rename_column{{.name = "rename_column",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<uint64_t>("col"), dispatch::arg<std::string>("name")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto id = c.args.get<std::string>("id");
      auto col = c.args.get<uint64_t>("col");
      auto name = c.args.get<std::string>("name");
      return with_here(c, [&](DbInner& db) { return Json(db.rename_column(id, static_cast<size_t>(col), name)); });
    }}};

const dispatch::Register r_ensure_columns{{.name = "ensure_columns",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<uint64_t>("n")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto id = c.args.get<std::string>("id");
      auto n = c.args.get<uint64_t>("n");
      // `n` is the total width wanted, not the number of columns to add.
      return with_here(c, [&](DbInner& db) { return Json(db.ensure_columns(id, n)); });
    }}};

}  // namespace

}  // namespace db
