// Acting on posted entries: amending one in place, reversing one by a separate entry, and locking the books again.
#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "fields/row_locks.hpp"
#include "ledger/books.hpp"
#include "ledger/journal.hpp"
#include "ledger/periods.hpp"
#include "db/needs_columns.hpp"
#include "store/workspace_call.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// The entry keeps its posted state: amending only writes the note on it and takes the row locks
// off it and its lines. They stay off until something locks them again, as relock_all does for
// entries in the books that balance. The note is also the answer.
std::string journal_amend(DbInner& db, const LedgerSpec& spec, const std::string& entry, const std::string& reason_in) {
  const std::string reason = kelvra::trimmed(reason_in);
  if (reason.empty()) throw UserError("Say why this posted entry is being amended \u2014 it goes on the record.");
  auto state = entry_state(db, spec, entry);
  if (!state) throw UserError("There's no entry called \u201c" + entry + "\u201d.");
  if (!state_is(*state, "posted")) throw UserError("\u201c" + entry + "\u201d isn't posted, so it's already editable.");
  require_columns(db, spec.entries, {spec.entry_amended});
  // The period tested is the one holding the entry's own date, and it is tested before anything is
  // written.
  require_open_period(db, entry_field(db, spec, entry, spec.entry_date));
  const std::string note = "Amended outside the ledger \u2014 " + reason;
  LedgerTxn txn(db);
  set_entry_field_bare(db, spec, entry, spec.entry_amended, note);
  txn.touch(spec.entries);
  txn.step("ledger.amended");
  // Passing false removes the row locks of the entry and its lines. Blank line keys are numbered
  // only when locking, so none are filled in here.
  lock_entries(db, spec, {entry}, false);
  txn.audit(spec.entries, "Amended a posted entry", entry + " \u00b7 " + reason);
  txn.commit();
  return note;
}

// Posts a second entry with the same accounts and the two sides swapped, then marks the first as
// reversed. A line of 100 debit comes back as 100 credit on the same account, so the pair nets to
// nothing while the original lines stay as they were. Returns the number of lines in the original.
int64_t journal_reverse(DbInner& db, const LedgerSpec& spec, const std::string& entry, const std::string& new_entry,
    const std::string& on_date) {
  const std::string fresh = kelvra::trimmed(new_entry);
  if (fresh.empty()) throw UserError("The reversing entry needs an identifier of its own.");
  if (fresh == entry) throw UserError("A reversing entry has to be a separate entry, with its own identifier.");
  auto state = entry_state(db, spec, entry);
  if (!state) throw UserError("There's no entry called \u201c" + entry + "\u201d.");
  // Only the posted state passes, so an entry already marked reversed can't be reversed a second
  // time.
  if (!state_is(*state, "posted"))
    throw UserError("\u201c" + entry + "\u201d isn't posted, so there's nothing to reverse \u2014 edit it instead.");
  if (entry_state(db, spec, fresh)) throw UserError("There's already an entry called \u201c" + fresh + "\u201d.");
  // The date tested is that of the reversing entry; the original entry's date is not looked at
  // here.
  require_open_period(db, on_date);
  // Read before the transaction opens, this also refuses an entry whose sides don't fit an amount.
  // Its debit total goes into the audit text and its line count is the answer.
  const EntryTotals t = ledger_balance(db, spec, entry);
  const Dataset& lines = ledger_table(db, spec.lines);
  // Amounts are taken as text and copied as they were typed, not rewritten from cents. Ordering by
  // row id gives the new lines the order of the old ones.
  auto r = db.c().query("SELECT COALESCE(CAST(" + qident(spec.line_account) + " AS VARCHAR), ''), COALESCE(CAST(" +
                            qident(spec.debit) + " AS VARCHAR), ''), COALESCE(CAST(" + qident(spec.credit) +
                            " AS VARCHAR), '') FROM " + qident(lines.tbl) + " WHERE CAST(" + qident(spec.line_entry) +
                            " AS VARCHAR) = ? ORDER BY __rid",
      {entry});
  std::vector<LedgerTxn::Pairs> rows;
  // Column 1 is the debit and column 2 the credit, so the crossed indexes below are the reversal
  // itself.
  for (size_t i = 0; i < r.rows(); ++i)
    rows.push_back({{spec.line_entry, fresh}, {spec.line_account, r.text(i, 0)}, {spec.debit, r.text(i, 2)},
        {spec.credit, r.text(i, 1)}});
  LedgerTxn txn(db);
  // The new entry goes in as posted from the start, which is why its period and its identifier had
  // to be checked first.
  txn.append(spec.entries, {{{spec.entry_key, fresh}, {spec.entry_state, kPosted}, {spec.entry_date, on_date},
                               {spec.entry_memo, "Reverses " + entry}}});
  txn.step("ledger.entry_row");
  txn.append(spec.lines, rows);
  txn.step("ledger.line_rows");
  set_entry_field_bare(db, spec, entry, spec.entry_state, kReversed);
  txn.touch(spec.entries);
  txn.step("ledger.reversed");
  // Only the new entry is locked here. If the lines have a key column of their own, blank keys are
  // numbered on the way, so lines of "R7" become "R7.01" and "R7.02".
  lock_entries(db, spec, {fresh}, true);
  txn.audit(
      spec.entries, "Reversed a journal entry", entry + " reversed by " + fresh + " \u00b7 " + cents_text(t.debit));
  txn.commit();
  return t.lines;
}

// The entries in the books whose lines don't balance, or whose sides don't fit an amount: summed by the
// engine in 128 bits with the one reader's SQL form, so only those entries come back.
std::unordered_set<std::string> unbalanced(DbInner& db, const LedgerSpec& spec, const std::vector<std::string>& keys) {
  std::unordered_set<std::string> out;
  // The keys serve only for this early exit. The query picks the entries in the books by their
  // state, so its result isn't limited to the keys passed in.
  if (keys.empty()) return out;
  require_columns(db, spec.lines, {spec.line_entry, spec.debit, spec.credit});
  const Dataset& d = ledger_table(db, spec.entries);
  const Dataset& lines = ledger_table(db, spec.lines);
  // A debit of 10000 against a credit of 9900 returns the entry. Only the debit needs the range
  // test, because a row that gets past the first comparison has equal sides. An entry with no
  // lines forms no group, so it is not reported as unbalanced.
  auto r = db.c().query("SELECT k FROM (SELECT CAST(l." + qident(spec.line_entry) + " AS VARCHAR) AS k, SUM(" +
                        cents_sql("l." + qident(spec.debit)) + ") AS dr, SUM(" + cents_sql("l." + qident(spec.credit)) +
                        ") AS cr FROM " + qident(lines.tbl) + " l WHERE CAST(l." + qident(spec.line_entry) +
                        " AS VARCHAR) IN (SELECT CAST(" + qident(spec.entry_key) + " AS VARCHAR) FROM " +
                        qident(d.tbl) + " WHERE " + in_books_sql(qident(spec.entry_state)) +
                        ") GROUP BY 1) WHERE dr <> cr OR dr > 9223372036854775807 OR dr < -9223372036854775808");
  for (size_t i = 0; i < r.rows(); ++i) out.insert(r.is_null(i, 0) ? std::string() : r.text(i, 0));
  return out;
}

// What a relock read, as it stood: the tables' write clocks, the kept keys' generation and the lock
// settings. While all of it holds still, relocking again would find what it found and write nothing.
struct RelockMarks {
  // Table names, column names and lock settings run together in one string, so that a different
  // spec over the same workspace doesn't match.
  std::string read;
  uint64_t entries = 0, lines = 0, keys = 0;
  // The defaulted comparison covers each field, so a field added here takes part in the match by
  // itself.
  bool operator==(const RelockMarks&) const = default;
};

// Gives nothing when either table is not found or has no write clock. The caller then does the
// full relock and remembers no answer for it.
std::optional<RelockMarks> relock_marks(DbInner& db, const LedgerSpec& spec) {
  const Dataset *e = nullptr, *l = nullptr;
  for (const auto& d : db.datasets) {
    if (d.info.name == spec.entries) e = &d;
    if (d.info.name == spec.lines) l = &d;
  }
  if (!e || !l || !e->info.clock || !l->info.clock) return std::nullopt;
  RelockMarks m;
  m.keys = row_keys_generation();
  auto settings = db.get_kv("locks");
  // The zero byte after each part keeps "ab" and "c" apart from "a" and "bc". Below, the leading
  // "1" or "0" tells settings stored as empty text from settings that don't exist.
  for (const std::string* part :
      {&e->tbl, &l->tbl, &spec.entry_key, &spec.entry_state, &spec.line_entry, &spec.debit, &spec.credit})
    m.read += *part + '\0';
  m.read += settings ? "1" + *settings : "0";
  m.entries = e->info.version();
  m.lines = l->info.version();
  return m;
}

// The last relock of each workspace and its answer.
struct Relocked {
  RelockMarks marks;
  int64_t answer = 0;
};
// Guards the map below and is held only for the lookup and the store, not while the relock runs.
std::mutex g_relocked_m;
// Keyed by the address of the workspace object, with one record each, so relocking under another
// spec replaces the earlier record.
std::unordered_map<const DbInner*, Relocked> g_relocked;

int64_t relock_all(DbInner& db, const LedgerSpec& spec);

int64_t ledger_relock(DbInner& db, const LedgerSpec& spec) {
  // Opening the ledger relocks every time; books unchanged since the last time are left as they are.
  if (auto marks = relock_marks(db, spec)) {
    std::lock_guard lk(g_relocked_m);
    auto it = g_relocked.find(&db);
    if (it != g_relocked.end() && it->second.marks == *marks) return it->second.answer;
  }
  // The marks are read again after this call, because the relock may itself move the key
  // generation or a table's clock. Storing the marks from before it could leave a record that
  // doesn't match the next opening, and the work would be repeated.
  const int64_t answer = relock_all(db, spec);
  if (auto marks = relock_marks(db, spec)) {
    std::lock_guard lk(g_relocked_m);
    g_relocked[&db] = {*marks, answer};
  }
  return answer;
}

// The answer counts the entries that should be locked, whether or not they already were: with 50
// in the books and 2 out of balance it is 48, even if nothing was written.
int64_t relock_all(DbInner& db, const LedgerSpec& spec) {
  const Dataset& d = ledger_table(db, spec.entries);
  auto r = db.c().query("SELECT CAST(" + qident(spec.entry_key) + " AS VARCHAR) FROM " + qident(d.tbl) + " WHERE " +
                        in_books_sql(qident(spec.entry_state)) + " ORDER BY __rid");
  // Entries with a NULL or blank key are passed over, since a row lock is held by key text.
  std::vector<std::string> keys;
  for (size_t i = 0; i < r.rows(); ++i)
    if (!r.is_null(i, 0) && !kelvra::trim_white(r.text(i, 0)).empty()) keys.push_back(r.text(i, 0));
  // An amendment that left an entry out of balance stays open to be mended: locking it would seal books
  // that disagree. The others lock, since this runs on its own whenever the ledger opens.
  if (const auto open = unbalanced(db, spec, keys); !open.empty())
    keys.erase(
        std::remove_if(keys.begin(), keys.end(), [&](const std::string& k) { return open.count(k) != 0; }), keys.end());
  // relock_entries returns true only when it numbered blank line keys. The lines table is touched
  // just then, because new locks alone don't change its rows.
  LedgerTxn txn(db);
  // Only what isn't locked yet is locked: opening big books that are all locked writes nothing.
  if (relock_entries(db, spec, keys)) txn.touch(spec.lines);
  txn.commit();
  return static_cast<int64_t>(keys.size());
}

const dispatch::Register r_journal_amend{{.name = "journal_amend",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<LedgerSpec>("spec"), dispatch::arg<std::string>("entry"),
        dispatch::arg<std::string>("reason")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      return with_here(c, [&](DbInner& db) {
        return Json(
            journal_amend(db, a.get<LedgerSpec>("spec"), a.get<std::string>("entry"), a.get<std::string>("reason")));
      });
    }}};

// The answer is the number of lines reversed, not the new identifier, which the caller supplied as
// "newEntry".
const dispatch::Register r_journal_reverse{{.name = "journal_reverse",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<LedgerSpec>("spec"), dispatch::arg<std::string>("entry"),
        dispatch::arg<std::string>("newEntry"), dispatch::arg<std::string>("onDate")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      return with_here(c, [&](DbInner& db) {
        return Json(journal_reverse(db, a.get<LedgerSpec>("spec"), a.get<std::string>("entry"),
            a.get<std::string>("newEntry"), a.get<std::string>("onDate")));
      });
    }}};

// This goes through ledger_relock rather than relock_all, so repeated calls on unchanged books
// return the remembered count.
const dispatch::Register r_ledger_relock{{.name = "ledger_relock",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<LedgerSpec>("spec")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) { return Json(ledger_relock(db, c.args.get<LedgerSpec>("spec"))); });
    }}};

}  // namespace

}  // namespace db
