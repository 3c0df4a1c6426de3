// The ledger's reports, document posting and relocking on a file workspace, each against the bare
// statements its work needs, measured in the same run; ratios are printed at the end.
// Full size: 500 accounts, 250k entries with 1M lines, 250k invoices with 1M payments and 100k credits,
// 10k documents posted, 10k entries relocked. KELVRA_BENCH_DIV divides every count (default 1);
// KELVRA_BENCH_DOCS posts that many documents instead, on books of the divided size.
// "books" writes 100k and 1M postings one entry at a time, as the journal leaves them, and sets the
// trial balance, the general ledger, posting and relocking beside the bare work on them, with peak RSS
// (KELVRA_BENCH_POSTINGS lists the sizes instead, as in "100000,1000000").
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "peak_rss.hpp"
#include "db/db_inner.hpp"
#include "db/fault_point.hpp"
#include "db/money.hpp"
#include "db/sql.hpp"
#include "duck/statement_trace.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"

namespace fs = std::filesystem;
using kelvra::Json;

namespace {

// What the statement trace reports while traced() runs a command, in the order reported.
std::vector<std::pair<std::string, double>> g_statements;

// Keeps a copy of the text, since the list is printed after the command has ended.
void note_statement(const std::string& sql, double ms) { g_statements.emplace_back(sql, ms); }

// These settings are read from the environment in main before a benchmark is registered. g_docs at
// 0 means "not given", and the divided default is posted.
int64_t g_div = 1;
int64_t g_docs = 0;
// The reports run this many rounds, and the written books twice as many for each shape.
int g_rounds = 2;
// Wall time, and the process's CPU time over all its threads: on a shared machine the second
// is the steadier of the two, as waiting for a CPU doesn't count in it.
struct Spent {
  // Milliseconds.
  double wall = 0, cpu = 0;
};
// The fastest times by name. A command and its bare work are matched by text alone: the bare side
// has the same name after "bare, ".
std::map<std::string, Spent> g_ms;
using Clock = std::chrono::steady_clock;
// Seconds and nanoseconds joined into milliseconds: 2 s and 500,000,000 ns give 2500.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
// Starts when it's made. since() changes nothing, so one clock can be read again and again, as the
// progress lines do.
struct Clocked {
  Clock::time_point wall = Clock::now();
  double cpu = cpu_ms();
  Spent since() const {
    return {std::chrono::duration<double, std::milli>(Clock::now() - wall).count(), cpu_ms() - cpu};
  }
};
// A count of the full size divided by g_div, rounded down but at least 1: with a divisor of 8,
// 250000 becomes 31250, and with 400000, 10000 becomes 1. main keeps g_div at 1 or more, so
// there's no division by zero.
int64_t n(int64_t full) { return std::max<int64_t>(1, full / g_div); }
std::string num(int64_t v) { return std::to_string(v); }

// Keeps the lower of each figure on its own, so the wall and the CPU time under one name can come
// from different rounds.
void keep(const std::string& name, Spent t) {
  auto it = g_ms.find(name);
  if (it == g_ms.end()) {
    g_ms[name] = t;
    return;
  }
  it->second.wall = std::min(it->second.wall, t.wall);
  it->second.cpu = std::min(it->second.cpu, t.cpu);
}

// Tells the commands which dataset and column plays which part. The names must match those that
// Books and Written give their tables.
const Json kSpec = {{"entries", "Entries"}, {"entry_key", "No"}, {"entry_state", "State"}, {"entry_amended", "Amended"},
    {"entry_date", "Date"}, {"entry_memo", "Memo"}, {"entry_source", "Source"}, {"lines", "Lines"},
    {"line_entry", "Entry"}, {"line_account", "Account"}, {"debit", "Debit"}, {"credit", "Credit"}};
// The same for the chart of accounts, which both kinds of books fill with 500 rows.
const Json kChart = {{"accounts", "Accounts"}, {"account_key", "Code"}, {"account_name", "Name"},
    {"account_type", "Type"}, {"account_parent", "Parent"}};

// A text table of that name made from `select` over range(rows), registered as a dataset; answers its physical name.
std::string add_table(kelvra::AppState& state, const std::string& name, const std::vector<std::string>& cols,
    const std::string& select, int64_t rows) {
  // The lock is held to the end, so the table, its registration and the saved metadata change
  // together.
  auto db = state.main_db()->lock();
  // The id and the physical name share one number, which is how the queries below can name the
  // tables directly.
  db->seq += 1;
  db::Dataset d;
  d.info.id = "ds" + num(db->seq);
  d.info.name = name;
  d.tbl = "t" + num(db->seq);
  std::string defs;
  for (const auto& c : cols) {
    // Amounts and dates are text as well, so both the commands and the bare queries have to read
    // numbers out of text.
    d.info.columns.push_back({c, "text", std::nullopt});
    defs += ", " + db::qident(c) + " VARCHAR";
  }
  // The row id and the order come before the named columns, so each INSERT in this file without a
  // column list starts with those two values.
  db->conn->exec("CREATE TABLE " + d.tbl + " (__rid BIGINT, __ord DOUBLE" + defs + ")");
  // With no rows `select` isn't used and may be empty, as Written passes it.
  if (rows > 0)
    db->conn->exec(
        "INSERT INTO " + d.tbl + " SELECT range + 1, range + 1, " + select + " FROM range(" + num(rows) + ")");
  d.info.rows = static_cast<uint64_t>(rows);
  // Copied first, because the next line moves `d` away.
  const std::string tbl = d.tbl;
  db->datasets.push_back(std::move(d));
  db->persist_meta();
  return tbl;
}

// A command's own time, up to its answer's text; reading that text back is the caller's.
Spent timed_call(dispatch::Dispatcher& disp, const std::string& cmd, const Json& args) {
  Clocked t0;
  auto o = disp.call(cmd, args);
  // Read before the outcome is checked; a failed command throws, so its time can't enter the
  // results.
  const Spent t = t0.since();
  if (!o.ok) throw std::runtime_error(cmd + ": " + o.text);
  return t;
}

// Bare work on the workspace's database, under its lock like a command.
template <class F>
Spent bare_work(kelvra::AppState& state, F&& f) {
  // Taken before the clock starts, so waiting for the lock isn't counted.
  auto db = state.main_db()->lock();
  Clocked t0;
  f(*db);
  return t0.since();
}

// One workspace in a temporary folder, shared by the reports and the writes. Filling it takes
// long, so books() makes it once.
struct Books {
  fs::path dir;
  std::unique_ptr<kelvra::AppState> state;
  std::unique_ptr<dispatch::Dispatcher> disp;

  Books() {
    std::string t = "/tmp/kelvra-bench-ledger-XXXXXX";
    dir = mkdtemp(t.data());
    kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
    state = std::make_unique<kelvra::AppState>(dir / "data");
    disp = std::make_unique<dispatch::Dispatcher>(*state, nullptr, 1);
    const int64_t entries = n(250000), lines = entries * 4, docs = n(250000);
    // The order of these calls matters: the raw SQL below expects Accounts as t1, Entries t2,
    // Lines t3, Docs t4, Pays t5, Credits t6 and Sales t7. The codes run from 1000 to 1499
    // whatever the divisor, and the list of types is indexed from 1.
    table("Accounts", {"Code", "Name", "Type", "Parent"},
        "CAST(1000 + range AS VARCHAR), 'Account ' || range, ['asset', 'liability', 'equity', 'income', 'expense'][range % 5 + 1], ''",
        500);
    // One entry in 50 is a draft, beginning with JE-0. The dates cycle through 730 days from
    // 2023-01-01 to 2024-12-30, so the reports' range of the year 2024 takes about half the
    // entries.
    table("Entries", {"No", "State", "Date", "Memo", "Amended", "Source"},
        "'JE-' || range, CASE WHEN range % 50 = 0 THEN 'Draft' ELSE 'Posted' END, strftime(DATE '2023-01-01' + "
        "CAST(range % 730 AS INTEGER), '%Y-%m-%d'), 'Memo ' || range, '', ''",
        entries);
    // Four lines an entry, two debit and credit pairs of one amount each.
    table("Lines", {"Line", "Entry", "Account", "Debit", "Credit"},
        "'JE-' || (range // 4) || '.0' || (range % 4 + 1), 'JE-' || (range // 4), CAST(1000 + (range * 7919) % 500 AS VARCHAR), "
        "CASE WHEN range % 2 = 0 THEN CAST((range // 2) % 1000 + 1 AS VARCHAR) || '.50' ELSE '' END, "
        "CASE WHEN range % 2 = 1 THEN CAST((range // 2) % 1000 + 1 AS VARCHAR) || '.50' ELSE '' END",
        lines);
    // The dates end on 2024-03-26, before the day the aging report is asked for. One invoice in 40
    // is a draft, which the bare aging query leaves out.
    table("Docs", {"No", "Date", "Total", "Who", "Status"},
        "'INV-' || range, strftime(DATE '2023-06-01' + CAST(range % 300 AS INTEGER), '%Y-%m-%d'), "
        "CAST(range % 900 + 100 AS VARCHAR) || '.00', 'Customer ' || (range % 997), CASE WHEN range % 40 = 0 THEN 'Draft' ELSE 'Sent' END",
        docs);
    // The multiplier scatters payments over the invoices instead of laying them in order. At full
    // size 31 shares no factor with 250000, so a million rows give each invoice four. One row in
    // nine goes the other way and isn't counted.
    table("Pays", {"For", "Amount", "Dir"},
        "'INV-' || ((range * 31) % " + num(docs) + "), '25.00', CASE WHEN range % 9 = 0 THEN 'out' ELSE 'in' END",
        docs * 4);
    table("Credits", {"For", "Amount"}, "'INV-' || ((range * 17) % " + num(docs) + "), '10.00'", n(100000));
    // As many unposted sales as the writes will post. 121.00 is 100.00 plus 21.00, so the entry
    // made from a sale balances.
    table("Sales", {"No", "Date", "Total", "Net", "Tax", "Posted"},
        "'S-' || range, '2025-01-02', '121.00', '100.00', '21.00', ''", std::max(g_docs, n(10000)));
    // The books' locks at real size: every posted entry and its lines.
    auto db = state->main_db()->lock();
    db->conn->exec("SET threads = 8");
    // Here the locked keys sit in the JSON value itself, listed under the dataset's name; Written
    // puts its keys in the __row_locks table instead.
    Json locks = {{"rows", {{"Entries", Json::array()}, {"Lines", Json::array()}}}};
    auto r = db->conn->query("SELECT No FROM t2 WHERE State = 'Posted' ORDER BY __rid");
    for (size_t i = 0; i < r.rows(); ++i) locks["rows"]["Entries"].push_back(r.text(i, 0));
    // A line has no state of its own, so it's joined to its entry to find whether it's posted.
    r = db->conn->query("SELECT Line FROM t3 l JOIN t2 e ON e.No = l.Entry WHERE e.State = 'Posted' ORDER BY l.__rid");
    for (size_t i = 0; i < r.rows(); ++i) locks["rows"]["Lines"].push_back(r.text(i, 0));
    db->set_kv("locks", kelvra::dump(locks));
    // Moves what was just loaded into the database file, so this isn't left for the first measured
    // command.
    db->conn->exec("CHECKPOINT");
  }
  ~Books() {
    // The dispatcher was built on a reference to the state and goes first; the folder goes last,
    // when the state that used it is gone.
    disp.reset();
    state.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void table(const std::string& name, const std::vector<std::string>& cols, const std::string& select, int64_t rows) {
    (void)add_table(*state, name, cols, select, rows);
  }
  Spent timed(const std::string& cmd, const Json& args) { return timed_call(*disp, cmd, args); }
  // For a command whose answer is wanted as JSON: this also parses the text, which timed() leaves
  // out.
  Json ok(const std::string& cmd, const Json& args) {
    auto o = disp->call(cmd, args);
    if (!o.ok) throw std::runtime_error(cmd + ": " + o.text);
    return Json::parse(o.text);
  }
  template <class F>
  Spent bare(F&& f) {
    return bare_work(*state, f);
  }
  // Changes the setting for the commands and the bare statements alike, as both run on this
  // workspace.
  void threads(int t) {
    auto db = state->main_db()->lock();
    db->conn->exec("SET threads = " + num(t));
  }
};

// Printed after each benchmark too, so a run stopped part-way still shows what it measured.
void print_ratios() {
  std::cout << "\nfastest run, against the bare statements (wall time; CPU time of all threads):\n";
  for (const auto& [name, t] : g_ms) {
    // A bare time is printed on its command's line, not on one of its own. The comma matters:
    // names starting with "bare on fresh tables" don't match, so they get their own lines.
    if (name.rfind("bare, ", 0) == 0) continue;
    auto bare = g_ms.find("bare, " + name);
    if (bare == g_ms.end()) {
      std::printf("%-46s %9.1f ms  cpu %9.1f ms\n", name.c_str(), t.wall, t.cpu);
      continue;
    }
    const Spent& b = bare->second;
    // A bare time of zero gives the ratio 0.00 instead of a division by zero.
    std::printf("%-46s %9.1f ms  bare %9.1f ms  ratio %.2f | cpu %9.1f ms  bare %9.1f ms  ratio %.2f\n", name.c_str(),
        t.wall, b.wall, b.wall > 0 ? t.wall / b.wall : 0.0, t.cpu, b.cpu, b.cpu > 0 ? t.cpu / b.cpu : 0.0);
  }
  std::fflush(stdout);
}

// A command and its bare work, the bare side first on odd rounds: the first of two big reads pays for fresh memory.
template <class C, class B>
void both_orders(int round, const std::string& name, C&& command, B&& bare) {
  // Round 0 runs the command first, round 1 the bare work. As keep() holds the fastest, each side
  // can show its time from the better place once two rounds have run.
  if (round % 2) {
    keep("bare, " + name, bare());
    keep(name, command());
  } else {
    keep(name, command());
    keep("bare, " + name, bare());
  }
}

Books& books() {
  // Made at the first call, so a run that picks only the written books doesn't build these. The
  // callers fetch it before their measured loop, which keeps the filling out of the loop.
  static Books b;
  return b;
}

const std::string kCounted =
    " FROM t3 l JOIN t2 e ON CAST(e.No AS VARCHAR) = CAST(l.Entry AS VARCHAR) WHERE "
    "LOWER(COALESCE(CAST(e.State AS VARCHAR), '')) IN ('posted', 'reversed')";

// Totals by account in cents. `dates` is joined onto a WHERE clause, so it must be empty or begin
// with " AND".
std::string group_by_account(const std::string& dates) {
  return "SELECT CAST(l.Account AS VARCHAR), SUM(" + db::cents_sql("l.Debit") + "), SUM(" + db::cents_sql("l.Credit") +
         ")" + kCounted + dates + " GROUP BY 1";
}

void reports(benchmark::State& s) {
  // The thread count given at registration, 2 and then 8.
  const int t = static_cast<int>(s.range(0));
  Books& b = books();
  b.threads(t);
  // Empty dates mean no limits: the command is given them as they are, and the bare query gets no
  // date clause.
  const std::pair<std::string, std::pair<std::string, std::string>> ranges[] = {
      {"a year", {"2024-01-01", "2024-12-31"}}, {"all dates", {"", ""}}};
  // Each pair runs in both orders across the rounds: the first of two big reads pays for fresh memory.
  int round = 0;
  // Holds `round` by reference, so the one lambda follows the count as it rises.
  auto both = [&](const std::string& name, auto&& command, auto&& bare) { both_orders(round, name, command, bare); };
  for (auto _ : s) {
    for (const auto& [label, r] : ranges) {
      const std::string tag = label + ", " + num(t) + " threads";
      // Dates are compared as text, which works because year-month-day with leading zeros sorts by
      // time.
      const std::string dates = r.first.empty() ? ""
                                                : " AND CAST(e.Date AS VARCHAR) >= '" + r.first +
                                                      "' AND CAST(e.Date AS VARCHAR) <= '" + r.second + "'";
      both(
          "ledger_report, " + tag,
          [&] {
            return b.timed("ledger_report", {{"spec", kSpec}, {"chart", kChart}, {"from", r.first}, {"to", r.second}});
          },
          [&] { return b.bare([&](db::DbInner& db) { db.conn->query(group_by_account(dates)); }); });
      both(
          "ledger_detail, " + tag,
          [&] {
            return b.timed("ledger_detail", {{"spec", kSpec}, {"chart", kChart}, {"from", r.first}, {"to", r.second}});
          },
          [&] {
            return b.bare([&](db::DbInner& db) {
              // The report needs three reads: the totals within the range, the totals before it,
              // and the first 500 lines of each account. With all dates there's nothing before the
              // range, so the second is skipped.
              db.conn->query(group_by_account(dates));
              if (!r.first.empty())
                db.conn->query(group_by_account(" AND CAST(e.Date AS VARCHAR) < '" + r.first + "'"));
              db.conn->query("SELECT * FROM (SELECT l.Account, l.Entry, e.Date, e.Memo, " + db::cents_sql("l.Debit") +
                             ", " + db::cents_sql("l.Credit") +
                             ", ROW_NUMBER() OVER (PARTITION BY l.Account ORDER BY e.Date, l.Entry) AS rn" + kCounted +
                             dates + ") WHERE rn <= 500");
            });
          });
    }
    const Json aging = {{"documents", "Docs"}, {"doc_key", "No"}, {"doc_date", "Date"}, {"doc_total", "Total"},
        {"doc_party", "Who"}, {"payments", "Pays"}, {"pay_settles", "For"}, {"pay_amount", "Amount"},
        {"pay_direction", "Dir"}, {"direction", "in"}, {"credits", "Credits"}, {"credit_settles", "For"},
        {"credit_amount", "Amount"}, {"doc_status", "Status"}};
    both(
        "ledger_aging, " + num(t) + " threads",
        [&] {
          return b.timed("ledger_aging", {{"spec", aging}, {"today", "2024-06-30"}});
        },
        [&] {
          return b.bare([&](db::DbInner& db) {
            // Payments and credits are each summed by document before they're joined. Joined as
            // raw rows they'd multiply: four payments and two credits on one invoice would make
            // eight rows and inflate both sums.
            db.conn->query(
                "WITH p AS (SELECT \"For\" AS k, SUM(" + db::cents_sql("Amount") +
                ") AS s FROM t5 WHERE LOWER(Dir) = 'in' GROUP BY 1), c AS (SELECT \"For\" AS k, SUM(" +
                db::cents_sql("Amount") + ") AS s FROM t6 GROUP BY 1) SELECT d.No, d.Who, d.Date, " +
                db::cents_sql("d.Total") +
                ", p.s, c.s FROM t4 d LEFT JOIN p ON p.k = d.No LEFT JOIN c ON c.k = d.No WHERE LOWER(TRIM(d.Status)) NOT IN ('draft', 'void') ORDER BY 3, 1");
          });
        });
    // Raised after the whole set, so the reports of one round all run in the same order.
    ++round;
  }
  print_ratios();
}

// Posting documents, then relocking, on books at real size (run once, after the reports).
void writes(benchmark::State& s) {
  // The same books that the reports read. The posting below really changes them, which is why this
  // benchmark is registered last and has one iteration: the keys S-0, S-1 and on are posted once.
  Books& b = books();
  b.threads(8);
  const int64_t docs = g_docs > 0 ? g_docs : n(10000);
  // A sale becomes three lines: 121.00 debit on 1000, and 100.00 and 21.00 credit on 1003 and
  // 1001, so 12100 cents stand on each side.
  const Json rule = {{"source", "Sales"}, {"source_key", "No"}, {"source_posted", "Posted"}, {"source_date", "Date"},
      {"memo", "Sale"}, {"accounts", "Accounts"}, {"account_key", "Code"},
      {"legs", Json::array({{{"account", "1000"}, {"amount", "Total"}, {"side", "debit"}},
                   {{"account", "1003"}, {"amount", "Net"}, {"side", "credit"}},
                   {{"account", "1001"}, {"amount", "Tax"}, {"side", "credit"}}})}};
  for (auto _ : s) {
    Clocked t0;
    for (int64_t i = 0; i < docs; ++i) {
      // Through ok(), so a refused document stops the run instead of passing as a fast one.
      b.ok("document_post", {{"spec", kSpec}, {"rule", rule}, {"key", "S-" + num(i)}, {"entryNo", "D-" + num(i)}});
      if ((i + 1) % 1000 == 0)
        std::fprintf(
            stderr, "document_post: %lld of %lld\n", static_cast<long long>(i + 1), static_cast<long long>(docs));
    }
    keep("document_post, " + num(docs) + " documents", t0.since());
    // The same work as bare statements, into copies of the tables, one transaction a document.
    keep("bare, document_post, " + num(docs) + " documents", b.bare([&](db::DbInner& db) {
      // The copies hold as many rows as the books, so lookups and the search for the highest row
      // id meet tables of real size while the books stay as they are. The audit copy starts empty.
      db.conn->exec(
          "CREATE TEMP TABLE be AS SELECT * FROM t2; CREATE TEMP TABLE bl AS SELECT * FROM t3;"
          "CREATE TEMP TABLE ba AS SELECT * FROM __audit LIMIT 0; CREATE TEMP TABLE bs AS SELECT * FROM t7");
      for (int64_t i = 0; i < docs; ++i) {
        // "B-" keeps these keys apart from the JE- and D- entries already in the copy.
        const std::string k = "S-" + num(i), e = "B-" + num(i);
        db.conn->exec("BEGIN TRANSACTION");
        // The checks before a write: the document itself, its three accounts, and whether the
        // entry's number is taken.
        db.conn->query("SELECT * FROM bs WHERE No = ? LIMIT 1", {k});
        for (const char* acct : {"1000", "1003", "1001"})
          db.conn->query("SELECT COUNT(*) FROM t1 WHERE Code = ?", {std::string(acct)});
        db.conn->query("SELECT State FROM be WHERE No = ? LIMIT 1", {e});
        // One more than the highest line id, or 1 in an empty table. The entry uses it too, and
        // its lines take it and the next two.
        const int64_t rid = db.conn->query("SELECT COALESCE(MAX(__rid), 0) + 1 FROM bl").i64(0, 0);
        // Starts as a draft and is posted further down, after its lines have been added and
        // summed.
        db.conn->query(
            "INSERT INTO be VALUES (?, ?, ?, 'Draft', '2025-01-02', 'Sale', '', 'Sales')", {rid, double(rid), e});
        db.conn->query(
            "INSERT INTO bl VALUES (?, ?, '', ?, '1000', '121.00', '0.00'), (?, ?, '', ?, '1003', '0.00', '100.00'), "
            "(?, ?, '', ?, '1001', '0.00', '21.00')",
            {rid, double(rid), e, rid + 1, double(rid + 1), e, rid + 2, double(rid + 2), e});
        // Five audit rows a document, numbered without gaps: document 2 gets 10 to 14.
        for (int a = 0; a < 5; ++a)
          db.conn->query(
              "INSERT INTO ba (seq, ts, actor, dsid, tname, action, detail) VALUES (?, '0', 'You', 'ds1', 'x', 'Added rows', '1 row')",
              {int64_t(i * 5 + a)});
        // The balance as the command reads it: the entry's lines' texts, summed with the one reader.
        auto lines =
            db.conn->query("SELECT CAST(Debit AS VARCHAR), CAST(Credit AS VARCHAR) FROM bl WHERE Entry = ?", {e});
        // Adds up in cents, so both sides are whole numbers; DoNotOptimize keeps the compiler from
        // dropping a sum that nothing else uses.
        int64_t dr = 0, cr = 0;
        for (size_t r = 0; r < lines.rows(); ++r)
          dr += db::cents_of(lines.text(r, 0)), cr += db::cents_of(lines.text(r, 1));
        benchmark::DoNotOptimize(dr + cr);
        db.conn->query("UPDATE be SET State = 'Posted' WHERE No = ?", {e});
        // The distance from the first row id gives the number: in B-5 the rows rid, rid + 1 and
        // rid + 2 become B-5.01, B-5.02 and B-5.03. Only lines whose key is still empty are
        // touched.
        db.conn->query(
            "UPDATE bl SET Line = Entry || '.0' || CAST(__rid - ? + 1 AS VARCHAR) WHERE Entry = ? AND Line = ''",
            {rid, e});
        db.conn->query("SELECT Line FROM bl WHERE Entry = ?", {e});
        // The whole list of locks is read, parsed, extended and written back for one document, so
        // this step's cost follows the size of the books. The result goes under another key, which
        // leaves the real locks alone.
        auto text = db.get_kv("locks").value_or("{}");
        Json l = Json::parse(text);
        l["rows"]["Entries"].push_back(e);
        db.conn->query("INSERT INTO __kv VALUES ('bench_locks', ?) ON CONFLICT (k) DO UPDATE SET v = excluded.v",
            {kelvra::dump(l)});
        db.conn->query("UPDATE bs SET Posted = ? WHERE No = ?", {e, k});
        db.conn->exec("COMMIT");
      }
      // Leaves no trace of the bare side before relocking is measured.
      db.conn->exec(
          "DROP TABLE be; DROP TABLE bl; DROP TABLE ba; DROP TABLE bs; DELETE FROM __kv WHERE k = 'bench_locks'");
    }));

    // Relocking the books as each app opening does, against its four statements.
    const int64_t entries = n(10000);
    // Keeps a copy of the entries, then turns those past the first `entries` rows into drafts. At
    // full size 10000 rows stay, of which 200 were drafts from the start, so 9800 posted entries
    // are left to relock.
    b.bare([&](db::DbInner& db) {
      db.conn->exec("CREATE OR REPLACE TABLE relock_keep AS SELECT * FROM t2");
      db.conn->query("UPDATE t2 SET State = 'Draft' WHERE __rid > ?", {entries});
    });
    keep("ledger_relock, " + num(entries) + " entries", b.timed("ledger_relock", {{"spec", kSpec}}));
    keep("bare, ledger_relock, " + num(entries) + " entries", b.bare([&](db::DbInner& db) {
      // States are compared in lower case and a missing one counts as empty text, so 'Posted'
      // matches and a null doesn't.
      db.conn->query(
          "SELECT CAST(No AS VARCHAR) FROM t2 WHERE LOWER(COALESCE(CAST(State AS VARCHAR), '')) IN ('posted', 'reversed')");
      db.conn->exec(
          "UPDATE t3 SET Line = Line WHERE Entry IN (SELECT No FROM t2 WHERE State = 'Posted') AND TRIM(Line) = ''");
      auto r = db.conn->query("SELECT Line FROM t3 WHERE Entry IN (SELECT No FROM t2 WHERE State = 'Posted')");
      Json l = Json::parse(db.get_kv("locks").value_or("{}"));
      db.conn->query(
          "INSERT INTO __kv VALUES ('bench_locks', ?) ON CONFLICT (k) DO UPDATE SET v = excluded.v", {kelvra::dump(l)});
      (void)r;
    }));
    // Puts back the entries' states from the copy, so the books end with the entries they had
    // before the relocking.
    b.bare([&](db::DbInner& db) {
      db.conn->exec(
          "DELETE FROM t2; INSERT INTO t2 SELECT * FROM relock_keep; DROP TABLE relock_keep; DELETE FROM __kv WHERE k = 'bench_locks'");
    });
  }
  print_ratios();
}

// The trial balance's documented query over the physical tables, as the bare side.
std::string bare_trial_balance(const std::string& a, const std::string& e, const std::string& l) {
  // Reads an amount as whole cents: '12.50' gives 1250. Text that isn't a number, the empty text
  // included, gives null from TRY_CAST and so 0. The braces are replaced by a column's name.
  const std::string cents = "CAST(ROUND(COALESCE(TRY_CAST(l.{} AS DECIMAL(18,4)), 0) * 100) AS BIGINT)";
  auto c = [&](const std::string& col) {
    std::string t = cents;
    return t.replace(t.find("{}"), 2, col);
  };
  // The state is tested in the join, not in a WHERE, so an account without posted lines keeps its
  // row with zeros. A draft's line does join its account but finds no entry, and the CASE counts
  // it as 0.
  return "SELECT CAST(a.Code AS VARCHAR) AS acct, COALESCE(CAST(a.Name AS VARCHAR), '') AS nm, COALESCE(CAST(a.Type AS "
         "VARCHAR), '') AS kind, COALESCE(CAST(a.Parent AS VARCHAR), '') AS up, COALESCE(SUM(CASE WHEN e.No IS NULL THEN 0 "
         "ELSE " +
         c("Debit") + " END), 0) AS dr, COALESCE(SUM(CASE WHEN e.No IS NULL THEN 0 ELSE " + c("Credit") +
         " END), 0) AS cr FROM " + a + " a LEFT JOIN " + l +
         " l ON CAST(l.Account AS VARCHAR) = CAST(a.Code AS VARCHAR) LEFT JOIN " + e +
         " e ON CAST(e.No AS VARCHAR) = CAST(l.Entry AS VARCHAR) AND LOWER(COALESCE(CAST(e.State AS VARCHAR), '')) IN "
         "('posted', 'reversed') GROUP BY 1, 2, 3, 4 ORDER BY 1";
}

// The general ledger's answer as one bare windowed query: the range's first 500 lines an account with
// its count and sums, and the sums of the days before it.
std::string bare_general_ledger(const std::string& e, const std::string& l, const std::string& from) {
  // Without a start date each line is in the range and none is before it.
  const std::string inr = from.empty() ? "true" : "CAST(e.Date AS VARCHAR) >= '" + from + "'";
  const std::string before = from.empty() ? "false" : "CAST(e.Date AS VARCHAR) < '" + from + "'";
  const std::string cents = "CAST(ROUND(COALESCE(TRY_CAST({} AS DECIMAL(18,4)), 0) * 100) AS BIGINT)";
  auto c = [&](const std::string& col) {
    std::string t = cents;
    return t.replace(t.find("{}"), 2, col);
  };
  // Each account's lines fall into two groups, in the range and before it. The windows put a
  // group's count and sums on each of its rows, so one row is enough for the earlier days. The
  // count is taken before the cut: an account with 700 lines in the range gives 500 rows, each
  // saying 700.
  return "WITH c AS (SELECT CAST(l.Account AS VARCHAR) AS acct, CAST(l.Entry AS VARCHAR) AS entry, CAST(e.Date AS VARCHAR) "
         "AS d0, COALESCE(CAST(e.Memo AS VARCHAR), '') AS memo, COALESCE(CAST(e.Source AS VARCHAR), '') AS src, " +
         c("l.Debit") + " AS dr, " + c("l.Credit") + " AS cr, l.__rid AS rid, (" + inr + ") AS inr FROM " + l +
         " l JOIN " + e +
         " e ON CAST(e.No AS VARCHAR) = CAST(l.Entry AS VARCHAR) WHERE LOWER(COALESCE(CAST(e.State AS VARCHAR), '')) IN "
         "('posted', 'reversed') AND ((" +
         inr + ") OR (" + before +
         "))), w AS (SELECT *, ROW_NUMBER() OVER (PARTITION BY "
         "acct, inr ORDER BY d0, entry, rid) AS rn, COUNT(*) OVER (PARTITION BY acct, inr) AS n, SUM(dr) OVER (PARTITION BY "
         "acct, inr) AS sdr, SUM(cr) OVER (PARTITION BY acct, inr) AS scr FROM c) SELECT * FROM w WHERE rn <= CASE WHEN inr "
         "THEN 500 ELSE 1 END ORDER BY acct, inr, rn";
}

// Books filled by many small transactions, unlike Books above, whose tables each come from one
// INSERT. The three texts hold the physical table names for the bare queries.
struct Written {
  fs::path dir;
  std::unique_ptr<kelvra::AppState> state;
  std::unique_ptr<dispatch::Dispatcher> disp;
  std::string a, e, l;

  // `postings` counts lines; a quarter as many entries are written.
  explicit Written(int64_t postings) {
    std::string t = "/tmp/kelvra-bench-books-XXXXXX";
    dir = mkdtemp(t.data());
    kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
    state = std::make_unique<kelvra::AppState>(dir / "data");
    disp = std::make_unique<dispatch::Dispatcher>(*state, nullptr, 1);
    a = add("Accounts", {"Code", "Name", "Type", "Parent"},
        "CAST(1000 + range AS VARCHAR), 'Account ' || range, ['asset', 'liability', 'equity', 'income', 'expense'][range % 5 + 1], ''",
        500);
    // Both begin empty and are filled by the loop below.
    e = add("Entries", {"No", "State", "Date", "Memo", "Amended", "Source"}, "", 0);
    l = add("Lines", {"Line", "Entry", "Account", "Debit", "Credit"}, "", 0);
    // One entry a transaction, four lines each, posted and numbered, with its five row locks, as the
    // journal leaves them. Its updates of the state and the line keys are made in the inserts: rows
    // changed in the transaction that adds them are stored as finally written. Three prepared
    // statements on one thread, so 250k entries take minutes rather than hours.
    auto db = state->main_db()->lock();
    // Remembered so that the reports afterwards run with the setting the workspace came with.
    const int64_t threads = db->conn->query("SELECT current_setting('threads')").i64(0, 0);
    db->conn->exec("SET threads = 1");
    // The lists of rows stay out of this value: the keys go to __row_locks, and here it's recorded
    // which column holds each dataset's key.
    Json locks = {{"rows", Json::object()}, {"row_columns", {{"Entries", "No"}, {"Lines", "Line"}}}};
    // The state is a literal, so the values bound are the row id, the order, the number, the date
    // and the memo.
    duck::Prepared entry = db->conn->prepare("INSERT INTO " + e + " VALUES (?, ?, ?, 'Posted', ?, ?, '', '')");
    // Four rows of seven values, so 28 must be bound, in the order the loop builds them.
    duck::Prepared line = db->conn->prepare("INSERT INTO " + l +
                                            " VALUES (?, ?, ?, ?, ?, ?, ?), (?, ?, ?, ?, ?, ?, ?), (?, ?, ?, ?, ?, ?, "
                                            "?), (?, ?, ?, ?, ?, ?, ?)");
    // Five rows of three: a dataset's name, the row's key and a running number.
    duck::Prepared lock =
        db->conn->prepare("INSERT INTO __row_locks VALUES (?, ?, ?), (?, ?, ?), (?, ?, ?), (?, ?, ?), (?, ?, ?)");
    const int64_t entries = std::max<int64_t>(1, postings / 4);
    Clocked t0;
    for (int64_t i = 0; i < entries; ++i) {
      // Two amounts an entry, each used for one debit and one credit. Entry JE-1 has 8.50 and
      // 14.25.
      const std::string k = "JE-" + num(i), amt = num((i * 7) % 1000 + 1) + ".50",
                        amt2 = num((i * 13) % 500 + 1) + ".25";
      // Days run from 10 to 27, so they have two digits and exist in each month. Entry 1 falls on
      // 2024-02-11; even entries are in 2023 and odd ones in 2024.
      const std::string date =
          "20" + num(23 + i % 2) + "-" + (i % 12 < 9 ? "0" : "") + num(i % 12 + 1) + "-" + num(10 + i % 18);
      db->conn->exec("BEGIN TRANSACTION");
      entry.bind_all({i + 1, double(i + 1), k, date, "Memo " + k});
      entry.run();
      std::vector<duck::Bind> b, keys = {std::string("Entries"), k, i * 5 + 1};
      for (int j = 0; j < 4; ++j) {
        const int64_t r = i * 4 + j + 1;
        const std::string& v = j < 2 ? amt : amt2;
        const std::string key = k + ".0" + num(j + 1);
        // Even places are debits and odd ones credits; the other column gets an empty text.
        b.insert(b.end(), {r, double(r), key, k, num(1000 + (r * 7919) % 500), j % 2 == 0 ? v : std::string(),
                              j % 2 == 1 ? v : std::string()});
        keys.insert(keys.end(), {std::string("Lines"), key, i * 5 + j + 2});
      }
      line.bind_all(b);
      line.run();
      lock.bind_all(keys);
      lock.run();
      db->conn->exec("COMMIT");
      if ((i + 1) % 25000 == 0)
        std::fprintf(stderr, "written %lld of %lld entries, %.0f s\n", (long long)(i + 1), (long long)entries,
            t0.since().wall / 1e3);
    }
    db->conn->exec("SET threads = " + num(threads));
    // The tables were registered with 0 rows and then filled by direct SQL, so the counts are
    // taken from the tables and saved here.
    for (auto& d : db->datasets)
      d.info.rows = static_cast<uint64_t>(db->conn->query("SELECT count(*) FROM " + d.tbl).i64(0, 0));
    db->persist_meta();
    db->set_kv("locks", kelvra::dump(locks));
  }
  // The same order as in Books: the dispatcher, the state it refers to, then the folder.
  ~Written() {
    disp.reset();
    state.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string add(
      const std::string& name, const std::vector<std::string>& cols, const std::string& select, int64_t rows) {
    return add_table(*state, name, cols, select, rows);
  }
  Spent timed(const std::string& cmd, const Json& args) { return timed_call(*disp, cmd, args); }
  template <class F>
  Spent bare(F&& f) {
    return bare_work(*state, f);
  }
};

// Sizes in lines, each measured on books of its own.
std::vector<int64_t> g_postings = {100000, 1000000};

// One command run once, each statement it runs printed with its time.
template <class F>
void traced(const std::string& what, const std::string& size, F&& run) {
  // Drops what an earlier trace left, so the sum below covers this run alone.
  g_statements.clear();
  // Switched on for this one call and off right after, so other measurements don't pay for noting
  // statements.
  duck::set_statement_trace(note_statement);
  const double all = run().wall;
  duck::set_statement_trace(nullptr);
  double inside = 0;
  std::printf("statements of one %s, %s: %.1f ms in all\n", what.c_str(), size.c_str(), all);
  for (const auto& [sql, ms] : g_statements) {
    inside += ms;
    std::printf("  %7.2f ms  %s%s\n", ms, sql.substr(0, 110).c_str(), sql.size() > 110 ? " …" : "");
  }
  // What remains is the command's own work between its statements: with 10 ms in all and 7 ms in
  // statements, 3 ms.
  std::printf("  %7.2f ms  outside statements\n", all - inside);
}

void books_written(benchmark::State& s) {
  for (auto _ : s) {
    for (const int64_t postings : g_postings) {
      // Lives for one turn, so one size's workspace is closed and removed before the next is
      // written.
      Written w(postings);
      const std::string size = num(postings) + " postings";
      // The order can't be turned round: once the CHECKPOINT has run, the books are no longer as
      // the small transactions left them.
      for (const char* shape : {"as written", "after CHECKPOINT"}) {
        if (std::string(shape) == "after CHECKPOINT") w.bare([](db::DbInner& db) { db.conn->exec("CHECKPOINT"); });
        // Twice g_rounds is an even number, so each side goes first equally often: with 2 given,
        // four rounds, two each way.
        for (int round = 0; round < g_rounds * 2; ++round) {
          auto both = [&](const std::string& name, auto&& command, auto&& bare) {
            both_orders(round, name, command, bare);
          };
          both(
              "ledger_report, " + size + ", " + shape,
              [&] {
                return w.timed("ledger_report", {{"spec", kSpec}, {"chart", kChart}, {"from", ""}, {"to", ""}});
              },
              [&] { return w.bare([&](db::DbInner& db) { db.conn->query(bare_trial_balance(w.a, w.e, w.l)); }); });
          both(
              "ledger_detail, " + size + ", " + shape,
              [&] {
                // The odd entries are in 2024 and so in the range; those of 2023 make up the sums
                // brought forward.
                return w.timed(
                    "ledger_detail", {{"spec", kSpec}, {"chart", kChart}, {"from", "2024-01-01"}, {"to", ""}});
              },
              [&] {
                return w.bare([&](db::DbInner& db) { db.conn->query(bare_general_ledger(w.e, w.l, "2024-01-01")); });
              });
        }
      }
      // The same query on fresh copies of the tables: what storage left by small appends costs.
      w.bare([&](db::DbInner& db) {
        // Made in one go from the same rows, so the contents are equal and the way they're stored
        // is what differs.
        db.conn->exec("CREATE TABLE fresh_e AS SELECT * FROM " + w.e + "; CREATE TABLE fresh_l AS SELECT * FROM " +
                      w.l + "; CHECKPOINT");
      });
      for (int round = 0; round < g_rounds * 2; ++round) {
        keep("bare on fresh tables, ledger_report, " + size,
            w.bare([&](db::DbInner& db) { db.conn->query(bare_trial_balance(w.a, "fresh_e", "fresh_l")); }));
        keep("bare on fresh tables, ledger_detail, " + size,
            w.bare([&](db::DbInner& db) { db.conn->query(bare_general_ledger("fresh_e", "fresh_l", "2024-01-01")); }));
      }
      // Gone before posting is measured, so the extra tables aren't there during the writes.
      w.bare([&](db::DbInner& db) { db.conn->exec("DROP TABLE fresh_e; DROP TABLE fresh_l"); });
      // Posting: entries through journal_create one by one, the median kept.
      // Each phase is timed from the write's named points: checks and the entry row, the lines, the
      // balance and the state, the row locks, the audit entries, then COMMIT with the upkeep after it.
      std::vector<double> posts;
      // The times between two named points, filed under the point reached.
      std::map<std::string, std::vector<double>> phases;
      for (int i = 0; i < 60; ++i) {
        const Json lines =
            Json::array({{{"account", "1000"}, {"debit", "12.50"}}, {{"account", "1003"}, {"credit", "12.50"}}});
        // Set anew for each entry, so the first phase counts from just before the command.
        Clock::time_point last = Clock::now();
        // The write calls this with a point's name as it gets there. With points at 2 and 5 ms and
        // the end at 9 ms, the phases are 2, 3 and 4. The hook holds `last` by reference, so it
        // has to be taken off before this turn ends.
        db::set_fault_hook([&](std::string_view where) {
          const auto now = Clock::now();
          phases[std::string(where)].push_back(std::chrono::duration<double, std::milli>(now - last).count());
          last = now;
        });
        posts.push_back(w.timed("journal_create", {{"spec", kSpec}, {"entryNo", "P-" + num(i)},
                                                      {"onDate", "2025-01-02"}, {"memo", "bench"}, {"lines", lines}})
                            .wall);
        // Taken off first; the time from the last named point to the end of the command is then
        // added as a phase of its own.
        db::set_fault_hook({});
        phases["after ledger.commit: COMMIT and upkeep"].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - last).count());
      }
      // With 60 values this is the one at index 30, the upper of the middle two. A phase in the
      // map has at least one value, because push_back made its list.
      auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
      };
      // Only wall time was gathered, so the CPU figure is given as 0.
      keep("journal_create median, " + size, {median(posts), 0});
      // The two leading spaces indent the phases, and as the map sorts by name they come before
      // the other results.
      for (const auto& [point, times] : phases)
        keep("  journal_create up to " + point + ", " + size, {median(times), 0});
      // One more entry, each statement it runs printed with its time.
      const Json lines =
          Json::array({{{"account", "1000"}, {"debit", "7.50"}}, {{"account", "1003"}, {"credit", "7.50"}}});
      traced("journal_create", size, [&] {
        return w.timed("journal_create",
            {{"spec", kSpec}, {"entryNo", "P-traced"}, {"onDate", "2025-01-02"}, {"memo", "bench"}, {"lines", lines}});
      });
      // Opening the app: every posted entry relocked, all of them locked already. The first time after
      // the postings above reads the books; again with nothing changed since, it reads only the settings.
      traced("ledger_relock after posting", size, [&] {
        // Timed inside the trace, because this first relock can't be repeated: the next ones find
        // nothing changed.
        const Spent t = w.timed("ledger_relock", {{"spec", kSpec}});
        keep("ledger_relock after posting, all locked, " + size, t);
        return t;
      });
      // Must follow the traced relock directly; a write in between would make it read the books
      // again.
      for (int round = 0; round < g_rounds; ++round)
        keep("ledger_relock again, nothing changed, " + size, w.timed("ledger_relock", {{"spec", kSpec}}));
      std::printf("peak RSS after %s: %.0f MB\n", size.c_str(), bench_rss::peak_mib());
      print_ratios();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Text that isn't a number reads as 0 and becomes 1, the full size.
  if (const char* e = getenv("KELVRA_BENCH_DIV")) g_div = std::max<int64_t>(1, atoll(e));
  // A negative or unreadable count becomes 0 and so the default.
  if (const char* e = getenv("KELVRA_BENCH_DOCS")) g_docs = std::max<int64_t>(0, atoll(e));
  // Rounds of the reports (2 unless given): more give steadier minimums on a busy machine.
  if (const char* e = getenv("KELVRA_BENCH_ROUNDS")) g_rounds = std::max(1, atoi(e));
  if (const char* e = getenv("KELVRA_BENCH_POSTINGS")) {
    // A given list replaces the default sizes instead of adding to them.
    g_postings.clear();
    // Takes the part before the first comma and goes on with the rest. "100000,1000000" gives two
    // sizes, and a comma at the end adds none. Anything below 4 is raised to 4, the lines of one
    // entry.
    for (std::string v = e; !v.empty();) {
      const size_t comma = v.find(',');
      g_postings.push_back(std::max<int64_t>(4, atoll(v.substr(0, comma).c_str())));
      v = comma == std::string::npos ? "" : v.substr(comma + 1);
    }
  }
  // They run in the order registered: the written books on their own workspaces, then the reports,
  // then the writes, which change the books the reports read. The settings had to be read before
  // this, as g_rounds is fixed into the iterations.
  benchmark::RegisterBenchmark("books", books_written)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("reports", reports)->Arg(2)->Arg(8)->Iterations(g_rounds)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("writes", writes)->Iterations(1)->Unit(benchmark::kMillisecond);
  // Takes the library's own options, such as a filter by name, out of the arguments.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  print_ratios();
  benchmark::Shutdown();
}
