// Entry totals, row locks of entries and their lines, and the transaction an entry is written in.
#include "ledger/books.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "db/db_inner.hpp"
#include "db/fault_point.hpp"
#include "db/money.hpp"
#include "db/needs_columns.hpp"
#include "db/sql.hpp"
#include "editing/audit_txn.hpp"
#include "editing/row_pairs.hpp"
#include "fields/fields.hpp"
#include "fields/locks.hpp"
#include "fields/row_locks.hpp"
#include "relations/hooks.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

template <class V>
void fields(V& v, EntryTotals& t) {
  v.req("debit", t.debit);
  v.req("credit", t.credit);
  v.req("lines", t.lines);
}
KELVRA_JSON_WRITER(EntryTotals)

int64_t total_or_refuse(__int128 total, const std::string& whose) {
  if (auto cents = cents_fit(total)) return *cents;
  throw kelvra::UserError(whose + " come to " + (total < 0 ? "less than -" : "more than ") + cents_text(INT64_MAX) +
                          ", past what an amount can hold. Check for an amount typed with too many digits.");
}

int64_t cents_cell(const duck::Result& r, size_t row, size_t col, const std::string& whose) {
  const duck::Value& v = r.at(row, col);
  // Sums come back as HUGEINT; one past int64 is read as a float by the engine layer.
  if (v.kind == duck::Value::Kind::Float)
    total_or_refuse(v.d < 0 ? __int128(INT64_MIN) - 1 : __int128(INT64_MAX) + 1, whose);
  return v.is_null() ? 0 : v.i;
}

EntryTotals ledger_balance(DbInner& db, const LedgerSpec& spec, const std::string& key) {
  require_columns(db, spec.lines, {spec.line_entry, spec.debit, spec.credit});
  const Dataset& d = ledger_table(db, spec.lines);
  // An entry's few lines are summed here with the one reader: the engine takes about a tenth of a second
  // to plan the reader's SQL form in a statement, more than all the rest of a posting.
  auto r = db.c().query("SELECT CAST(" + qident(spec.debit) + " AS VARCHAR), CAST(" + qident(spec.credit) +
                            " AS VARCHAR) FROM " + qident(d.tbl) + " WHERE CAST(" + qident(spec.line_entry) +
                            " AS VARCHAR) = ?",
      {key});
  __int128 debit = 0, credit = 0;
  for (size_t i = 0; i < r.rows(); ++i) {
    debit += cents_of(r.text(i, 0));
    credit += cents_of(r.text(i, 1));
  }
  return {total_or_refuse(debit, "The debits of \u201c" + key + "\u201d"),
      total_or_refuse(credit, "The credits of \u201c" + key + "\u201d"), static_cast<int64_t>(r.rows())};
}

EntryLines read_entry_lines(DbInner& db, const LedgerSpec& spec, const std::string& key) {
  require_columns(db, spec.lines, {spec.line_entry, spec.debit, spec.credit});
  const Dataset& d = ledger_table(db, spec.lines);
  EntryLines out;
  out.key = key;
  // The amounts as ledger_balance reads them, then each column as the line keys are read.
  std::string cols;
  for (const auto& c : d.info.columns) {
    const std::string v = "COALESCE(CAST(" + qident(c.name) + " AS VARCHAR), '')";
    cols += ", " + v + ", TRIM(" + v + ") = ''";
    out.columns.push_back(c.name);
  }
  auto r = db.c().query("SELECT __rid, CAST(" + qident(spec.debit) + " AS VARCHAR), CAST(" + qident(spec.credit) +
                            " AS VARCHAR)" + cols + " FROM " + qident(d.tbl) + " WHERE CAST(" +
                            qident(spec.line_entry) + " AS VARCHAR) = ? ORDER BY __rid",
      {key});
  __int128 debit = 0, credit = 0;
  for (size_t i = 0; i < r.rows(); ++i) {
    debit += cents_of(r.text(i, 1));
    credit += cents_of(r.text(i, 2));
    out.rids.push_back(r.i64(i, 0));
    auto& line = out.cells.emplace_back();
    for (size_t c = 0; c < out.columns.size(); ++c) line.emplace_back(r.text(i, 3 + 2 * c), r.i64(i, 4 + 2 * c) != 0);
  }
  out.totals = {total_or_refuse(debit, "The debits of \u201c" + key + "\u201d"),
      total_or_refuse(credit, "The credits of \u201c" + key + "\u201d"), static_cast<int64_t>(r.rows())};
  return out;
}

namespace {

// The keys in a temporary table, so one statement serves any number of entries.
void stage_keys(DbInner& db, const std::vector<std::string>& keys) {
  db.c().exec("CREATE OR REPLACE TEMP TABLE __ledger_keys(k VARCHAR)");
  duck::Appender ap(db.c(), "__ledger_keys");
  for (const auto& k : keys) {
    ap.text(k);
    ap.end_row();
  }
  ap.close();
}

bool has_column(const Dataset& d, const std::string& name) {
  for (const auto& c : d.info.columns)
    if (c.name == name) return true;
  return false;
}

// Position among all the entry's lines by row id, padded to two digits and never cut (.100 stays .100).
std::string numbered(const std::string& entry, int64_t position) {
  return entry + "." + (position < 10 ? "0" : "") + std::to_string(position);
}

// The keys of many entries' lines, blank ones numbered first when locking, through a temporary table
// so one statement serves any number of entries.
std::vector<std::string> lines_keys(DbInner& db, const LedgerSpec& spec, const std::string& ltbl,
    const std::string& line_key, const std::vector<std::string>& keys, bool on) {
  stage_keys(db, keys);
  const std::string of_keys = "CAST(" + qident(spec.line_entry) + " AS VARCHAR) IN (SELECT k FROM __ledger_keys)";
  if (on && line_key != spec.line_entry) {
    const std::string kc = qident(line_key);
    db.c().exec("UPDATE " + ltbl + " SET " + kc +
                " = n.k || '.' || CASE WHEN n.rn < 10 THEN '0' ELSE '' END || CAST(n.rn AS VARCHAR) FROM (SELECT "
                "__rid AS rid, CAST(" +
                qident(spec.line_entry) + " AS VARCHAR) AS k, ROW_NUMBER() OVER (PARTITION BY CAST(" +
                qident(spec.line_entry) + " AS VARCHAR) ORDER BY __rid) AS rn FROM " + ltbl + " WHERE " + of_keys +
                ") n WHERE " + ltbl + ".__rid = n.rid AND TRIM(COALESCE(CAST(" + ltbl + "." + kc +
                " AS VARCHAR), '')) = ''");
  }
  auto r = db.c().query("SELECT COALESCE(CAST(" + qident(line_key) + " AS VARCHAR), '') AS v, MIN(__rid) AS m FROM " +
                        ltbl + " WHERE " + of_keys + " GROUP BY 1 ORDER BY m");
  std::vector<std::string> out;
  out.reserve(r.rows());
  for (size_t i = 0; i < r.rows(); ++i)
    if (!kelvra::trim_white(r.text(i, 0)).empty()) out.push_back(r.text(i, 0));
  db.c().exec("DROP TABLE IF EXISTS __ledger_keys");
  return out;
}

struct LineKey {
  int64_t rid;
  std::string value;
  bool blank;
};

// One entry's line keys, each once in the order of its first line; when `number`, blank ones are
// numbered first by position among all the entry's lines.
std::vector<std::string> entry_keys_of(DbInner& db, const std::string& ltbl, const std::string& line_key,
    const std::string& entry, const std::vector<LineKey>& lines, bool number) {
  std::vector<std::string> values(lines.size());
  std::string cases;
  std::vector<duck::Bind> binds;
  for (size_t i = 0; i < lines.size(); ++i) {
    values[i] = lines[i].value;
    if (!number || !lines[i].blank) continue;
    values[i] = numbered(entry, static_cast<int64_t>(i) + 1);
    cases += " WHEN ? THEN ?";
    binds.insert(binds.end(), {lines[i].rid, values[i]});
  }
  if (!cases.empty()) {
    // The ids' span first, so the scan passes over the row groups it can't be in.
    int64_t low = INT64_MAX, high = INT64_MIN;
    std::string ids;
    for (size_t i = 0; i < binds.size(); i += 2) {
      ids += ids.empty() ? "?" : ", ?";
      low = std::min(low, std::get<int64_t>(binds[i]));
      high = std::max(high, std::get<int64_t>(binds[i]));
      binds.push_back(binds[i]);
    }
    binds.insert(binds.end(), {low, high});
    db.c().query("UPDATE " + ltbl + " SET " + qident(line_key) + " = CASE __rid" + cases + " END WHERE __rid IN (" +
                     ids + ") AND __rid >= ? AND __rid <= ?",
        binds);
  }
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  for (const auto& v : values)
    if (!kelvra::trim_white(v).empty() && seen.insert(v).second) out.push_back(v);
  return out;
}

// The same for one entry read here (each posting): its lines read once by a bound key and numbered
// here, as the windowed update over the whole table cost more than the rest of the entry's locking.
std::vector<std::string> entry_line_keys(DbInner& db, const LedgerSpec& spec, const std::string& ltbl,
    const std::string& line_key, const std::string& entry, bool on) {
  const std::string kc = "COALESCE(CAST(" + qident(line_key) + " AS VARCHAR), '')";
  auto r = db.c().query("SELECT __rid, " + kc + ", TRIM(" + kc + ") = '' FROM " + ltbl + " WHERE CAST(" +
                            qident(spec.line_entry) + " AS VARCHAR) = ? ORDER BY __rid",
      {entry});
  std::vector<LineKey> lines;
  for (size_t i = 0; i < r.rows(); ++i) lines.push_back({r.i64(i, 0), r.text(i, 1), r.i64(i, 2) != 0});
  return entry_keys_of(db, ltbl, line_key, entry, lines, on && line_key != spec.line_entry);
}
}  // namespace

namespace {

// Pins the columns the keys were read from, as lock edits do, so a new first column or link can't
// move these locks onto other rows; the settings are written only when a pin changed.
void pin_entry_columns(
    DbInner& db, const LedgerSpec& spec, Locks& l, const std::string& line_key, const std::vector<RowKey>& added) {
  const auto pinned = l.row_columns;
  const std::pair<const std::string*, std::string> pins[] = {{&spec.entries, spec.entry_key}, {&spec.lines, line_key}};
  for (const auto& [table, col] : pins) {
    bool held = false;
    for (const auto& k : added) held = held || k.first == *table;
    if (held || has_row_keys(db, *table)) l.row_columns.emplace(*table, col);
    else l.row_columns.erase(*table);
  }
  if (l.row_columns != pinned) save_lock_rules(db, l);
}

}  // namespace

namespace {

// lock_entries, with one entry's lines as read for its balance when they are given.
void lock_entries_with(
    DbInner& db, const LedgerSpec& spec, const std::vector<std::string>& keys, bool on, const EntryLines* read) {
  if (keys.empty()) return;
  // Read before anything changes, so unreadable settings refuse first.
  Locks l = lock_rules_for_change(db);
  const Dataset& lines = ledger_table(db, spec.lines);
  const std::string ltbl = qident(lines.tbl);
  // The column the lines' row locks compare; the entry column when the table has none.
  std::string line_key = row_key_column(db, l, spec.lines).value_or("");
  if (line_key.empty() || !has_column(lines, line_key)) line_key = spec.line_entry;
  std::vector<std::string> line_keys;
  size_t c = read ? static_cast<size_t>(
                        std::find(read->columns.begin(), read->columns.end(), line_key) - read->columns.begin())
                  : 0;
  if (read && c < read->columns.size()) {
    std::vector<LineKey> got;
    for (size_t i = 0; i < read->rids.size(); ++i)
      got.push_back({read->rids[i], read->cells[i][c].first, read->cells[i][c].second});
    line_keys = entry_keys_of(db, ltbl, line_key, keys.front(), got, on && line_key != spec.line_entry);
  } else if (keys.size() == 1) {
    line_keys = entry_line_keys(db, spec, ltbl, line_key, keys.front(), on);
  } else {
    line_keys = lines_keys(db, spec, ltbl, line_key, keys, on);
  }
  // Only this entry's keys are written; the others are not read.
  std::vector<RowKey> changed;
  for (const auto& k : keys) changed.emplace_back(spec.entries, k);
  for (const auto& k : line_keys) changed.emplace_back(spec.lines, k);
  if (on) add_row_keys(db, changed);
  else remove_row_keys(db, changed);
  pin_entry_columns(db, spec, l, line_key, on ? changed : std::vector<RowKey>{});
}

}  // namespace

void lock_entries(DbInner& db, const LedgerSpec& spec, const std::vector<std::string>& keys, bool on) {
  lock_entries_with(db, spec, keys, on, nullptr);
}

void lock_entry(DbInner& db, const LedgerSpec& spec, const EntryLines& lines) {
  // An entry kept in its own lines' table has had its state written since the read.
  lock_entries_with(db, spec, {lines.key}, true, spec.entries == spec.lines ? nullptr : &lines);
}

bool relock_entries(DbInner& db, const LedgerSpec& spec, const std::vector<std::string>& keys) {
  if (keys.empty()) return false;
  Locks l = lock_rules_for_change(db);
  const Dataset& lines = ledger_table(db, spec.lines);
  const std::string ltbl = qident(lines.tbl);
  std::string line_key = row_key_column(db, l, spec.lines).value_or("");
  if (line_key.empty() || !has_column(lines, line_key)) line_key = spec.line_entry;
  // The entries' keys as a temporary table, so the engine finds the lines not locked yet.
  stage_keys(db, keys);
  std::vector<std::string> fresh;
  {
    auto f = db.c().query(
        "SELECT k FROM __ledger_keys WHERE k NOT IN (SELECT k FROM __row_locks WHERE tname = ?)", {spec.entries});
    std::unordered_set<std::string> out;
    for (size_t i = 0; i < f.rows(); ++i) out.insert(f.text(i, 0));
    for (const auto& k : keys)
      if (out.count(k)) fresh.push_back(k);
  }
  const std::string entry_text = "CAST(" + qident(spec.line_entry) + " AS VARCHAR)";
  const std::string of_keys = entry_text + " IN (SELECT k FROM __ledger_keys)";
  const bool numbering = line_key != spec.line_entry;
  // The lines' keys not locked yet, in the order of their first line; when numbering, blank keys
  // come too and are marked, so books without one are read once.
  auto unlocked = [&](bool with_blank) {
    return db.c().query("SELECT v, MIN(m) AS m" + std::string(with_blank ? ", bool_or(TRIM(v) = '')" : "") +
                            " FROM (SELECT COALESCE(CAST(" + qident(line_key) +
                            " AS VARCHAR), '') AS v, __rid AS m FROM " + ltbl + " WHERE " + of_keys +
                            ") WHERE v NOT IN (SELECT k FROM __row_locks WHERE tname = ?)" +
                            (with_blank ? " OR TRIM(v) = ''" : "") + " GROUP BY 1 ORDER BY 2",
        {spec.lines});
  };
  auto r = unlocked(numbering);
  bool numbered = false;
  for (size_t i = 0; numbering && !numbered && i < r.rows(); ++i) numbered = r.i64(i, 2) != 0;
  if (numbered) {
    const std::string kc = qident(line_key);
    // Only entries with a blank line key are numbered again, over all their lines as before.
    const std::string blank = "TRIM(COALESCE(CAST(" + kc + " AS VARCHAR), '')) = ''";
    const std::string with_blank = of_keys + " AND " + entry_text + " IN (SELECT " + entry_text + " FROM " + ltbl +
                                   " WHERE " + of_keys + " AND " + blank + ")";
    db.c().exec("UPDATE " + ltbl + " SET " + kc +
                " = n.k || '.' || CASE WHEN n.rn < 10 THEN '0' ELSE '' END || CAST(n.rn AS VARCHAR) FROM (SELECT "
                "__rid AS rid, " +
                entry_text + " AS k, ROW_NUMBER() OVER (PARTITION BY " + entry_text + " ORDER BY __rid) AS rn FROM " +
                ltbl + " WHERE " + with_blank + ") n WHERE " + ltbl + ".__rid = n.rid AND TRIM(COALESCE(CAST(" + ltbl +
                "." + kc + " AS VARCHAR), '')) = ''");
    r = unlocked(false);
  }
  std::vector<std::string> line_keys;
  for (size_t i = 0; i < r.rows(); ++i)
    if (!kelvra::trim_white(r.text(i, 0)).empty()) line_keys.push_back(r.text(i, 0));
  db.c().exec("DROP TABLE IF EXISTS __ledger_keys");

  std::vector<RowKey> added;
  for (const auto& k : fresh) added.emplace_back(spec.entries, k);
  for (const auto& k : line_keys) added.emplace_back(spec.lines, k);
  add_row_keys(db, added);
  // Books whose locks all hold are left as they are: not even the settings are written again.
  pin_entry_columns(db, spec, l, line_key, added);
  return numbered;
}

}  // namespace db
