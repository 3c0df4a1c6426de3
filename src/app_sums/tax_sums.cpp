// The Taxes screens' sums in the engine: invoices and credit notes added up by customer state, rate and period
// in one grouped read each, the way the page reads every cell, so its figures come out to the cent.
#include <algorithm>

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
};

template <class V>
void fields(V& v, WorksheetReq& r) {
  v.req("invoices", r.invoices);
  v.opt("customers", r.customers);
  v.opt("credits", r.credits);
  v.dflt("from", r.from);
  v.dflt("to", r.to);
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

// The page's white space (its \s and trim()): no U+0085, but U+FEFF.
const std::string& page_white() {
  static const std::string s = [] {
    const unsigned points[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                               0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
    std::string out;
    for (unsigned p : points) out += (out.empty() ? "chr(" : " || chr(") + std::to_string(p) + ")";
    return out;
  }();
  return s;
}

// A cell as the page's row reader hands it: text, "" for NULL or a column the table lacks.
std::string cell(const Dataset& ds, const std::string& name) {
  const auto& cols = ds.info.columns;
  if (name.empty() || std::none_of(cols.begin(), cols.end(), [&](const ColumnInfo& c) { return c.name == name; }))
    return "''";
  return "COALESCE(CAST(" + qident(name) + " AS VARCHAR), '')";
}

std::string page_trim(const std::string& e) { return "trim(" + e + ", " + page_white() + ")"; }
// trim() and the first ten characters: where a date text lands in a period.
std::string day_of(const std::string& e) { return "substr(" + page_trim(e) + ", 1, 10)"; }

// 0 counts, 1 void, 2 draft: white space dropped, ASCII case ignored (the page's toLowerCase maps no other
// letter onto these words).
std::string status_of(const std::string& e) {
  const std::string s = "regexp_replace(" + e + ", '[" + std::string("\\t\\n\\x0B\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}") +
                        "\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]+', '', 'g')";
  return "(CASE WHEN regexp_full_match(" + s + ", '[vV][oO][iI][dD]') THEN 1 WHEN regexp_full_match(" + s +
         ", '[dD][rR][aA][fF][tT]') THEN 2 ELSE 0 END)";
}

const Dataset& table(DbInner& db, const std::string& id) { return db.datasets[db.idx(id)]; }

// Customer key (trimmed) → the state text of the last row holding it, in display order.
std::string customers_cte(DbInner& db, const CustomerCols& c) {
  const Dataset& ds = table(db, c.id);
  const std::string k = page_trim(cell(ds, c.key));
  return "cust AS MATERIALIZED (SELECT k, s FROM (SELECT " + k + " AS k, " + cell(ds, c.state) +
         " AS s, row_number() OVER (PARTITION BY " + k + " ORDER BY __ord DESC, __rid DESC) AS n FROM " + qident(ds.tbl) +
         ") WHERE n = 1)";
}

// Each invoice with what the sums need, and its customer's state text ("" when no customer row names it).
std::string invoices_cte(DbInner& db, const InvoiceCols& c, bool customers) {
  const Dataset& ds = table(db, c.id);
  std::string inv = "SELECT __rid AS rid, __ord AS ord, " + page_trim(cell(ds, c.key)) + " AS k, " + day_of(cell(ds, c.date)) +
                    " AS d, " + page_trim(cell(ds, c.customer)) + " AS cu, " + cell(ds, c.rate) + " AS ra, " +
                    status_of(cell(ds, c.status)) + " AS st, " + leading_cents_sql(cell(ds, c.subtotal)) + " AS sub, " +
                    leading_cents_sql(cell(ds, c.tax)) + " AS tx FROM " + qident(ds.tbl);
  if (!customers) return "inv AS MATERIALIZED (SELECT *, '' AS state FROM (" + inv + "))";
  return "inv AS MATERIALIZED (SELECT i.*, COALESCE(cust.s, '') AS state FROM (" + inv + ") i LEFT JOIN cust ON cust.k = i.cu)";
}

// Amounts past what the sums hold exactly are refused, and the page reads row by row instead.
void refuse_huge(int64_t rows) {
  if (rows > 0) throw kelvra::UserError("Some amounts are too long to add up here; reading the invoices one by one instead.");
}

const char* kWhy[] = {"date", "void", "draft"};

Json worksheet(DbInner& db, const WorksheetReq& req) {
  std::string with = "WITH ";
  if (req.customers) with += customers_cte(db, *req.customers) + ", ";
  with += invoices_cte(db, req.invoices, req.customers.has_value());
  const std::string in_period = "(CAST(? AS VARCHAR) = '' OR d >= CAST(? AS VARCHAR)) AND (CAST(? AS VARCHAR) = '' OR d <= CAST(? AS VARCHAR))";
  std::vector<duck::Bind> period{req.from, req.from, req.to, req.to};
  if (req.credits) {
    const Dataset& cr = table(db, req.credits->id);
    // The invoice each credit corrects: the last one under that key, of any date or status.
    with += ", cr AS MATERIALIZED (SELECT __rid AS rid, __ord AS ord, " + page_trim(cell(cr, req.credits->key)) + " AS k, " +
            day_of(cell(cr, req.credits->date)) + " AS d, " + page_trim(cell(cr, req.credits->against)) + " AS a, " +
            leading_cents_sql(cell(cr, req.credits->subtotal)) + " AS sub, " + leading_cents_sql(cell(cr, req.credits->tax)) +
            " AS tx FROM " + qident(cr.tbl) + "), corr AS (SELECT k, state, ra FROM (SELECT k, state, ra, row_number() OVER " +
            "(PARTITION BY k ORDER BY ord DESC, rid DESC) AS n FROM inv WHERE k IN (SELECT a FROM cr WHERE a <> '')) WHERE n = 1)" +
            ", crin AS (SELECT cr.*, corr.state, corr.ra, corr.k IS NOT NULL AS found FROM cr LEFT JOIN corr ON cr.a <> '' AND " +
            "corr.k = cr.a WHERE d <> '' AND " + in_period + ")";
  }
  std::vector<duck::Bind> binds = req.credits ? period : std::vector<duck::Bind>{};
  // Parts: 0 counted invoices by state, rate and untaxed, in order of each group's first invoice; 1 skipped
  // invoices in display order; 2 credit notes likewise grouped; 3 credits whose invoice isn't there; 4 amounts too long.
  std::string sql = with + " SELECT part, state, ra, zero, n, s1, s2, t FROM (SELECT 0 AS part, state, ra, tx = 0 AS zero, count(*) AS n, CAST(sum(sub) AS VARCHAR) AS s1, " +
                    "CAST(sum(tx) AS VARCHAR) AS s2, string_agg(CAST(rid AS VARCHAR), ',' ORDER BY ord, rid) AS t, " +
                    "min({'o': ord, 'r': rid}) AS f FROM inv WHERE d <> '' AND st = 0 AND " + in_period +
                    " GROUP BY ALL UNION ALL SELECT 1, NULL, NULL, NULL, CASE WHEN d = '' THEN 0 ELSE st END, NULL, NULL, k, " +
                    "{'o': ord, 'r': rid} FROM inv WHERE d = '' OR (st <> 0 AND " + in_period + ")";
  binds.insert(binds.end(), period.begin(), period.end());
  binds.insert(binds.end(), period.begin(), period.end());
  if (req.credits)
    sql += " UNION ALL SELECT 2, state, ra, tx = 0, count(*), CAST(sum(sub) AS VARCHAR), CAST(sum(tx) AS VARCHAR), NULL, "
           "min({'o': ord, 'r': rid}) FROM crin WHERE found GROUP BY ALL UNION ALL SELECT 3, NULL, a, NULL, 0, NULL, NULL, k, "
           "{'o': ord, 'r': rid} FROM crin WHERE NOT found UNION ALL SELECT 4, NULL, NULL, NULL, count(*), NULL, NULL, NULL, "
           "NULL FROM cr WHERE sub IS NULL OR tx IS NULL";
  sql += " UNION ALL SELECT 4, NULL, NULL, NULL, count(*), NULL, NULL, NULL, NULL FROM inv WHERE sub IS NULL OR tx IS NULL) "
         "ORDER BY part, f";
  auto r = db.c().query(sql, binds);
  Json groups = Json::array(), skipped = Json::array(), credits = Json::array(), unmatched = Json::array();
  for (size_t i = 0; i < r.rows(); ++i) {
    int64_t part = r.i64(i, 0);
    if (part == 4) refuse_huge(r.i64(i, 4));
    if (part == 0 || part == 2) {
      Json g{{"state", r.text(i, 1)}, {"rate", r.text(i, 2)}, {"zero", r.i64(i, 3) != 0}, {"count", r.i64(i, 4)},
             {"subtotal", r.text(i, 5)}, {"tax", r.text(i, 6)}};
      if (part == 0) g["rids"] = r.text(i, 7);
      (part == 0 ? groups : credits).push_back(std::move(g));
    } else if (part == 1) {
      skipped.push_back(Json{{"key", r.text(i, 7)}, {"why", kWhy[std::clamp<int64_t>(r.i64(i, 4), 0, 2)]}});
    } else if (part == 3) {
      unmatched.push_back(Json{{"key", r.text(i, 7)}, {"against", r.text(i, 2)}});
    }
  }
  return Json{{"groups", groups}, {"skipped", skipped}, {"credits", credits}, {"unmatched", unmatched}};
}

Json watch(DbInner& db, const WatchReq& req) {
  std::string sql = "WITH " + customers_cte(db, req.customers) + ", " + invoices_cte(db, req.invoices, true) +
                    " SELECT part, state, n, s FROM (SELECT 0 AS part, state, count(*) AS n, CAST(sum(sub) AS VARCHAR) AS s, min({'o': ord, 'r': rid}) AS f FROM inv "
                    "WHERE substr(d, 1, 4) = CAST(? AS VARCHAR) AND NOT d > CAST(? AS VARCHAR) AND st <> 1 GROUP BY state "
                    "UNION ALL SELECT 4, NULL, count(*), NULL, NULL FROM inv WHERE sub IS NULL) ORDER BY part, f";
  auto r = db.c().query(sql, {req.year, req.today});
  Json groups = Json::array();
  for (size_t i = 0; i < r.rows(); ++i) {
    if (r.i64(i, 0) == 4) {
      refuse_huge(r.i64(i, 2));
      continue;
    }
    groups.push_back(Json{{"state", r.text(i, 1)}, {"count", r.i64(i, 2)}, {"subtotal", r.text(i, 3)}});
  }
  return Json{{"groups", groups}};
}

const dispatch::Register r_worksheet{{
    .name = "taxes_worksheet",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<WorksheetReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<WorksheetReq>("req");
      return with_here(c, [&](DbInner& db) -> Json { return worksheet(db, req); });
    }}};

const dispatch::Register r_watch{{
    .name = "taxes_watch",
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
