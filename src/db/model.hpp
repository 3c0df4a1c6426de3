// The table model: what a workspace knows of each of its tables. Every record
// lists its fields once (model.cpp), for the JSON writer and the strict reader.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/column_info.hpp"
#include "db/undo_op.hpp"
#include "util/json.hpp"

namespace duck {
class Connection;
}

namespace db {

// A group heading of a grouped page; only transient segments carry one.
struct GroupHead {
  std::string key;
  int64_t count = 0;
  bool folded = false;
  std::vector<std::optional<double>> sums;  // a non-finite value is written as null
};

// A section band between rows.
struct Segment {
  int64_t id = 0;
  double ord = 0;
  std::string label;
  std::string color;
  std::optional<GroupHead> group;  // left out of the JSON when absent
};

struct StatusCount {
  std::string status;
  int64_t count = 0;
};

// What a comparison table knows of itself.
struct CmpMeta {
  std::string key;
  std::vector<StatusCount> counts;
  std::vector<std::string> clean;
  std::optional<std::string> src_a;
  std::optional<std::string> src_b;
};

struct TotalLine {
  std::string label;
  std::string value;  // formatted for display
};

// Spreadsheet-template settings of a table.
struct Template {
  std::string kind;
  std::optional<std::string> tax_state;
  double tax_rate = 0;
  bool has_tax = false;
  std::vector<TotalLine> totals;
};

// The description of a table that the page receives.
struct DatasetInfo {
  std::string id;  // "ds{n}"
  std::string name;
  std::vector<ColumnInfo> columns;
  uint64_t rows = 0;
  std::vector<Segment> segments;  // sorted by ord, stable
  std::string kind = "data";      // "data" or "comparison"
  std::optional<CmpMeta> cmp;
  bool first_row_is_header = true;
  std::optional<Template> template_;  // JSON key "template"
  // The table's write clock (duck::table_clock), shared by every copy; none before
  // the workspace first hands the table out (db::clock_tables).
  std::shared_ptr<const std::atomic<uint64_t>> clock;
  // Moves with every write to the table, so a reader can tell its rows are as it
  // read them; read when written out. 0 without a clock.
  uint64_t version() const { return clock ? clock->load() : 0; }
};

// One table of a workspace; tbl and the stacks never reach the page.
struct Dataset {
  DatasetInfo info;
  std::string tbl;  // "t{n}" for data, "c{n}" for comparison tables
  std::vector<UndoOp> undo;
  std::vector<UndoOp> redo;
};

void to_json(kelvra::Json& j, const GroupHead& g);
void read_value(const kelvra::Json& j, GroupHead& g);
void to_json(kelvra::Json& j, const Segment& s);
void read_value(const kelvra::Json& j, Segment& s);
void to_json(kelvra::Json& j, const StatusCount& s);
void read_value(const kelvra::Json& j, StatusCount& s);
void to_json(kelvra::Json& j, const CmpMeta& m);
void read_value(const kelvra::Json& j, CmpMeta& m);
void to_json(kelvra::Json& j, const TotalLine& t);
void read_value(const kelvra::Json& j, TotalLine& t);
void to_json(kelvra::Json& j, const Template& t);
void read_value(const kelvra::Json& j, Template& t);
void to_json(kelvra::Json& j, const DatasetInfo& d);
void read_value(const kelvra::Json& j, DatasetInfo& d);

// ---- physical tables ------------------------------------------------------
// Failures throw duck::Error with the engine's message; db::err_text gives it.

// "number" when among the first 50,000 values at least one is non-blank and
// every non-blank one reads as a number; else "text".
std::string detect_type(duck::Connection& c, const std::string& tbl, const std::string& col);
// detect_type of each column over the same first rows, reached by row position where that is sound.
std::vector<std::string> detect_types(
    duck::Connection& c, const std::string& tbl, const std::vector<std::string>& cols);
// The user columns of a physical table with their detected types, no tags.
std::vector<ColumnInfo> read_columns(duck::Connection& c, const std::string& tbl);
// Column names in ordinal order without __rid, __ord, __status and __diffs.
std::vector<std::string> physical_columns(duck::Connection& c, const std::string& tbl);
// "SELECT count(*) FROM {tbl}{suffix}".
int64_t count_table(duck::Connection& c, const std::string& tbl, const std::string& suffix = "");
// A database failure's own message text, unchanged.
std::string err_text(const std::exception& e);

}  // namespace db
