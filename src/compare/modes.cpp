// The column, reference-list, duplicate, schema and aggregate comparisons: one statement each.
#include <algorithm>

#include "compare/compare.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"

namespace db {

using kelvra::UserError;

namespace {

// Builds comparison results as new tables inside the database. Each comparison checks its columns,
// takes a fresh id and table name, and runs one CREATE TABLE AS SELECT that gives the result rows
// a __rid, an __ord and a __status. It then passes the table to finalize_cmp with a title, a key
// column (empty if there is none) and the statuses that mean no difference. Column and table names
// enter the SQL through qident, so spaces or quotes in them do not break the statement.
bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Fails before any SQL is built, with a message naming the table. The match is exact, letter case
// included.
void need_col(const DbInner::TableRef& t, const std::string& col) {
  if (!has(t.columns, col)) throw UserError("Column '" + col + "' isn't in " + t.name);
}

// Turns a database error into a UserError that starts with the given text; other exceptions pass
// through.
void run(DbInner& db, const std::string& sql, const char* failure) {
  try {
    db.c().exec(sql);
  } catch (const duck::Error& e) {
    throw UserError(std::string(failure) + e.what());
  }
}

// Ends in a comma because it is pasted in front of a select list. The windows have no ORDER BY, so
// the numbers follow whatever order the join delivers.
const char* kNumbered = "row_number() OVER () AS __rid, CAST(row_number() OVER () AS DOUBLE) AS __ord, ";

}  // namespace

// Works within one table and keeps its own __rid and __ord, so the result stays in the order of
// the source rows.
DatasetInfo compare_cols(
    DbInner& db, const std::string& id_a, const std::string& col_x, const std::string& col_y, const CmpOpts& o) {
  const auto A = db.table_of(id_a);
  need_col(A, col_x);
  need_col(A, col_y);
  const std::string qx = qident(col_x), qy = qident(col_y);
  std::string x = "CAST(" + qx + " AS VARCHAR)", y = "CAST(" + qy + " AS VARCHAR)";
  if (o.trim) {
    x = "trim(" + x + ")";
    y = "trim(" + y + ")";
  }
  // Two NULLs match through the first test. With a single NULL the text test yields NULL, which
  // the CASE below sends to diff. The outer parenthesis stays open for the optional tests that
  // follow.
  std::string cond = "((" + qx + " IS NOT DISTINCT FROM " + qy + ") OR (" +
                     (o.ignore_case ? "lower(" + x + ") = lower(" + y + ")" : x + " = " + y) + ")";
  // With a tolerance of 0.01 the values 1.000 and 1.005 match. Text that is no number becomes NULL
  // through try_cast and fails this test instead of stopping the statement.
  if (o.num_tol > 0)
    cond += " OR (try_cast(" + qx + " AS DOUBLE) IS NOT NULL AND try_cast(" + qy +
            " AS DOUBLE) IS NOT NULL AND abs(try_cast(" + qx + " AS DOUBLE) - try_cast(" + qy +
            " AS DOUBLE)) <= " + plain_double(o.num_tol) + ")";
  // Lets different spellings of one moment match, such as a plain date and the same date at
  // midnight.
  if (o.date_norm)
    cond += " OR (try_cast(" + qx + " AS TIMESTAMP) IS NOT NULL AND try_cast(" + qy +
            " AS TIMESTAMP) IS NOT NULL AND try_cast(" + qx + " AS TIMESTAMP) = try_cast(" + qy + " AS TIMESTAMP))";
  // Closes the outer parenthesis. The optional tests are joined by OR, so they can turn a diff
  // into a match but not the reverse.
  cond += ")";
  const auto [id, tbl] = next_cmp_names(db);
  // The (A) and (B) endings keep the two output names apart even when a column is compared with
  // itself.
  run(db,
      "CREATE TABLE " + qident(tbl) + " AS SELECT __rid, __ord, CASE WHEN " + cond +
          " THEN 'match' ELSE 'diff' END AS __status, " + qx + " AS " + qident(col_x + " (A)") + ", " + qy + " AS " +
          qident(col_y + " (B)") + " FROM " + qident(A.tbl),
      "Compare columns failed: ");
  return finalize_cmp(db, id, tbl, col_x + " vs " + col_y + " in " + A.name, "", {"match"});
}

DatasetInfo compare_validate(
    DbInner& db, const std::string& id_a, const std::string& id_b, const std::string& col, const std::string& ref_col) {
  const auto A = db.table_of(id_a);
  const auto B = db.table_of(id_b);
  need_col(A, col);
  need_col(B, ref_col);
  const auto [id, tbl] = next_cmp_names(db);
  // A is reduced to one row per value with its count and B to distinct values, so repeats do not
  // multiply in the join. If A holds x, x, y and the list holds x, z, then x is in_list with 2, y
  // is not_in_list with 1 and z is unused with 0.
  run(db,
      "CREATE TABLE " + qident(tbl) + " AS SELECT " + kNumbered +
          "CASE WHEN a.v IS NULL THEN 'unused' WHEN b.v IS NULL THEN 'not_in_list' ELSE 'in_list' END AS __status, "
          "coalesce(CAST(a.v AS VARCHAR), CAST(b.v AS VARCHAR)) AS " +
          qident("value") + ", CAST(coalesce(a.n, 0) AS VARCHAR) AS " + qident("count in A") + " FROM (SELECT " +
          qident(col) + " AS v, count(*) AS n FROM " + qident(A.tbl) + " GROUP BY " + qident(col) +
          ") a FULL OUTER JOIN (SELECT DISTINCT " + qident(ref_col) + " AS v FROM " + qident(B.tbl) +
          ") b ON a.v = b.v",
      "Validate failed: ");
  return finalize_cmp(db, id, tbl, "Validate " + A.name + "." + col + " in " + B.name, "value", {"in_list"});
}

DatasetInfo compare_dupes(DbInner& db, const std::string& id_a, const std::string& key) {
  const auto A = db.table_of(id_a);
  need_col(A, key);
  std::string all;
  // Names the table's columns one by one, because SELECT * would also bring in the source's own
  // __rid and __ord and the helper cnt.
  for (size_t i = 0; i < A.columns.size(); ++i) all += (i ? ", " : "") + qident(A.columns[i]);
  const std::string k = qident(key);
  const auto [id, tbl] = next_cmp_names(db);
  // The window count keeps every row instead of folding groups, and ordering by key puts
  // duplicates side by side. Keys a, b, a come out as a, a, b with counts 2, 2, 1.
  run(db,
      "CREATE TABLE " + qident(tbl) + " AS SELECT row_number() OVER (ORDER BY " + k +
          ") AS __rid, CAST(row_number() OVER (ORDER BY " + k +
          ") AS DOUBLE) AS __ord, CASE WHEN cnt > 1 THEN 'dup' ELSE 'unique' END AS __status, " + all +
          ", CAST(cnt AS VARCHAR) AS " + qident("\u00D7 count") + " FROM (SELECT *, count(*) OVER (PARTITION BY " + k +
          ") AS cnt FROM " + qident(A.tbl) + ")",
      "Find duplicates failed: ");
  return finalize_cmp(db, id, tbl, "Duplicates in " + A.name + " by " + key, key, {"unique"});
}

DatasetInfo compare_schema(DbInner& db, const std::string& id_a, const std::string& id_b) {
  const DatasetInfo& A = db.datasets[db.idx(id_a)].info;
  const DatasetInfo& B = db.datasets[db.idx(id_b)].info;
  // Names and types are string literals: identifiers in VALUES would be read as columns.
  auto list = [](const DatasetInfo& d) {
    std::string s;
    for (size_t i = 0; i < d.columns.size(); ++i)
      s += (i ? ", (" : "(") + sql_str(d.columns[i].name) + ", " + sql_str(d.columns[i].type) + ")";
    return s;
  };
  // What is needed from A and B is copied into strings here, so the references into db.datasets
  // are not used after the calls below that take db.
  const std::string la = list(A), lb = list(B), name = "Schema: " + A.name + " vs " + B.name;
  const auto [id, tbl] = next_cmp_names(db);
  // Columns pair by name alone, so a renamed column shows up twice, as only_a and as only_b. The
  // same name with INTEGER on one side and VARCHAR on the other is type_differs.
  run(db,
      "CREATE TABLE " + qident(tbl) + " AS WITH a(nm, ty) AS (VALUES " + la + "), b(nm, ty) AS (VALUES " + lb +
          ") SELECT " + kNumbered +
          "CASE WHEN a.nm IS NULL THEN 'only_b' WHEN b.nm IS NULL THEN 'only_a' WHEN a.ty = b.ty THEN 'in_both' "
          "ELSE 'type_differs' END AS __status, coalesce(a.nm, b.nm) AS " +
          qident("column") + ", a.ty AS " + qident("type (A)") + ", b.ty AS " + qident("type (B)") +
          " FROM a FULL OUTER JOIN b ON a.nm = b.nm",
      "Schema compare failed: ");
  return finalize_cmp(db, id, tbl, name, "column", {"in_both"});
}

DatasetInfo compare_agg(DbInner& db, const std::string& id_a, const std::string& id_b, const std::string& group_col,
    const std::optional<std::string>& agg_col, const std::string& agg_fn) {
  const auto A = db.table_of(id_a);
  const auto B = db.table_of(id_b);
  if (!has(A.columns, group_col) || !has(B.columns, group_col))
    throw UserError("Group column '" + group_col + "' must exist in both tables");
  // Any agg_fn other than sum counts rows, and agg_col is then ignored.
  std::string value = "count(*)", label = "count";
  if (agg_fn == "sum") {
    if (!agg_col) throw UserError("Choose a column to sum");
    if (!has(A.columns, *agg_col) || !has(B.columns, *agg_col))
      throw UserError("Sum column '" + *agg_col + "' must exist in both tables");
    // Text that is no number becomes NULL and is left out of the sum; a group without a single
    // number sums to NULL.
    value = "sum(try_cast(" + qident(*agg_col) + " AS DOUBLE))";
    label = "sum of " + *agg_col;
  }
  const std::string g = qident(group_col);
  const auto [id, tbl] = next_cmp_names(db);
  // Each table is grouped first, so the join meets one row per group and side. A group counted 3
  // and 3 is a match, 3 and 2 a diff. Two NULL sums also match, thanks to IS NOT DISTINCT FROM.
  run(db,
      "CREATE TABLE " + qident(tbl) + " AS WITH ga AS (SELECT " + g + " AS grp, " + value + " AS v FROM " +
          qident(A.tbl) + " GROUP BY " + g + "), gb AS (SELECT " + g + " AS grp, " + value + " AS v FROM " +
          qident(B.tbl) + " GROUP BY " + g + ") SELECT " + kNumbered +
          "CASE WHEN ga.grp IS NULL THEN 'only_b' WHEN gb.grp IS NULL THEN 'only_a' WHEN ga.v IS NOT DISTINCT FROM "
          "gb.v THEN 'match' ELSE 'diff' END AS __status, coalesce(CAST(ga.grp AS VARCHAR), CAST(gb.grp AS VARCHAR)) AS " +
          g + ", CAST(ga.v AS VARCHAR) AS " + qident(label + " (A)") + ", CAST(gb.v AS VARCHAR) AS " +
          qident(label + " (B)") + " FROM ga FULL OUTER JOIN gb ON ga.grp = gb.grp",
      "Aggregate compare failed: ");
  return finalize_cmp(db, id, tbl, label + " by " + group_col + ": " + A.name + " vs " + B.name, group_col, {"match"});
}

}  // namespace db
