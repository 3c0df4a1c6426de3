// The Taxes screens' sums at a year's size: 1M invoices (KELVRA_BENCH_ROWS), 5k customers over the 51 states and
// 10k credit notes, as bench/taxes.py makes them. Each command to its answer's text, beside the bare grouped
// statement the same figures need (sums by state and rate, exact decimals, voids and drafts left out); a filing's
// read, which also lists the row ids it locks, beside that statement and the bare rid list. Then where the time
// goes: each piece of the page's reading alone over the same rows, and the answer's text. Alternates which goes
// first; prints medians, ratios and peak RSS.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "peak_rss.hpp"
#include "app_sums/page_cells.hpp"
#include "db/money.hpp"
#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"

namespace fs = std::filesystem;
using kelvra::Json;
using Clock = std::chrono::steady_clock;

namespace {

int64_t g_rows = 1000000;

std::string num(int64_t v) { return std::to_string(v); }
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }
// Sorts its own copy, so the caller's rounds keep their order. With an even count it takes the
// upper of the two middle values: 10, 20, 30, 40 gives 30. An empty list gives 0, which lets a
// case without an extra statement add nothing to its bare side.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A workspace in a temporary directory, filled when it is made and deleted with the object. The
// order of the tables is fixed: customers, invoices and credit notes become ds1/t1, ds2/t2 and
// ds3/t3, and both the requests and the bare statements use those names directly.
struct Year {
  fs::path dir;
  std::unique_ptr<kelvra::AppState> state;
  std::unique_ptr<dispatch::Dispatcher> disp;

  // The cells are worked out from the row number, so the same size gives the same figures on each
  // run. Invoice 1, for example, belongs to CUST-00001, is dated 2026-01-02, and has a subtotal of
  // 101.00 at 6 percent and a tax of 6.06.
  Year() {
    std::string t = "/tmp/kelvra-bench-taxes-XXXXXX";
    dir = mkdtemp(t.data());
    kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
    state = std::make_unique<kelvra::AppState>(dir / "data");
    disp = std::make_unique<dispatch::Dispatcher>(*state, nullptr, 1);
    // A million invoices give 5,000 customers and 10,000 credit notes. The lower bound of 51 keeps
    // at least one customer in each state on a small run: 1,000 invoices would otherwise give 5.
    const int64_t cust = std::max<int64_t>(51, g_rows / 200), cred = std::max<int64_t>(1, g_rows / 100);
    const std::string states =
        "['AL','AK','AZ','AR','CA','CO','CT','DE','FL','GA','HI','ID','IL','IN','IA','KS','KY','LA','ME','MD','MA','MI','MN',"
        "'MS','MO','MT','NE','NV','NH','NJ','NM','NY','NC','ND','OH','OK','OR','PA','RI','SC','SD','TN','TX','UT','VT','VA',"
        "'WA','WV','WI','WY','DC']";
    // List positions start at 1 in DuckDB, hence the added 1. Customer 0 is in AL, customer 50 in
    // DC, and customer 51 is in AL again.
    table("Customers", {"customer_id", "state"}, "printf('CUST-%05d', range), " + states + "[range % 51 + 1]", cust);
    // Rates 8.25, 6, 7 and 0 in turn, tax to the cent, one in 97 void, dates over the year.
    table("Invoices", {"invoice_no", "customer_id", "invoice_date", "status", "tax_rate", "subtotal", "tax"},
        "printf('INV-%07d', range + 1), printf('CUST-%05d', (range + 1) % " + num(cust) +
            "), strftime(DATE '2026-01-01' + CAST((range + 1) % 360 AS INTEGER), '%Y-%m-%d'), CASE WHEN (range + 1) % 97 = 0 THEN "
            "'Void' ELSE 'Open' END, ['8.25', '6', '7', '0'][(range + 1) % 4 + 1], CAST(100 + (range + 1) % 900 AS VARCHAR) || "
            "'.00', printf('%.2f', round((100 + (range + 1) % 900) * [8.25, 6, 7, 0][(range + 1) % 4 + 1] / 100, 2))",
        g_rows);
    // The remainder plus 1 stays between 1 and the number of invoices, so each credit note names
    // an invoice that exists. The first one is against INV-0000092 and dated 2026-01-08.
    table("Credit notes", {"credit_no", "credit_date", "against", "subtotal", "tax"},
        "printf('CN-%06d', range + 1), strftime(DATE '2026-01-01' + CAST((range + 1) * 7 % 360 AS INTEGER), '%Y-%m-%d'), "
        "printf('INV-%07d', (range + 1) * 91 % " +
            num(g_rows) + " + 1), '10.00', '0.70'",
        cred);
    // Taken only after the last table() call, since table() takes the same lock for itself. The
    // checkpoint moves the new rows into the database file now, so that this work does not fall
    // into a timed statement.
    auto db = state->main_db()->lock();
    db->conn->exec("CHECKPOINT");
  }
  // The dispatcher refers to the state and so goes before it, and both are gone before their
  // directory is deleted. The error code form of remove_all reports a failure without throwing,
  // which matters in a destructor.
  ~Year() {
    disp.reset();
    state.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Creates a table whose given columns are all text, and enters it in the dataset list under the
  // next sequence number. The select has to yield one value per name in the same order, because
  // the insert matches by position after __rid and __ord.
  void table(const std::string& name, const std::vector<std::string>& cols, const std::string& select, int64_t rows) {
    auto db = state->main_db()->lock();
    db->seq += 1;
    db::Dataset d;
    d.info.id = "ds" + num(db->seq);
    d.info.name = name;
    d.tbl = "t" + num(db->seq);
    std::string defs;
    for (const auto& c : cols) {
      d.info.columns.push_back({c, "text", std::nullopt});
      defs += ", " + db::qident(c) + " VARCHAR";
    }
    db->conn->exec("CREATE TABLE " + d.tbl + " (__rid BIGINT, __ord DOUBLE" + defs + ")");
    db->conn->exec(
        "INSERT INTO " + d.tbl + " SELECT range + 1, range + 1, " + select + " FROM range(" + num(rows) + ")");
    d.info.rows = static_cast<uint64_t>(rows);
    db->datasets.push_back(std::move(d));
    db->persist_meta();
  }

  std::string answer;  // the last command's text
  // Times only the call; checking the outcome and moving the text out come after the clock is
  // read. A failed command ends the program, so an error's time never reaches the medians.
  double command(const std::string& cmd, const Json& args) {
    auto t0 = Clock::now();
    auto o = disp->call(cmd, args, "main");
    double ms = ms_since(t0);
    if (!o.ok) {
      std::cerr << cmd << ": " << o.text << "\n";
      exit(1);
    }
    answer = std::move(o.text);
    return ms;
  }
  // The clock starts after the lock is held, so waiting for it is not counted. An empty result
  // only prints a warning, and its time is still returned.
  double bare(const std::string& sql) {
    auto db = state->main_db()->lock();
    auto t0 = Clock::now();
    auto r = db->conn->query(sql);
    double ms = ms_since(t0);
    if (r.rows() == 0) std::cerr << "bare statement answered nothing\n";
    return ms;
  }
};

// Each request says which column plays which part, and finds its table by the id that the order in
// Year's constructor gave it.
const Json kInvoices = {{"id", "ds2"}, {"key", "invoice_no"}, {"date", "invoice_date"}, {"subtotal", "subtotal"},
    {"tax", "tax"}, {"customer", "customer_id"}, {"rate", "tax_rate"}, {"status", "status"}};
const Json kCustomers = {{"id", "ds1"}, {"key", "customer_id"}, {"state", "state"}};
const Json kCredits = {{"id", "ds3"}, {"key", "credit_no"}, {"date", "credit_date"}, {"against", "against"},
    {"subtotal", "subtotal"}, {"tax", "tax"}};

// The set-based floor: the period's invoices by state and rate with exact sums, and the credit notes through their invoice.
std::string bare_worksheet(const std::string& from, const std::string& to) {
  // The dates are text in year-month-day form, so comparing them as text puts them in calendar
  // order, with both ends included.
  const std::string period = "invoice_date BETWEEN '" + from + "' AND '" + to + "'";
  // The first part groups invoices by state, rate and whether the tax is zero; the second reaches
  // a credit note's state and rate through its invoice. The left joins keep invoices whose
  // customer is not found. The second part has four columns against six, so two NULLs fill it up
  // for the UNION ALL, which matches by position. The rows are only timed and never read.
  return "WITH c AS (SELECT customer_id, state FROM t1), i AS (SELECT c.state, tax_rate, CAST(tax AS DECIMAL(18,2)) = 0 AS zero, "
         "count(*) AS n, sum(CAST(subtotal AS DECIMAL(18,2))) AS s, sum(CAST(tax AS DECIMAL(18,2))) AS t FROM t2 LEFT JOIN c USING "
         "(customer_id) WHERE " +
         period +
         " AND lower(status) NOT IN ('void', 'draft') GROUP BY ALL), k AS (SELECT c.state, "
         "t2.tax_rate, count(*), sum(CAST(t3.tax AS DECIMAL(18,2))) FROM t3 JOIN t2 ON t2.invoice_no = t3.against LEFT JOIN c "
         "USING (customer_id) WHERE credit_date BETWEEN '" +
         from + "' AND '" + to +
         "' GROUP BY ALL) "
         "SELECT * FROM i UNION ALL SELECT *, NULL, NULL FROM k";
}

// The row ids of the counted invoices, as the filing locks them: the price of the lock list, apart.
std::string bare_rids(const std::string& from, const std::string& to) {
  // The aggregate gives one row with the ids joined in sheet order, so for a full year nearly all
  // of the invoices end up in a single text.
  return "SELECT string_agg(CAST(__rid AS VARCHAR), ',' ORDER BY __ord, __rid) FROM t2 WHERE invoice_date BETWEEN '" +
         from + "' AND '" + to + "' AND lower(status) NOT IN ('void', 'draft')";
}

std::string bare_watch() {
  // Leaves out voids but keeps drafts, unlike the worksheet's statement. The fixed dates match the
  // year and the day that main() puts in the watch request.
  return "SELECT c.state, count(*), sum(CAST(subtotal AS DECIMAL(18,2))) FROM t2 LEFT JOIN t1 c USING (customer_id) WHERE "
         "invoice_date BETWEEN '2026-01-01' AND '2026-12-31' AND lower(status) <> 'void' GROUP BY 1";
}

// The cases in main() are filled in by position, so the order of the fields matters. k holds the
// command's times, b the bare statement's and x the extra one's, one entry per round; bytes is the
// size of the latest answer.
struct Case {
  std::string name;
  Json args;
  std::string cmd, sql, extra;  // extra: a price measured apart, added to the bare side
  std::vector<double> k, b, x;
  size_t bytes = 0;
};

// Each piece of the page's reading alone, over every invoice: what the command pays beyond the bare statement.
std::vector<std::pair<std::string, std::string>> pieces() {
  using db::page_cells::page_trim;
  // Reads a NULL cell as empty text, so it adds 0 to a length sum instead of dropping the whole
  // row from it.
  const auto c = [](const std::string& col) { return "COALESCE(CAST(" + db::qident(col) + " AS VARCHAR), '')"; };
  // Adding up the lengths makes the engine work out each cell while returning a single number, so
  // almost none of the time goes into handing over results.
  const auto len = [](const std::string& e) { return "sum(strlen(" + e + "))"; };
  // Removes white space anywhere in the status and not just at its ends, so that the whole-word
  // matches below see "Void" even in " Void ".
  const std::string white = "regexp_replace(" + c("status") + ", '" + db::page_cells::kWhite + "+', '', 'g')";
  // The statements read all of the invoices, with no period or status filter. In the grouped one,
  // the smallest pair of __ord and __rid picks the first invoice of a group, with __rid deciding
  // between equal places.
  return {
      {"the seven cells read as text", "SELECT " + len(c("invoice_no")) + " + " + len(c("invoice_date")) + " + " +
                                           len(c("customer_id")) + " + " + len(c("tax_rate")) + " + " +
                                           len(c("status")) + " + " + len(c("subtotal")) + " + " + len(c("tax")) +
                                           " FROM t2"},
      {"the date trimmed", "SELECT " + len("substr(" + page_trim(c("invoice_date")) + ", 1, 10)") + " FROM t2"},
      {"the customer trimmed (the old per-invoice join key)",
          "SELECT " + len(page_trim(c("customer_id"))) + " FROM t2"},
      {"the status word", "SELECT sum(CASE WHEN regexp_full_match(" + white +
                              ", '[vV][oO][iI][dD]') THEN 1 WHEN "
                              "regexp_full_match(" +
                              white + ", '[dD][rR][aA][fF][tT]') THEN 2 ELSE 0 END) FROM t2"},
      {"the money reader, subtotal and tax", "SELECT sum(" + db::leading_cents_sql(c("subtotal")) + "), sum(" +
                                                 db::leading_cents_sql(c("tax")) + ") FROM t2"},
      {"their bare decimal casts",
          "SELECT sum(CAST(subtotal AS DECIMAL(18,2))), sum(CAST(tax AS DECIMAL(18,2))) FROM t2"},
      {"grouped by customer text and rate, with the first invoice of each",
          "SELECT customer_id, tax_rate, count(*), CAST(min({'o': __ord, 'r': __rid}) AS VARCHAR) FROM t2 GROUP BY ALL"},
      {"the same joined to each invoice's customer",
          "SELECT c.state, tax_rate, count(*) FROM t2 LEFT JOIN t1 c USING "
          "(customer_id) GROUP BY ALL"},
  };
}

}  // namespace

int main() {
  // Text that is not a number reads as 0 and so becomes 1,000 rows, the same as any smaller value.
  if (const char* e = getenv("KELVRA_BENCH_ROWS")) g_rows = std::max<int64_t>(1000, atoll(e));
  int rounds = 3;
  if (const char* e = getenv("KELVRA_BENCH_ROUNDS")) rounds = std::max(1, atoi(e));
  auto t0 = Clock::now();
  Year y;
  std::cout << num(g_rows) << " invoices made in " << int(ms_since(t0)) << " ms\n";
  auto sheet = [](const std::string& from, const std::string& to, bool rids) {
    return Json{{"req", {{"invoices", kInvoices}, {"customers", kCustomers}, {"credits", kCredits}, {"from", from},
                            {"to", to}, {"rids", rids}}}};
  };
  // Takes the request by value, so removing the credit notes changes only this copy.
  const auto nocredits = [](Json j) {
    j["req"].erase("credits");
    return j;
  };
  const std::string jan1 = "2026-01-01", dec31 = "2026-12-31", day = "2026-05-14";
  std::vector<Case> cases = {
      {"worksheet, January 1 to December 31", sheet(jan1, dec31, false), "taxes_worksheet", bare_worksheet(jan1, dec31),
          "", {}, {}, {}},
      {"  the same without credit notes", nocredits(sheet(jan1, dec31, false)), "taxes_worksheet",
          bare_worksheet(jan1, dec31), "", {}, {}, {}},
      {"worksheet, one day", sheet(day, day, false), "taxes_worksheet", bare_worksheet(day, day), "", {}, {}, {}},
      {"states watch",
          Json{
              {"req", {{"invoices", kInvoices}, {"customers", kCustomers}, {"year", "2026"}, {"today", "2026-12-31"}}}},
          "taxes_watch", bare_watch(), "", {}, {}, {}},
      {"a filing's read, the year with the row ids it locks", sheet(jan1, dec31, true), "taxes_worksheet",
          bare_worksheet(jan1, dec31), bare_rids(jan1, dec31), {}, {}, {}},
  };
  // Even rounds run the command first and odd rounds the bare statement, so neither side always
  // finds the data already read by the other. With the default of three rounds the command leads
  // twice.
  for (int r = 0; r < rounds; ++r)
    for (auto& c : cases) {
      // The size is read at once, because the next command overwrites the answer.
      if (r % 2 == 0) c.k.push_back(y.command(c.cmd, c.args)), c.bytes = y.answer.size();
      c.b.push_back(y.bare(c.sql));
      if (!c.extra.empty()) c.x.push_back(y.bare(c.extra));
      if (r % 2 == 1) c.k.push_back(y.command(c.cmd, c.args)), c.bytes = y.answer.size();
    }
  std::cout << "Kelvra / bare / ratio (medians of " << rounds << " rounds)\n";
  for (const auto& c : cases) {
    // The bare side is the statement plus the extra one, if there is one: a command at 300 ms
    // against 100 and 50 ms gives a ratio of 2. The printed times are cut to whole milliseconds,
    // while the ratio uses the full values.
    double k = median(c.k), b = median(c.b), x = median(c.x);
    std::cout << "  " << c.name << ": " << int(k) << " / " << int(b + x) << " ms / " << (b + x > 0 ? k / (b + x) : 0);
    if (!c.extra.empty()) std::cout << " (bare statement " << int(b) << " ms and the rid list " << int(x) << " ms)";
    std::cout << "; answer " << c.bytes / 1024 << " KB\n";
  }
  // The answer's text, read and written again: what the JSON costs beside the statements.
  for (const auto& c : cases) {
    // Runs the command again because y.answer holds only the last text, which after the rounds is
    // that of the last case. This call's own time is not used.
    y.command(c.cmd, c.args);
    auto t1 = Clock::now();
    Json j = Json::parse(y.answer);
    double parse = ms_since(t1);
    t1 = Clock::now();
    std::string back = j.dump();
    std::cout << "  " << c.name << ": its " << back.size() / 1024 << " KB of JSON read in " << int(parse)
              << " ms, written in " << int(ms_since(t1)) << " ms\n";
  }
  std::cout << "Where the time goes: each piece alone over the " << num(g_rows) << " invoices (medians)\n";
  // The pieces overlap, since trimming a cell includes reading it, so their times are not meant to
  // add up to a command's.
  for (const auto& [name, sql] : pieces()) {
    std::vector<double> v;
    for (int r = 0; r < rounds; ++r) v.push_back(y.bare(sql));
    std::cout << "  " << name << ": " << int(median(v)) << " ms\n";
  }
  // The peak covers the whole process, the making of the tables included, and not one command
  // alone.
  std::cout << "peak RSS " << static_cast<long>(bench_rss::peak_mib()) << " MB\n";
}
