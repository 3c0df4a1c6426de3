// The grid's free-text filter, column conditions and sort key as SQL. Values
// never enter the text: they travel as "?" binds beside it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/column_info.hpp"
#include "duck/duck.hpp"

namespace db {

// One column condition of a filter.
struct Cond {
  std::string column;
  std::string op;
  std::string value;
};

// A piece of SQL and the values of its "?" placeholders, in order.
struct Frag {
  std::string sql;
  std::vector<duck::Bind> binds;

  bool empty() const { return sql.empty(); }
  // Joins a condition to a WHERE clause (" WHERE …" or empty).
  void and_where(const Frag& cond);
};

// The binds written into the text as literals, for the few statements that
// cannot carry binds.
std::string inline_text(const Frag& f);

// The unquoted LIKE pattern matching any value that contains text (ESCAPE '\').
std::string like_pattern(std::string_view text);

// " WHERE ((a ILIKE ? …) OR (…))" over the filter's U+001F pieces, or empty.
Frag where_clause(const std::vector<ColumnInfo>& columns, const std::string& filter);
// "(… AND …)" or empty; alias qualifies each column. Throws kelvra::UserError
// "There's no column called “{}” to filter on." / "Don't know how to filter by “{}”.".
// key_sets: a long key list as a semi-join, for a plain WHERE of a statement
// that sorts what it reads itself (the rows may come back out of storage
// order), never an aggregate's FILTER (the engine miscounts it there).
Frag conds_sql(const std::vector<ColumnInfo>& columns, const std::vector<Cond>& conds, const std::string& alias = "",
    bool key_sets = false);
// Filter and conditions as one WHERE clause, or empty.
Frag view_where(const std::vector<ColumnInfo>& columns, const std::string& filter, const std::vector<Cond>& conds);

// The expression a sort column sorts by and its direction ("ASC"/"DESC").
struct SortKey {
  std::string expr;
  std::string dir;
};
// Nothing without a usable column; "desc" exactly is descending, all else ascending.
std::optional<SortKey> sort_key(const std::vector<ColumnInfo>& columns, std::optional<uint64_t> sort_col,
    const std::optional<std::string>& sort_dir);
// "{expr} {dir} NULLS LAST, __ord, __rid" or "__ord, __rid": the id makes ties
// of equal orders resolve the same way on every page.
std::string order_text(const std::optional<SortKey>& key);

struct WhereOrder {
  Frag where;
  std::string order;  // no ORDER BY of its own
};
WhereOrder view_where_order(const std::vector<ColumnInfo>& columns, std::optional<uint64_t> sort_col,
    const std::optional<std::string>& sort_dir, const std::string& filter, const std::vector<Cond>& conds);

// The day operators' count: a signed decimal, else 0, kept within a span any date can take.
int64_t day_count(std::string_view v);

}  // namespace db
