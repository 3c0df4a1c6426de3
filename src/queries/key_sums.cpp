// Rows and money per key of a table in one grouped read: a chart's days, who owes what, the biggest accounts.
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

// The first case whose conditions all hold gives the row's amount: its column's cents, or 0 without one.
struct SumCase {
  std::vector<Cond> when;
  std::string column;
};

template <class V>
void fields(V& v, SumCase& s) {
  v.dflt("when", s.when);
  v.dflt("column", s.column);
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

struct KeySumsReq {
  std::string id;
  std::optional<std::string> filter;
  std::vector<Cond> conds;
  std::string key;
  std::string by;  // "day": the key's first ten characters
  std::vector<KeySum> sums;
  uint64_t top = 0;  // 0: every key; else the keys among the first `top` of some sum, most first
};

template <class V>
void fields(V& v, KeySumsReq& r) {
  v.req("id", r.id);
  v.opt("filter", r.filter);
  v.dflt("conds", r.conds);
  v.req("key", r.key);
  v.dflt("by", r.by);
  v.dflt("sums", r.sums);
  v.dflt("top", r.top);
}
KELVRA_JSON_READER(KeySumsReq)

const std::string kMax = "9223372036854775807";
std::string clamp(const std::string& e) {
  return "CAST(LEAST(GREATEST(COALESCE(" + e + ", 0), -" + kMax + "), " + kMax + ") AS BIGINT)";
}

bool has_column(const std::vector<ColumnInfo>& cols, const std::string& name) {
  return std::any_of(cols.begin(), cols.end(), [&](const ColumnInfo& c) { return c.name == name; });
}

Json key_sums(DbInner& db, const KeySumsReq& req) {
  const Dataset& ds = db.datasets[db.idx(req.id)];
  const auto& cols = ds.info.columns;
  if (!has_column(cols, req.key))
    throw kelvra::UserError("There's no column called \u201c" + req.key + "\u201d to add up by.");
  std::string k = "trim(COALESCE(CAST(" + qident(req.key) + " AS VARCHAR), ''))";
  if (req.by == "day") k = "substr(" + k + ", 1, 10)";
  Frag head;  // the select list, whose binds come before the WHERE's
  std::vector<std::string> names;
  for (size_t i = 0; i < req.sums.size(); ++i) {
    std::string e = "CASE";
    for (const auto& c : req.sums[i].cases) {
      if (!c.column.empty() && !has_column(cols, c.column))
        throw kelvra::UserError("There's no column called \u201c" + c.column + "\u201d to add up.");
      Frag w = conds_sql(cols, c.when);
      e += " WHEN " + (w.empty() ? std::string("TRUE") : w.sql) + " THEN " +
           (c.column.empty() ? std::string("CAST(0 AS BIGINT)") : sheet_cents_sql(qident(c.column)));
      head.binds.insert(head.binds.end(), w.binds.begin(), w.binds.end());
    }
    e += " ELSE CAST(0 AS BIGINT) END";
    if (req.sums[i].positive) e = "GREATEST(" + e + ", 0)";
    names.push_back("s" + std::to_string(i));
    head.sql += ", " + clamp("sum(" + e + ")") + " AS " + names.back();
  }
  Frag w = view_where(cols, req.filter.value_or(""), req.conds);
  w.and_where(Frag{k + " <> ''", {}});
  std::string g = "g AS MATERIALIZED (SELECT " + k + " AS k, count(*) AS c" + head.sql + " FROM " + qident(ds.tbl) +
                  w.sql + " GROUP BY 1)";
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
    picked = "SELECT 0 AS part, k, c" + list + " FROM g" + (firsts.empty() ? " LIMIT 0" : " WHERE k IN (" + firsts + ")");
  }
  std::string sql = "WITH " + g + " SELECT * FROM ((" + picked + ") UNION ALL SELECT 1, NULL, count(*)" + totals +
                    " FROM g UNION ALL SELECT 2, NULL, 0" + above + " FROM g) ORDER BY part, k";
  std::vector<duck::Bind> binds = head.binds;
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
    throw kelvra::UserError("\u201c" + req.key + "\u201d has more than " + std::to_string(kMaxKeys) +
                            " different values \u2014 too many to list. Ask for the first few instead.");
  return Json{{"keys", keys}, {"totals", sums}, {"above_zero", positive}, {"rows", rows}};
}

const dispatch::Register r_key_sums{{
    .name = "key_sums",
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
