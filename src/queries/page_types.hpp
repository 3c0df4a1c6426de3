// Records of the grid's reads: conditions, grouping, pages, statistics and
// saved views. Each lists its fields once, for its JSON writer and its strict reader.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/filters.hpp"
#include "db/model.hpp"
#include "util/json.hpp"

namespace db {

// The grid's sort, free-text filter and conditions, as every read takes them.
struct GridQuery {
  std::optional<uint64_t> sort_col;
  std::optional<std::string> sort_dir;
  std::string filter;
  std::vector<Cond> conds;
};

struct GroupSum {
  std::string column;
  std::string op;  // "sum", "avg", "min", "max", "filled"; anything else sums
};

struct GroupBy {
  std::string column;
  std::string by;  // "month" groups dates by month
  std::vector<std::string> order;
  std::vector<std::string> folded;
  std::vector<GroupSum> sums;
};

// The grouped listing: heads with the line of their heading, in group order.
struct GroupLayout {
  std::vector<std::pair<GroupHead, uint64_t>> groups;
  std::string key_expr;
  uint64_t total = 0;
};

struct Page {
  std::vector<int64_t> rids;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::optional<Segment>> segs;
  std::vector<std::optional<std::string>> status;
  std::vector<std::optional<std::string>> tints;
  std::vector<std::optional<int64_t>> nums;
  std::vector<std::optional<std::string>> diffs;
};

struct ColStats {
  uint64_t col = 0;
  std::optional<double> sum, avg, min, max;
  int64_t numbers = 0;
  int64_t filled = 0;
};

struct ViewLayout {
  std::vector<std::string> order;
  std::vector<std::string> hidden;
  uint32_t frozen = 0;
};

struct ViewDisplay {
  std::string mode;
  std::string stack;
  std::vector<std::string> fields;
  std::string date;
};

struct SavedView {
  std::string table;
  std::string name;
  std::vector<Cond> conds;
  std::string sort_column;
  std::string sort_dir;
  bool show_retired = false;
  std::string scope;
  std::optional<GroupBy> group;
  std::optional<ViewLayout> layout;
  std::optional<ViewDisplay> display;
};

struct Views {
  std::vector<SavedView> views;
};

void to_json(kelvra::Json& j, const Cond& c);
void read_value(const kelvra::Json& j, Cond& c);
void to_json(kelvra::Json& j, const GroupSum& s);
void read_value(const kelvra::Json& j, GroupSum& s);
void to_json(kelvra::Json& j, const GroupBy& g);
void read_value(const kelvra::Json& j, GroupBy& g);
void to_json(kelvra::Json& j, const Page& p);
void to_json(kelvra::Json& j, const ColStats& s);
void to_json(kelvra::Json& j, const ViewLayout& l);
void read_value(const kelvra::Json& j, ViewLayout& l);
void to_json(kelvra::Json& j, const ViewDisplay& d);
void read_value(const kelvra::Json& j, ViewDisplay& d);
void to_json(kelvra::Json& j, const SavedView& v);
void read_value(const kelvra::Json& j, SavedView& v);
void to_json(kelvra::Json& j, const Views& v);
void read_value(const kelvra::Json& j, Views& v);

}  // namespace db
