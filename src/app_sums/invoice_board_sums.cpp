// The CRM invoices board's reads in the engine: only the invoices still owed, each month's invoiced and collected sums,
// the newest payments lately and the customers of a few named invoices, read the way the page reads every cell so
// its figures come out to the cent.
#include <algorithm>
#include <array>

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
using page_cells::kWhiteIn;
using page_cells::page_trim;

// Column names as the page's roles give them; a name the table lacks reads as "" on every row, and an empty
// `outstanding` means the table keeps no outstanding amount.
struct BoardReq {
  std::string id, key, customer, date, due, total, stage, sent, outstanding;
  std::vector<std::string> months;  // "YYYY-MM" each
  std::vector<std::string> keys;    // invoices whose customer is asked for
  // The payments table, "" when none is bound; an empty direction counts every payment as received.
  std::string payments, pay_direction, pay_date, pay_amount, pay_settles;
  std::string lately_from, lately_to;  // "YYYY-MM-DD" each
};

template <class V>
void fields(V& v, BoardReq& r) {
  v.req("id", r.id);
  v.dflt("key", r.key);
  v.dflt("customer", r.customer);
  v.dflt("date", r.date);
  v.dflt("due", r.due);
  v.dflt("total", r.total);
  v.dflt("stage", r.stage);
  v.dflt("sent", r.sent);
  v.dflt("outstanding", r.outstanding);
  v.dflt("months", r.months);
  v.dflt("keys", r.keys);
  v.dflt("payments", r.payments);
  v.dflt("pay_direction", r.pay_direction);
  v.dflt("pay_date", r.pay_date);
  v.dflt("pay_amount", r.pay_amount);
  v.dflt("pay_settles", r.pay_settles);
  v.dflt("lately_from", r.lately_from);
  v.dflt("lately_to", r.lately_to);
}
KELVRA_JSON_READER(BoardReq)

// More than this is a question the page answers by reading the rows.
constexpr size_t kMaxKeys = 1000;
constexpr size_t kMaxMonths = 24;

// The board's amount: "$", "," and the page's white space dropped, then the plain reader; 0 when unreadable.
std::string board_cents(const std::string& e) {
  return "COALESCE(" + cents_or_null_sql("regexp_replace(" + e + ", '[$," + kWhiteIn + "]', '', 'g')") + ", 0)";
}

// The page's case-insensitive patterns, ASCII letters only: its non-Unicode /i maps no other letter onto them,
// where the engine's (?i) would take "ſ" for "s".
std::string word(const std::string& e, const std::string& pattern) {
  return "regexp_matches(" + e + ", '" + pattern + "')";
}
const std::string kDraft = "\\b[dD][rR][aA][fF][tT]\\b";
const std::string kVoid = "\\b[vV][oO][iI][dD]\\b";
const std::string kPaid = "[pP][aA][iI][dD]|[sS][eE][tT][tT][lL][eE][dD]";
// The page's toLowerCase() maps no letter but ASCII ones onto "received"; the engine's lower() folds "İ".
const std::string kReceived = "^[rR][eE][cC][eE][iI][vV][eE][dD]$";

// The page orders text by UTF-16 units, where U+E000..U+FFFF come after every character beyond the first plane; a
// last-plane character put before each of them keeps that order in the engine's byte order.
std::string utf16_order(const std::string& e) {
  return "regexp_replace(" + e + ", '([\\x{E000}-\\x{FFFF}])', '\xF4\x8F\xBF\xBF\\1', 'g')";
}

// Each month's sum of the amounts `c` of `rows` whose date text `d` starts with it ("YYYY-MM"), as text.
Json month_sums(DbInner& db, const std::string& rows, const std::vector<std::string>& months) {
  Json out = Json::array();
  if (months.empty()) return out;
  std::string sums;
  std::vector<duck::Bind> binds;
  for (const auto& m : months) {
    sums += std::string(sums.empty() ? "" : ", ") +
            "CAST(COALESCE(sum(c) FILTER (WHERE starts_with(d, CAST(? AS VARCHAR))), 0) AS VARCHAR)";
    binds.emplace_back(m);
  }
  auto s = db.c().query("SELECT " + sums + " FROM " + rows, binds);
  for (size_t j = 0; j < months.size(); ++j) out.push_back(s.rows() ? s.text(0, j) : "0");
  return out;
}

// The payments the board shows as come in lately.
constexpr int kLatelyShown = 4;

struct PaymentSums {
  Json collected = Json::array();
  std::vector<std::array<std::string, 3>> lately;  // invoice, date, cents
};

// Money in by month (every received payment) and the newest received lately, read as the page's row reader hands
// the cells: trimmed, the amount as the board reads it.
PaymentSums payment_sums(DbInner& db, const BoardReq& req) {
  PaymentSums out;
  const Dataset& ds = db.datasets[db.idx(req.payments)];
  const std::string received =
      req.pay_direction.empty() ? "true" : word(page_trim(cell(ds, req.pay_direction)), kReceived);
  const std::string in = "(SELECT " + page_trim(cell(ds, req.pay_settles)) + " AS k, " +
                         page_trim(cell(ds, req.pay_date)) + " AS d, " + board_cents(cell(ds, req.pay_amount)) +
                         " AS c, __ord, __rid FROM " + qident(ds.tbl) + " WHERE " + received + ")";
  out.collected = month_sums(db, in, req.months);
  // The day is the first ten characters against ASCII dates, which code points and UTF-16 units order alike.
  auto l = db.c().query("SELECT k, d, CAST(c AS VARCHAR) FROM " + in +
                            " WHERE c > 0 AND substr(d, 1, 10) >= CAST(? AS VARCHAR) AND substr(d, 1, 10) <= "
                            "CAST(? AS VARCHAR) ORDER BY " +
                            utf16_order("d") + " DESC, __ord, __rid LIMIT " + std::to_string(kLatelyShown),
      {duck::Bind(req.lately_from), duck::Bind(req.lately_to)});
  for (size_t i = 0; i < l.rows(); ++i) out.lately.push_back({l.text(i, 0), l.text(i, 1), l.text(i, 2)});
  return out;
}

Json board(DbInner& db, const BoardReq& req) {
  if (req.keys.size() > kMaxKeys || req.months.size() > kMaxMonths)
    throw kelvra::UserError("Too many invoices asked for at once; reading them one by one instead.");
  const Dataset& ds = db.datasets[db.idx(req.id)];
  const std::string stage = cell(ds, req.stage);
  const std::string total = board_cents(cell(ds, req.total));
  const std::string owed = req.outstanding.empty()
                               ? "CASE WHEN " + word(stage, kPaid) + " THEN 0 ELSE " + total + " END"
                               : board_cents(cell(ds, req.outstanding));
  const std::string cols = cell(ds, req.key) + ", " + cell(ds, req.customer) + ", " + cell(ds, req.date) + ", " +
                           cell(ds, req.due) + ", " + cell(ds, req.total) + ", " + stage + ", " + cell(ds, req.sent) +
                           ", " + cell(ds, req.outstanding);
  const std::string counted = "NOT " + word(stage, kDraft) + " AND NOT " + word(stage, kVoid);
  const std::string from = " FROM " + qident(ds.tbl);

  Json rows = Json::array();
  auto r = db.c().query("SELECT " + cols + from + " WHERE " + counted + " AND " + owed + " > 0 ORDER BY __ord, __rid");
  for (size_t i = 0; i < r.rows(); ++i) {
    Json row = Json::array();
    for (size_t j = 0; j < 8; ++j) row.push_back(r.text(i, j));
    rows.push_back(std::move(row));
  }

  const Json invoiced = month_sums(db,
      "(SELECT " + total + " AS c, " + page_trim(cell(ds, req.date)) + " AS d" + from + " WHERE " + counted + ")",
      req.months);

  PaymentSums pay;
  if (!req.payments.empty()) pay = payment_sums(db, req);
  std::vector<std::string> keys = req.keys;
  for (const auto& p : pay.lately) keys.push_back(p[0]);

  // A key's customer is that of the last row holding it, as the page's map of them keeps.
  Json customers = Json::object();
  if (!keys.empty()) {
    std::string list;
    std::vector<duck::Bind> binds;
    for (const auto& k : keys) {
      list += std::string(list.empty() ? "" : ", ") + "CAST(? AS VARCHAR)";
      binds.emplace_back(k);
    }
    auto c = db.c().query("SELECT k, " + page_trim("cu") +
                              " FROM (SELECT k, cu, row_number() OVER (PARTITION BY k ORDER BY "
                              "ord DESC, rid DESC) AS n FROM (SELECT " +
                              page_trim(cell(ds, req.key)) + " AS k, " + cell(ds, req.customer) +
                              " AS cu, __ord AS ord, __rid AS rid" + from + ") WHERE list_contains([" + list +
                              "], k)) WHERE n = 1",
        binds);
    for (size_t i = 0; i < c.rows(); ++i) customers[c.text(i, 0)] = c.text(i, 1);
  }
  Json answer{{"rows", rows}, {"invoiced", invoiced}, {"customers", customers}};
  if (!req.payments.empty()) {
    Json lately = Json::array();
    for (const auto& p : pay.lately) lately.push_back({p[0], p[1], p[2], customers.value(p[0], std::string())});
    answer["collected"] = std::move(pay.collected);
    answer["lately"] = std::move(lately);
  }
  return answer;
}

const dispatch::Register r_board{{.name = "invoices_board",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<BoardReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<BoardReq>("req");
      return with_here(c, [&](DbInner& db) -> Json { return board(db, req); });
    }}};

}  // namespace

}  // namespace db
