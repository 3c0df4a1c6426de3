// Bank statements on a file workspace: import, re-import, OFX parsing, suggestions and reconciliation, each against
// the bare statements its work needs, measured in the same run; ratios are printed at the end.
// Full size: 100k statement lines, an OFX file of 100k and of 1M transactions, 100k open invoices with 100k payments
// and 10k credits. KELVRA_BENCH_DIV divides every count (default 1).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bank/import.hpp"
#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "db/sql.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"

namespace fs = std::filesystem;
using kelvra::Json;
using Clock = std::chrono::steady_clock;

namespace {

int64_t g_div = 1;
// Scales a full-size count by g_div but never below 1, so the tables are never empty and the "%
// docs" in the SQL below never divides by zero. With g_div 1000, n(100000) is 100; with 200000 it
// is 1.
int64_t n(int64_t full) { return std::max<int64_t>(1, full / g_div); }
std::string num(int64_t v) { return std::to_string(v); }
double ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The order matters: import_floor appends its nine values, and reconciliation's SELECT fills the
// table, by position in this list.
const std::vector<std::string> kCols = {
    "No", "FitId", "Date", "Description", "Memo", "Amount", "Account", "State", "Matched"};

// Ties each role of a statement line to one of the kCols names. The imports read it into a
// BankSpec and call the bank code directly, while reconciliation passes the same JSON through the
// dispatcher.
Json spec(const std::string& table) {
  return {{"table", table}, {"key", "No"}, {"fitid", "FitId"}, {"posted_on", "Date"}, {"description", "Description"},
      {"memo", "Memo"}, {"amount", "Amount"}, {"account", "Account"}, {"state", "State"}, {"matched_to", "Matched"}};
}

// One temporary workspace shared by all parts, together with the timings they collect. Tables made
// by one part stay for the next unless they are dropped by name.
struct Desk {
  fs::path dir;
  std::unique_ptr<kelvra::AppState> state;
  std::unique_ptr<dispatch::Dispatcher> disp;
  // The smallest time in milliseconds seen under each label; print looks the labels up by the same
  // text.
  std::map<std::string, double> best;

  Desk() {
    // mkdtemp writes the directory's real name over the X's, so it needs a writable buffer and not
    // a literal.
    std::string t = "/tmp/kelvra-bench-bank-XXXXXX";
    dir = mkdtemp(t.data());
    // The in-memory store has to be in place before AppState is constructed on the next line.
    kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
    state = std::make_unique<kelvra::AppState>(dir / "data");
    disp = std::make_unique<dispatch::Dispatcher>(*state, nullptr, 1);
  }
  ~Desk() {
    // The dispatcher was built on a reference to the state, so it goes first, and the files are
    // removed only once the state that uses them is gone. The error_code form keeps a failed
    // removal from throwing out of the destructor.
    disp.reset();
    state.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A table of text columns, filled by one INSERT … SELECT over range(rows).
  std::string make(
      const std::string& name, const std::vector<std::string>& cols, const std::string& select, int64_t rows) {
    auto db = state->main_db()->lock();
    auto info = db->create_table_from(name, cols, {});
    const std::string tbl = db->physical(name);
    // The two leading values, range + 1 twice, are the row id and the order that stand before the
    // named columns, so select must give exactly one expression for each entry of cols, in order.
    // With no rows the INSERT is skipped, which is why imports may pass an empty select. The
    // INSERT goes straight to the connection, past db's own methods, hence the refresh_rows after
    // it.
    if (rows > 0) {
      db->conn->exec(
          "INSERT INTO " + tbl + " SELECT range + 1, range + 1, " + select + " FROM range(" + num(rows) + ")");
      db->refresh_rows(db->idx(info.id));
    }
    return tbl;
  }
  // A name that isn't there is passed over, so the drops of the first round in imports do nothing.
  void drop(const std::string& name) {
    auto db = state->main_db()->lock();
    for (size_t i = 0; i < db->datasets.size(); ++i)
      if (db->datasets[i].info.name == name) db->drop_dataset(i);
  }
  // Throws when the command is refused, so a failed call can't be recorded as a fast one. The
  // answer is also parsed here, and callers that time this call count that parsing in.
  Json ok(const std::string& cmd, const Json& args) {
    auto o = disp->call(cmd, args);
    if (!o.ok) throw std::runtime_error(cmd + ": " + o.text);
    return Json::parse(o.text);
  }
  // Keeps the minimum, so a repeat slowed by other work on the machine doesn't raise the figure.
  void keep(const std::string& what, double t) {
    auto it = best.find(what);
    if (it == best.end() || t < it->second) best[what] = t;
  }
};

std::vector<std::vector<std::string>> csv_rows(int64_t count) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i)
    rows.push_back({"2024-" + std::string(i % 12 < 9 ? "0" : "") + num(i % 12 + 1) + "-15", "Payee " + num(i),
        "-" + num(i % 5000 + 1) + ".25"});
  return rows;
}

// Builds OFX in its SGML form, where value elements such as TRNAMT have no closing tag and end at
// the next tag. Each transaction has its own FITID, F0, F1 and so on, while names, memos and
// amounts repeat.
std::string ofx_text(int64_t count) {
  std::string t =
      "OFXHEADER:100\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>GBP<BANKACCTFROM><ACCTID>12345678"
      "</BANKACCTFROM><BANKTRANLIST>\n";
  for (int64_t i = 0; i < count; ++i)
    t += "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240305<TRNAMT>-" + num(i % 900 + 1) + ".10<FITID>F" + num(i) +
         "<NAME>Shop " + num(i % 977) + "<MEMO>Card " + num(i % 10000) + "\n";
  return t + "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
}

// What an import of `lines` new lines cannot do without: the two reads and one transaction of rows and audit rows.
double import_floor(Desk& d, const std::string& table, const std::vector<db::BankTxn>& lines) {
  auto db = d.state->main_db()->lock();
  const std::string tbl = db->physical(table);
  auto t0 = Clock::now();
  // The table is empty at this point, as imports has just made it anew, so these two reads cost
  // little here; the re-import floor runs the same two on a full table.
  db->conn->query("SELECT FitId, Date, Amount, Description FROM " + tbl + " WHERE Account = ?", {std::string("Main")});
  db->conn->query("SELECT No FROM " + tbl + " WHERE No IS NOT NULL");
  db->conn->exec("BEGIN TRANSACTION");
  {
    duck::Appender ap(*db->conn, tbl);
    int64_t rid = 1;
    // The values follow kCols after the row id and order. No, Account, State and Matched have no
    // field of their own in this loop, so l.fitid is written in their place to make up the nine
    // columns.
    for (const auto& l : lines) {
      ap.i64(rid);
      ap.f64(double(rid));
      for (const std::string* v :
          {&l.fitid, &l.fitid, &l.posted_on, &l.description, &l.memo, &l.amount, &l.fitid, &l.fitid, &l.fitid})
        ap.text(*v);
      ap.end_row();
      ++rid;
    }
    // The appender is closed before the audit INSERT and the COMMIT, so its rows are handed over
    // inside the same transaction.
    ap.close();
  }
  // Audit rows are numbered from 1000000000 so the clean-up below can find them by number alone:
  // three lines give 1000000000 to 1000000002.
  db->conn->query(
      "INSERT INTO __audit (seq, ts, actor, dsid, tname, action, detail, uid) SELECT 1000000000 + range, '0', 'You', "
      "'ds', ?, 'Added rows', '1 row', 'x:' || range FROM range(?)",
      {table, static_cast<int64_t>(lines.size())});
  db->conn->exec("COMMIT");
  // The time is taken before the clean-up, so the deletes aren't part of the floor.
  const double t = ms(t0);
  db->conn->exec("DELETE FROM " + tbl + "; DELETE FROM __audit WHERE seq >= 1000000000");
  return t;
}

void imports(Desk& d) {
  const int64_t count = n(100000);
  const auto rows = csv_rows(count);
  const std::string text = ofx_text(count);
  // Each round starts from newly made tables. Without the drop, the second round would meet the
  // lines of the first and measure skipping where it should measure importing.
  for (int round = 0; round < 2; ++round) {
    for (const char* t : {"CsvLines", "OfxLines", "Floor"}) {
      d.drop(t);
      d.make(t, kCols, "", 0);
    }
    // The positions match csv_rows: date, description, amount.
    db::CsvMap map;
    map.date = 0;
    map.description = 1;
    map.amount = 2;
    std::vector<db::BankTxn> parsed;
    {
      // The clock covers parsing and taking the lock as well as the import itself; building the
      // rows happened before it. The parsed lines are kept for the floor and the re-import below,
      // so this block must run first.
      auto t0 = Clock::now();
      parsed = db::parse_bank_csv(rows, map);
      auto db = d.state->main_db()->lock();
      db::absorb_statement(*db, kelvra::read_as<db::BankSpec>(spec("CsvLines")), "Main", parsed, false);
      d.keep("import CSV lines", ms(t0));
    }
    {
      auto t0 = Clock::now();
      const auto st = db::parse_ofx(text);
      auto db = d.state->main_db()->lock();
      db::absorb_statement(*db, kelvra::read_as<db::BankSpec>(spec("OfxLines")), "Main", st.transactions, true);
      d.keep("import OFX lines", ms(t0));
    }
    d.keep("import floor", import_floor(d, "Floor", parsed));
    {
      // Imports the same parsed lines again into CsvLines, which already holds them. Here the lock
      // is taken before the clock starts, and the floor after it reads that same full table.
      auto db = d.state->main_db()->lock();
      auto t0 = Clock::now();
      db::absorb_statement(*db, kelvra::read_as<db::BankSpec>(spec("CsvLines")), "Main", parsed, false);
      d.keep("re-import, all skipped", ms(t0));
      const std::string tbl = db->physical("CsvLines");
      t0 = Clock::now();
      db->conn->query(
          "SELECT FitId, Date, Amount, Description FROM " + tbl + " WHERE Account = ?", {std::string("Main")});
      db->conn->query("SELECT No FROM " + tbl + " WHERE No IS NOT NULL");
      d.keep("re-import floor (two reads)", ms(t0));
    }
  }
  // Only parsing is timed: the text is built before the clock starts and the result is dropped.
  // The size is part of the label, so print can compare the two.
  for (int round = 0; round < 2; ++round) {
    for (int64_t size : {n(100000), n(1000000)}) {
      const std::string t = ofx_text(size);
      auto t0 = Clock::now();
      db::parse_ofx(t);
      d.keep("parse_ofx " + num(size), ms(t0));
    }
  }
}

// At full size the payments fall one on each invoice, since 31 shares no factor with 100000, and
// the 10,000 credits land on as many different invoices. Every fortieth invoice is a draft, which
// the bare query leaves out.
void suggestions(Desk& d) {
  const int64_t docs = n(100000);
  d.make("Invoices", {"No", "Date", "Party", "Total", "Status"},
      "'INV-' || range, strftime(DATE '2024-01-01' + CAST(range % 300 AS INTEGER), '%Y-%m-%d'), 'Customer ' || "
      "(range % 997), CAST(range % 20000 + 100 AS VARCHAR) || '.00', CASE WHEN range % 40 = 0 THEN 'Draft' ELSE "
      "'Sent' END",
      docs);
  d.make("Payments", {"Settles", "Amount"}, "'INV-' || ((range * 31) % " + num(docs) + "), '25.00'", docs);
  d.make("Credits", {"Settles", "Amount"}, "'INV-' || ((range * 17) % " + num(docs) + "), '10.00'", n(10000));
  const Json aging = {{"documents", "Invoices"}, {"doc_key", "No"}, {"doc_date", "Date"}, {"doc_total", "Total"},
      {"doc_party", "Party"}, {"payments", "Payments"}, {"pay_settles", "Settles"}, {"pay_amount", "Amount"},
      {"pay_direction", ""}, {"direction", "in"}, {"credits", "Credits"}, {"credit_settles", "Settles"},
      {"credit_amount", "Amount"}, {"doc_status", "Status"}};
  std::vector<double> ours, bare;
  for (int i = 0; i < 200; ++i) {
    // Picks an amount that some invoice may have open after its 25.00 payment. For i = 1 that is
    // (97 + 100) * 100 - 2500 = 17200 cents, sent as "172.00": what remains of a 197.00 invoice.
    const int64_t cents = (i * 97 % 20000 + 100) * 100 - 2500;
    const std::string amount = num(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + num(cents % 100);
    auto t0 = Clock::now();
    d.ok("bank_suggest", {{"txnAmount", amount}, {"txnDate", "2024-06-01"}, {"description", "CUSTOMER 5"}, {"memo", ""},
                             {"invoices", aging}, {"bills", nullptr}, {"today", "2024-12-31"}});
    ours.push_back(ms(t0));
    // Taken after the command has returned and released at the end of each pass, so the lock is
    // never held here while bank_suggest runs.
    auto db = d.state->main_db()->lock();
    const std::string inv = db->physical("Invoices"), pay = db->physical("Payments"), cr = db->physical("Credits");
    // Payments and credits are each summed per invoice before the join, so an invoice with several
    // of both isn't counted many times over. Those without any still pass the LEFT JOIN, and
    // COALESCE makes their missing sums 0.
    t0 = Clock::now();
    // One joined aggregate, amounts read by the shared money reader.
    db->conn->query("WITH p AS (SELECT Settles AS k, SUM(" + db::cents_sql("Amount") + ") AS s FROM " + pay +
                        " GROUP BY 1), c AS (SELECT Settles AS k, SUM(" + db::cents_sql("Amount") + ") AS s FROM " +
                        cr + " GROUP BY 1) SELECT d.No, d.Party, d.Date FROM " + inv +
                        " d LEFT JOIN p ON p.k = d.No LEFT JOIN c ON c.k = d.No WHERE lower(trim(d.Status)) NOT IN "
                        "('draft', 'void') AND " +
                        db::cents_sql("d.Total") + " - COALESCE(p.s, 0) - COALESCE(c.s, 0) = ? ORDER BY d.Date, d.No",
        {cents});
    bare.push_back(ms(t0));
  }
  // Takes its list by value, so sorting leaves the caller's order alone. For 200 timings it
  // returns the entry at index 100, the upper of the two middle ones.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  d.keep("bank_suggest, median of 200", median(ours));
  d.keep("ageing for one amount, median of 200", median(bare));
}

void reconciliation(Desk& d) {
  // Dates run over 700 days from 2023-01-01. The cut-off of 2024-06-30 is day 546 counted from 0,
  // so 547 of every 700 lines are within it. One line in three is reconciled.
  const std::string tbl = d.make("Lines", kCols,
      "'L-' || range, '', strftime(DATE '2023-01-01' + CAST(range % 700 AS INTEGER), "
      "'%Y-%m-%d'), 'Shop', '', CAST(range % 900 AS VARCHAR) || '.25', 'Main', CASE WHEN "
      "range % 3 = 0 THEN 'Reconciled' ELSE 'Matched' END, ''",
      n(100000));
  const Json args = {{"spec", spec("Lines")}, {"account", "Main"}, {"upto", "2024-06-30"}, {"statementBalance", "0"}};
  for (int round = 0; round < 5; ++round) {
    auto t0 = Clock::now();
    d.ok("bank_reconciliation", args);
    d.keep("bank_reconciliation", ms(t0));
    auto db = d.state->main_db()->lock();
    t0 = Clock::now();
    // One pass gives the reconciled sum in cents, the count of reconciled lines and the count of
    // the others. An amount of 12.25 adds 1225; one that can't be read as a decimal adds 0.
    db->conn->query(
        "SELECT COALESCE(SUM(CASE WHEN LOWER(State) = 'reconciled' THEN CAST(ROUND(COALESCE(TRY_CAST(Amount "
        "AS DECIMAL(18,4)), 0) * 100) AS BIGINT) ELSE 0 END), 0), COALESCE(SUM(CASE WHEN LOWER(State) = "
        "'reconciled' THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN LOWER(State) <> 'reconciled' THEN 1 "
        "ELSE 0 END), 0) FROM " +
            tbl + " WHERE Account = ? AND Date <= ?",
        {std::string("Main"), std::string("2024-06-30")});
    d.keep("reconciliation bare SELECT", ms(t0));
  }
}

void print(const Desk& d) {
  // A label that was never timed reads as 0, so a part left out by KELVRA_BENCH_ONLY prints zeros
  // and the ratio is guarded against dividing by them.
  auto at = [&](const std::string& k) {
    auto it = d.best.find(k);
    return it == d.best.end() ? 0.0 : it->second;
  };
  std::printf("\nfastest run of each, against its floor (machine shared unless said otherwise):\n");
  std::printf("  (%lld statement lines, %lld open invoices)\n", static_cast<long long>(n(100000)),
      static_cast<long long>(n(100000)));
  // Each entry is the measured label, its floor's label and the target as text. The labels must
  // match those given to keep exactly; the targets are only printed and fail nothing.
  const char* pairs[][3] = {{"import CSV lines", "import floor", "2"}, {"import OFX lines", "import floor", "2"},
      {"re-import, all skipped", "re-import floor (two reads)", "3"},
      {"bank_suggest, median of 200", "ageing for one amount, median of 200", "2"},
      {"bank_reconciliation", "reconciliation bare SELECT", "1.2"}};
  for (const auto& p : pairs)
    std::printf("  %-32s %10.1f ms  %-38s %10.1f ms  ratio %5.2f (target <= %s)\n", p[0], at(p[0]), p[1], at(p[1]),
        at(p[1]) > 0 ? at(p[0]) / at(p[1]) : 0.0, p[2]);
  // The second file has ten times the transactions, so parsing that grows in step with its input
  // gives a ratio near 10.
  const double small = at("parse_ofx " + num(n(100000))), big = at("parse_ofx " + num(n(1000000)));
  std::printf("  parse_ofx %lld and %lld: %.1f ms and %.1f ms, ratio %.2f (target <= 12)\n",
      static_cast<long long>(n(100000)), static_cast<long long>(n(1000000)), small, big, small > 0 ? big / small : 0.0);
}

}  // namespace

int main() {
  // atoll gives 0 for text that isn't a number, and the max turns that, zero and negatives into 1,
  // the full size.
  if (const char* e = getenv("KELVRA_BENCH_DIV")) g_div = std::max<int64_t>(1, atoll(e));
  // KELVRA_BENCH_ONLY=import, suggest or reconcile runs one part.
  const std::string only = getenv("KELVRA_BENCH_ONLY") ? getenv("KELVRA_BENCH_ONLY") : "";
  // Lives until main ends, so its directory is removed only after the figures are printed.
  Desk d;
  if (only.empty() || only == "import") imports(d);
  if (only.empty() || only == "suggest") suggestions(d);
  if (only.empty() || only == "reconcile") reconciliation(d);
  print(d);
}
