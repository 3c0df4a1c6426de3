// Reading the ledger's role records and the accessors of one entry's row.
#include "ledger/specs.hpp"

#include "db/db_inner.hpp"
#include "db/needs_columns.hpp"
#include "db/sql.hpp"
#include "relations/hooks.hpp"
#include "util/json_record.hpp"

namespace db {

// Reads the specs that name the journal's and the chart's columns, and gives other ledger code
// access to the tables behind them. Lookups go from a display name to an open table; the entry
// functions then match a key as text, whatever its column type. The test for being in the books
// exists in C++ and in SQL, and the two must agree.
template <class V>
void fields(V& v, LedgerSpec& s) {
  v.req("entries", s.entries);
  v.req("entry_key", s.entry_key);
  v.req("entry_state", s.entry_state);
  v.req("entry_amended", s.entry_amended);
  v.req("entry_date", s.entry_date);
  v.req("entry_memo", s.entry_memo);
  v.dflt("entry_source", s.entry_source);
  v.req("lines", s.lines);
  v.req("line_entry", s.line_entry);
  v.req("line_account", s.line_account);
  v.req("debit", s.debit);
  v.req("credit", s.credit);
}
KELVRA_JSON_READER(LedgerSpec)

template <class V>
void fields(V& v, ChartSpec& s) {
  v.req("accounts", s.accounts);
  v.req("account_key", s.account_key);
  v.req("account_name", s.account_name);
  v.req("account_type", s.account_type);
  v.dflt("account_parent", s.account_parent);
}
KELVRA_JSON_READER(ChartSpec)

bool state_is(std::string_view state, std::string_view lower) {
  // Equal lengths keep lower[i] in bounds and make "Posted " with a trailing space no match.
  // `lower` must already be lower case, since only `state` is folded.
  if (state.size() != lower.size()) return false;
  for (size_t i = 0; i < state.size(); ++i) {
    char c = state[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool in_books(std::string_view state) { return state_is(state, "posted") || state_is(state, "reversed"); }

// Must accept the same states as in_books; ledger_totals spells them out again for its unposted
// count. A NULL state becomes '' and tests false.
std::string in_books_sql(const std::string& col) {
  return "LOWER(COALESCE(CAST(" + col + " AS VARCHAR), '')) IN ('posted', 'reversed')";
}

// The reference points into db.datasets, so it holds only while that list is unchanged.
const Dataset& ledger_table(const DbInner& db, const std::string& name) {
  for (const auto& d : db.datasets)
    if (d.info.name == name) return d;
  throw kelvra::UserError("\u201c" + name + "\u201d isn't open in this workspace.");
}

std::optional<size_t> table_pos(const DbInner& db, const std::string& name) {
  for (size_t i = 0; i < db.datasets.size(); ++i)
    if (db.datasets[i].info.name == name) return i;
  return std::nullopt;
}

std::string table_id(const DbInner& db, const std::string& name) {
  auto p = table_pos(db, name);
  return p ? db.datasets[*p].info.id : std::string();
}

namespace {

// No row means the key is absent, while a NULL value comes back as ''; callers tell them apart by
// the row count. If several rows share the key, LIMIT 1 reads one of them in no set order.
duck::Result field_query(DbInner& db, const LedgerSpec& spec, const std::string& key, const std::string& column) {
  const Dataset& d = ledger_table(db, spec.entries);
  return db.c().query("SELECT COALESCE(CAST(" + qident(column) + " AS VARCHAR), '') FROM " + qident(d.tbl) +
                          " WHERE CAST(" + qident(spec.entry_key) + " AS VARCHAR) = ? LIMIT 1",
      {key});
}

}  // namespace

std::string entry_field(DbInner& db, const LedgerSpec& spec, const std::string& key, const std::string& column) {
  auto r = field_query(db, spec, key, column);
  if (r.rows() == 0) throw kelvra::UserError("There's no entry called \u201c" + key + "\u201d.");
  return r.text(0, 0);
}

std::optional<std::string> entry_state(DbInner& db, const LedgerSpec& spec, const std::string& key) {
  require_columns(db, spec.entries, {spec.entry_key, spec.entry_state});
  auto r = field_query(db, spec, key, spec.entry_state);
  if (r.rows() == 0) return std::nullopt;
  return r.text(0, 0);
}

void set_entry_field_bare(
    DbInner& db, const LedgerSpec& spec, const std::string& key, const std::string& column, const std::string& value) {
  const Dataset& d = ledger_table(db, spec.entries);
  // A key that no row carries updates nothing and raises no error here.
  db.c().query("UPDATE " + qident(d.tbl) + " SET " + qident(column) + " = ? WHERE CAST(" + qident(spec.entry_key) +
                   " AS VARCHAR) = ?",
      {value, key});
}

void set_entry_field(
    DbInner& db, const LedgerSpec& spec, const std::string& key, const std::string& column, const std::string& value) {
  set_entry_field_bare(db, spec, key, column, value);
  // Runs after the write, so the hook meets the new value in the table.
  if (auto p = table_pos(db, spec.entries)) rollups_after_change(db, *p);
}

}  // namespace db
