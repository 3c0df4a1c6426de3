// Trimming, splitting and columns by rule, each one transaction with its undo step recorded on success.
#include "cleaning/columns.hpp"

#include "cleaning/common.hpp"
#include "cleaning/sql_build.hpp"
#include "db/sql.hpp"
#include "db/whole_change.hpp"
#include "dispatch/command.hpp"
#include "fields/locks.hpp"
#include "relations/hooks.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/phases.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

namespace {

// Folds A to Z only, byte by byte, so "Total" equals "TOTAL" while "É" and "é" stay different. The
// length test comes first and keeps b[i] in range.
bool same_ascii_blind(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool taken(const std::vector<std::string>& names, const std::string& n) {
  for (const auto& t : names)
    if (same_ascii_blind(t, n)) return true;
  return false;
}

// The name, or the name with " 2", " 3" … while a taken name matches it ignoring ASCII case.
std::string free_name(const std::vector<std::string>& names, const std::string& wanted) {
  if (!taken(names, wanted)) return wanted;
  // With "Amount" and "amount 2" taken, "AMOUNT" becomes "AMOUNT 3". The loop ends because the
  // list is finite and each number gives a new text.
  for (uint64_t k = 2;; ++k) {
    std::string c = wanted + " " + std::to_string(k);
    if (!taken(names, c)) return c;
  }
}

// SQL text ends at U+0000, so a new column's name can't hold one: it shows as U+FFFD.
std::string without_nul(const std::string& name) {
  std::string out;
  for (char ch : name) out += ch == '\0' ? std::string("\uFFFD") : std::string(1, ch);
  return out;
}

// Names a new column must not clash with: those in the database table, the row id and order
// columns, and the listed ones. Repeats do no harm, since the list is only searched.
std::vector<std::string> all_names(DbInner& db, const Dataset& d) {
  std::vector<std::string> names = physical_columns(db.c(), d.tbl);
  names.push_back("__rid");
  names.push_back("__ord");
  for (const auto& c : d.info.columns) names.push_back(c.name);
  return names;
}

// A failed save of the metadata is swallowed, so the callers still go on to refresh the rollups
// and commit.
void persist_quietly(DbInner& db) {
  try {
    db.persist_meta();
  } catch (const std::exception&) {
  }
}

}  // namespace

DatasetInfo trim_spaces(DbInner& db, const std::string& id, std::optional<uint64_t> col) {
  const size_t pos = db.idx(id);
  using kelvra::phases::Phase;
  Phase checks("lock checks");
  if (col) need_column(db.datasets[pos], *col);
  if (auto e = db.check_values_in(pos, col ? std::optional<size_t>(*col) : std::nullopt)) throw kelvra::UserError(*e);
  if (auto e = db.check_rows_sweep(pos)) throw kelvra::UserError(*e);
  checks.stop();
  const Dataset& d = db.datasets[pos];
  const std::string tbl = qident(d.tbl);
  // An optional, because the listing is built inside the transaction but counted and recorded
  // after it.
  std::optional<Listing> listed;
  // The cells, their undo step and audit, and the totals they change land together.
  db::WholeChange whole(db);
  in_transaction(db, [&] {
    // Passing false streams the old cells to a file instead of holding them in memory, which
    // matters when a whole table is trimmed.
    listed.emplace(db, pos, false);
    for (const auto& t : column_targets(d, col)) {
      const std::string q = qident(t.name);
      // The listing and the UPDATE share this condition, so the undo step holds exactly the cells
      // that change: " a " is listed, "a" and NULL are not. The listing must run first, as after
      // the UPDATE the condition finds nothing.
      const std::string cond = q + " IS NOT NULL AND " + q + " <> trim(" + q + ")";
      Phase old("old values for undo");
      listed->add(t, sql_text(cond));
      old.stop();
      Phase update("UPDATE");
      db.c().exec("UPDATE " + tbl + " SET " + q + " = trim(" + q + ") WHERE " + cond);
    }
  });
  db.order_cache.erase(d.tbl);
  Phase step("undo step");
  // Read before record(), which finishes the file and hands it to the undo step.
  const uint64_t changed = listed->count();
  listed->record();
  step.stop();
  Phase audit("audit entry");
  db.audit_at(pos, "Trimmed spaces", col ? d.info.columns[*col].name : "all columns");
  audit.stop();
  Phase rollups("rollups");
  rollups_after_change(db, pos);
  rollups.stop();
  Phase commit("final commit");
  {
    // The guard must outlive the commit: for a small change it lifts the checkpoint threshold, and
    // its destructor restores it and tries a checkpoint if the log has grown past the old bound.
    // With a bound of 16 MiB, up to 131072 cells count as small (16777216 / 64 / 2).
    const CheckpointByLog by_log(db, changed);
    whole.commit();
  }
  return db.datasets[pos].info;
}

DatasetInfo split_column(DbInner& db, const SplitReq& r) {
  const size_t pos = db.idx(r.id);
  check_values(db, pos, {static_cast<size_t>(r.col)});
  if (r.sep.empty()) throw kelvra::UserError("Enter a separator.");
  need_column(db.datasets[pos], r.col);
  // Into a new column, the table's structure changes too.
  if (r.op != "after" && r.op != "before")
    if (auto e = db.check_structure(db.datasets[pos].info.name, std::nullopt)) throw kelvra::UserError(*e);
  if (auto e = db.check_rows_sweep(pos)) throw kelvra::UserError(*e);
  const Dataset& d = db.datasets[pos];
  const std::string tbl = qident(d.tbl);
  const std::string name = d.info.columns[r.col].name;
  const std::string q = qident(name);
  const Frag sep = text_bind(r.sep);
  // The position of the separator, counted from 1, or 0 where it is absent. For the last one, text
  // and separator are searched reversed and the hit is turned back: in "a-b-c" with "-" the
  // reversed hit is 2, so 5 - 2 - 1 + 2 = 4. A NULL cell gives NULL, falls to the ELSE branches
  // below and stays NULL.
  const Frag cut = r.use_last
                       ? "(CASE WHEN instr(reverse(" + q + "), reverse(" + sep + ")) = 0 THEN 0 ELSE length(" + q +
                             ") - instr(reverse(" + q + "), reverse(" + sep + ")) - length(" + sep + ") + 2 END)"
                       : "instr(" + q + ", " + sep + ")";
  db::WholeChange whole(db);
  // These two ops rewrite the column in place, so its old cells suffice for undo; other values of
  // op add a column and need a copy of the table.
  if (r.op == "after" || r.op == "before") {
    std::vector<undo::Cell> listed;
    in_transaction(db, [&] {
      // The whole column is listed, including cells without the separator, and it must be read
      // before the UPDATE.
      for (const auto& [rid, value] : db.read_column_values(d.tbl, name)) listed.push_back({rid, r.col, value});
      // Cutting "a-b-c" at the first "-" (position 2) leaves "a" for before and "b-c" for after; a
      // cell without the separator keeps its text.
      Frag up = r.op == "before" ? "UPDATE " + tbl + " SET " + q + " = CASE WHEN " + cut + " = 0 THEN " + q +
                                       " ELSE substr(" + q + ", 1, (" + cut + ") - 1) END"
                                 : "UPDATE " + tbl + " SET " + q + " = CASE WHEN " + cut + " = 0 THEN " + q +
                                       " ELSE substr(" + q + ", (" + cut + ") + length(" + sep + ")) END";
      db.c().query(up.sql, up.binds);
    });
    forget_cell_marks(db, pos, listed);
    db.record_cells(pos, std::move(listed));
  } else {
    const std::string fresh = free_name(all_names(db, d), without_nul(name + " (after \u201c" + r.sep + "\u201d)"));
    const std::string backup = backup_copy(db, pos);
    try {
      in_transaction(db, [&] {
        db.c().exec("ALTER TABLE " + tbl + " ADD COLUMN " + qident(fresh) + " VARCHAR DEFAULT ''");
        // Both assignments read the row as it was before the UPDATE, so the new column gets the
        // text after the cut although the source is shortened in the same statement. Without a
        // separator the new cell is '' and the source stays whole.
        Frag up = "UPDATE " + tbl + " SET " + qident(fresh) + " = CASE WHEN " + cut + " = 0 THEN '' ELSE substr(" + q +
                  ", (" + cut + ") + length(" + sep + ")) END, " + q + " = CASE WHEN " + cut + " = 0 THEN " + q +
                  " ELSE substr(" + q + ", 1, (" + cut + ") - 1) END";
        db.c().query(up.sql, up.binds);
      });
    } catch (...) {
      // The backup was made before the failed transaction began, so it has to be dropped
      // separately.
      drop_quietly(db, backup);
      throw;
    }
    // The old column list must be recorded before the insert below, as d refers to the same
    // dataset.
    record_backup(db, pos, backup, d.info.columns);
    auto& cols = db.datasets[pos].info.columns;
    cols.insert(cols.begin() + static_cast<std::ptrdiff_t>(r.col + 1), ColumnInfo{fresh, "text", std::nullopt});
  }
  db.order_cache.erase(d.tbl);
  db.audit_at(
      pos, "Split column", name + " on \"" + clip_chars(r.sep, 12) + "\"", std::nullopt, static_cast<size_t>(r.col));
  persist_quietly(db);
  rollups_after_change(db, pos);
  whole.commit();
  return db.datasets[pos].info;
}

DatasetInfo add_by_rule(DbInner& db, const std::string& id, uint64_t source, const std::vector<ReshapeCol>& cols) {
  const size_t pos = db.idx(id);
  // Without rules the dataset is returned as it is, with no undo step or audit entry.
  if (cols.empty()) return db.datasets[pos].info;
  need_column(db.datasets[pos], source);
  if (auto e = db.check_structure(db.datasets[pos].info.name, std::nullopt)) throw kelvra::UserError(*e);
  if (auto e = db.check_rows_sweep(pos)) throw kelvra::UserError(*e);
  const Dataset& d = db.datasets[pos];
  const std::string src = d.info.columns[source].name;
  // NULL becomes '' and other types become text, so the rules work on trimmed text.
  const Frag s = sql_text("trim(coalesce(CAST(" + qident(src) + " AS VARCHAR), ''))");
  std::vector<Frag> exprs;
  for (const auto& c : cols) exprs.push_back(reshape_expr(s, c.rule));

  std::vector<std::string> names = all_names(db, d);
  std::vector<std::string> fresh;
  for (const auto& c : cols) {
    std::string wanted = without_nul(kelvra::trimmed(c.name));
    if (wanted.empty()) wanted = src + " (new)";
    std::string n = free_name(names, wanted);
    // Chosen names join the list, so two rules that both want "City" get "City" and "City 2".
    names.push_back(n);
    fresh.push_back(n);
  }
  const std::string tbl = qident(d.tbl);
  db::WholeChange whole(db);
  const std::string backup = backup_copy(db, pos);
  try {
    // Every ALTER before the UPDATE: an ALTER after an UPDATE of the same table fails at COMMIT.
    in_transaction(db, [&] {
      for (const auto& n : fresh)
        db.c().exec("ALTER TABLE " + tbl + " ADD COLUMN " + qident(n) + " VARCHAR DEFAULT ''");
      Frag up = sql_text("UPDATE " + tbl + " SET ");
      // A single UPDATE fills the new columns; fresh[i] and exprs[i] come from the same rule, so
      // the two lists must stay in step.
      for (size_t i = 0; i < fresh.size(); ++i) up = up + (i ? ", " : "") + qident(fresh[i]) + " = " + exprs[i];
      db.c().query(up.sql, up.binds);
    });
  } catch (...) {
    drop_quietly(db, backup);
    throw;
  }
  record_backup(db, pos, backup, d.info.columns);
  auto& list = db.datasets[pos].info.columns;
  std::string joined;
  for (size_t i = 0; i < fresh.size(); ++i) {
    // The fallback when detection fails: the column is already in the table and must still be
    // listed.
    std::string type = "text";
    try {
      type = detect_type(db.c(), db.datasets[pos].tbl, fresh[i]);
    } catch (const std::exception&) {
    }
    // Adding i keeps the rules' order: with source 2, three new columns land at 3, 4 and 5.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(source + 1 + i), ColumnInfo{fresh[i], type, std::nullopt});
    joined += (i ? ", " : "") + fresh[i];
  }
  db.order_cache.erase(db.datasets[pos].tbl);
  db.audit_at(pos, "Added columns by example", joined + " from " + src, std::nullopt, static_cast<size_t>(source));
  persist_quietly(db);
  rollups_after_change(db, pos);
  whole.commit();
  return db.datasets[pos].info;
}

namespace {

const dispatch::Register r_trim_ws{{.name = "trim_ws",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::opt<uint64_t>("col")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      const auto col = c.args.opt<uint64_t>("col");
      return with_here(c, [&](DbInner& db) { return Json(trim_spaces(db, id, col)); });
    }}};

const dispatch::Register r_split_column{{.name = "split_column",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<SplitReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<SplitReq>("req");
      return with_here(c, [&](DbInner& db) { return Json(split_column(db, req)); });
    }}};

const dispatch::Register r_add_by_rule{{.name = "add_by_rule",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<uint64_t>("source"),
        dispatch::arg<std::vector<ReshapeCol>>("cols")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      const uint64_t source = c.args.get<uint64_t>("source");
      const auto& cols = c.args.get<std::vector<ReshapeCol>>("cols");
      return with_here(c, [&](DbInner& db) { return Json(add_by_rule(db, id, source, cols)); });
    }}};

}  // namespace

}  // namespace db
