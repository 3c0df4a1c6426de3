// Field lists of the comparison records, the status labels and the key expression.
#include "compare/records.hpp"

#include "util/json_record.hpp"

namespace db {

// Ties the comparison records to their JSON form and holds two rules the comparisons share: how a
// status is shown and how a key is normalised in SQL. Each fields overload names a record's
// members for a visitor, and the macro line after it picks reading or writing for that record.
template <class V>
void fields(V& v, CmpOpts& o) {
  v.opt("trim", o.trim);
  v.opt("ignore_case", o.ignore_case);
  v.opt("date_norm", o.date_norm);
  v.opt("num_tol", o.num_tol);
  v.opt("fuzzy", o.fuzzy);
  v.opt("fuzzy_threshold", o.fuzzy_threshold);
  v.opt("layout", o.layout);
}
KELVRA_JSON_READER(CmpOpts)

template <class V>
void fields(V& v, CompareReq& q) {
  v.opt("mode", q.mode);
  // The one member every mode needs. What else a mode needs differs, so compare checks the rest
  // with need.
  v.req("id_a", q.id_a);
  v.opt("id_b", q.id_b);
  v.opt("key_a", q.key_a);
  v.opt("key_b", q.key_b);
  v.opt("fields", q.fields);
  v.opt("col_x", q.col_x);
  v.opt("col_y", q.col_y);
  v.opt("ref_col", q.ref_col);
  v.opt("group_col", q.group_col);
  v.opt("agg_col", q.agg_col);
  v.opt("agg_fn", q.agg_fn);
  v.opt("opts", q.opts);
}
KELVRA_JSON_READER(CompareReq)

template <class V>
void fields(V& v, NextDiffReq& q) {
  v.req("id", q.id);
  v.req("from", q.from);
  v.opt("sort_col", q.sort_col);
  v.opt("sort_dir", q.sort_dir);
  v.opt("filter", q.filter);
  v.opt("diffs_only", q.diffs_only);
}
KELVRA_JSON_READER(NextDiffReq)

template <class V>
void fields(V& v, CmpCounts& c) {
  v.req("same", c.same);
  v.req("differ", c.differ);
  v.req("only_a", c.only_a);
  v.req("only_b", c.only_b);
  v.req("repeat_a", c.repeat_a);
  v.req("repeat_b", c.repeat_b);
}
KELVRA_JSON_WRITER(CmpCounts)

std::string reconcile_mode() { return "reconcile"; }

std::pair<std::string, std::string> cmp_status_meta(const std::string& s) {
  static const std::pair<const char*, std::pair<const char*, const char*>> known[] = {
      {"match", {"Match", "#10b981"}},
      {"diff", {"Differs", "#f59e0b"}},
      {"only_a", {"Only in A", "#3b6ef5"}},
      {"only_b", {"Only in B", "#7c5cff"}},
      {"dup", {"Duplicate", "#ef4444"}},
      {"unique", {"Unique", "#3b6ef5"}},
      {"unused", {"Unused", "#7c5cff"}},
      {"in_list", {"In list", "#10b981"}},
      {"not_in_list", {"Not in list", "#f59e0b"}},
      {"in_both", {"In both", "#10b981"}},
      {"type_differs", {"Type differs", "#f59e0b"}},
  };
  // A status outside the table isn't an error: it falls through to a label made from its own text,
  // in grey.
  for (const auto& [k, v] : known)
    if (s == k) return {v.first, v.second};
  std::string label = s;
  for (char& c : label)
    if (c == '_') c = ' ';
  // For example "too_long" becomes "Too long". Only a to z is raised, and an empty status keeps an
  // empty label.
  if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
  return {label, "#64748b"};
}

// The cast comes first so that trim and lower also work on keys that aren't text. A NULL key stays
// NULL. expr goes in as written, so the caller quotes it.
std::string norm_key_sql(const std::string& expr, bool trim, bool lower) {
  std::string e = "CAST(" + expr + " AS VARCHAR)";
  if (trim) e = "trim(" + e + ")";
  if (lower) e = "lower(" + e + ")";
  return e;
}

}  // namespace db
