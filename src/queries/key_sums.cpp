// Rows and money per key of a table in one grouped read: a chart's days, who owes what, the biggest accounts,
// what sold (lines through their invoice's date).
#include <algorithm>

#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "queries/page_types.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"

namespace db {

using kelvra::Json;

namespace {

// More keys than this is a question for a top list, not a whole answer.
constexpr size_t kMaxKeys = 5000;

// The first case whose conditions all hold gives the row's amount: its column's cents, or 0 without one; with
// `times`, that many of it (a line's quantity, read as hundredths), rounded half away from zero.
struct SumCase {
  std::vector<Cond> when;
  std::string column;
  std::string times;
};

template <class V>
void fields(V& v, SumCase& s) {
  v.dflt("when", s.when);
  v.dflt("column", s.column);
  v.dflt("times", s.times);
}
KELVRA_JSON_READER(SumCase)

struct KeySum {
  std::vector<SumCase> cases;
  bool positive = false;  // each row's amount counts as at least 0
};

template <class V>
void fields(V& v, KeySum& s) {
  v.req("cases", s.cases);
  v.dflt("positive", s.positive);
}
KELVRA_JSON_READER(KeySum)

// Only keys some row of another table names in its `key` column, among its rows passing `conds`.
struct Within {
  std::string id;
  std::string key;
  std::vector<Cond> conds;
};

template <class V>
void fields(V& v, Within& w) {
  v.req("id", w.id);
  v.req("key", w.key);
  v.dflt("conds", w.conds);
}
KELVRA_JSON_READER(Within)

// Each row counts through the row of another table its `link` names by that table's `key` (an invoice line
// through its invoice): only when that row passes `conds` and its `date` (first ten characters) is `from` or later.
struct Through {
  std::string id;
  std::string key;
  std::string link;
  std::string date;
  std::string from;
  std::vector<Cond> conds;
};

template <class V>
void fields(V& v, Through& t) {
  v.req("id", t.id);
  v.req("key", t.key);
  v.req("link", t.link);
  v.dflt("date", t.date);
  v.dflt("from", t.from);
  v.dflt("conds", t.conds);
}
KELVRA_JSON_READER(Through)

struct KeySumsReq {
  std::string id;
  std::optional<std::string> filter;
  std::vector<Cond> conds;
  std::string key;
  std::string by;        // "day": the key's first ten characters; "month": its first seven
  std::string key_from;  // "through": the key is the through row's date
  std::vector<KeySum> sums;
  uint64_t top = 0;  // 0: every key; else the keys among the first `top` of some sum, most first
  std::optional<Within> within;
  std::optional<Through> through;
};

template <class V>
void fields(V& v, KeySumsReq& r) {
  v.req("id", r.id);
  v.opt("filter", r.filter);
  v.dflt("conds", r.conds);
  v.dflt("key", r.key);
  v.dflt("by", r.by);
  v.dflt("key_from", r.key_from);
  v.dflt("sums", r.sums);
  v.dflt("top", r.top);
  v.opt("within", r.within);
  v.opt("through", r.through);
}
KELVRA_JSON_READER(KeySumsReq)

const std::string kMax = "9223372036854775807";
std::string clamp(const std::string& e) {
  return "CAST(LEAST(GREATEST(COALESCE(" + e + ", 0), -" + kMax + "), " + kMax + ") AS BIGINT)";
}

bool has_column(const std::vector<ColumnInfo>& cols, const std::string& name) {
  return std::any_of(cols.begin(), cols.end(), [&](const ColumnInfo& c) { return c.name == name; });
}

std::string trimmed(const std::string& col) { return "trim(COALESCE(CAST(" + col + " AS VARCHAR), ''))"; }

void need(const std::vector<ColumnInfo>& cols, const std::string& name, const char* why) {
  if (!has_column(cols, name))
    throw kelvra::UserError("There's no column called \u201c" + name + "\u201d " + why + ".");
}

// round(cents × hundredths / 100), half away from zero, exact in HUGEINT.
std::string times_sql(const std::string& column, const std::string& times) {
  std::string x = "(CAST(" + sheet_cents_sql(qident(column)) + " AS HUGEINT) * CAST(" + sheet_cents_sql(qident(times)) +
                  " AS HUGEINT))";
  // Integer division truncates toward zero, so the half is added away from zero.
  return "((" + x + " * 2 + 100 * sign(" + x + ")) // 200)";
}

// " JOIN (one date per key of the other table's passing rows) __th ON link = key", its binds.
Frag through_sql(DbInner& db, const Through& t) {
  const Dataset& o = db.datasets[db.idx(t.id)];
  const auto& ocols = o.info.columns;
  need(ocols, t.key, "to link by");
  std::string d = "''";
  if (!t.date.empty()) {
    need(ocols, t.date, "to read dates by");
    d = "substr(" + trimmed("__o." + qident(t.date)) + ", 1, 10)";
  }
  Frag w = conds_sql(ocols, t.conds, "__o");
  if (!t.from.empty()) w = Frag{(w.empty() ? "" : w.sql + " AND ") + d + " >= CAST(? AS VARCHAR)", w.binds};
  if (!t.from.empty()) w.binds.emplace_back(t.from);
  // A key two rows share counts once, by its latest date.
  Frag f{" JOIN (SELECT " + trimmed("__o." + qident(t.key)) + " AS __tk, max(" + d + ") AS __td FROM " + qident(o.tbl) +
             " __o" + (w.empty() ? "" : " WHERE " + w.sql) + " GROUP BY 1) __th ON " + trimmed(qident(t.link)) +
             " = __th.__tk",
      w.binds};
  return f;
}

Json key_sums(DbInner& db, const KeySumsReq& req) {
  const Dataset& ds = db.datasets[db.idx(req.id)];
  const auto& cols = ds.info.columns;
  std::string k;
  if (req.key_from == "through") {
    if (!req.through || req.through->date.empty())
      throw kelvra::UserError("Adding up by another table's date needs that table and its date column.");
    k = "__th.__td";
  } else if (req.key_from.empty()) {
    need(cols, req.key, "to add up by");
    k = trimmed(qident(req.key));
  } else {
    throw kelvra::UserError("Don't know how to take keys from \u201c" + req.key_from + "\u201d.");
  }
  if (req.by == "day") k = "substr(" + k + ", 1, 10)";
  else if (req.by == "month") k = "substr(" + k + ", 1, 7)";
  else if (!req.by.empty()) throw kelvra::UserError("Don't know how to add up by \u201c" + req.by + "\u201d.");
  Frag join;
  if (req.through) {
    need(cols, req.through->link, "to link by");
    join = through_sql(db, *req.through);
  }
  Frag head;  // the select list, whose binds come before the WHERE's
  std::vector<std::string> names;
  for (size_t i = 0; i < req.sums.size(); ++i) {
    std::string e = "CASE";
    for (const auto& c : req.sums[i].cases) {
      if (!c.column.empty()) need(cols, c.column, "to add up");
      if (!c.times.empty()) need(cols, c.times, "to multiply by");
      Frag w = conds_sql(cols, c.when);
      e += " WHEN " + (w.empty() ? std::string("TRUE") : w.sql) + " THEN " +
           (c.column.empty()     ? std::string("CAST(0 AS BIGINT)")
               : c.times.empty() ? sheet_cents_sql(qident(c.column))
                                 : times_sql(c.column, c.times));
      head.binds.insert(head.binds.end(), w.binds.begin(), w.binds.end());
    }
    e += " ELSE CAST(0 AS BIGINT) END";
    if (req.sums[i].positive) e = "GREATEST(" + e + ", 0)";
    names.push_back("s" + std::to_string(i));
    head.sql += ", " + clamp("sum(" + e + ")") + " AS " + names.back();
  }
  Frag w = view_where(cols, req.filter.value_or(""), req.conds);
  w.and_where(Frag{k + " <> ''", {}});
  if (req.within) {
    const Dataset& o = db.datasets[db.idx(req.within->id)];
    need(o.info.columns, req.within->key, "to match keys by");
    Frag ow = conds_sql(o.info.columns, req.within->conds, "__w");
    w.and_where(Frag{k + " IN (SELECT " + trimmed("__w." + qident(req.within->key)) + " FROM " + qident(o.tbl) +
                         " __w" + (ow.empty() ? "" : " WHERE " + ow.sql) + ")",
        ow.binds});
  }
  std::string g = "g AS MATERIALIZED (SELECT " + k + " AS k, count(*) AS c" + head.sql + " FROM " + qident(ds.tbl) +
                  join.sql + w.sql + " GROUP BY 1)";
  std::string list, totals, above;
  for (const auto& n : names) {
    list += ", " + n;
    totals += ", " + clamp("sum(" + n + ")");
    above += ", count(*) FILTER (WHERE " + n + " > 0)";
  }
  std::string picked;
  if (req.top == 0) {
    picked = "SELECT 0 AS part, k, c" + list + " FROM g LIMIT " + std::to_string(kMaxKeys + 1);
  } else {
    std::string firsts;
    for (const auto& n : names)
      firsts += std::string(firsts.empty() ? "" : " UNION ") + "SELECT k FROM (SELECT k FROM g ORDER BY " + n +
                " DESC, k LIMIT " + std::to_string(req.top) + ")";
    picked =
        "SELECT 0 AS part, k, c" + list + " FROM g" + (firsts.empty() ? " LIMIT 0" : " WHERE k IN (" + firsts + ")");
  }
  std::string sql = "WITH " + g + " SELECT * FROM ((" + picked + ") UNION ALL SELECT 1, NULL, count(*)" + totals +
                    " FROM g UNION ALL SELECT 2, NULL, 0" + above + " FROM g) ORDER BY part, k";
  std::vector<duck::Bind> binds = head.binds;
  binds.insert(binds.end(), join.binds.begin(), join.binds.end());
  binds.insert(binds.end(), w.binds.begin(), w.binds.end());
  auto r = db.c().query(sql, binds);
  Json rows = Json::array(), sums = Json::array(), positive = Json::array();
  int64_t keys = 0;
  for (size_t i = 0; i < r.rows(); ++i) {
    int64_t part = r.i64(i, 0);
    if (part == 0) {
      Json s = Json::array();
      for (size_t j = 0; j < names.size(); ++j) s.push_back(r.i64(i, 3 + j));
      rows.push_back(Json{{"key", r.text(i, 1)}, {"count", r.i64(i, 2)}, {"sums", s}});
      continue;
    }
    Json& into = part == 1 ? sums : positive;
    if (part == 1) keys = r.i64(i, 2);
    for (size_t j = 0; j < names.size(); ++j) into.push_back(r.i64(i, 3 + j));
  }
  if (req.top == 0 && rows.size() > kMaxKeys)
    throw kelvra::UserError("\u201c" + (req.key_from == "through" ? req.through->date : req.key) +
                            "\u201d has more than " + std::to_string(kMaxKeys) +
                            " different values \u2014 too many to list. Ask for the first few instead.");
  return Json{{"keys", keys}, {"totals", sums}, {"above_zero", positive}, {"rows", rows}};
}

const dispatch::Register r_key_sums{{.name = "key_sums",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<KeySumsReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<KeySumsReq>("req");
      return with_here(c, [&](DbInner& db) -> Json { return key_sums(db, req); });
    }}};

}  // namespace

}  // namespace db
