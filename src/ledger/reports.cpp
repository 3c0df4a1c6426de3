// Trial balance and general ledger: totals first, grouped by account, then joined to the chart.
#include "ledger/reports.hpp"

#include <unordered_map>

#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "db/needs_columns.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "dispatch/ready_answer.hpp"
#include "duck/variables.hpp"
#include "ledger/books.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"
#include "util/json_text.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

// Builds two reports from the journal's lines and the chart of accounts, and registers the calls
// that answer with them as JSON. ledger_totals sums debits and credits per account in SQL and lays
// the sums over the chart; general_ledger reads the lines themselves and adds opening, running and
// closing balances. Both get their tables from report_tables, count only lines of posted or
// reversed entries, compare dates as text, and take the sign of a balance from balance_of. Amounts
// are whole cents.
template <class V>
void fields(V& v, AccountTotal& a) {
  v.req("account", a.account);
  v.req("name", a.name);
  v.req("kind", a.kind);
  v.req("debit", a.debit);
  v.req("credit", a.credit);
  v.req("balance", a.balance);
  v.req("parent", a.parent);
}
KELVRA_JSON_WRITER(AccountTotal)
KELVRA_JSON_TEXT(AccountTotal)

template <class V>
void fields(V& v, Amendment& a) {
  v.req("entry", a.entry);
  v.req("note", a.note);
  v.req("date", a.date);
}
KELVRA_JSON_WRITER(Amendment)
KELVRA_JSON_TEXT(Amendment)

template <class V>
void fields(V& v, LedgerTotals& t) {
  v.req("accounts", t.accounts);
  v.req("amended", t.amended);
  v.req("unposted", t.unposted);
}
KELVRA_JSON_WRITER(LedgerTotals)
KELVRA_JSON_TEXT(LedgerTotals)

template <class V>
void fields(V& v, LedgerRow& r) {
  v.req("entry", r.entry);
  v.req("date", r.date);
  v.req("memo", r.memo);
  v.req("source", r.source);
  v.req("debit", r.debit);
  v.req("credit", r.credit);
  v.req("running", r.running);
}
KELVRA_JSON_WRITER(LedgerRow)
KELVRA_JSON_TEXT(LedgerRow)

template <class V>
void fields(V& v, LedgerAccount& a) {
  v.req("account", a.account);
  v.req("name", a.name);
  v.req("kind", a.kind);
  v.req("opening", a.opening);
  v.req("rows", a.rows);
  v.req("closing", a.closing);
  v.req("truncated", a.truncated);
}
KELVRA_JSON_WRITER(LedgerAccount)
KELVRA_JSON_TEXT(LedgerAccount)

namespace {

std::string amounts_of(const std::string& account) { return "The amounts of account \u201c" + account + "\u201d"; }

// A report whose figure can't be held is refused, not shown capped.
int64_t balance_of(const std::string& account, const std::string& kind, int64_t debit, int64_t credit) {
  // Subtracting in 128 bits keeps two large 64-bit sums from overflowing before total_or_refuse
  // checks the result. With debit 500 and credit 200, a debit-normal kind gives 300 and another
  // kind gives -300.
  return total_or_refuse(debit_normal(kind) ? __int128(debit) - credit : __int128(credit) - debit, amounts_of(account));
}

// The date conditions on entries `e`. Their values are bound into variables, not "?": the reports'
// money reading makes a plan dear, and a statement with "?" is planned twice.
std::string date_filter(duck::Variables& vars, const LedgerSpec& spec, const DateRange& range) {
  // Each condition starts with AND, so the result must follow a complete condition. Bounds compare
  // as text: an entry with a time on the `to` day sorts after the bare day and falls outside. A
  // NULL date fails any bound but passes when none is set.
  std::string sql;
  const std::string col = "CAST(e." + qident(spec.entry_date) + " AS VARCHAR)";
  if (auto from = kelvra::trimmed(range.from); !from.empty()) sql += " AND " + col + " >= " + vars.add(from);
  if (auto to = kelvra::trimmed(range.to); !to.empty()) sql += " AND " + col + " <= " + vars.add(to);
  if (auto before = kelvra::trimmed(range.before); !before.empty()) sql += " AND " + col + " < " + vars.add(before);
  return sql;
}

// Lines of entries in the books and in the range, as `l` joined to `e`.
std::string counted_lines(
    const LedgerSpec& spec, const std::string& lines_tbl, const std::string& entries_tbl, const std::string& dates) {
  // Both join keys are cast to text so that differing column types still match. A line whose entry
  // has no row drops out, and the text ends inside the WHERE, so callers can append conditions.
  return " FROM " + qident(lines_tbl) + " l JOIN " + qident(entries_tbl) + " e ON CAST(e." + qident(spec.entry_key) +
         " AS VARCHAR) = CAST(l." + qident(spec.line_entry) + " AS VARCHAR) WHERE " +
         in_books_sql("e." + qident(spec.entry_state)) + dates;
}

struct ReportTables {
  std::string lines, entries, accounts;
};

// The columns both reports read, checked in the trial balance's order, and the tables' physical names.
ReportTables report_tables(DbInner& db, const LedgerSpec& spec, const ChartSpec& chart) {
  require_columns(db, spec.lines, {spec.line_entry, spec.line_account, spec.debit, spec.credit});
  require_columns(db, spec.entries, {spec.entry_key, spec.entry_state, spec.entry_date});
  require_columns(db, chart.accounts, {chart.account_key, chart.account_name, chart.account_type});
  return {ledger_table(db, spec.lines).tbl, ledger_table(db, spec.entries).tbl, ledger_table(db, chart.accounts).tbl};
}

}  // namespace

// The LEFT JOIN starts from the chart, so an account without counted lines appears with zeros,
// while lines naming an account outside the chart are left out. Chart rows alike in key, name,
// type and parent form one group and add the sums once each: two such rows turn a debit of 1000
// into 2000.
LedgerTotals ledger_totals(
    DbInner& db, const LedgerSpec& spec, const ChartSpec& chart, const DateRange& range, bool with_entries) {
  const auto [lines, entries, accounts] = report_tables(db, spec, chart);
  duck::Variables vars(db.c());
  const std::string dates = date_filter(vars, spec, range);
  const std::string parent = kelvra::trim_white(chart.account_parent).empty()
                                 ? "''"
                                 : "COALESCE(CAST(a." + qident(chart.account_parent) + " AS VARCHAR), '')";
  // Sum the counted lines per account first, then lay the sums over the chart.
  auto r = db.c().query(
      "WITH t AS (SELECT CAST(l." + qident(spec.line_account) + " AS VARCHAR) AS k, SUM(" +
      cents_sql("l." + qident(spec.debit)) + ") AS dr, SUM(" + cents_sql("l." + qident(spec.credit)) + ") AS cr" +
      counted_lines(spec, lines, entries, dates) + " GROUP BY 1) SELECT CAST(a." + qident(chart.account_key) +
      " AS VARCHAR) AS acct, COALESCE(CAST(a." + qident(chart.account_name) +
      " AS VARCHAR), '') AS nm, COALESCE(CAST(a." + qident(chart.account_type) + " AS VARCHAR), '') AS kind, " +
      parent + " AS up, COALESCE(SUM(t.dr), 0) AS dr, COALESCE(SUM(t.cr), 0) AS cr FROM " + qident(accounts) +
      " a LEFT JOIN t ON t.k = CAST(a." + qident(chart.account_key) + " AS VARCHAR) GROUP BY 1, 2, 3, 4 ORDER BY 1");
  LedgerTotals out;
  out.accounts.reserve(r.rows());
  for (size_t i = 0; i < r.rows(); ++i) {
    if (r.is_null(i, 0)) continue;
    const std::string whose = amounts_of(r.text(i, 0));
    // The parent is column 3 but the last member of AccountTotal; the 0 before it is the balance,
    // set next.
    AccountTotal a{r.text(i, 0), r.text(i, 1), r.text(i, 2), cents_cell(r, i, 4, whose), cents_cell(r, i, 5, whose), 0,
        r.text(i, 3)};
    a.balance = balance_of(a.account, a.kind, a.debit, a.credit);
    out.accounts.push_back(std::move(a));
  }
  // Here unposted stays 0 because nothing was counted, not because every entry is posted.
  if (!with_entries) return out;
  // The amended entries and the count of those not in the books in one pass over the range's entries:
  // the count rides on a first row of its own (w = 0), then the amended ones follow in order.
  const std::string key = "CAST(e." + qident(spec.entry_key) + " AS VARCHAR)",
                    st = "LOWER(COALESCE(CAST(e." + qident(spec.entry_state) + " AS VARCHAR), ''))",
                    am = spec.entry_amended.empty()
                             ? "''"
                             : "COALESCE(CAST(e." + qident(spec.entry_amended) + " AS VARCHAR), '')",
                    dt = "COALESCE(CAST(e." + qident(spec.entry_date) + " AS VARCHAR), '')";
  // COUNT without GROUP BY yields one row even over no entries, so the w = 0 row is always there.
  // A NULL state reads as '' and counts as unposted. Amended entries are taken whatever their
  // state; with no amended column the test is '' <> '' and picks none.
  auto m = db.c().query(
      "SELECT 0 AS w, NULL::VARCHAR AS k, NULL::VARCHAR AS am, NULL::VARCHAR AS dt, COUNT(*) FILTER (WHERE " + st +
      " <> 'posted' AND " + st + " <> 'reversed') AS n FROM " + qident(entries) + " e WHERE true" + dates +
      " UNION ALL SELECT 1, " + key + ", " + am + ", " + dt + ", NULL FROM " + qident(entries) + " e WHERE " + am +
      " <> ''" + dates + " ORDER BY w, dt, k");
  for (size_t i = 0; i < m.rows(); ++i) {
    if (m.i64(i, 0) == 0) {
      out.unposted = m.i64(i, 4);
    } else if (!m.is_null(i, 1)) {
      out.amended.push_back({m.text(i, 1), m.text(i, 2), m.text(i, 3)});
    }
  }
  return out;
}

std::vector<LedgerAccount> general_ledger(DbInner& db, const LedgerSpec& spec, const ChartSpec& chart,
    const std::string& from, const std::string& to, int64_t per_account) {
  const auto [lines, entries, accounts] = report_tables(db, spec, chart);
  duck::Variables vars(db.c());
  const bool has_from = !kelvra::trim_white(from).empty();
  // The leading "true" makes this a complete condition even without bounds, since date_filter's
  // text begins with AND.
  const std::string in_range = "true" + date_filter(vars, spec, {from, to, ""});
  // Openings count every date before the range as text, so a dated time on
  // the day before the range still counts (it is neither ≤ that day nor ≥ from).
  const std::string before = has_from ? "true" + date_filter(vars, spec, {"", "", from}) : "false";
  // At least one row must come back per part, because the count and sums ride on it: 0 or -5
  // becomes 1.
  const int64_t cap = per_account >= 2 ? per_account : 1;
  const std::string source = kelvra::trim_white(spec.entry_source).empty()
                                 ? "''"
                                 : "COALESCE(CAST(e." + qident(spec.entry_source) + " AS VARCHAR), '')";
  const std::string parent = kelvra::trim_white(chart.account_parent).empty()
                                 ? "''"
                                 : "COALESCE(CAST(a." + qident(chart.account_parent) + " AS VARCHAR), '')";
  const std::string akey = "CAST(a." + qident(chart.account_key) + " AS VARCHAR)";
  // The chart's rows as the trial balance groups them; `m` counts the chart rows in a group, each of
  // which adds the account's lines once more.
  auto ch = db.c().query("SELECT " + akey + " AS acct, COALESCE(CAST(a." + qident(chart.account_name) +
                         " AS VARCHAR), '') AS nm, COALESCE(CAST(a." + qident(chart.account_type) +
                         " AS VARCHAR), '') AS kind, " + parent + " AS up, COUNT(*) AS m FROM " + qident(accounts) +
                         " a GROUP BY 1, 2, 3, 4 ORDER BY 1");
  // One windowed read over the counted lines of the range and of the days before it: per account and
  // side of `from`, the first lines with the part's count and sums riding on each row.
  const std::string capped = vars.add(cap);
  // The window counts and sums run over the whole part before the rn filter, so a capped account
  // keeps its full totals. The days before the range need one row per account, as only their sums
  // are used. Sorting by date, entry and row id settles ties and so the running balances. The
  // outer ORDER BY keeps each part's rows together, which the loops below need to address them by
  // first index and count.
  auto r = db.c().query(
      "WITH c AS (SELECT CAST(l." + qident(spec.line_account) + " AS VARCHAR) AS acct, CAST(l." +
      qident(spec.line_entry) + " AS VARCHAR) AS entry, CAST(e." + qident(spec.entry_date) +
      " AS VARCHAR) AS d0, COALESCE(CAST(e." + qident(spec.entry_memo) + " AS VARCHAR), '') AS memo, " + source +
      " AS src, " + cents_sql("l." + qident(spec.debit)) + " AS dr, " + cents_sql("l." + qident(spec.credit)) +
      " AS cr, l.__rid AS rid, (" + in_range + ") AS inr" + counted_lines(spec, lines, entries, "") + " AND ((" +
      in_range + ") OR (" + before + ")) AND CAST(l." + qident(spec.line_account) + " AS VARCHAR) IN (SELECT " + akey +
      " FROM " + qident(accounts) +
      " a)), w AS (SELECT *, ROW_NUMBER() OVER (PARTITION BY acct, inr ORDER BY d0, entry, rid) AS rn, COUNT(*) OVER "
      "(PARTITION BY acct, inr) AS n, SUM(dr) OVER (PARTITION BY acct, inr) AS sdr, SUM(cr) OVER (PARTITION BY acct, inr) AS scr "
      "FROM c) SELECT acct, inr, entry, COALESCE(d0, ''), memo, src, dr, cr, n, sdr, scr FROM w WHERE rn <= CASE WHEN inr THEN " +
      capped + " ELSE 1 END ORDER BY acct, inr, rn");
  // A run of neighbouring rows in `r`: `first` and `count` locate the rows fetched, while `lines`,
  // `debit` and `credit` cover the whole part, rows beyond the cap included.
  struct Part {
    size_t first = 0, count = 0;
    int64_t lines = 0;
    __int128 debit = 0, credit = 0;
  };
  struct Parts {
    Part range, before;
  };
  std::unordered_map<std::string, Parts> parts;
  for (size_t i = 0; i < r.rows(); ++i) {
    Parts& p = parts[r.text(i, 0)];
    Part& part = r.at(i, 1).i != 0 ? p.range : p.before;
    // The first row of a part sets count to 1 and takes the totals, which repeat on each row;
    // later rows only raise the count. Rows 3, 4 and 5 of one part leave first 3 and count 3.
    if (part.count++ == 0) {
      const std::string whose = amounts_of(r.text(i, 0));
      part = {i, 1, r.i64(i, 8), cents_cell(r, i, 9, whose), cents_cell(r, i, 10, whose)};
    }
  }
  // One chart group with its range totals. `parts` points into the map above, so that map must
  // keep its entries while these rows are in use; it is null when no lines were read for the
  // account.
  struct Row {
    std::string account, name, kind;
    const Parts* parts;
    int64_t debit, credit, balance;
  };
  // The range's totals first, then the openings, refused in that order as two reports would be.
  std::vector<Row> chart_rows;
  for (size_t i = 0; i < ch.rows(); ++i) {
    if (ch.is_null(i, 0)) continue;
    const std::string& acct = ch.text(i, 0);
    auto it = parts.find(acct);
    const Parts* p = it == parts.end() ? nullptr : &it->second;
    // The 128-bit multiplier keeps the products below from overflowing before total_or_refuse sees
    // them. With two alike chart rows a range debit of 1000 becomes 2000, as in ledger_totals.
    const __int128 m = ch.i64(i, 4);
    const std::string whose = amounts_of(acct);
    Row row{acct, ch.text(i, 1), ch.text(i, 2), p, p ? total_or_refuse(m * p->range.debit, whose) : 0,
        p ? total_or_refuse(m * p->range.credit, whose) : 0, 0};
    row.balance = balance_of(acct, row.kind, row.debit, row.credit);
    chart_rows.push_back(std::move(row));
  }
  std::unordered_map<std::string, int64_t> opening;
  // `k` walks chart_rows, which holds no NULL keys, while `i` walks the query's rows. So `k` must
  // advance on every row with a key, even if its opening is already known, or later accounts would
  // take another row's sums.
  if (has_from)
    for (size_t i = 0, k = 0; i < ch.rows(); ++i) {
      if (ch.is_null(i, 0)) continue;
      const Row& row = chart_rows[k++];
      if (opening.count(row.account)) continue;
      const __int128 m = ch.i64(i, 4);
      const std::string whose = amounts_of(row.account);
      const int64_t debit = row.parts ? total_or_refuse(m * row.parts->before.debit, whose) : 0,
                    credit = row.parts ? total_or_refuse(m * row.parts->before.credit, whose) : 0;
      opening.emplace(row.account, balance_of(row.account, row.kind, debit, credit));
    }
  std::vector<LedgerAccount> out;
  for (const Row& a : chart_rows) {
    auto o = opening.find(a.account);
    const int64_t open = o == opening.end() ? 0 : o->second;
    // The sums are tested rather than the balance, so an account with debit 300 and credit 300 in
    // the range is still listed although they cancel out.
    if (a.debit == 0 && a.credit == 0 && open == 0) continue;
    // Closing comes from the range's totals, not from the last running balance, which would miss
    // the lines beyond the cap.
    LedgerAccount acct{
        a.account, a.name, a.kind, open, {}, total_or_refuse(__int128(open) + a.balance, amounts_of(a.account)), 0};
    if (a.parts && a.parts->range.count > 0) {
      const Part& s = a.parts->range;
      // Running starts at the opening and each line moves it by the account's sign rule. For a
      // debit-normal account opened at 1000, a debit of 250 gives 1250 and then a credit of 400
      // gives 850.
      int64_t running = open;
      for (size_t i = s.first; i < s.first + s.count; ++i) {
        LedgerRow row{
            r.text(i, 2), r.text(i, 3), r.text(i, 4), r.text(i, 5), cents_cell(r, i, 6), cents_cell(r, i, 7), 0};
        running = total_or_refuse(
            __int128(running) + balance_of(a.account, a.kind, row.debit, row.credit), amounts_of(a.account));
        row.running = running;
        acct.rows.push_back(std::move(row));
      }
      // With a cap of 500 and 620 lines in the range, 120 are reported as left out.
      acct.truncated = s.lines > cap ? s.lines - cap : 0;
    }
    out.push_back(std::move(acct));
  }
  return out;
}

namespace {

// with_entries keeps its default of true, so the answer also carries the amended entries and the
// unposted count.
const dispatch::Register r_ledger_report{{.name = "ledger_report",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<LedgerSpec>("spec"), dispatch::arg<ChartSpec>("chart"), dispatch::arg<std::string>("from"),
        dispatch::arg<std::string>("to")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      auto totals = with_db(c.state.db_here(), [&](DbInner& db) {
        return ledger_totals(db, a.get<LedgerSpec>("spec"), a.get<ChartSpec>("chart"),
            {a.get<std::string>("from"), a.get<std::string>("to"), ""});
      });
      return dispatch::ready_answer(c, kelvra::json_text(totals));
    }}};

// Without perAccount the cap is 500 rows for each account.
const dispatch::Register r_ledger_detail{{.name = "ledger_detail",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<LedgerSpec>("spec"), dispatch::arg<ChartSpec>("chart"), dispatch::arg<std::string>("from"),
        dispatch::arg<std::string>("to"), dispatch::opt<int64_t>("perAccount")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      auto accounts = with_db(c.state.db_here(), [&](DbInner& db) {
        return general_ledger(db, a.get<LedgerSpec>("spec"), a.get<ChartSpec>("chart"), a.get<std::string>("from"),
            a.get<std::string>("to"), a.get_or<int64_t>("perAccount", 500));
      });
      return dispatch::ready_answer(c, kelvra::json_text(accounts));
    }}};

}  // namespace

}  // namespace db
