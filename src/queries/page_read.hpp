// One window of rows in a given order, read narrow first: the window's ids come
// from a kept order (or straight from storage) and only those rows' cells are fetched.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/filters.hpp"
#include "duck/duck.hpp"

namespace db {

struct WindowRows {
  std::vector<int64_t> rids;
  std::vector<std::vector<std::string>> cells;
  std::vector<std::optional<std::string>> status;  // comparison tables only
  std::vector<std::optional<std::string>> diffs;   // when __diffs is read
  std::vector<std::optional<double>> ords;         // when asked for
};

struct WindowSpec {
  std::string tbl;
  const std::vector<ColumnInfo>* columns = nullptr;
  Frag where;
  // The same rows as where, in a form only for statements that sort what they
  // read themselves (conds_sql's key_sets); empty: where.
  Frag scan;
  std::optional<SortKey> key;
  bool status = false;
  bool diffs = false;
  bool ords = false;
};

class DbInner;

// Rows offset+1 … offset+limit of the order "key, __ord, __rid".
WindowRows read_window(DbInner& db, const WindowSpec& spec, uint64_t offset, uint64_t limit);
// How many deep windows the process placed by counting rows by storage
// position (tests read it).
uint64_t counts_by_position();
// The cells of these rows, in the order of ids.
WindowRows read_rows(duck::Connection& c, const WindowSpec& spec, const std::vector<int64_t>& ids);

// Saturating helpers: positions and sizes never wrap.
inline uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
inline int64_t sat_i64(uint64_t v) { return v > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(v); }
// A LIMIT/OFFSET figure for SQL text: the engine takes signed 64-bit values.
inline std::string sql_count(uint64_t v) { return std::to_string(sat_i64(v)); }

// Quoted column names, each qualified with alias when given, joined with ", ".
std::string column_list(const std::vector<ColumnInfo>& columns, const std::string& alias = "");

}  // namespace db
