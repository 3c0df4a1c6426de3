// Row orders and group layouts kept between reads until the workspace writes.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/filters.hpp"
#include "queries/page_read.hpp"

namespace db {

class DbInner;

// The rows of tbl that pass where, in the grid's order "key, __ord, __rid".
struct OrderSpec {
  std::string tbl;
  Frag where;
  std::optional<SortKey> key;
  // A select list (first __rid, no column called rowid) whose rows are kept as
  // a sorted copy beside the ids, so a window is a range read; empty: ids only.
  std::string cells;
  size_t width = 0;  // its number of columns
  // where in a form for a read that is sorted afterwards; empty: where.
  Frag scan = {};
};

// Ids at positions offset … offset+limit-1 of the order; fewer past its end.
std::vector<int64_t> order_window(DbInner& db, const OrderSpec& spec, uint64_t offset, uint64_t limit);

// The kept sorted copy of the order's rows, made with spec.cells: row k of
// the copy (its rowid) is position k of the order. Nothing when there is none.
std::optional<std::string> kept_copy(DbInner& db, const OrderSpec& spec);

// The first rows of an order read with their cells (a sort's first page),
// kept as the order's first ids and, for reading them again, the rows
// themselves; whole when they are all its rows.
void keep_head(DbInner& db, const OrderSpec& spec, std::shared_ptr<const WindowRows> rows, bool whole);
// Rows offset … of those, read with spec.cells, when the window lies within them.
std::optional<WindowRows> kept_head(DbInner& db, const OrderSpec& spec, uint64_t offset, uint64_t limit);

// Is anything of the order kept?
bool kept_any(DbInner& db, const OrderSpec& spec);

// Is that window of the order kept already?
bool kept_window(DbInner& db, const OrderSpec& spec, uint64_t offset, uint64_t limit);

// The number of rows of a whole order already kept for tbl and where, if any.
std::optional<uint64_t> kept_count(DbInner& db, const std::string& tbl, const Frag& where);

// A filter's count of tbl's rows, kept until the workspace next writes.
std::optional<uint64_t> kept_filter_count(DbInner& db, const std::string& tbl, const Frag& where);
void keep_filter_count(DbInner& db, const std::string& tbl, const Frag& where, uint64_t n);
// How many counts the process answered from those (tests read it).
uint64_t counts_from_cache();

// The last window read of an order whose ids are kept in a table: read again
// it costs no scattered read of the rows.
void keep_recent(DbInner& db, const OrderSpec& spec, uint64_t offset, std::shared_ptr<const WindowRows> rows);
std::optional<WindowRows> kept_recent(DbInner& db, const OrderSpec& spec, uint64_t offset, uint64_t limit);

// What is kept for the workspace now.
struct KeptStats {
  size_t orders = 0;
  size_t id_tables = 0;  // orders whose ids are in a temp table
  uint64_t id_rows = 0;  // their ids in all
  uint64_t ids_in_memory = 0;
  size_t counts = 0;
  uint64_t tables_made = 0;  // id tables the process has made
};
KeptStats kept_stats(DbInner& db);
// Orders of tables past this many rows keep their ids in a temp table.
void set_order_memory_rows(uint64_t rows);
// For such an order (made now if need be), the ids at these 0-based positions
// and the positions of these ids, read from its table rather than from all of
// its ids in memory. Nothing when the order is not kept that way.
std::optional<std::vector<std::optional<int64_t>>> table_ids_at(
    DbInner& db, const OrderSpec& spec, const std::vector<uint64_t>& positions);
std::optional<std::unordered_map<int64_t, uint64_t>> table_positions(
    DbInner& db, const OrderSpec& spec, const std::vector<int64_t>& rids);

// Drops everything kept for the workspace (benchmarks start cold with it).
void forget_kept(DbInner& db);

// Does the table's storage order follow (__ord, __rid)? Checked again after any write.
bool stored_in_display_order(DbInner& db, const std::string& tbl);
// Deep windows proved one by one before that check is made once: true while
// fewer than a few were proved for tbl since the last write (counts this one).
bool take_deep_proof(DbInner& db, const std::string& tbl);
// Display position minus storage position of the last deep window proved in
// tbl, kept across writes: where the next proof starts looking (0 if none).
int64_t deep_shift(DbInner& db, const std::string& tbl);
void keep_deep_shift(DbInner& db, const std::string& tbl, int64_t shift);
// How many rows of tbl have an __ord below ord (NULL and NaN are not below
// any number), as counted since the last write.
struct OrdAnchor {
  double ord = 0;
  uint64_t below = 0;
};
// The counted one nearest to ord, if any; and one more to keep.
std::optional<OrdAnchor> nearest_anchor(DbInner& db, const std::string& tbl, double ord);
void keep_anchor(DbInner& db, const std::string& tbl, OrdAnchor a);
// The answer of that check when it was made since the last write; no query.
std::optional<bool> known_display_order(DbInner& db, const std::string& tbl);
// That answer, known without the check (a table just numbered in storage order).
void note_display_order(DbInner& db, const std::string& tbl, bool stored);

// A grouping query's rows as the database gave them, kept under the text and
// binds of the query; compute runs it when nothing is kept.
struct GroupRow {
  std::string key;
  int64_t count = 0;
  std::vector<std::optional<double>> sums;
};
std::shared_ptr<const std::vector<GroupRow>> kept_groups(DbInner& db, const std::string& sql,
    const std::vector<duck::Bind>& binds, const std::function<std::vector<GroupRow>()>& compute);

}  // namespace db
