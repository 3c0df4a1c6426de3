// Reconciling an account: the ticked lines up to a statement date against the bank's closing balance.
#include <optional>

#include "bank/statement.hpp"
#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "db/needs_columns.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "ledger/books.hpp"
#include "ledger/specs.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

namespace {

// One set of figures for one account up to one date, in cents except for the counts.
// reconciliation fills it from a single query over the statement table, and from the ledger when
// one is given; reconcile_finish takes the same figures, refuses unless both differences are zero,
// and then writes the audit entry. Both commands answer with this record, so the page sees the
// numbers that the closing check used.
struct ReconciliationFigures {
  int64_t cleared = 0, statement = 0, difference = 0, ticked = 0, outstanding = 0;
  // With the ledger: the bank account's balance in the books at the statement date, how far the
  // statement is from it, and the ticked lines nothing was recorded for (count and cents).
  std::optional<int64_t> books, books_difference, unbooked, unbooked_cents;
};

// These names are the keys of the JSON reply. The last four members hold a value only when a
// ledger came with the call.
template <class V>
void fields(V& v, ReconciliationFigures& f) {
  v.req("cleared", f.cleared);
  v.req("statement", f.statement);
  v.req("difference", f.difference);
  v.req("ticked", f.ticked);
  v.req("outstanding", f.outstanding);
  v.omit("books", f.books);
  v.omit("books_difference", f.books_difference);
  v.omit("unbooked", f.unbooked);
  v.omit("unbooked_cents", f.unbooked_cents);
}
KELVRA_JSON_WRITER(ReconciliationFigures)

// The account's debits less its credits over the entries in the books dated on or before `upto`:
// money in the bank is a debit, so this is what the books say the bank holds.
int64_t books_balance(DbInner& db, const LedgerSpec& spec, const std::string& account, const std::string& upto) {
  // Both tables are checked for the columns named in the query before its text is built.
  require_columns(db, spec.lines, {spec.line_entry, spec.line_account, spec.debit, spec.credit});
  require_columns(db, spec.entries, {spec.entry_key, spec.entry_state, spec.entry_date});
  const std::string lines = ledger_table(db, spec.lines).tbl, entries = ledger_table(db, spec.entries).tbl;
  // The texts are summed here with the one reader, in 128 bits.
  auto r = db.c().query("SELECT CAST(l." + qident(spec.debit) + " AS VARCHAR), CAST(l." + qident(spec.credit) +
                            " AS VARCHAR) FROM " + qident(lines) + " l JOIN " + qident(entries) + " e ON CAST(e." +
                            qident(spec.entry_key) + " AS VARCHAR) = CAST(l." + qident(spec.line_entry) +
                            " AS VARCHAR) WHERE " + in_books_sql("e." + qident(spec.entry_state)) + " AND CAST(l." +
                            qident(spec.line_account) + " AS VARCHAR) = ? AND CAST(e." + qident(spec.entry_date) +
                            " AS VARCHAR) <= ?",
      {account, upto});
  __int128 sum = 0;
  // The first operand is widened before the subtraction, so neither a single row nor the running
  // sum can overflow 64 bits. Debits of 100000 and 25000 cents with a credit of 40000 leave 85000.
  for (size_t i = 0; i < r.rows(); ++i) sum += __int128(cents_of(r.text(i, 0))) - cents_of(r.text(i, 1));
  return total_or_refuse(sum, "The amounts of account \u201c" + account + "\u201d");
}

// Works out the figures and writes nothing, so it can be called again after each tick. The balance
// is read first, before any query; without a ledger the four optional figures stay empty.
ReconciliationFigures reconciliation(DbInner& db, const BankSpec& spec, const std::string& account,
    const std::string& upto, const std::string& balance, const std::optional<LedgerSpec>& ledger) {
  // Read as nought, an unreadable balance would agree with an account where nothing is ticked.
  const std::optional<int64_t> statement = cents_or_null(balance);
  if (!statement)
    throw kelvra::UserError("\u201c" + kelvra::trimmed(balance) +
                            "\u201d isn't an amount that can be read. Type the closing balance as the statement "
                            "shows it, like 1520.00.");
  require_columns(db, spec.table, {spec.amount, spec.account, spec.state, spec.posted_on});
  const std::string tbl = ledger_table(db, spec.table).tbl;
  // The COALESCE matters for the negated use below: with a NULL state the bare comparison would be
  // NULL, NOT of it would be NULL as well, and the line would count as neither ticked nor
  // outstanding.
  const std::string ticked = "LOWER(COALESCE(CAST(" + qident(spec.state) + " AS VARCHAR), '')) = 'reconciled'";
  // The date is compared as text, and a leading blank sorts before any digit, so an untrimmed "
  // 2024-01-31" would shut out lines dated 2024.
  const std::string day = kelvra::trimmed(upto);
  // Ticked lines nothing was recorded for: on the statement, not in the books.
  std::string unbooked = "false";
  // Without a ledger, or without a column for the matched_to role, the condition stays "false" and
  // both unbooked sums come out as 0.
  if (ledger && !kelvra::trim_white(spec.matched_to).empty()) {
    require_columns(db, spec.table, {spec.matched_to});
    // A NULL and a blank matched_to both mean that nothing was recorded for the line.
    unbooked = ticked + " AND TRIM(COALESCE(CAST(" + qident(spec.matched_to) + " AS VARCHAR), '')) = ''";
  }
  const std::string cents = cents_cast_sql(qident(spec.amount));
  // Commas dropped before the cast, so "1,520.00" counts as it reads.
  auto r = db.c().query("SELECT COALESCE(SUM(CASE WHEN " + ticked + " THEN " + cents +
                            " ELSE 0 END), 0), COALESCE(SUM(CASE WHEN " + ticked +
                            " THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN NOT (" + ticked +
                            ") THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN " + unbooked +
                            " THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN " + unbooked + " THEN " + cents +
                            " ELSE 0 END), 0) FROM " + qident(tbl) + " WHERE CAST(" + qident(spec.account) +
                            " AS VARCHAR) = ? AND CAST(" + qident(spec.posted_on) + " AS VARCHAR) <= ?",
      {account, day});
  ReconciliationFigures f;
  f.cleared = cents_cell(r, 0, 0, "The ticked lines");
  f.statement = *statement;
  // Positive when the bank shows more than was ticked: a statement of 152000 against 150000
  // cleared gives 2000. The subtraction is done in 128 bits because two 64-bit amounts of opposite
  // sign can overflow.
  f.difference = total_or_refuse(__int128(f.statement) - f.cleared, "The ticked lines");
  f.ticked = cents_cell(r, 0, 1);
  f.outstanding = cents_cell(r, 0, 2);
  if (ledger) {
    f.unbooked = cents_cell(r, 0, 3);
    f.unbooked_cents = cents_cell(r, 0, 4, "The ticked lines");
    f.books = books_balance(db, *ledger, account, day);
    // The sign runs the same way as for difference, statement less books, so a negative value
    // means that the books hold more.
    f.books_difference = total_or_refuse(__int128(f.statement) - *f.books, "The amounts of this account");
  }
  return f;
}

// The amount without its sign, for sentences that say "more" or "less" themselves. Negating
// INT64_MIN would overflow, so it becomes INT64_MAX, one cent short.
std::string magnitude(int64_t cents) { return cents_text(cents == INT64_MIN ? INT64_MAX : cents < 0 ? -cents : cents); }

// Computes the figures afresh instead of taking them from the caller, so a tick changed since the
// last look is counted. The statement check comes before the books check, and either one throws
// before the audit entry is written.
ReconciliationFigures reconcile_finish(DbInner& db, const BankSpec& spec, const std::string& account,
    const std::string& upto, const std::string& balance, const std::optional<LedgerSpec>& ledger) {
  ReconciliationFigures f = reconciliation(db, spec, account, upto, balance, ledger);
  const std::string day = kelvra::trimmed(upto);
  if (f.difference != 0) {
    const bool more = f.difference > 0;
    throw kelvra::UserError("This doesn't close. The bank says " + cents_text(f.statement) + " at " + day +
                            ", you've cleared " + cents_text(f.cleared) + " \u2014 " + magnitude(f.difference) + " " +
                            (more ? "more" : "less") + " on the statement than in Kelvra, so you've " +
                            (more ? "ticked off too little" : "ticked off too much") + ".");
  }
  // Ticking agrees with the statement, but the books must say the same, or the lines aren't accounted for.
  if (f.books_difference && *f.books_difference != 0) {
    // The sentence speaks from the books' side, so the test is turned round: a statement of 100000
    // against books of 105000 gives -5000, told as 50.00 more in the books.
    const bool more = *f.books_difference < 0;
    // Ticked lines with nothing recorded are named first, as the user can act on them directly;
    // with none of those, the hint points to the entries in the books.
    std::string why =
        f.unbooked.value_or(0) > 0
            ? " " + std::to_string(*f.unbooked) + (*f.unbooked == 1 ? " ticked line is" : " ticked lines are") +
                  " on the statement, not in the books \u2014 put " + (*f.unbooked == 1 ? "it" : "them") + " in first."
            : " Something in the books for this account isn't on the statement \u2014 look through its entries.";
    throw kelvra::UserError("This doesn't agree with the books. The bank says " + cents_text(f.statement) + " at " +
                            day + ", the books say " + cents_text(*f.books) + " \u2014 " +
                            magnitude(*f.books_difference) + " " + (more ? "more" : "less") +
                            " in the books than on the statement." + why);
  }
  // Reached only when the ticked lines equal the statement and, if a ledger was given, the books
  // do too.
  db.audit_full(table_id(db, spec.table), spec.table, "Reconciled an account",
      account + " to " + day + " \u00b7 " + cents_text(f.statement) + " \u00b7 " + std::to_string(f.ticked) + " lines",
      std::nullopt, std::nullopt, std::nullopt);
  return f;
}

// Wraps either function as a command body, which works because both take the same arguments in the
// same order. The lambda holds compute by copy, since it runs long after this call has returned.
template <class F>
dispatch::Body figures_body(F compute) {
  return [compute](dispatch::Call& c) -> Json {
    return with_here(c, [&](DbInner& db) {
      return Json(
          compute(db, c.args.get<BankSpec>("spec"), c.args.get<std::string>("account"), c.args.get<std::string>("upto"),
              c.args.get<std::string>("statementBalance"), c.args.opt<LedgerSpec>("ledger")));
    });
  };
}

// Stands above both registrations because globals in one file are initialised from top to bottom,
// and both read it while the program starts. The names must match those figures_body asks for.
const std::vector<dispatch::Param> kParams = {dispatch::arg<BankSpec>("spec"), dispatch::arg<std::string>("account"),
    dispatch::arg<std::string>("upto"), dispatch::arg<std::string>("statementBalance"),
    dispatch::opt<LedgerSpec>("ledger")};

const dispatch::Register r_bank_reconciliation{{.name = "bank_reconciliation",
    .kind = dispatch::Kind::Sync,
    .params = kParams,
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = figures_body(reconciliation)}};

// Takes the same arguments as bank_reconciliation, but answers with an error sentence when the
// account doesn't close.
const dispatch::Register r_bank_reconcile_finish{{.name = "bank_reconcile_finish",
    .kind = dispatch::Kind::Sync,
    .params = kParams,
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = figures_body(reconcile_finish)}};

}  // namespace

}  // namespace db
