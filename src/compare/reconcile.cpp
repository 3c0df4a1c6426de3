// The key comparison: rows of two tables paired by key, values compared, one row per key; and its counts.
#include <algorithm>

#include "compare/compare.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"

namespace db {

using kelvra::UserError;

namespace {

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Equality of compared column i: trimmed, blank as NULL, then the options.
std::string eq_sql(size_t i, const CmpOpts& o) {
  const std::string n = std::to_string(i);
  const std::string a = "nullif(trim(CAST(fa" + n + " AS VARCHAR)), '')";
  const std::string b = "nullif(trim(CAST(fb" + n + " AS VARCHAR)), '')";
  std::string t = o.ignore_case ? "(lower(coalesce(" + a + ", '')) = lower(coalesce(" + b + ", '')))"
                                : "(" + a + " IS NOT DISTINCT FROM " + b + ")";
  if (o.num_tol > 0) {
    const std::string da = "try_cast(" + a + " AS DOUBLE)", dbl = "try_cast(" + b + " AS DOUBLE)";
    t = "(" + t + " OR (" + da + " IS NOT NULL AND " + dbl + " IS NOT NULL AND abs(" + da + " - " + dbl +
        ") <= " + plain_double(o.num_tol) + "))";
  }
  if (o.date_norm) {
    const std::string ta = "try_cast(" + a + " AS TIMESTAMP)", tb = "try_cast(" + b + " AS TIMESTAMP)";
    t = "(" + t + " OR (" + ta + " IS NOT NULL AND " + tb + " IS NOT NULL AND " + ta + " = " + tb + "))";
  }
  return t;
}

}  // namespace

bool col_all_empty(duck::Connection& c, const std::string& tbl, const std::string& col) {
  try {
    auto r = c.query("SELECT count(*) FILTER (WHERE trim(coalesce(CAST(" + qident(col) +
                     " AS VARCHAR), '')) <> '') FROM " + qident(tbl));
    return r.rows() == 1 && r.i64(0, 0) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

ReconcileParts reconcile_parts(DbInner& db, const std::string& id_a, const std::string& id_b,
                               const std::string& key_a, const std::string& key_b,
                               const std::vector<std::string>& fields_in, const CmpOpts& o) {
  const auto A = db.table_of(id_a);
  const auto B = db.table_of(id_b);
  if (!has(A.columns, key_a)) throw UserError("Key column '" + key_a + "' isn't in " + A.name);
  if (!has(B.columns, key_b)) throw UserError("Key column '" + key_b + "' isn't in " + B.name);

  std::vector<std::string> fields = fields_in;
  if (fields.empty()) {
    for (const auto& c : A.columns) {
      if (c == key_a || !has(B.columns, c)) continue;
      if (col_all_empty(db.c(), A.tbl, c) && col_all_empty(db.c(), B.tbl, c)) continue;
      fields.push_back(c);
    }
  }

  std::string proj_a, proj_b, agg_a, agg_b, jcols, all_eq, pieces;
  ReconcileParts p;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string n = std::to_string(i), q = qident(fields[i]);
    proj_a += ", " + q + " AS __fa" + n;
    proj_b += ", " + q + " AS __fb" + n;
    agg_a += ", any_value(__fa" + n + ") AS fa" + n;
    agg_b += ", any_value(__fb" + n + ") AS fb" + n;
    jcols += ", ag.fa" + n + " AS fa" + n + ", bg.fb" + n + " AS fb" + n;
    const std::string eq = eq_sql(i, o);
    all_eq += (i ? " AND " : "") + eq;
    pieces += std::string(i ? " || " : "") + "(CASE WHEN NOT (" + eq + ") THEN " + sql_str(fields[i] + "|") +
              " ELSE '' END)";
    if (o.inline_layout())
      p.value_select += ", CASE WHEN NOT (" + eq + ") THEN coalesce(CAST(fa" + n + " AS VARCHAR), '') || ' \u25B8 ' || "
                        "coalesce(CAST(fb" + n + " AS VARCHAR), '') ELSE coalesce(CAST(fa" + n +
                        " AS VARCHAR), CAST(fb" + n + " AS VARCHAR)) END AS " + q;
    else
      p.value_select += ", fa" + n + " AS " + qident(fields[i] + " (A)") + ", fb" + n + " AS " +
                        qident(fields[i] + " (B)");
  }
  if (all_eq.empty()) all_eq = "TRUE";

  const std::string ka_norm = norm_key_sql(qident(key_a), o.trim, o.ignore_case);
  const std::string kb_norm = norm_key_sql(qident(key_b), o.trim, o.ignore_case);
  std::string w = "WITH a0 AS (SELECT " + ka_norm + " AS __rawk, " + qident(key_a) + " AS __ka" + proj_a + " FROM " +
                  qident(A.tbl) + "), b0 AS (SELECT " + kb_norm + " AS __rawk, " + qident(key_b) + " AS __kb" +
                  proj_b + " FROM " + qident(B.tbl) + "), ";
  if (o.fuzzy) {
    w += "ac AS (SELECT __rawk AS __k FROM a0), bc AS (SELECT __rawk AS __k FROM b0), "
         "ak AS (SELECT DISTINCT __k FROM ac), bk AS (SELECT DISTINCT __k FROM bc), "
         "ex AS (SELECT __k AS ak, __k AS bk FROM ak WHERE __k IN (SELECT __k FROM bk)), "
         "al AS (SELECT __k FROM ak WHERE __k NOT IN (SELECT __k FROM bk WHERE __k IS NOT NULL)), "
         "bl AS (SELECT __k FROM bk WHERE __k NOT IN (SELECT __k FROM ak WHERE __k IS NOT NULL)), "
         "cand AS (SELECT al.__k AS ak, bl.__k AS bk, jaro_winkler_similarity(al.__k, bl.__k) AS sim FROM al "
         "CROSS JOIN bl WHERE jaro_winkler_similarity(al.__k, bl.__k) >= " +
         plain_double(o.fuzzy_threshold) +
         "), c1 AS (SELECT ak, bk, sim, row_number() OVER (PARTITION BY ak ORDER BY sim DESC, bk) AS ra FROM cand), "
         "c2 AS (SELECT ak, bk, sim FROM c1 WHERE ra = 1), "
         "c3 AS (SELECT ak, bk, row_number() OVER (PARTITION BY bk ORDER BY sim DESC, ak) AS rb FROM c2), "
         "fz AS (SELECT ak, bk FROM c3 WHERE rb = 1), "
         "km AS (SELECT ak, bk FROM ex UNION ALL SELECT ak, bk FROM fz), "
         "a1 AS (SELECT a0.*, coalesce(km.bk, a0.__rawk) AS __k FROM a0 LEFT JOIN km ON a0.__rawk = km.ak), ";
  } else {
    // Exact pairing maps every key to itself, so the pairing join is left out.
    w += "a1 AS (SELECT a0.*, __rawk AS __k FROM a0), ";
  }
  w += "b1 AS (SELECT b0.*, __rawk AS __k FROM b0), "
       "ag AS (SELECT __k, count(*) AS na, any_value(__ka) AS ka" + agg_a + " FROM a1 GROUP BY __k), "
       "bg AS (SELECT __k, count(*) AS nb, any_value(__kb) AS kb" + agg_b + " FROM b1 GROUP BY __k), "
       "j AS (SELECT coalesce(ag.__k, bg.__k) AS __k, coalesce(ag.na, 0) AS na, coalesce(bg.nb, 0) AS nb, "
       "ag.ka AS ka, bg.kb AS kb" + jcols + " FROM ag FULL OUTER JOIN bg ON ag.__k = bg.__k)";
  p.with_sql = std::move(w);
  p.status_sql = "CASE WHEN na > 0 AND nb > 0 THEN (CASE WHEN " + all_eq +
                 " THEN 'match' ELSE 'diff' END) WHEN na > 0 THEN 'only_a' ELSE 'only_b' END";
  p.diffs_sql = fields.empty() ? "''" : "CASE WHEN na > 0 AND nb > 0 THEN '|' || " + pieces + " ELSE '' END";
  p.key_select = o.inline_layout()
                     ? "coalesce(CAST(ka AS VARCHAR), CAST(kb AS VARCHAR)) AS " + qident(key_a)
                     : "ka AS " + qident(key_a + " (A)") + ", kb AS " + qident(key_b + " (B)");
  p.name_a = A.name;
  p.name_b = B.name;
  return p;
}

DatasetInfo compare_reconcile(DbInner& db, const std::string& id_a, const std::string& id_b,
                              const std::string& key_a, const std::string& key_b,
                              const std::vector<std::string>& fields, const CmpOpts& o) {
  const ReconcileParts p = reconcile_parts(db, id_a, id_b, key_a, key_b, fields, o);
  const auto [id, tbl] = next_cmp_names(db);
  // The display order is numbered in the same statement: matches, differing
  // pairs, only A, only B, each in creation order.
  try {
    db.c().exec("CREATE TABLE " + qident(tbl) + " AS " + p.with_sql +
                ", r AS (SELECT row_number() OVER () AS __rid, " + p.status_sql + " AS __status, " + p.diffs_sql +
                " AS __diffs, " + p.key_select + ", CAST(na AS VARCHAR) AS " + qident("In A") +
                ", CAST(nb AS VARCHAR) AS " + qident("In B") + p.value_select +
                " FROM j) SELECT __rid, CAST(row_number() OVER (ORDER BY CASE __status WHEN 'match' THEN 0 "
                "WHEN 'diff' THEN 1 WHEN 'only_a' THEN 2 WHEN 'only_b' THEN 3 WHEN 'dup' THEN 4 ELSE 5 END, "
                "__rid) AS DOUBLE) AS __ord, * EXCLUDE (__rid) FROM r");
  } catch (const duck::Error& e) {
    throw UserError("Compare failed: " + std::string(e.what()));
  }
  DatasetInfo info = finalize_cmp(db, id, tbl, p.name_a + " \u21C4 " + p.name_b, key_a, {"match"});
  for (CmpMeta* m : {&*info.cmp, &*db.datasets.back().info.cmp}) {
    m->src_a = id_a;
    m->src_b = id_b;
  }
  // B's key column is tagged "key" whatever its name, so accepting can find
  // B's side of the key from the entry itself.
  for (DatasetInfo* d : {&info, &db.datasets.back().info})
    for (auto& c : d->columns)
      if (c.name == key_b + " (B)") c.tag = "key";
  return info;
}

CmpCounts compare_counts(DbInner& db, const std::string& id_a, const std::string& id_b, const std::string& key_a,
                         const std::string& key_b, const CmpOpts& o) {
  const ReconcileParts p = reconcile_parts(db, id_a, id_b, key_a, key_b, {}, o);
  const std::string sql = p.with_sql + " SELECT " + p.status_sql +
                          " AS s, count(*), sum(CASE WHEN na > 1 THEN 1 ELSE 0 END), "
                          "sum(CASE WHEN nb > 1 THEN 1 ELSE 0 END) FROM j GROUP BY 1";
  std::optional<duck::Prepared> st;
  try {
    st.emplace(db.c(), sql);
  } catch (const duck::Error& e) {
    throw UserError("Compare failed: " + std::string(e.what()));
  }
  auto r = st->run();
  CmpCounts out;
  for (size_t i = 0; i < r.rows(); ++i) {
    const std::string s = r.text(i, 0);
    const int64_t n = r.i64(i, 1);
    if (s == "match") out.same += n;
    else if (s == "diff") out.differ += n;
    else if (s == "only_a") out.only_a += n;
    else out.only_b += n;
    out.repeat_a += r.i64(i, 2);
    out.repeat_b += r.i64(i, 3);
  }
  return out;
}

}  // namespace db
