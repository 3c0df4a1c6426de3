// Readers and writers of the comparison records, the status labels and the key expression.
#include "compare/records.hpp"

namespace db {

using kelvra::Json;
using kelvra::RecordReader;

void read_value(const Json& j, CmpOpts& o) {
  RecordReader r(j, "CmpOpts");
  r.opt("trim", o.trim);
  r.opt("ignore_case", o.ignore_case);
  r.opt("date_norm", o.date_norm);
  r.opt("num_tol", o.num_tol);
  r.opt("fuzzy", o.fuzzy);
  r.opt("fuzzy_threshold", o.fuzzy_threshold);
  r.opt("layout", o.layout);
}

void read_value(const Json& j, CompareReq& q) {
  RecordReader r(j, "CompareReq");
  r.opt("mode", q.mode);
  r.req("id_a", q.id_a);
  r.opt("id_b", q.id_b);
  r.opt("key_a", q.key_a);
  r.opt("key_b", q.key_b);
  r.opt("fields", q.fields);
  r.opt("col_x", q.col_x);
  r.opt("col_y", q.col_y);
  r.opt("ref_col", q.ref_col);
  r.opt("group_col", q.group_col);
  r.opt("agg_col", q.agg_col);
  r.opt("agg_fn", q.agg_fn);
  r.opt("opts", q.opts);
}

void read_value(const Json& j, NextDiffReq& q) {
  RecordReader r(j, "NextDiffReq");
  r.req("id", q.id);
  r.req("from", q.from);
  r.opt("sort_col", q.sort_col);
  r.opt("sort_dir", q.sort_dir);
  r.opt("filter", q.filter);
  r.opt("diffs_only", q.diffs_only);
}

void to_json(Json& j, const CmpCounts& c) {
  j = Json::object();
  j["same"] = c.same;
  j["differ"] = c.differ;
  j["only_a"] = c.only_a;
  j["only_b"] = c.only_b;
  j["repeat_a"] = c.repeat_a;
  j["repeat_b"] = c.repeat_b;
}

std::string reconcile_mode() { return "reconcile"; }

std::pair<std::string, std::string> cmp_status_meta(const std::string& s) {
  static const std::pair<const char*, std::pair<const char*, const char*>> known[] = {
      {"match", {"Match", "#10b981"}},        {"diff", {"Differs", "#f59e0b"}},
      {"only_a", {"Only in A", "#3b6ef5"}},   {"only_b", {"Only in B", "#7c5cff"}},
      {"dup", {"Duplicate", "#ef4444"}},      {"unique", {"Unique", "#3b6ef5"}},
      {"unused", {"Unused", "#7c5cff"}},      {"in_list", {"In list", "#10b981"}},
      {"not_in_list", {"Not in list", "#f59e0b"}}, {"in_both", {"In both", "#10b981"}},
      {"type_differs", {"Type differs", "#f59e0b"}},
  };
  for (const auto& [k, v] : known)
    if (s == k) return {v.first, v.second};
  std::string label = s;
  for (char& c : label)
    if (c == '_') c = ' ';
  if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
  return {label, "#64748b"};
}

std::string norm_key_sql(const std::string& expr, bool trim, bool lower) {
  std::string e = "CAST(" + expr + " AS VARCHAR)";
  if (trim) e = "trim(" + e + ")";
  if (lower) e = "lower(" + e + ")";
  return e;
}

}  // namespace db
