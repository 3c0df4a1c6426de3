// Turning document rows into ledger lines through posting rules, and posting them as one entry.
#include "ledger/posting.hpp"

#include <unordered_set>

#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "ledger/books.hpp"
#include "ledger/journal.hpp"
#include "ledger/periods.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

// Works out the ledger lines a document row stands for under a posting rule, and writes them as
// one posted entry. Each leg of a rule gives an amount column, an account and a side, and may
// split its amount over parts; posting_lines turns the legs into lines once charted_accounts has
// looked up their accounts. document_posting returns the lines and totals without writing, while
// post_document writes them as a draft, reads them back, and posts, locks and marks the document
// in one transaction. That mark is what refuses a second posting.
template <class V>
void fields(V& v, PostingPart& p) {
  v.req("account", p.account);
  v.req("cents", p.cents);
}
KELVRA_JSON_READER(PostingPart)

template <class V>
void fields(V& v, PostingLeg& l) {
  v.req("account", l.account);
  v.dflt("account_from", l.account_from);
  v.req("amount", l.amount);
  v.req("side", l.side);
  v.dflt("parts", l.parts);
}
KELVRA_JSON_READER(PostingLeg)

template <class V>
void fields(V& v, PostingRule& r) {
  v.req("source", r.source);
  v.req("source_key", r.source_key);
  v.req("source_posted", r.source_posted);
  v.req("source_date", r.source_date);
  v.req("memo", r.memo);
  v.req("accounts", r.accounts);
  v.req("account_key", r.account_key);
  v.req("legs", r.legs);
}
KELVRA_JSON_READER(PostingRule)

template <class V>
void fields(V& v, PreviewLine& l) {
  v.req("account", l.account);
  v.req("debit", l.debit);
  v.req("credit", l.credit);
}
KELVRA_JSON_WRITER(PreviewLine)

template <class V>
void fields(V& v, PostingPreview& p) {
  v.req("lines", p.lines);
  v.req("debit", p.debit);
  v.req("credit", p.credit);
  v.req("posted_as", p.posted_as);
}
KELVRA_JSON_WRITER(PostingPreview)

bool account_exists(DbInner& db, const PostingRule& rule, const std::string& account) {
  // The key is compared as text, so a chart whose key column holds numbers still matches an
  // account given as a string.
  const Dataset& chart = ledger_table(db, rule.accounts);
  auto r = db.c().query(
      "SELECT COUNT(*) FROM " + qident(chart.tbl) + " WHERE CAST(" + qident(rule.account_key) + " AS VARCHAR) = ?",
      {account});
  return r.i64(0, 0) > 0;
}

namespace {

// Cents as units in the shortest form: 12050 → "120.5", 10000 → "100".
std::string units_text(int64_t cents) {
  std::string t = cents_text(cents);
  if (t.ends_with(".00")) return t.substr(0, t.size() - 3);
  // ".00" has already gone, so at most one zero is left to drop: "120.50" becomes "120.5" and
  // "120.05" stays.
  if (t.ends_with('0')) t.pop_back();
  return t;
}

// Null means the row has no such column, which is different from a blank cell. The pointer leads
// into the row, so it must not outlive it.
const std::string* cell(const DocumentRow& row, const std::string& column) {
  auto it = row.find(column);
  return it == row.end() ? nullptr : &it->second;
}

// The sign is kept: -5000 on a debit leg becomes a debit of -5000, not a credit of 5000.
void add_line(std::vector<PreviewLine>& out, const std::string& account, int64_t cents, bool debit) {
  out.push_back({account, debit ? cents : 0, debit ? 0 : cents});
}

}  // namespace

namespace {

// The account a leg posts to: its own, or the row's column it names when that isn't blank.
std::string leg_account(const PostingLeg& leg, const DocumentRow& row) {
  if (!leg.account_from.empty())
    if (const std::string* from = cell(row, leg.account_from); from && !kelvra::trim_white(*from).empty())
      return kelvra::trimmed(*from);
  return leg.account;
}

// Which of the accounts the rule's legs can post to are in the chart, in one read.
std::unordered_set<std::string> charted_accounts(DbInner& db, const PostingRule& rule, const DocumentRow& row) {
  // The legs the lines' loop would look up, up to its first missing column, so the chart is read only
  // where it was asked for before.
  std::vector<duck::Bind> wanted;
  // This loop has to skip and stop exactly as the one in posting_lines does. An account that loop
  // needs but this one leaves out would be refused as not in the chart.
  for (const auto& leg : rule.legs) {
    const std::string* amount = cell(row, leg.amount);
    // No error is raised here, because posting_lines reaches the same leg and throws with the
    // column's name.
    if (!amount) break;
    if (cents_of(*amount) == 0) continue;
    wanted.emplace_back(leg_account(leg, row));
    for (const auto& p : leg.parts)
      if (p.cents != 0) wanted.emplace_back(p.account);
  }
  std::unordered_set<std::string> out;
  // Without any wanted account the IN list below would be empty, so the query is skipped.
  if (wanted.empty()) return out;
  const Dataset& chart = ledger_table(db, rule.accounts);
  const std::string key = "CAST(" + qident(rule.account_key) + " AS VARCHAR)";
  std::string marks;
  // One placeholder for each wanted account, repeats included, so that marks and bound values
  // agree in number: three accounts give "?, ?, ?".
  for (size_t i = 0; i < wanted.size(); ++i) marks += i ? ", ?" : "?";
  auto r = db.c().query(
      "SELECT DISTINCT " + key + " FROM " + qident(chart.tbl) + " WHERE " + key + " IN (" + marks + ")", wanted);
  for (size_t i = 0; i < r.rows(); ++i) out.insert(r.text(i, 0));
  return out;
}

}  // namespace

// Writes nothing, and serves both the preview and the posting, so the two follow the same rules.
// Lines come out in the order of the legs, with a leg's parts ahead of what is left over.
std::vector<PreviewLine> posting_lines(DbInner& db, const PostingRule& rule, const DocumentRow& row) {
  std::vector<PreviewLine> out;
  const std::unordered_set<std::string> charted = charted_accounts(db, rule, row);
  for (const auto& leg : rule.legs) {
    const std::string* amount_cell = cell(row, leg.amount);
    if (!amount_cell)
      throw UserError("\u201c" + rule.source + "\u201d has no column called \u201c" + leg.amount + "\u201d.");
    const int64_t amount = cents_of(*amount_cell);
    // A zero amount drops the leg before its account or split is looked at, so an unused leg
    // doesn't need its account in the chart.
    if (amount == 0) continue;
    const std::string account = leg_account(leg, row);
    // Tested even when the parts take the whole amount and this account ends up with no line.
    if (!charted.count(account))
      throw UserError("There's no account \u201c" + account + "\u201d in " + rule.accounts +
                      ". Posting needs it \u2014 add it back, or change what this posts to.");
    // A side that doesn't match "debit" is posted as a credit.
    const bool debit = state_is(leg.side, "debit");
    if (leg.parts.empty()) {
      add_line(out, account, amount, debit);
      continue;
    }
    __int128 sum = 0;
    for (const auto& p : leg.parts) sum += p.cents;
    // Sizes are compared in 128 bits, since negating the lowest int64 would overflow in 64.
    const __int128 mag_sum = sum < 0 ? -sum : sum, mag_amount = amount < 0 ? -__int128(amount) : __int128(amount);
    // The parts may fall short of the amount, but may not exceed it or have the opposite sign.
    // Against 10000 cents, parts of 6000 and 3000 pass, while 6000 and 5000 come to 11000 and are
    // refused.
    if ((sum > 0 && amount < 0) || (sum < 0 && amount > 0) || mag_sum > mag_amount)
      throw UserError("The split of \u201c" + leg.amount + "\u201d comes to " +
                      units_text(sum > INT64_MAX   ? INT64_MAX
                                 : sum < INT64_MIN ? INT64_MIN
                                                   : int64_t(sum)) +
                      " but the amount is " + units_text(amount) +
                      ". That's a mistake in the split, not in the books.");
    // Each part gets its own line and the remainder goes to the leg's own account: 10000 split
    // into 6000 and 3000 gives lines of 6000, 3000 and 1000.
    for (const auto& p : leg.parts) {
      if (p.cents == 0) continue;
      if (!charted.count(p.account))
        throw UserError("There's no account \u201c" + p.account + "\u201d in " + rule.accounts +
                        ". A department points at it \u2014 fix the department or add the account.");
      add_line(out, p.account, p.cents, debit);
    }
    // |sum| ≤ |amount| with the same sign, so the remainder fits.
    if (const int64_t rest = amount - int64_t(sum); rest != 0) add_line(out, account, rest, debit);
  }
  return out;
}

namespace {

DocumentRow read_document(DbInner& db, const PostingRule& rule, const std::string& key) {
  auto row = document_row(db, rule.source, rule.source_key, key);
  if (!row) throw UserError("There's no \u201c" + key + "\u201d in " + rule.source + ".");
  return std::move(*row);
}

// For the mark and the date, where a missing column reads as blank instead of being refused as a
// missing amount column is.
std::string cell_or_empty(const DocumentRow& row, const std::string& column) {
  const std::string* c = cell(row, column);
  return c ? *c : std::string();
}

}  // namespace

// Refuses neither unequal totals nor a document already posted; it returns both totals, and the
// existing mark in posted_as.
PostingPreview document_posting(DbInner& db, const PostingRule& rule, const std::string& key) {
  DocumentRow row = read_document(db, rule, key);
  PostingPreview p;
  p.lines = posting_lines(db, rule, row);
  // Lines that each fit int64 can add up past it, so the sums are wider and are narrowed only
  // through total_or_refuse.
  __int128 debit = 0, credit = 0;
  for (const auto& l : p.lines) {
    debit += l.debit;
    credit += l.credit;
  }
  p.debit = total_or_refuse(debit, "The debits of \u201c" + key + "\u201d");
  p.credit = total_or_refuse(credit, "The credits of \u201c" + key + "\u201d");
  p.posted_as = cell_or_empty(row, rule.source_posted);
  return p;
}

// Refusals before the transaction leave nothing behind. If the stored lines don't balance, the
// draft is committed and the call throws with the document still unmarked; posting it again then
// needs another entry number, because the draft holds this one.
std::string post_document(
    DbInner& db, const LedgerSpec& spec, const PostingRule& rule, const std::string& key, const std::string& entry_no) {
  const std::string id = kelvra::trimmed(entry_no);
  if (id.empty()) throw UserError("The journal entry needs an identifier.");
  DocumentRow row = read_document(db, rule, key);
  if (const std::string mark = kelvra::trimmed(cell_or_empty(row, rule.source_posted)); !mark.empty())
    throw UserError("\u201c" + key + "\u201d was already posted as " + mark + ". Reverse that entry if it's wrong.");
  auto lines = posting_lines(db, rule, row);
  if (lines.empty()) throw UserError("\u201c" + key + "\u201d has no amounts on it, so there's nothing to post.");
  if (entry_state(db, spec, id)) throw UserError("There's already an entry called \u201c" + id + "\u201d.");
  const std::string date = cell_or_empty(row, rule.source_date);
  require_open_period(db, date);
  const std::string memo = rule.memo + " " + key;
  // Resolved before the transaction opens, so a failure here comes ahead of any write; the UPDATE
  // that marks the document needs the table's stored name.
  const Dataset& source = ledger_table(db, rule.source);

  LedgerTxn::Pairs entry{
      {spec.entry_key, id}, {spec.entry_state, kDraft}, {spec.entry_date, date}, {spec.entry_memo, memo}};
  // The source column is optional in the spec, and when there is one it gets the name of the
  // document's table, not the document's key.
  if (!kelvra::trim_white(spec.entry_source).empty()) entry.push_back({spec.entry_source, rule.source});
  std::vector<LedgerTxn::Pairs> rows;
  // The lines hold cents, so both figures are turned back into amount text here, with the unused
  // side written as zero.
  for (const auto& l : lines)
    rows.push_back({{spec.line_entry, id}, {spec.line_account, l.account}, {spec.debit, cents_text(l.debit)},
        {spec.credit, cents_text(l.credit)}});
  LedgerTxn txn(db);
  txn.append(spec.entries, {entry});
  txn.step("ledger.entry_row");
  txn.append(spec.lines, rows);
  txn.step("ledger.line_rows");
  const EntryLines read = read_entry_lines(db, spec, id);
  const EntryTotals& t = read.totals;
  if (t.lines == 0 || t.debit != t.credit) {
    // Commits the draft alone: the locks, the mark and the audit line all come later and are not
    // reached.
    txn.commit();
    throw UserError(memo + " doesn't balance: debits " + cents_text(t.debit) + ", credits " + cents_text(t.credit) +
                    ". The draft entry " + id + " is there to look at \u2014 the document's own figures disagree.");
  }
  post_and_lock(db, txn, spec, read);
  // The mark lands with the entry, so the queue never posts the document twice.
  db.c().query("UPDATE " + qident(source.tbl) + " SET " + qident(rule.source_posted) + " = ? WHERE CAST(" +
                   qident(rule.source_key) + " AS VARCHAR) = ?",
      {id, key});
  // The UPDATE above went straight to the connection, so the transaction is told separately that
  // this table changed too.
  txn.touch(rule.source);
  txn.step("ledger.marked");
  txn.audit(spec.entries, "Posted a document", memo + " \u2192 " + id + " \u00b7 " + cents_text(t.debit));
  txn.commit();
  return id;
}

namespace {

// Takes no LedgerSpec, because a preview doesn't touch the entries or their lines.
const dispatch::Register r_document_posting{{.name = "document_posting",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<PostingRule>("rule"), dispatch::arg<std::string>("key")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) {
        return Json(document_posting(db, c.args.get<PostingRule>("rule"), c.args.get<std::string>("key")));
      });
    }}};

const dispatch::Register r_document_post{{.name = "document_post",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<LedgerSpec>("spec"), dispatch::arg<PostingRule>("rule"), dispatch::arg<std::string>("key"),
        dispatch::arg<std::string>("entryNo")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      return with_here(c, [&](DbInner& db) {
        // Answers with the trimmed entry number, the same text the document's mark now holds.
        return Json(post_document(db, a.get<LedgerSpec>("spec"), a.get<PostingRule>("rule"), a.get<std::string>("key"),
            a.get<std::string>("entryNo")));
      });
    }}};

}  // namespace

}  // namespace db
