// Per row of a keys table, the latest date its key has over several tables: how many fall before a day, and the first few.
#include <algorithm>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "queries/page_types.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"

namespace db {

using kelvra::Json;

namespace {

// A list past this is a page to read, not a card's few rows.
constexpr uint64_t kMaxTop = 1000;

// The table a source's rows take their date from: its key column matched by the source's `link`.
struct Via {
  std::string id;
  std::string key;
  std::vector<std::string> dates;
  std::vector<Cond> conds;
};

template <class V>
void fields(V& v, Via& s) {
  v.req("id", s.id);
  v.req("key", s.key);
  v.req("dates", s.dates);
  v.dflt("conds", s.conds);
}
KELVRA_JSON_READER(Via)

// Rows naming a key and a date: the first filled of `dates`, or, through `via`, the date of the row `link` names.
struct Source {
  std::string id;
  std::string key;
  std::vector<std::string> dates;
  std::vector<Cond> conds;
  std::string link;
  std::optional<Via> via;
};

template <class V>
void fields(V& v, Source& s) {
  v.req("id", s.id);
  v.req("key", s.key);
  v.dflt("dates", s.dates);
  v.dflt("conds", s.conds);
  v.dflt("link", s.link);
  v.opt("via", s.via);
}
KELVRA_JSON_READER(Source)

struct LatestReq {
  std::string id;
  std::string key;
  std::vector<Cond> conds;
  std::vector<Source> sources;
  std::string before;       // a key counts when its latest date sorts before this text
  bool undated = false;     // keys with no date count too
  bool dated_only = false;  // only latest dates of the form YYYY-MM-DD count
  std::string order;        // "oldest" (latest first by date, then table order) or "table"
  uint64_t top = 0;
};

template <class V>
void fields(V& v, LatestReq& r) {
  v.req("id", r.id);
  v.req("key", r.key);
  v.dflt("conds", r.conds);
  v.req("sources", r.sources);
  v.req("before", r.before);
  v.dflt("undated", r.undated);
  v.dflt("dated_only", r.dated_only);
  v.dflt("order", r.order);
  v.dflt("top", r.top);
}
KELVRA_JSON_READER(LatestReq)

// A cell as the page holds it: text, trimmed, blank for nothing.
std::string cell(const std::string& alias, const std::string& column) {
  return "trim(COALESCE(CAST(" + alias + "." + qident(column) + " AS VARCHAR), ''))";
}

const std::vector<ColumnInfo>& columns_of(DbInner& db, const std::string& id) {
  return db.datasets[db.idx(id)].info.columns;
}

void need(const std::vector<ColumnInfo>& cols, const std::string& name) {
  if (!std::any_of(cols.begin(), cols.end(), [&](const ColumnInfo& c) { return c.name == name; }))
    throw kelvra::UserError("There's no column called \u201c" + name + "\u201d to read dates by.");
}

// The first ten characters of the first filled of the columns, else NULL.
std::string date_of(
    const std::vector<ColumnInfo>& cols, const std::string& alias, const std::vector<std::string>& dates) {
  if (dates.empty()) throw kelvra::UserError("A table to read dates from needs a date column.");
  std::string e;
  for (const auto& d : dates) {
    need(cols, d);
    e += (e.empty() ? "" : ", ") + ("NULLIF(" + cell(alias, d) + ", '')");
  }
  return "substr(COALESCE(" + e + "), 1, 10)";
}

void add(Frag& into, const std::string& sql, const Frag& part = {}) {
  into.sql += sql;
  into.binds.insert(into.binds.end(), part.binds.begin(), part.binds.end());
}

// "SELECT key, max(date) … GROUP BY 1" over one source, its conditions (and its via table's) as binds.
Frag source_sql(DbInner& db, const Source& s) {
  const auto& cols = columns_of(db, s.id);
  need(cols, s.key);
  Frag f;
  Frag w = conds_sql(cols, s.conds, "s");
  if (!s.via) {
    std::string d = date_of(cols, "s", s.dates);
    add(f,
        "SELECT " + cell("s", s.key) + " AS k, max(" + d + ") AS d FROM " + qident(db.datasets[db.idx(s.id)].tbl) +
            " s" + (w.empty() ? "" : " WHERE " + w.sql) + " GROUP BY 1",
        w);
    return f;
  }
  if (s.link.empty())
    throw kelvra::UserError("A table whose dates come from another needs the column that links them.");
  need(cols, s.link);
  const auto& vcols = columns_of(db, s.via->id);
  need(vcols, s.via->key);
  Frag vw = conds_sql(vcols, s.via->conds, "v");
  // The via table's rows first: its binds come before the source's own in the text.
  add(f,
      "SELECT " + cell("s", s.key) + " AS k, max(v.d) AS d FROM " + qident(db.datasets[db.idx(s.id)].tbl) +
          " s JOIN (SELECT " + cell("v", s.via->key) + " AS vk, " + date_of(vcols, "v", s.via->dates) + " AS d FROM " +
          qident(db.datasets[db.idx(s.via->id)].tbl) + " v" + (vw.empty() ? "" : " WHERE " + vw.sql) + ") v ON " +
          cell("s", s.link) + " = v.vk",
      vw);
  add(f, (w.empty() ? "" : " WHERE " + w.sql) + std::string(" GROUP BY 1"), w);
  return f;
}

Json latest_by_key(DbInner& db, const LatestReq& req) {
  const auto& cols = columns_of(db, req.id);
  need(cols, req.key);
  if (req.sources.empty()) throw kelvra::UserError("Name at least one table to read dates from.");
  if (req.order != "" && req.order != "oldest" && req.order != "table")
    throw kelvra::UserError("Don't know how to order by \u201c" + req.order + "\u201d.");
  uint64_t top = std::min(req.top, kMaxTop);
  Frag f;
  f.sql = "WITH u AS (";
  for (size_t i = 0; i < req.sources.size(); ++i) {
    if (i) f.sql += " UNION ALL ";
    Frag s = source_sql(db, req.sources[i]);
    add(f, s.sql, s);
  }
  // Blank dates are no date: they neither count nor hide another.
  f.sql += "), m AS (SELECT k, max(d) AS d FROM u WHERE d IS NOT NULL AND d <> '' GROUP BY 1)";
  Frag w = conds_sql(cols, req.conds, "t");
  std::string dated = req.dated_only ? "regexp_full_match(m.d, '[0-9]{4}-[0-9]{2}-[0-9]{2}')" : "TRUE";
  std::string counts = "(m.d IS NOT NULL AND " + dated + " AND m.d < CAST(? AS VARCHAR))" +
                       std::string(req.undated ? " OR m.d IS NULL" : "");
  add(f,
      ", l AS MATERIALIZED (SELECT t.__rid AS rid, t.__ord AS ord, " + cell("t", req.key) +
          " AS k, m.d AS d, COALESCE(" + counts + ", FALSE) AS b FROM " + qident(db.datasets[db.idx(req.id)].tbl) +
          " t LEFT JOIN m ON m.k = " + cell("t", req.key),
      Frag{"", {duck::Bind(req.before)}});
  add(f, (w.empty() ? "" : " WHERE " + w.sql), w);
  std::string by = req.order == "table" ? "ord, rid" : "d NULLS FIRST, ord, rid";
  f.sql +=
      ") SELECT 0 AS part, 0 AS pos, count(*) AS keys, count(*) FILTER (WHERE b) AS n, NULL AS rid, NULL AS k, NULL AS d "
      "FROM l UNION ALL SELECT * FROM (SELECT 1, row_number() OVER (ORDER BY " +
      by + "), 0, 0, rid, k, d FROM l WHERE b ORDER BY " + by + " LIMIT " + std::to_string(top) +
      ") ORDER BY part, pos";
  auto r = db.c().query(f.sql, f.binds);
  Json rows = Json::array();
  int64_t keys = 0, before = 0;
  for (size_t i = 0; i < r.rows(); ++i) {
    if (r.i64(i, 0) == 0) {
      keys = r.i64(i, 2);
      before = r.i64(i, 3);
      continue;
    }
    rows.push_back(Json{{"rid", r.i64(i, 4)}, {"key", r.text(i, 5)}, {"latest", r.text(i, 6)}});
  }
  return Json{{"keys", keys}, {"before", before}, {"rows", rows}};
}

const dispatch::Register r_latest_by_key{{.name = "latest_by_key",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<LatestReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<LatestReq>("req");
      return with_here(c, [&](DbInner& db) -> Json { return latest_by_key(db, req); });
    }}};

}  // namespace

}  // namespace db
