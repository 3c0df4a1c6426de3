// Lock settings ("locks" in __kv) and the checks every editing path runs
// before it writes anything. Each check answers nothing (go ahead) or the
// sentence the command refuses with.
#include "fields/locks.hpp"

#include <algorithm>
#include <unordered_set>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "fields/locks_text.hpp"
#include "fields/row_locks.hpp"
#include "store/setting_aside.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"
#include "util/json_text.hpp"

namespace db {

using kelvra::Json;

namespace {

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// A table without an entry has nothing listed. The lookup goes through find, so asking about a
// table never adds an entry to the map.
bool listed(const NameLists& m, std::string_view table, std::string_view name) {
  auto it = m.find(std::string(table));
  return it != m.end() && contains(it->second, name);
}

// Keeps the order of `to` and adds after it. The set grows with each append, so a name repeated
// inside `from` goes in once too: ["a","b"] with ["b","c","c"] gives ["a","b","c"].
void append_missing(std::vector<std::string>& to, const std::vector<std::string>& from) {
  std::unordered_set<std::string> have(to.begin(), to.end());
  for (const auto& n : from)
    if (have.insert(n).second) to.push_back(n);
}

}  // namespace

// A lock on the whole table covers the structure of each of its columns. values_locked has no such
// step: a table lock alone still lets cells be written.
bool Locks::column_locked(std::string_view table, std::string_view column) const {
  return contains(tables, table) || listed(columns, table, column);
}

bool Locks::values_locked(std::string_view table, std::string_view column) const {
  return listed(values, table, column);
}

// An empty list is answered as null too, so a caller may use front() on the result, as
// check_rows_sweep does. The pointer leads into this Locks and lasts only as long as its `rows`
// entry.
const std::vector<std::string>* Locks::row_keys(std::string_view table) const {
  auto it = rows.find(std::string(table));
  return it == rows.end() || it->second.empty() ? nullptr : &it->second;
}

// Row columns are left out while there are none, so a record without row locks keeps its text.
template <class V>
void fields(V& v, Locks& l) {
  v.dflt("columns", l.columns);
  v.dflt("tables", l.tables);
  v.dflt("values", l.values);
  v.dflt("rows", l.rows);
  v.nonempty("row_columns", l.row_columns);
}
KELVRA_JSON_RECORD(Locks)
KELVRA_JSON_TEXT(Locks)

Locks read_locks_text(std::string_view text) {
  // A null here is no failure: an escape, an unknown key or a repeated one sends the text to the
  // general reader, which decides whether it can be read.
  if (auto plain = read_plain_locks_text(text)) return std::move(*plain);
  return kelvra::read_as<Locks>(kelvra::parse_strict(text, {"columns", "values", "rows", "row_columns"}));
}

std::string locks_text(const Locks& l) { return kelvra::json_text(l); }

Locks merge_locks(const Locks& local, const Locks& incoming) {
  Locks out = local;
  append_missing(out.tables, incoming.tables);
  // Indexing `out` by table creates the list where only the incoming side has that table.
  for (auto [mine, theirs] : {std::pair{&out.columns, &incoming.columns}, std::pair{&out.values, &incoming.values},
           std::pair{&out.rows, &incoming.rows}})
    for (const auto& [table, list] : *theirs) append_missing((*mine)[table], list);
  // emplace leaves an entry that is already there, so the local column wins: with "No" here and
  // "Code" incoming for the same table, "No" stays.
  for (const auto& [table, col] : incoming.row_columns) out.row_columns.emplace(table, col);
  return out;
}

void toggle_name(std::vector<std::string>& list, const std::string& name, bool on) {
  if (on) {
    if (!contains(list, name)) list.push_back(name);
  } else {
    list.erase(std::remove(list.begin(), list.end(), name), list.end());
  }
}

void drop_empty(NameLists& m) {
  // erase hands back the next entry, so the loop never steps on from an erased one.
  for (auto it = m.begin(); it != m.end();) it = it->second.empty() ? m.erase(it) : std::next(it);
}

// ---- stored setting ---------------------------------------------------------

namespace {

// A record from before the row keys were kept apart holds them all: they move over once,
// and the record is written without them.
void move_old_row_keys(DbInner& db, Locks& l) {
  // Once the keys have been moved, later reads stop here and write nothing.
  if (l.rows.empty()) return;
  std::vector<RowKey> keys;
  for (const auto& [table, list] : l.rows)
    for (const auto& k : list) keys.emplace_back(table, k);
  // The keys are added to their own store before the record is written without them. If adding
  // throws, `l.rows` and the record still hold them; in the other order a failure between the two
  // steps would lose the locks.
  add_row_keys(db, keys);
  l.rows.clear();
  db.set_kv("locks", locks_text(l));
}

// Joins the keys kept apart with those still in the record, the record's first, and each key once
// per table.
Locks with_kept_rows(DbInner& db, Locks l) {
  NameLists kept = stored_row_keys(db.c());
  if (l.rows.empty()) {
    l.rows = std::move(kept);
    return l;
  }
  for (auto& [table, list] : kept) {
    auto& to = l.rows[table];
    std::unordered_set<std::string> have(to.begin(), to.end());
    // The set takes its own copy of the key, so the key can be moved into the list afterwards.
    for (auto& k : list)
      if (have.insert(k).second) to.push_back(std::move(k));
  }
  return l;
}

}  // namespace

Locks lock_rules(DbInner& db) {
  auto got = db.get_kv_checked("locks");
  if (!got.present()) return {};
  Locks l;
  try {
    l = read_locks_text(got.text);
  } catch (const std::exception&) {
    return {};
  }
  // Where the keys can't be moved now they stay in the record, and every check reads both.
  try {
    move_old_row_keys(db, l);
  } catch (const std::exception&) {
  }
  return l;
}

Locks lock_rules_for_change(DbInner& db) {
  auto text = setting_for_change(db, "locks", "lock settings");
  if (!text) return {};
  Locks l;
  try {
    l = read_locks_text(*text);
  } catch (const std::exception&) {
    set_aside_unreadable(db, "locks", "lock settings", *text);
  }
  // Not caught here, unlike in lock_rules: if the keys can't be moved, the change stops with the
  // error.
  move_old_row_keys(db, l);
  return l;
}

void save_lock_rules(DbInner& db, const Locks& rules) {
  // Clears the rows of a copy, so the caller's rules keep theirs.
  Locks rest = rules;
  rest.rows.clear();
  db.set_kv("locks", locks_text(rest));
}

// Loads every kept row key. The checks below start from lock_rules instead and ask the store only
// about the rows or the table at hand.
Locks DbInner::locks() { return with_kept_rows(*this, lock_rules(*this)); }

Locks DbInner::locks_for_change() { return with_kept_rows(*this, lock_rules_for_change(*this)); }

void DbInner::save_locks(const Locks& l) {
  Locks rest = l;
  // A table whose last key was toggled off may still have an empty list here. Without this step
  // the comparison below would see it as a difference.
  drop_empty(rest.rows);
  try {
    // The comparison covers the order of the keys as well. The keys are written again only when
    // something differs, so a change to column locks alone leaves them untouched.
    if (stored_row_keys(*conn) != rest.rows) replace_row_keys(*this, rest.rows);
    // Reached only when the kept keys match. A throw above skips it, and the rows then go into the
    // record with the rest.
    rest.rows.clear();
  } catch (const std::exception&) {
    // The record then keeps them, as records did before the keys were kept apart.
  }
  save_json_kv("locks", Json(rest));
}

// ---- checks -----------------------------------------------------------------

namespace {

// Names the first locked column in the order of `cols`. An index past the table's columns is
// passed over.
std::optional<std::string> values_refusal(const DatasetInfo& info, const Locks& l, const std::vector<size_t>& cols) {
  if (!l.values.count(info.name)) return std::nullopt;
  for (size_t c : cols) {
    if (c >= info.columns.size()) continue;
    if (l.values_locked(info.name, info.columns[c].name))
      return "“" + info.columns[c].name +
             "” is locked, so its values can't be changed here. Unlock it first if you're sure.";
  }
  return std::nullopt;
}

std::optional<std::string> rows_refusal(DbInner& db, size_t pos, const Locks& l, const std::vector<int64_t>& rids) {
  // Looked up before the empty test, so a position out of range throws even when no rows are
  // given.
  const Dataset& d = db.datasets.at(pos);
  if (rids.empty()) return std::nullopt;
  // Keys still in the record are those of one that couldn't be moved over yet.
  const auto* in_record = l.row_keys(d.info.name);
  try {
    // A table with no keys in either place skips the query below. If the store can't be asked, the
    // error text becomes the refusal, so the edit doesn't go ahead on an unknown answer.
    if (!in_record && !has_row_keys(db, d.info.name)) return std::nullopt;
  } catch (const std::exception& e) {
    return err_text(e);
  }
  auto key_col = row_key_column(db, l, d.info.name);
  if (!key_col) return std::nullopt;
  duck::Result r;
  try {
    // Has to come before the query, which finds the touched rows by joining with __ridset.
    db.fill_rid_set(rids);
    // The inner SELECT gives each key value of the touched rows once, as text, since the locked
    // keys are text. The outer one marks those kept in __row_locks for this table. For a NULL key
    // the IN test is NULL, and COALESCE turns that into false.
    r = db.conn->query(
        "SELECT v, COALESCE(v IN (SELECT k FROM __row_locks WHERE tname = ?), false) FROM (SELECT "
        "DISTINCT CAST(t." +
            qident(*key_col) + " AS VARCHAR) AS v FROM " + qident(d.tbl) +
            " t SEMI JOIN __ridset r ON t.__rid = r.rid)",
        {d.info.name});
  } catch (const std::exception& e) {
    return err_text(e);
  }
  for (size_t i = 0; i < r.rows(); ++i) {
    const std::string& v = r.text(i, 0);
    // Column 1 is the mark from the store; keys still in the record are compared here. The first
    // hit is enough to refuse.
    if (r.i64(i, 1) != 0 || (in_record && contains(*in_record, v)))
      return "Row " + v + " is locked, so it can't be changed or removed. Unlock it first if you're sure.";
  }
  return std::nullopt;
}

}  // namespace

void check_values(DbInner& db, size_t pos, const std::vector<size_t>& cols) {
  if (auto e = db.check_values(pos, cols)) throw kelvra::UserError(*e);
}

void check_rows(DbInner& db, size_t pos, const std::vector<int64_t>& rids) {
  if (auto e = db.check_rows(pos, rids)) throw kelvra::UserError(*e);
}

void check_cells(DbInner& db, size_t pos, const std::vector<size_t>& cols, const std::vector<int64_t>& rids) {
  const Locks l = lock_rules(db);
  // Values come first, so an edit that meets both a locked column and a locked row is refused with
  // the column's sentence.
  if (auto e = values_refusal(db.datasets.at(pos).info, l, cols)) throw kelvra::UserError(*e);
  if (auto e = rows_refusal(db, pos, l, rids)) throw kelvra::UserError(*e);
}

bool table_locked(DbInner& db, const std::string& name) { return contains(lock_rules(db).tables, name); }

std::optional<std::string> row_key_column(DbInner& db, const Locks& l, const std::string& table) {
  if (auto it = l.row_columns.find(table); it != l.row_columns.end())
    for (const auto& d : db.datasets)
      if (d.info.name == table) {
        for (const auto& c : d.info.columns)
          if (c.name == it->second) return c.name;
        // The table is found but the recorded column is gone, so the identifying column answers
        // instead.
        break;
      }
  return db.identifying_column(table);
}

void pin_row_lock_column(DbInner& db, const std::string& table) {
  try {
    Locks l = db.locks();
    // This needs db.locks(): lock_rules leaves out the keys kept apart, and the table would seem
    // to have none. A column already recorded is never replaced.
    if (!l.row_keys(table) || l.row_columns.count(table)) return;
    // Takes the identifying column as it is at this moment, so the call has to come before a
    // change that would make another column the identifying one.
    auto col = db.identifying_column(table);
    if (!col) return;
    l.row_columns[table] = *col;
    db.save_locks(l);
  } catch (const std::exception&) {
  }
}

namespace {

template <class V>
void move_key(std::map<std::string, V>& m, const std::string& old, const std::string& fresh) {
  auto it = m.find(old);
  if (it == m.end() || old == fresh) return;
  // The value is taken out before the erase destroys it. An entry already under the new name is
  // replaced.
  V v = std::move(it->second);
  m.erase(it);
  m[fresh] = std::move(v);
}

// Renaming "A" to "B" in ["A","B"] first gives ["B","B"], then ["B"]; the earliest position stays.
void rename_in(std::vector<std::string>& list, const std::string& old, const std::string& fresh) {
  for (auto& n : list)
    if (n == old) n = fresh;
  // Two entries may now be one.
  std::vector<std::string> once;
  for (auto& n : list)
    if (!contains(once, n)) once.push_back(std::move(n));
  list = std::move(once);
}

}  // namespace

// Changes only the Locks passed in. Row keys follow the table only if `l` holds them, which one
// from lock_rules doesn't once they are kept apart.
void locks_follow_table_rename(Locks& l, const std::string& old, const std::string& fresh) {
  move_key(l.columns, old, fresh);
  move_key(l.values, old, fresh);
  move_key(l.rows, old, fresh);
  move_key(l.row_columns, old, fresh);
  rename_in(l.tables, old, fresh);
}

// Row keys are cell values, not column names, so `rows` stays as it is; only the record of which
// column they were read from follows.
void locks_follow_column_rename(Locks& l, const std::string& table, const std::string& old, const std::string& fresh) {
  if (auto it = l.columns.find(table); it != l.columns.end()) rename_in(it->second, old, fresh);
  if (auto it = l.values.find(table); it != l.values.end()) rename_in(it->second, old, fresh);
  if (auto it = l.row_columns.find(table); it != l.row_columns.end() && it->second == old) it->second = fresh;
}

std::optional<std::string> DbInner::check_values(size_t pos, const std::vector<size_t>& cols) {
  return values_refusal(datasets.at(pos).info, lock_rules(*this), cols);
}

std::optional<std::string> DbInner::check_values_in(size_t pos, std::optional<size_t> col) {
  if (col) return check_values(pos, {*col});
  std::vector<size_t> all(datasets.at(pos).info.columns.size());
  // No column means the whole table: three columns give the indexes 0, 1 and 2, and a single
  // locked one refuses.
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return check_values(pos, all);
}

std::optional<std::string> DbInner::check_structure(
    const std::string& table, const std::optional<std::string>& column) {
  Locks l = lock_rules(*this);
  // Tested before the column, so the sentence names the table when that is what is locked. Without
  // a column this is the only test.
  if (contains(l.tables, table))
    return "“" + table + "” is locked, so its columns can't be changed. Unlock it first if you're sure.";
  if (column && l.column_locked(table, *column))
    return "“" + *column +
           "” is locked. Other things point at it, so changing it would break them — unlock it first if you're sure.";
  return std::nullopt;
}

std::optional<std::string> DbInner::check_rows(size_t pos, const std::vector<int64_t>& rids) {
  return rows_refusal(*this, pos, lock_rules(*this), rids);
}

std::optional<std::string> DbInner::check_rows_sweep(size_t pos) {
  const auto& name = datasets.at(pos).info.name;
  Locks l = lock_rules(*this);
  std::optional<std::string> first;
  // One locked key is enough to refuse, so no row ids are compared, and the store is asked for a
  // single key only when the record has none.
  if (const auto* keys = l.row_keys(name)) first = keys->front();
  else first = first_row_key(*this, name);
  if (first)
    return "Row " + *first + " is locked, and this would change every row in “" + name +
           "”. Select the rows or the column you meant, or unlock it first if you're sure.";
  return std::nullopt;
}

}  // namespace db
