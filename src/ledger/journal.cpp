// Creating, posting and summing journal entries.
#include "ledger/journal.hpp"

#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "dispatch/command.hpp"
#include "ledger/periods.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

// Writes journal entries and their lines, and moves an entry from draft to posted. Creating tests
// the key, the date and the line count before its transaction opens, writes a draft with its
// lines, then reads them back and lets the stored sums decide between posting and leaving the
// draft. Posting an existing draft makes the same balance test before any write. Both end in
// post_and_lock, followed by an audit line and the commit. The commands at the end pass their
// arguments on to these functions.
template <class V>
void fields(V& v, JournalLineIn& l) {
  v.req("account", l.account);
  v.dflt("debit", l.debit);
  v.dflt("credit", l.credit);
  v.dflt("memo", l.memo);
}
KELVRA_JSON_READER(JournalLineIn)

std::string line_amount(int64_t cents) { return cents > 0 ? cents_text(cents) : std::string(); }

// The subtraction is done in 128 bits because two int64 sums of opposite sign can lie further
// apart than int64 reaches. The sign is dropped, so 1000 and 1250 give a gap of 250 cents in
// either order.
std::string gap_text(int64_t a, int64_t b) {
  __int128 gap = static_cast<__int128>(a) - b;
  if (gap < 0) gap = -gap;
  if (gap <= INT64_MAX) return cents_text(static_cast<int64_t>(gap));
  // Two amounts can lie up to twice the range of one apart: written out digit by digit.
  const auto whole = static_cast<unsigned __int128>(gap / 100);
  std::string digits;
  // Takes the last digit each round and puts it in front: 123 builds up as "3", "23", "123". The
  // gap is past INT64_MAX here, so whole is above zero and digits can't stay empty.
  for (auto w = whole; w > 0; w /= 10) digits.insert(digits.begin(), char('0' + int(w % 10)));
  const int cents = int(gap % 100);
  // Joined from the left starting with a string, so each char is appended as a digit and not added
  // as a number. 7 cents gives "07".
  return digits + "." + char('0' + cents / 10) + char('0' + cents % 10);
}

// Leaves the commit to the caller, so the state, the locks and what the caller adds afterwards
// land together. The lines must have been read after the last write to them, since the locking
// trusts them as they are.
void post_and_lock(DbInner& db, LedgerTxn& txn, const LedgerSpec& spec, const EntryLines& lines) {
  set_entry_field_bare(db, spec, lines.key, spec.entry_state, kPosted);
  txn.touch(spec.entries);
  txn.step("ledger.posted");
  lock_entry(db, spec, lines);
  txn.step("ledger.locked");
}

namespace {

// Meant for a balanced entry, where the debit total stands for both sides: "J-7 · 2 lines ·
// 125.00".
std::string posted_detail(const std::string& key, const EntryTotals& t) {
  return key + " \u00b7 " + std::to_string(t.lines) + " lines \u00b7 " + cents_text(t.debit);
}

// An entry without lines sums to 0 on both sides and would pass on equality alone, so the count is
// tested too.
bool balances(const EntryTotals& t) { return t.lines > 0 && t.debit == t.credit; }

}  // namespace

// A refusal before the transaction leaves the tables untouched, but an unbalanced entry is
// committed as a draft and the call still throws. A caller that gets an error therefore can't
// assume that nothing was written.
EntryTotals journal_create(DbInner& db, const LedgerSpec& spec, const std::string& entry_no, const std::string& on_date,
    const std::string& memo, const std::vector<JournalLineIn>& lines) {
  const std::string key = kelvra::trimmed(entry_no);
  if (key.empty()) throw UserError("The entry needs an identifier.");
  // A draft kept from an unbalanced attempt holds its key, so it is finished through journal_post
  // and not by creating it again.
  if (entry_state(db, spec, key)) throw UserError("There's already an entry called \u201c" + key + "\u201d.");
  require_open_period(db, on_date);
  const std::string date = kelvra::trimmed(on_date);
  // The date is open now; this asks whether an earlier closing date covered it. If the books were
  // closed through 2024-03-31 and then moved back to 2024-02-29, an entry of 2024-03-10 counts as
  // reopened.
  const bool reopened = in_reopened_period(period(db), date);
  std::vector<LedgerTxn::Pairs> rows;
  for (const auto& l : lines) {
    // Lines at zero on both sides are dropped before the count below, so three lines with one of
    // them at zero count as two.
    if (cents_of(l.debit) == 0 && cents_of(l.credit) == 0) continue;
    rows.push_back({{spec.line_entry, key}, {spec.line_account, kelvra::trimmed(l.account)},
        {spec.debit, kelvra::trimmed(l.debit)}, {spec.credit, kelvra::trimmed(l.credit)}});
  }
  if (rows.size() < 2) throw UserError("An entry needs at least two lines \u2014 one each side.");

  LedgerTxn txn(db);
  txn.append(spec.entries, {{{spec.entry_key, key}, {spec.entry_state, kDraft}, {spec.entry_date, date},
                               {spec.entry_memo, kelvra::trimmed(memo)}}});
  txn.step("ledger.entry_row");
  txn.append(spec.lines, rows);
  txn.step("ledger.line_rows");
  // The balance is judged on what the tables hold after the insert, not on the text that came in.
  const EntryLines read = read_entry_lines(db, spec, key);
  EntryTotals t = read.totals;
  if (!balances(t)) {
    // The draft stays for the user to mend; the answer says so.
    txn.commit();
    throw UserError("That doesn't balance. Debits " + cents_text(t.debit) + ", credits " + cents_text(t.credit) +
                    " \u2014 " + gap_text(t.debit, t.credit) + " apart. " + key + " is saved as a draft.");
  }
  post_and_lock(db, txn, spec, read);
  // The column is optional in the spec; without it, the audit line below still notes the reopened
  // period.
  if (reopened && !spec.entry_amended.empty())
    set_entry_field_bare(db, spec, key, spec.entry_amended, "Posted into a period that had been closed");
  txn.audit(spec.entries, "Posted a journal entry",
      posted_detail(key, t) + (reopened ? " \u00b7 into a reopened period" : ""));
  txn.commit();
  t.credit = t.debit;
  return t;
}

// Each refusal comes before the transaction opens, so a draft that fails stays as it was.
EntryTotals journal_post(DbInner& db, const LedgerSpec& spec, const std::string& entry) {
  auto state = entry_state(db, spec, entry);
  if (!state) throw UserError("There's no entry called \u201c" + entry + "\u201d.");
  if (state_is(*state, "posted"))
    throw UserError("\u201c" + entry + "\u201d is already posted. Reverse it if it's wrong.");
  // Posting a reversed entry again would count it twice and let it be reversed twice.
  if (state_is(*state, "reversed"))
    throw UserError("\u201c" + entry + "\u201d has been reversed \u2014 it stays in the books as it is.");
  // Uses the date stored on the entry, so a draft written before its period was closed is refused
  // now.
  require_open_period(db, entry_field(db, spec, entry, spec.entry_date));
  const EntryLines read = read_entry_lines(db, spec, entry);
  const EntryTotals t = read.totals;
  if (t.lines == 0) throw UserError("\u201c" + entry + "\u201d has no lines, so there's nothing to post.");
  if (t.debit != t.credit)
    throw UserError("\u201c" + entry + "\u201d doesn't balance. Debits " + cents_text(t.debit) + ", credits " +
                    cents_text(t.credit) + " \u2014 " + gap_text(t.debit, t.credit) + " " +
                    (t.debit > t.credit ? "more debit than credit, so a credit line has"
                                        : "more credit than debit, so a debit line has") +
                    " to be accounted for.");
  LedgerTxn txn(db);
  post_and_lock(db, txn, spec, read);
  txn.audit(spec.entries, "Posted a journal entry", posted_detail(entry, t));
  txn.commit();
  return t;
}

namespace {

const dispatch::Register r_journal_create{{.name = "journal_create",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<LedgerSpec>("spec"), dispatch::arg<std::string>("entryNo"),
        dispatch::arg<std::string>("onDate"), dispatch::arg<std::string>("memo"),
        dispatch::arg<std::vector<JournalLineIn>>("lines")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      return with_here(c, [&](DbInner& db) {
        return Json(journal_create(db, a.get<LedgerSpec>("spec"), a.get<std::string>("entryNo"),
            a.get<std::string>("onDate"), a.get<std::string>("memo"), a.get<std::vector<JournalLineIn>>("lines")));
      });
    }}};

const dispatch::Register r_journal_post{{.name = "journal_post",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<LedgerSpec>("spec"), dispatch::arg<std::string>("entry")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) {
        return Json(journal_post(db, c.args.get<LedgerSpec>("spec"), c.args.get<std::string>("entry")));
      });
    }}};

const dispatch::Register r_journal_balance{{.name = "journal_balance",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<LedgerSpec>("spec"), dispatch::arg<std::string>("entry")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) {
        return Json(ledger_balance(db, c.args.get<LedgerSpec>("spec"), c.args.get<std::string>("entry")));
      });
    }}};

}  // namespace

}  // namespace db
