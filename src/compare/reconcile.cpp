// The key comparison: rows of two tables paired by key, values compared, one row per key; and its counts.
#include <algorithm>

#include "compare/compare.hpp"
#include "db/sql.hpp"
#include "db/status_counts.hpp"
#include "util/error.hpp"
#include "util/phases.hpp"

namespace db {

using kelvra::UserError;

namespace {

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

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
  // Equal texts are equal under every option; CASE evaluates the costly test
  // only for the rows that differ as written (a plain OR evaluates both sides).
  return "(CASE WHEN CAST(fa" + n + " AS VARCHAR) IS NOT DISTINCT FROM CAST(fb" + n + " AS VARCHAR) THEN TRUE ELSE " +
         t + " END)";
}

// What one scan of a side tells: whether its normalised key names each row
// apart (at most one blank key), and which of the columns hold more than blanks.
struct SideFacts {
  bool unique = false;
  std::vector<bool> filled;
};

SideFacts side_facts(duck::Connection& c, const std::string& tbl, const std::string& key_norm,
    const std::vector<std::string>& cols, bool keys) {
  SideFacts f;
  if (!keys && cols.empty()) return f;
  std::string sql =
      keys ? "SELECT count(*), count(" + key_norm + "), count(DISTINCT " + key_norm + ")" : "SELECT 0, 0, 0";
  // Each column's search stops at its first filled cell: counting them all
  // costs many times the key's own scan.
  for (const auto& col : cols)
    sql += ", CAST(EXISTS (SELECT 1 FROM " + qident(tbl) + " WHERE trim(coalesce(CAST(" + qident(col) +
           " AS VARCHAR), '')) <> '') AS BIGINT)";
  try {
    auto r = c.query(sql + (keys ? " FROM " + qident(tbl) : std::string()));
    const int64_t all = r.i64(0, 0), keyed = r.i64(0, 1), distinct = r.i64(0, 2);
    f.unique = all - keyed <= 1 && keyed == distinct;
    for (size_t i = 0; i < cols.size(); ++i) f.filled.push_back(r.i64(0, 3 + i) != 0);
  } catch (const std::exception&) {
    // As a failed emptiness count: the column is kept; the key goes the grouped way.
    f.unique = false;
    f.filled.assign(cols.size(), true);
  }
  return f;
}

}  // namespace

bool col_all_empty(duck::Connection& c, const std::string& tbl, const std::string& col) {
  try {
    auto r = c.query("SELECT CAST(EXISTS (SELECT 1 FROM " + qident(tbl) + " WHERE trim(coalesce(CAST(" + qident(col) +
                     " AS VARCHAR), '')) <> '') AS BIGINT)");
    return r.rows() == 1 && r.i64(0, 0) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

ReconcileParts reconcile_parts(DbInner& db, const std::string& id_a, const std::string& id_b, const std::string& key_a,
    const std::string& key_b, const std::vector<std::string>& fields_in, const CmpOpts& o, KeyCheck keys) {
  const auto A = db.table_of(id_a);
  const auto B = db.table_of(id_b);
  if (!has(A.columns, key_a)) throw UserError("Key column '" + key_a + "' isn't in " + A.name);
  if (!has(B.columns, key_b)) throw UserError("Key column '" + key_b + "' isn't in " + B.name);

  const std::string ka_norm = norm_key_sql(qident(key_a), o.trim, o.ignore_case);
  const std::string kb_norm = norm_key_sql(qident(key_b), o.trim, o.ignore_case);
  // A column blank on both sides is left out of the automatic choice; A is
  // read once for every candidate, B only for those blank in A.
  std::vector<std::string> fields = fields_in, cand, blank_in_a;
  if (fields.empty())
    for (const auto& c : A.columns)
      if (c != key_a && has(B.columns, c)) cand.push_back(c);
  const bool look = keys == KeyCheck::Look;
  const SideFacts fa = side_facts(db.c(), A.tbl, ka_norm, cand, look);
  for (size_t i = 0; i < cand.size(); ++i)
    if (!fa.filled[i]) blank_in_a.push_back(cand[i]);
  const SideFacts fb = side_facts(db.c(), B.tbl, kb_norm, blank_in_a, look);
  if (fields.empty())
    for (size_t i = 0, j = 0; i < cand.size(); ++i) {
      if (!fa.filled[i] && !fb.filled[j++]) continue;
      fields.push_back(cand[i]);
    }
  // Keys naming each row apart on both sides pair rows one to one: the
  // grouping is left out, with the same result (one row per key, its values).
  const bool grouped = o.fuzzy || keys == KeyCheck::Grouped || (look && (!fa.unique || !fb.unique));

  std::string proj_a, proj_b, agg_a, agg_b, jcols, raw, eqs, all_eq, pieces;
  ReconcileParts p;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string n = std::to_string(i), q = qident(fields[i]);
    proj_a += ", " + q + " AS __fa" + n;
    proj_b += ", " + q + " AS __fb" + n;
    agg_a += ", any_value(__fa" + n + ") AS fa" + n;
    agg_b += ", any_value(__fb" + n + ") AS fb" + n;
    jcols += ", ag.fa" + n + " AS fa" + n + ", bg.fb" + n + " AS fb" + n;
    raw += ", a0.__fa" + n + " AS fa" + n + ", b0.__fb" + n + " AS fb" + n;
    // Each column's test is worked out once per row and read by name.
    eqs += ", " + eq_sql(i, o) + " AS __e" + n;
    const std::string eq = "__e" + n;
    all_eq += (i ? " AND " : "") + eq;
    pieces +=
        std::string(i ? " || " : "") + "(CASE WHEN NOT (" + eq + ") THEN " + sql_str(fields[i] + "|") + " ELSE '' END)";
    if (o.inline_layout())
      p.value_select += ", CASE WHEN NOT (" + eq + ") THEN coalesce(CAST(fa" + n +
                        " AS VARCHAR), '') || ' \u25B8 ' || "
                        "coalesce(CAST(fb" +
                        n + " AS VARCHAR), '') ELSE coalesce(CAST(fa" + n + " AS VARCHAR), CAST(fb" + n +
                        " AS VARCHAR)) END AS " + q;
    else
      p.value_select +=
          ", fa" + n + " AS " + qident(fields[i] + " (A)") + ", fb" + n + " AS " + qident(fields[i] + " (B)");
  }
  if (all_eq.empty()) all_eq = "TRUE";

  std::string w = "WITH a0 AS (SELECT " + ka_norm + " AS __rawk, " + qident(key_a) + " AS __ka, TRUE AS __in" + proj_a +
                  " FROM " + qident(A.tbl) + "), b0 AS (SELECT " + kb_norm + " AS __rawk, " + qident(key_b) +
                  " AS __kb, TRUE AS __in" + proj_b + " FROM " + qident(B.tbl) + "), ";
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
  } else if (grouped) {
    // Exact pairing maps every key to itself, so the pairing join is left out.
    w += "a1 AS (SELECT a0.*, __rawk AS __k FROM a0), ";
  }
  if (!grouped) {
    w += "j AS (SELECT coalesce(a0.__rawk, b0.__rawk) AS __k, CASE WHEN a0.__in THEN 1 ELSE 0 END AS na, "
         "CASE WHEN b0.__in THEN 1 ELSE 0 END AS nb, a0.__ka AS ka, b0.__kb AS kb" +
         raw + " FROM a0 FULL OUTER JOIN b0 ON a0.__rawk = b0.__rawk)";
  } else {
    w += "b1 AS (SELECT b0.*, __rawk AS __k FROM b0), "
         "ag AS (SELECT __k, count(*) AS na, any_value(__ka) AS ka" +
         agg_a +
         " FROM a1 GROUP BY __k), "
         "bg AS (SELECT __k, count(*) AS nb, any_value(__kb) AS kb" +
         agg_b +
         " FROM b1 GROUP BY __k), "
         "j AS (SELECT coalesce(ag.__k, bg.__k) AS __k, coalesce(ag.na, 0) AS na, coalesce(bg.nb, 0) AS nb, "
         "ag.ka AS ka, bg.kb AS kb" +
         jcols + " FROM ag FULL OUTER JOIN bg ON ag.__k = bg.__k)";
  }
  w += ", e AS (SELECT *" + eqs + " FROM j)";
  p.with_sql = std::move(w);
  p.status_sql = "CASE WHEN na > 0 AND nb > 0 THEN (CASE WHEN " + all_eq +
                 " THEN 'match' ELSE 'diff' END) WHEN na > 0 THEN 'only_a' ELSE 'only_b' END";
  p.diffs_sql = fields.empty() ? "''" : "CASE WHEN na > 0 AND nb > 0 THEN '|' || " + pieces + " ELSE '' END";
  p.key_select = o.inline_layout() ? "coalesce(CAST(ka AS VARCHAR), CAST(kb AS VARCHAR)) AS " + qident(key_a)
                                   : "ka AS " + qident(key_a + " (A)") + ", kb AS " + qident(key_b + " (B)");
  p.name_a = A.name;
  p.name_b = B.name;
  p.tbl_a = A.tbl;
  p.tbl_b = B.tbl;
  return p;
}

DatasetInfo compare_reconcile(DbInner& db, const std::string& id_a, const std::string& id_b, const std::string& key_a,
    const std::string& key_b, const std::vector<std::string>& fields, const CmpOpts& o) {
  using kelvra::phases::Phase;
  Phase plan("key check and plan");
  const ReconcileParts p =
      reconcile_parts(db, id_a, id_b, key_a, key_b, fields, o, o.fuzzy ? KeyCheck::Grouped : KeyCheck::Look);
  plan.stop();
  const auto [id, tbl] = next_cmp_names(db);
  // Display order: matches, differing pairs, only A, only B, each in creation
  // order. One streaming pass counts each status's rows so far (four 32-bit
  // counters packed in one HUGEINT sum); the statuses after the first are then
  // moved past the ones before them. No sort of the whole table.
  const std::string inc =
      "CASE __status WHEN 'match' THEN 1::HUGEINT WHEN 'diff' THEN 4294967296::HUGEINT "
      "WHEN 'only_a' THEN 18446744073709551616::HUGEINT ELSE 79228162514264337593543950336::HUGEINT END";
  const std::string shift = "CASE __status WHEN 'match' THEN 0 WHEN 'diff' THEN 32 WHEN 'only_a' THEN 64 ELSE 96 END";
  bool made = false;
  std::vector<StatusCount> counts;
  try {
    Phase join("join into the table");
    db.c().exec("CREATE TABLE " + qident(tbl) + " AS " + p.with_sql + ", s AS (SELECT " + p.status_sql +
                " AS __status, " + p.diffs_sql + " AS __diffs, " + p.key_select + ", CAST(na AS VARCHAR) AS " +
                qident("In A") + ", CAST(nb AS VARCHAR) AS " + qident("In B") + p.value_select +
                " FROM e), r AS (SELECT row_number() OVER () AS __rid, sum(" + inc +
                ") OVER (ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS __run, * FROM s) SELECT __rid, "
                "CAST(((__run >> (" +
                shift + ")) & 4294967295) AS DOUBLE) AS __ord, * EXCLUDE (__rid, __run) FROM r");
    made = true;
    join.stop();
    Phase counted("status counts");
    counts = status_counts(db.c(), tbl);
    counted.stop();
    auto n_of = [&](const char* s) {
      for (const auto& c : counts)
        if (c.status == s) return c.count;
      return int64_t{0};
    };
    std::string moves, which;
    int64_t before = 0;
    for (const char* s : {"match", "diff", "only_a", "only_b"}) {
      const int64_t n = n_of(s);
      if (before > 0 && n > 0) {
        moves += std::string(" WHEN ") + sql_str(s) + " THEN " + std::to_string(before);
        which += (which.empty() ? "" : ", ") + sql_str(s);
      }
      before += n;
    }
    Phase moved("__ord moves");
    if (!moves.empty())
      db.c().exec("UPDATE " + qident(tbl) + " SET __ord = __ord + CASE __status" + moves + " END WHERE __status IN (" +
                  which + ")");
  } catch (const duck::Error& e) {
    if (made) {
      try {
        db.c().exec("DROP TABLE IF EXISTS " + qident(tbl));
      } catch (const std::exception&) {
      }
    }
    throw UserError("Compare failed: " + std::string(e.what()));
  }
  Phase finish("columns, count and table list");
  DatasetInfo info = finalize_cmp(db, id, tbl, p.name_a + " \u21C4 " + p.name_b, key_a, {"match"}, counts);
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

namespace {

struct RawCounts {
  CmpCounts counts;
  bool one_to_one = true;
};

// The counts of one statement. Read ungrouped, they also tell whether every
// key named one row per side: then the pairs account for all of A's and B's
// paired rows (a key repeated on the other side would give more), and the
// unpaired keys are distinct with at most one blank per side.
RawCounts run_counts(DbInner& db, const ReconcileParts& p) {
  const std::string sql =
      p.with_sql + " SELECT " + p.status_sql +
      " AS s, count(*), sum(CASE WHEN na > 1 THEN 1 ELSE 0 END), sum(CASE WHEN nb > 1 THEN 1 ELSE 0 END), "
      "count(__k) FILTER (WHERE na = 0 OR nb = 0), count(DISTINCT __k) FILTER (WHERE na = 0 OR nb = 0), "
      "(SELECT count(*) FROM " +
      qident(p.tbl_a) + "), (SELECT count(*) FROM " + qident(p.tbl_b) + ") FROM e GROUP BY 1";
  std::optional<duck::Prepared> st;
  try {
    st.emplace(db.c(), sql);
  } catch (const duck::Error& e) {
    throw UserError("Compare failed: " + std::string(e.what()));
  }
  auto r = st->run();
  RawCounts out;
  CmpCounts& c = out.counts;
  int64_t rows_a = 0, rows_b = 0;
  for (size_t i = 0; i < r.rows(); ++i) {
    const std::string s = r.text(i, 0);
    const int64_t n = r.i64(i, 1);
    if (s == "match") c.same += n;
    else if (s == "diff") c.differ += n;
    else if (s == "only_a") c.only_a += n;
    else c.only_b += n;
    c.repeat_a += r.i64(i, 2);
    c.repeat_b += r.i64(i, 3);
    if (s == "only_a" || s == "only_b") {
      const int64_t keyed = r.i64(i, 4), distinct = r.i64(i, 5);
      if (keyed != distinct || n - keyed > 1) out.one_to_one = false;
    }
    rows_a = r.i64(i, 6);
    rows_b = r.i64(i, 7);
  }
  const int64_t pairs = c.same + c.differ;
  if (pairs != rows_a - c.only_a || pairs != rows_b - c.only_b) out.one_to_one = false;
  return out;
}

}  // namespace

CmpCounts compare_counts(DbInner& db, const std::string& id_a, const std::string& id_b, const std::string& key_a,
    const std::string& key_b, const CmpOpts& o) {
  // Counted first as if every key named one row per side; where that turns
  // out wrong, counted again over the keys' groups.
  RawCounts first = run_counts(db, reconcile_parts(db, id_a, id_b, key_a, key_b, {}, o, KeyCheck::Assume));
  if (o.fuzzy || first.one_to_one) return first.counts;
  return run_counts(db, reconcile_parts(db, id_a, id_b, key_a, key_b, {}, o, KeyCheck::Grouped)).counts;
}

}  // namespace db
