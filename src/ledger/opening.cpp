// Opening balances: each account's starting balance on its normal side, the difference taken by equity.
#include <unordered_map>

#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "ledger/books.hpp"
#include "ledger/journal.hpp"
#include "ledger/posting.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Turns a list of starting balances into debit and credit lines and posts them as one journal
// entry. opening_lines finds each account's type in the chart, picks the side its balance belongs
// on and sums both sides; the preview command returns that result as it is. The posting command
// works the lines out afresh, adds an equity line for any difference, and hands them to
// journal_create, which tests the date, writes and locks. Amounts are in cents until the lines are
// turned back into text for the journal.
struct OpeningBalance {
  std::string account, amount;
};
template <class V>
void fields(V& v, OpeningBalance& b) {
  v.req("account", b.account);
  v.req("amount", b.amount);
}
KELVRA_JSON_READER(OpeningBalance)

struct OpeningPreview {
  std::vector<PreviewLine> lines;
  // to_equity is debits less credits: above zero the equity line goes on the credit side, below
  // zero on the debit side.
  int64_t debit = 0, credit = 0, to_equity = 0;
};
template <class V>
void fields(V& v, OpeningPreview& p) {
  v.req("lines", p.lines);
  v.req("debit", p.debit);
  v.req("credit", p.credit);
  v.req("to_equity", p.to_equity);
}
KELVRA_JSON_WRITER(OpeningPreview)

const char kBalances[] = "These opening balances";

OpeningPreview opening_lines(DbInner& db, const ChartSpec& chart, const std::vector<OpeningBalance>& balances) {
  const Dataset& t = ledger_table(db, chart.accounts);
  // The chart is read once; each balance is then looked up in memory.
  auto r = db.c().query("SELECT CAST(" + qident(chart.account_key) + " AS VARCHAR), COALESCE(CAST(" +
                        qident(chart.account_type) + " AS VARCHAR), '') FROM " + qident(t.tbl) + " ORDER BY __ord");
  // Rows with a null key are left out, and an account without a type maps to empty text. If a key
  // appears twice, the later row in table order wins.
  std::unordered_map<std::string, std::string> kinds;
  for (size_t i = 0; i < r.rows(); ++i)
    if (!r.is_null(i, 0)) kinds[r.text(i, 0)] = r.text(i, 1);
  OpeningPreview p;
  __int128 debit = 0, credit = 0;
  for (const auto& b : balances) {
    const int64_t cents = cents_of(b.amount);
    if (cents == 0) continue;
    const std::string account = kelvra::trimmed(b.account);
    auto it = kinds.find(account);
    if (it == kinds.end()) throw UserError("There's no account \u201c" + account + "\u201d in " + chart.accounts + ".");
    // Widened before it is negated, because the lowest int64 has no positive counterpart in 64
    // bits; its size would be refused by the range test.
    const int64_t mag = total_or_refuse(cents < 0 ? -__int128(cents) : cents, kBalances);
    // A positive balance goes on the account's normal side, a negative one on the other. For an
    // account that isn't debit-normal, 500.00 compares false with true and becomes a credit, while
    // -500.00 compares false with false and becomes a debit.
    const bool on_debit = debit_normal(it->second) == (cents > 0);
    p.lines.push_back({account, on_debit ? mag : 0, on_debit ? 0 : mag});
    (on_debit ? debit : credit) += mag;
  }
  p.debit = total_or_refuse(debit, kBalances);
  p.credit = total_or_refuse(credit, kBalances);
  p.to_equity = total_or_refuse(debit - credit, kBalances);
  return p;
}

const dispatch::Register r_opening_preview{{.name = "opening_preview",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<ChartSpec>("chart"), dispatch::arg<std::vector<OpeningBalance>>("balances")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) {
        return Json(
            opening_lines(db, c.args.get<ChartSpec>("chart"), c.args.get<std::vector<OpeningBalance>>("balances")));
      });
    }}};

const dispatch::Register r_opening_post{{.name = "opening_post",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<LedgerSpec>("spec"), dispatch::arg<ChartSpec>("chart"),
        dispatch::arg<std::string>("onDate"), dispatch::arg<std::string>("entryNo"),
        dispatch::arg<std::string>("equityAccount"), dispatch::arg<std::vector<OpeningBalance>>("balances")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      // The lines are worked out under one hold of the lock and written under another.
      OpeningPreview p = with_db(c.state.db_here(), [&](DbInner& db) {
        return opening_lines(db, a.get<ChartSpec>("chart"), a.get<std::vector<OpeningBalance>>("balances"));
      });
      // opening_lines drops zero balances, so this catches an empty list as well as one where each
      // balance is zero.
      if (p.lines.empty()) throw UserError("Every balance is nought, so there's nothing to open with.");
      std::vector<JournalLineIn> lines;
      for (const auto& l : p.lines) lines.push_back({l.account, line_amount(l.debit), line_amount(l.credit), ""});
      if (p.to_equity != 0) {
        const std::string equity = kelvra::trimmed(a.get<std::string>("equityAccount"));
        if (equity.empty())
          throw UserError("These don't balance on their own, so say which equity account the difference belongs to.");
        const int64_t mag = total_or_refuse(p.to_equity > 0 ? p.to_equity : -__int128(p.to_equity), kBalances);
        // Equity takes the side that falls short. Debits of 1500.00 against credits of 400.00
        // leave 110000 cents, so equity is credited with 1100.00 and both sides come to 1500.00.
        lines.push_back({equity, p.to_equity < 0 ? line_amount(mag) : "", p.to_equity > 0 ? line_amount(mag) : "", ""});
      }
      return with_here(c, [&](DbInner& db) {
        return Json(journal_create(db, a.get<LedgerSpec>("spec"), a.get<std::string>("entryNo"),
            a.get<std::string>("onDate"), "Opening balances", lines));
      });
    }}};

}  // namespace

}  // namespace db
