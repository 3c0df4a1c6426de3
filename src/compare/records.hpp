// Comparison requests and replies with their JSON readers and writers, the status vocabulary and the key expression.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace db {

struct CmpOpts {
  bool trim = false;
  bool ignore_case = false;
  bool date_norm = false;
  double num_tol = 0;
  bool fuzzy = false;
  double fuzzy_threshold = 0.8;
  std::optional<std::string> layout;

  bool inline_layout() const { return layout && *layout == "inline"; }
};

struct CompareReq {
  std::string mode = "reconcile";
  std::string id_a;
  std::optional<std::string> id_b;
  std::optional<std::string> key_a;
  std::optional<std::string> key_b;
  std::vector<std::string> fields;
  std::optional<std::string> col_x;
  std::optional<std::string> col_y;
  std::optional<std::string> ref_col;
  std::optional<std::string> group_col;
  std::optional<std::string> agg_col;
  std::string agg_fn = "count";
  std::optional<CmpOpts> opts;
};

struct CmpCounts {
  int64_t same = 0;
  int64_t differ = 0;
  int64_t only_a = 0;
  int64_t only_b = 0;
  int64_t repeat_a = 0;
  int64_t repeat_b = 0;
};

struct NextDiffReq {
  std::string id;
  int64_t from = 0;
  std::optional<uint64_t> sort_col;
  std::optional<std::string> sort_dir;
  std::optional<std::string> filter;
  bool diffs_only = false;
};

void read_value(const kelvra::Json& j, CmpOpts& o);
void read_value(const kelvra::Json& j, CompareReq& r);
void read_value(const kelvra::Json& j, NextDiffReq& r);
void to_json(kelvra::Json& j, const CmpCounts& c);

// "reconcile", the mode a request without one runs.
std::string reconcile_mode();
// The label and colour a status is shown with.
std::pair<std::string, std::string> cmp_status_meta(const std::string& status);
// CAST(expr AS VARCHAR), trimmed and/or lower-cased.
std::string norm_key_sql(const std::string& expr, bool trim, bool lower);

}  // namespace db
