// Open documents against their payments and credit notes, each grouped once per document key.
#include "ledger/aging.hpp"

#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "db/needs_columns.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "dispatch/ready_answer.hpp"
#include "duck/variables.hpp"
#include "ledger/books.hpp"
#include "ledger/specs.hpp"
#include "store/workspace_call.hpp"
#include "util/days_between.hpp"
#include "util/json_record.hpp"
#include "util/json_text.hpp"
#include "util/unicode.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

template <class V>
void fields(V& v, AgingSpec& s) {
  v.req("documents", s.documents);
  v.req("doc_key", s.doc_key);
  v.req("doc_date", s.doc_date);
  v.req("doc_total", s.doc_total);
  v.req("doc_party", s.doc_party);
  v.req("payments", s.payments);
  v.req("pay_settles", s.pay_settles);
  v.req("pay_amount", s.pay_amount);
  v.req("pay_direction", s.pay_direction);
  v.req("direction", s.direction);
  // The credit and status settings may be left out. A blank credits table counts as no credit
  // notes, and a blank status column leaves documents unfiltered by state.
  v.dflt("credits", s.credits);
  v.dflt("credit_settles", s.credit_settles);
  v.dflt("credit_amount", s.credit_amount);
  v.dflt("doc_status", s.doc_status);
}
KELVRA_JSON_READER(AgingSpec)

template <class V>
void fields(V& v, AgedRow& r) {
  v.req("document", r.document);
  v.req("party", r.party);
  v.req("date", r.date);
  v.req("total", r.total);
  v.req("paid", r.paid);
  v.req("credited", r.credited);
  v.req("outstanding", r.outstanding);
  v.req("days", r.days);
  v.req("bucket", r.bucket);
}
KELVRA_JSON_WRITER(AgedRow)
KELVRA_JSON_TEXT(AgedRow)

std::string age_bucket(int64_t days) {
  if (days < 31) return "current";
  if (days < 61) return "30";
  if (days < 91) return "60";
  if (days < 121) return "90";
  return "older";
}

// Payments and credits are summed per document key before the join, so a document with three
// payments is still one row and its total isn't multiplied. In cents, a total of 10000 with 4000
// paid and 1000 credited leaves 5000 outstanding.
std::vector<AgedRow> aged_rows(
    DbInner& db, const AgingSpec& spec, const std::string& today, std::optional<int64_t> outstanding) {
  require_columns(db, spec.documents, {spec.doc_key, spec.doc_date, spec.doc_total, spec.doc_party});
  require_columns(db, spec.payments, {spec.pay_settles, spec.pay_amount});
  const std::string docs = ledger_table(db, spec.documents).tbl, pays = ledger_table(db, spec.payments).tbl;
  const std::string direction = kelvra::lower_text(spec.direction);
  // Values go in as variables, not "?": the money reading makes a plan dear, and a statement with
  // "?" is planned twice.
  duck::Variables vars(db.c());
  // Payments that name no document gather under a NULL key, which equals nothing in the join, so
  // they reduce no document.
  std::string paid = "SELECT CAST(p." + qident(spec.pay_settles) + " AS VARCHAR) AS k, SUM(" +
                     cents_sql("p." + qident(spec.pay_amount)) + ") AS s FROM " + qident(pays) + " p";
  // Without a direction column every payment row counts. With one, both sides are lowercased and a
  // NULL direction reads as empty text.
  if (!spec.pay_direction.empty()) {
    paid +=
        " WHERE LOWER(COALESCE(CAST(p." + qident(spec.pay_direction) + " AS VARCHAR), '')) = " + vars.add(direction);
  }
  paid += " GROUP BY 1";
  std::string credited = "SELECT NULL::VARCHAR AS k, 0::HUGEINT AS s WHERE false";
  if (!kelvra::trim_white(spec.credits).empty()) {
    require_columns(db, spec.credits, {spec.credit_settles, spec.credit_amount});
    credited = "SELECT CAST(c." + qident(spec.credit_settles) + " AS VARCHAR) AS k, SUM(" +
               cents_sql("c." + qident(spec.credit_amount)) + ") AS s FROM " +
               qident(ledger_table(db, spec.credits).tbl) + " c GROUP BY 1";
  }
  std::string status;
  // The filter applies only when needs_columns reports nothing for the status column. COALESCE
  // matters here: NULL NOT IN (...) is not true, so a document without a status would otherwise
  // drop out.
  if (!kelvra::trim_white(spec.doc_status).empty() && !needs_columns(db, spec.documents, {spec.doc_status}))
    status =
        " WHERE LOWER(TRIM(COALESCE(CAST(d." + qident(spec.doc_status) + " AS VARCHAR), ''))) NOT IN ('draft', 'void')";
  const std::string key = "CAST(d." + qident(spec.doc_key) + " AS VARCHAR)";
  std::string owing;
  if (outstanding) owing = " AND total - (paid + credited) = " + vars.add(*outstanding);
  // The amounts are computed in the inner SELECT so the outer WHERE can use them by name. Settled
  // and overpaid documents are left out by the test above 0, as are those without a key. The date
  // sorts as text, with the key breaking ties.
  auto r = db.c().query("WITH p AS (" + paid + "), c AS (" + credited + ") SELECT * FROM (SELECT " + key +
                        " AS k, COALESCE(CAST(d." + qident(spec.doc_party) + " AS VARCHAR), ''), COALESCE(CAST(d." +
                        qident(spec.doc_date) + " AS VARCHAR), '') AS dt, " + cents_sql("d." + qident(spec.doc_total)) +
                        " AS total, COALESCE(p.s, 0) AS paid, COALESCE(c.s, 0) AS credited FROM " + qident(docs) +
                        " d LEFT JOIN p ON p.k = " + key + " LEFT JOIN c ON c.k = " + key + status +
                        ") WHERE k IS NOT NULL AND total - (paid + credited) > 0" + owing + " ORDER BY dt, k");
  std::vector<AgedRow> out;
  out.reserve(r.rows());
  for (size_t i = 0; i < r.rows(); ++i) {
    const std::string whose = "The amounts of \u201c" + r.text(i, 0) + "\u201d";
    // The order follows the SELECT: key, party, date, total, paid, credited. cents_cell refuses a
    // sum past 64 bits, and the last three fields are filled below.
    AgedRow a{r.text(i, 0), r.text(i, 1), r.text(i, 2), cents_cell(r, i, 3, whose), cents_cell(r, i, 4, whose),
        cents_cell(r, i, 5, whose), 0, 0, ""};
    // Widening to 128 bits before subtracting keeps the arithmetic from overflowing, for instance
    // when a large negative payment sum is taken from a large total. A result that doesn't fit an
    // amount is refused with the document's name.
    a.outstanding = total_or_refuse(__int128(a.total) - a.paid - a.credited, whose);
    a.days = days_between(a.date, today);
    a.bucket = age_bucket(a.days);
    out.push_back(std::move(a));
  }
  return out;
}

namespace {

// The command passes no exact amount, so it answers with all the documents still owing, already
// written as JSON text.
const dispatch::Register r_ledger_aging{{.name = "ledger_aging",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<AgingSpec>("spec"), dispatch::arg<std::string>("today")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto rows = with_db(c.state.db_here(),
          [&](DbInner& db) { return aged_rows(db, c.args.get<AgingSpec>("spec"), c.args.get<std::string>("today")); });
      return dispatch::ready_answer(c, kelvra::json_text(rows));
    }}};

}  // namespace

}  // namespace db
