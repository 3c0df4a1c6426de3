// The Taxes screens' sums in the engine: invoices and credit notes added up by customer state, rate and period
// in one grouped read each, the way the page reads every cell, so its figures come out to the cent.
#include <algorithm>

#include "app_sums/page_cells.hpp"
#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"

namespace db {

using kelvra::Json;

namespace {

using page_cells::cell;
using page_cells::kWhite;
using page_cells::page_trim;

// Column names as the page's roles give them; a name the table lacks reads as "" on every row.
struct InvoiceCols {
  std::string id, key, date, subtotal, tax, customer, rate, status;
};

template <class V>
void fields(V& v, InvoiceCols& c) {
  v.req("id", c.id);
  v.dflt("key", c.key);
  v.dflt("date", c.date);
  v.dflt("subtotal", c.subtotal);
  v.dflt("tax", c.tax);
  v.dflt("customer", c.customer);
  v.dflt("rate", c.rate);
  v.dflt("status", c.status);
}
KELVRA_JSON_READER(InvoiceCols)

struct CustomerCols {
  std::string id, key, state;
};

template <class V>
void fields(V& v, CustomerCols& c) {
  v.req("id", c.id);
  v.dflt("key", c.key);
  v.dflt("state", c.state);
}
KELVRA_JSON_READER(CustomerCols)

struct CreditCols {
  std::string id, key, date, against, subtotal, tax;
};

template <class V>
void fields(V& v, CreditCols& c) {
  v.req("id", c.id);
  v.dflt("key", c.key);
  v.dflt("date", c.date);
  v.dflt("against", c.against);
  v.dflt("subtotal", c.subtotal);
  v.dflt("tax", c.tax);
}
KELVRA_JSON_READER(CreditCols)

struct WorksheetReq {
  InvoiceCols invoices;
  std::optional<CustomerCols> customers;
  std::optional<CreditCols> credits;
  std::string from, to;  // "" leaves that end open
  bool rids = true;      // the counted invoices' row ids: a filing locks them, a look at the figures doesn't need them
};

template <class V>
void fields(V& v, WorksheetReq& r) {
  v.req("invoices", r.invoices);
  v.opt("customers", r.customers);
  v.opt("credits", r.credits);
  v.dflt("from", r.from);
  v.dflt("to", r.to);
  v.dflt("rids", r.rids);
}
KELVRA_JSON_READER(WorksheetReq)

struct WatchReq {
  InvoiceCols invoices;
  CustomerCols customers;
  std::string year, today;
};

template <class V>
void fields(V& v, WatchReq& r) {
  v.req("invoices", r.invoices);
  v.req("customers", r.customers);
  v.req("year", r.year);
  v.req("today", r.today);
}
KELVRA_JSON_READER(WatchReq)

// trim() and the first ten characters: where a date text lands in a period.
std::string day_of(const std::string& e) { return "substr(" + page_trim(e) + ", 1, 10)"; }

// 0 counts, 1 void, 2 draft: white space dropped, ASCII case ignored (the page's toLowerCase maps no other
// letter onto these words).
std::string status_of(const std::string& e) {
  const std::string s = "regexp_replace(" + e + ", '" + kWhite + "+', '', 'g')";
  return "(CASE WHEN regexp_full_match(" + s + ", '[vV][oO][iI][dD]') THEN 1 WHEN regexp_full_match(" + s +
         ", '[dD][rR][aA][fF][tT]') THEN 2 ELSE 0 END)";
}

const Dataset& table(DbInner& db, const std::string& id) { return db.datasets[db.idx(id)]; }

// Customer key (trimmed) → the state text of the last row holding it, in display order.
std::string customers_cte(DbInner& db, const CustomerCols& c) {
  const Dataset& ds = table(db, c.id);
  const std::string k = page_trim(cell(ds, c.key));
  return "cust AS MATERIALIZED (SELECT k, s FROM (SELECT " + k + " AS k, " + cell(ds, c.state) +
         " AS s, row_number() OVER (PARTITION BY " + k + " ORDER BY __ord DESC, __rid DESC) AS n FROM " +
         qident(ds.tbl) + ") WHERE n = 1)";
}

// Each invoice with what the sums need, its amounts still as text: they are read only for the invoices a period
// keeps, after `keep` (an expression of the columns here) has left the others out. The customer stays as written:
// invoices are added up by that text first and its state found per text afterwards, which is the same place and
// costs a join of thousands of rows, not of every invoice.
std::string invoices_sql(DbInner& db, const InvoiceCols& c, const std::string& keep) {
  const Dataset& ds = table(db, c.id);
  return "SELECT * EXCLUDE (sub_t, tx_t), " + leading_cents_sql("sub_t") + " AS sub, " + leading_cents_sql("tx_t") +
         " AS tx FROM (SELECT * FROM (SELECT __rid AS rid, __ord AS ord, " + cell(ds, c.key) + " AS kr, " +
         day_of(cell(ds, c.date)) + " AS d, " + cell(ds, c.customer) + " AS cu, " + cell(ds, c.rate) + " AS ra, " +
         status_of(cell(ds, c.status)) + " AS st, " + cell(ds, c.subtotal) + " AS sub_t, " + cell(ds, c.tax) +
         " AS tx_t FROM " + qident(ds.tbl) + ") WHERE " + keep + ")";
}

// The state text of a customer as written on an invoice ("" when no customer row names it), joined onto `from`'s
// rows by their column `cu`.
std::string placed(const std::string& from, bool customers) {
  if (!customers) return "SELECT p.*, '' AS state FROM " + from + " p";
  return "SELECT p.*, COALESCE(cust.s, '') AS state FROM " + from +
         " p LEFT JOIN cust ON cust.k = " + page_trim("p.cu");
}

// Amounts past what the sums hold exactly are refused, and the page reads row by row instead.
void refuse_huge(int64_t rows) {
  if (rows > 0)
    throw kelvra::UserError("Some amounts are too long to add up here; reading the invoices one by one instead.");
}

const char* kWhy[] = {"date", "void", "draft"};
const std::string kFirst = "min({'o': ord, 'r': rid})";

Json worksheet(DbInner& db, const WorksheetReq& req) {
  const std::string in_period =
      "(CAST(? AS VARCHAR) = '' OR d >= CAST(? AS VARCHAR)) AND (CAST(? AS VARCHAR) = '' OR d <= CAST(? AS VARCHAR))";
  const std::vector<duck::Bind> period{req.from, req.from, req.to, req.to};
  const bool by_state = req.customers.has_value();
  const std::string with = by_state ? "WITH " + customers_cte(db, *req.customers) + ", " : "WITH ";
  // One pass over the invoices: the counted ones by customer text, rate and untaxed, then those groups by their
  // customer's state, each in the order of its first invoice; each skipped one on its own (0 counted, 1 undated, 2
  // void, 3 draft), in display order. Row ids customer by customer in no set order (lock_rows takes a set): ordered
  // within each of thousands of groups they cost three times the sums.
  const std::string rids = req.rids ? "string_agg(CAST(rid AS VARCHAR), ',')" : "NULL";
  std::string sql =
      with + "g AS (SELECT cls, g_cu AS cu, g_rate, g_zero, one, count(*) AS n, sum(sub) AS sub, sum(tx) AS tx, " +
      kFirst + " AS f, " + rids +
      " AS rids, any_value(kr) AS kr, count(*) FILTER (WHERE sub IS NULL OR tx IS NULL) AS bad FROM (SELECT *, CASE "
      "WHEN cls = 0 THEN cu END AS g_cu, CASE WHEN cls = 0 THEN ra END AS g_rate, CASE WHEN cls = 0 THEN tx = 0 END "
      "AS g_zero, CASE WHEN cls <> 0 THEN rid END AS one FROM (SELECT *, CASE WHEN d = '' THEN 1 WHEN st = 0 THEN 0 "
      "ELSE st + 1 END AS cls FROM (" +
      invoices_sql(db, req.invoices, "d = '' OR (" + in_period + ")") +
      "))) GROUP BY cls, g_cu, g_rate, g_zero, one) SELECT cls, CASE WHEN cls = 0 THEN state END, "
      "g_rate, g_zero, sum(n), CAST(sum(sub) AS VARCHAR), CAST(sum(tx) AS VARCHAR), " +
      (req.rids ? std::string("string_agg(rids, ',' ORDER BY f)") : std::string("NULL")) + ", " +
      page_trim("any_value(kr)") + ", sum(bad), one FROM (" + placed("g", by_state) +
      ") GROUP BY cls, CASE WHEN cls = 0 THEN state END, g_rate, g_zero, one ORDER BY cls <> 0, min(f)";
  auto r = db.c().query(sql, period);
  Json groups = Json::array(), skipped = Json::array(), credits = Json::array(), unmatched = Json::array();
  for (size_t i = 0; i < r.rows(); ++i) {
    int64_t cls = r.i64(i, 0);
    if (cls != 0) {
      skipped.push_back(Json{{"key", r.text(i, 8)}, {"why", kWhy[std::clamp<int64_t>(cls - 1, 0, 2)]}});
      continue;
    }
    refuse_huge(r.i64(i, 9));
    Json g{{"state", r.text(i, 1)}, {"rate", r.text(i, 2)}, {"zero", r.i64(i, 3) != 0}, {"count", r.i64(i, 4)},
        {"subtotal", r.text(i, 5)}, {"tax", r.text(i, 6)}};
    if (req.rids) g["rids"] = r.text(i, 7);
    groups.push_back(std::move(g));
  }
  if (req.credits) {
    const Dataset& cr = table(db, req.credits->id);
    const Dataset& iv = table(db, req.invoices.id);
    const InvoiceCols& ic = req.invoices;
    // The invoice each credit corrects is the last one under that key, of any date or status: only the keys credits
    // name are looked for, so the rest of each invoice is never read. Matched credits in the period are grouped as
    // invoices are; the others each on their own, in display order.
    std::string csql =
        with + "cr AS MATERIALIZED (SELECT __rid AS rid, __ord AS ord, " + page_trim(cell(cr, req.credits->key)) +
        " AS k, " + day_of(cell(cr, req.credits->date)) + " AS d, " + page_trim(cell(cr, req.credits->against)) +
        " AS a, " + leading_cents_sql(cell(cr, req.credits->subtotal)) + " AS sub, " +
        leading_cents_sql(cell(cr, req.credits->tax)) + " AS tx FROM " + qident(cr.tbl) +
        "), hit AS (SELECT k, cu, ra FROM (SELECT k, cu, ra, row_number() OVER (PARTITION BY k ORDER BY ord DESC, "
        "rid DESC) AS n FROM (SELECT __rid AS rid, __ord AS ord, " +
        page_trim(cell(iv, ic.key)) + " AS k, " + cell(iv, ic.customer) + " AS cu, " + cell(iv, ic.rate) +
        " AS ra FROM " + qident(iv.tbl) + ") WHERE k IN (SELECT a FROM cr WHERE a <> '')) WHERE n = 1), corr AS (" +
        placed("hit", by_state) +
        ") SELECT found, g_state, g_rate, g_zero, count(*), CAST(sum(sub) AS VARCHAR), CAST(sum(tx) AS VARCHAR), "
        "any_value(k), any_value(a), count(*) FILTER (WHERE sub IS NULL OR tx IS NULL), one FROM (SELECT cr.*, "
        "corr.k IS NOT NULL AS found, CASE WHEN corr.k IS NOT NULL THEN corr.state END AS g_state, CASE WHEN "
        "corr.k IS NOT NULL THEN corr.ra END AS g_rate, CASE WHEN corr.k IS NOT NULL THEN cr.tx = 0 END AS g_zero, "
        "CASE WHEN corr.k IS NULL THEN cr.rid END AS one FROM cr LEFT JOIN corr ON corr.k = cr.a WHERE d <> '' AND " +
        in_period + ") GROUP BY found, g_state, g_rate, g_zero, one ORDER BY NOT found, " + kFirst;
    auto c = db.c().query(csql, period);
    for (size_t i = 0; i < c.rows(); ++i) {
      if (c.i64(i, 0) == 0) {
        unmatched.push_back(Json{{"key", c.text(i, 7)}, {"against", c.text(i, 8)}});
        continue;
      }
      refuse_huge(c.i64(i, 9));
      credits.push_back(Json{{"state", c.text(i, 1)}, {"rate", c.text(i, 2)}, {"zero", c.i64(i, 3) != 0},
          {"count", c.i64(i, 4)}, {"subtotal", c.text(i, 5)}, {"tax", c.text(i, 6)}});
    }
  }
  return Json{{"groups", groups}, {"skipped", skipped}, {"credits", credits}, {"unmatched", unmatched}};
}

Json watch(DbInner& db, const WatchReq& req) {
  // By customer text first, then by state, as the worksheet does.
  std::string sql = "WITH " + customers_cte(db, req.customers) + ", g AS (SELECT cu, count(*) AS n, sum(sub) AS sub, " +
                    kFirst + " AS f, count(*) FILTER (WHERE sub IS NULL) AS bad FROM (" +
                    invoices_sql(db, req.invoices,
                        "substr(d, 1, 4) = CAST(? AS VARCHAR) AND NOT d > CAST(? AS VARCHAR) AND st <> 1") +
                    ") GROUP BY cu) SELECT "
                    "state, sum(n), CAST(sum(sub) AS VARCHAR), sum(bad) FROM (" +
                    placed("g", true) + ") GROUP BY state ORDER BY min(f)";
  auto r = db.c().query(sql, {req.year, req.today});
  Json groups = Json::array();
  for (size_t i = 0; i < r.rows(); ++i) {
    refuse_huge(r.i64(i, 3));
    groups.push_back(Json{{"state", r.text(i, 0)}, {"count", r.i64(i, 1)}, {"subtotal", r.text(i, 2)}});
  }
  return Json{{"groups", groups}};
}

const dispatch::Register r_worksheet{{.name = "taxes_worksheet",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<WorksheetReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<WorksheetReq>("req");
      return with_here(c, [&](DbInner& db) -> Json { return worksheet(db, req); });
    }}};

const dispatch::Register r_watch{{.name = "taxes_watch",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<WatchReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<WatchReq>("req");
      return with_here(c, [&](DbInner& db) -> Json { return watch(db, req); });
    }}};

}  // namespace

}  // namespace db
