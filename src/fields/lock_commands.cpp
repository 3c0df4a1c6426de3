// The lock commands: read the lock settings, lock or unlock a table, a
// column's structure, a column's values and rows, each change audited.
#include <algorithm>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "store/workspace_call.hpp"
#include "dispatch/command.hpp"
#include "util/white_space.hpp"
#include "util/json_record.hpp"
#include "fields/locks.hpp"
#include "fields/masking.hpp"
#include "fields/row_locks.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

// Changes locks and records each change in the audit. Table, column and value locks live in the
// Locks record, whose commands load it for change, edit it, save it, audit and reply with the
// locks read afresh. Row locks are held by the value in the table's identifying column, not by row
// id: lock_rows turns ids into such keys, and locked_rows turns keys back into ids. The audit
// entry gets an empty dataset id when the table isn't open.
void DbInner::audit_lock(const std::string& table, bool on, const std::string& kind, const std::string& detail) {
  std::string dsid;
  for (const auto& d : datasets)
    if (d.info.name == table) {
      dsid = d.info.id;
      break;
    }
  audit_full(dsid, table, std::string(on ? "Locked" : "Unlocked") + " " + kind, detail, std::nullopt, std::nullopt,
      std::nullopt);
}

namespace {

struct LockRowsResult {
  Locks locks;
  // Both counts are of distinct key values, not rows, and changed includes keys that were already
  // in the wanted state. Three rows holding "A", "A" and "" give changed 1 and skipped_blank 1.
  uint64_t changed = 0;
  uint64_t skipped_blank = 0;
  std::string key_column;
};

template <class V>
void fields(V& v, LockRowsResult& r) {
  v.req("locks", r.locks);
  v.req("changed", r.changed);
  v.req("skipped_blank", r.skipped_blank);
  v.req("key_column", r.key_column);
}
KELVRA_JSON_WRITER(LockRowsResult)

// The identifying values of the given rows, distinct, NULL as "".
std::vector<std::string> key_values(
    DbInner& db, const Dataset& d, const std::string& key_col, const std::vector<int64_t>& rids) {
  // The query joins against __ridset, so it has to be filled first. The semi join keeps an id
  // listed twice from repeating its row.
  db.fill_rid_set(rids);
  auto r = db.conn->query("SELECT DISTINCT CAST(t." + qident(key_col) + " AS VARCHAR) FROM " + qident(d.tbl) +
                          " t SEMI JOIN __ridset r ON t.__rid = r.rid");
  std::vector<std::string> out;
  for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
  return out;
}

LockRowsResult lock_rows(DbInner& db, const std::string& id, const std::vector<int64_t>& rids, bool on) {
  const Dataset& d = db.datasets.at(db.idx(id));
  const std::string name = d.info.name;
  // Read the record before touching anything, so an unreadable one refuses first.
  Locks l = lock_rules_for_change(db);
  // Without an identifying column there is no value to hold a lock by, so the command stops before
  // anything is written.
  auto key_col = row_key_column(db, l, name);
  if (!key_col) throw UserError("Can't tell which column identifies a row in “" + name + "”.");
  LockRowsResult out;
  std::vector<std::string> keys;
  // Blank values are counted but never locked: a blank identifies no single row, and a lock on it
  // could catch other rows that are blank too.
  for (auto& v : key_values(db, d, *key_col, rids)) {
    if (kelvra::trim_white(v).empty()) ++out.skipped_blank;
    else keys.push_back(std::move(v));
  }
  std::vector<RowKey> held;
  for (const auto& k : keys) held.emplace_back(name, k);
  if (on) add_row_keys(db, held);
  else remove_row_keys(db, held);
  const auto pinned = l.row_columns;
  // Must come after the keys were added or removed. As long as the table has row keys, the record
  // names the column they were taken from; when the last one goes, so does the entry.
  if (has_row_keys(db, name)) l.row_columns[name] = *key_col;
  else l.row_columns.erase(name);
  // Locking further rows by the same column leaves the record as it is, so it isn't written again.
  if (l.row_columns != pinned) save_lock_rules(db, l);
  // If every selected row was blank, no lock changed and nothing is audited.
  if (!keys.empty()) {
    // Keys of a sensitive column go into the audit masked, like its values.
    const bool mask = db.sensitive_columns(name).count(*key_col) != 0;
    std::string detail;
    // Lists at most ten keys: twelve give the first ten followed by " · and 2 more".
    for (size_t i = 0; i < keys.size() && i < 10; ++i) {
      if (i) detail += ", ";
      detail += mask ? mask_sensitive(keys[i]) : keys[i];
    }
    if (keys.size() > 10) detail += " · and " + std::to_string(keys.size() - 10) + " more";
    db.audit_lock(name, on, "rows", detail);
  }
  out.locks = db.locks();
  out.changed = keys.size();
  out.key_column = *key_col;
  return out;
}

// Returns those of the given rows that are locked. It only reads, so it uses lock_rules where the
// changing commands use lock_rules_for_change.
std::vector<int64_t> locked_rows(DbInner& db, const std::string& id, const std::vector<int64_t>& rids) {
  const Dataset& d = db.datasets.at(db.idx(id));
  Locks l = lock_rules(db);
  // Row keys can stand in the record as well as in __row_locks, and a match in either locks the
  // row. With neither, the function returns before it fills __ridset.
  const auto* in_record = l.row_keys(d.info.name);
  if (rids.empty() || (!in_record && !has_row_keys(db, d.info.name))) return {};
  auto key_col = row_key_column(db, l, d.info.name);
  if (!key_col) return {};
  db.fill_rid_set(rids);
  // Gives one line per row: its id, its key value and whether __row_locks holds that value for
  // this table. For a NULL key the IN test can yield NULL, which COALESCE turns into false.
  auto r = db.conn->query(
      "SELECT rid, v, COALESCE(v IN (SELECT k FROM __row_locks WHERE tname = ?), false) FROM (SELECT t.__rid AS "
      "rid, CAST(t." +
          qident(*key_col) + " AS VARCHAR) AS v FROM " + qident(d.tbl) + " t SEMI JOIN __ridset r ON t.__rid = r.rid)",
      {d.info.name});
  std::vector<int64_t> out;
  for (size_t i = 0; i < r.rows(); ++i)
    if (r.i64(i, 2) != 0 ||
        (in_record && std::find(in_record->begin(), in_record->end(), r.text(i, 1)) != in_record->end()))
      out.push_back(r.i64(i, 0));
  return out;
}

// lock_column and lock_values: one name list per table in one of two maps.
Locks lock_in_map(DbInner& db, NameLists Locks::*map, const std::string& kind, const std::string& table,
    const std::string& column, bool on) {
  // The member pointer picks the map to change, and kind only words the audit entry, so a caller
  // has to pass a matching pair.
  Locks l = lock_rules_for_change(db);
  // Indexing creates an empty list for a table not yet in the map, and an unlock can leave one
  // behind. drop_empty clears both before the save.
  toggle_name((l.*map)[table], column, on);
  drop_empty(l.*map);
  save_lock_rules(db, l);
  db.audit_lock(table, on, kind, column);
  return db.locks();
}

constexpr unsigned kInject = dispatch::kWindow | dispatch::kState;

const dispatch::Register r_locks_get{{.name = "locks_get",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return Json(with_db(c.state.db_here(), [](DbInner& db) { return db.locks(); }));
    }}};

const dispatch::Register r_lock_table{{.name = "lock_table",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<bool>("on")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& table = c.args.get<std::string>("table");
      bool on = c.args.get<bool>("on");
      return Json(with_db(c.state.db_here(), [&](DbInner& db) {
        Locks l = lock_rules_for_change(db);
        // Tables are one plain list, not a list per table, so lock_in_map doesn't fit here. The
        // audit detail stays empty because the entry already names the table.
        toggle_name(l.tables, table, on);
        save_lock_rules(db, l);
        db.audit_lock(table, on, "table", "");
        return db.locks();
      }));
    }}};

const dispatch::Register r_lock_column{{.name = "lock_column",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("column"), dispatch::arg<bool>("on")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      return Json(with_db(c.state.db_here(), [&](DbInner& db) {
        // Goes to Locks::columns, the lock on a column's structure; its cell values are locked
        // separately through Locks::values.
        return lock_in_map(db, &Locks::columns, "column", a.get<std::string>("table"), a.get<std::string>("column"),
            a.get<bool>("on"));
      }));
    }}};

const dispatch::Register r_lock_values{{.name = "lock_values",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("column"), dispatch::arg<bool>("on")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      return Json(with_db(c.state.db_here(), [&](DbInner& db) {
        return lock_in_map(
            db, &Locks::values, "values", a.get<std::string>("table"), a.get<std::string>("column"), a.get<bool>("on"));
      }));
    }}};

const dispatch::Register r_lock_rows{{.name = "lock_rows",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::vector<int64_t>>("rids"),
        dispatch::arg<bool>("on")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      return Json(with_db(c.state.db_here(), [&](DbInner& db) {
        // Takes a dataset id where the other lock commands take a table name, since row ids have
        // meaning only within one dataset.
        return lock_rows(db, a.get<std::string>("id"), a.get<std::vector<int64_t>>("rids"), a.get<bool>("on"));
      }));
    }}};

const dispatch::Register r_locked_rows{{.name = "locked_rows",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::vector<int64_t>>("rids")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      return Json(with_db(c.state.db_here(),
          [&](DbInner& db) { return locked_rows(db, a.get<std::string>("id"), a.get<std::vector<int64_t>>("rids")); }));
    }}};

}  // namespace

}  // namespace db
