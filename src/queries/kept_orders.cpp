// Row orders and group layouts kept between reads until the workspace writes:
// the first read of an order pays for it, later windows of it are range reads.
#include "queries/kept_orders.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "duck/write_stamp.hpp"
#include "queries/page_read.hpp"

namespace db {

namespace {

// Windows ending within this many rows are found by a top-N read of a prefix
// of the order; deeper ones by the whole order, sorted once.
constexpr uint64_t kPrefixMax = 10'000;
constexpr uint64_t kPrefixMin = 1'000;
// What a workspace keeps at most: orders, their ids in all, group layouts.
constexpr size_t kMaxOrders = 16;
constexpr uint64_t kMaxIds = 20'000'000;
constexpr size_t kMaxLayouts = 16;
// Sorted copies of orders' rows: at most this many, holding this many cells in
// all (some 16 bytes a cell in memory; the engine spills to the workspace's
// temp folder past its memory limit).
constexpr size_t kMaxCopies = 4;
constexpr uint64_t kMaxCopyCells = 130'000'000;
// Orders of tables past this many rows keep their ids in a temp table of ours
// (the engine's sort spills to the temp folder), at most this many of them.
uint64_t g_memory_rows = kMaxIds;
constexpr size_t kMaxIdTables = 4;
// How many counts of filters a workspace keeps.
constexpr size_t kMaxCounts = 16;
std::atomic<uint64_t> g_counts_from_cache{0};
std::atomic<uint64_t> g_tables_made{0};

struct Order {
  std::string tbl, where, key;
  std::vector<duck::Bind> binds;
  std::shared_ptr<std::vector<int64_t>> ids;
  bool whole = false;  // ids holds the whole order, not only a prefix
  int slot = -1;       // the copy of its rows, if any: a temp table of ours
  std::string cells;   // the select list the copy was made with
  uint64_t cells_n = 0;
  bool no_copy = false;                    // a copy was refused (too big, or the engine failed)
  std::shared_ptr<const WindowRows> head;  // the first rows themselves, read with head_cells
  std::string head_cells;
  int id_slot = -1;      // the ids are in this temp table of ours, not in ids
  uint64_t id_rows = 0;  // how many
  // The last window read from such an order, with the cells it was read with.
  std::shared_ptr<const WindowRows> recent;
  uint64_t recent_at = 0;
  std::string recent_cells;
};

// A filter's count of a table's rows.
struct Counted {
  std::string tbl, where;
  std::vector<duck::Bind> binds;
  uint64_t n = 0;
};

struct Layout {
  std::string sql;
  std::vector<duck::Bind> binds;
  std::shared_ptr<const std::vector<GroupRow>> rows;
};

struct KeptOrders {
  uint64_t stamp = 0;       // the connection's write stamp everything here belongs to
  std::list<Order> orders;  // most recently used first
  std::list<Layout> layouts;
  std::list<Counted> counts;           // most recently used first
  std::map<std::string, bool> stored;  // storage order follows (__ord, __rid)
  std::map<std::string, int> proofs;   // deep windows proved by a count
  // The last check of each table's storage order with the fingerprint of its
  // rows' (position, __ord, __rid) it was made on; kept across writes, so a
  // write that leaves all three alone (a cell edit) costs only the fingerprint.
  std::map<std::string, std::pair<std::string, bool>> checked;
  std::map<std::string, int64_t> shifts;                  // of the last deep window proved, across writes too
  std::map<std::string, std::vector<OrdAnchor>> anchors;  // counted since the last write
};

// One per workspace connection, kept beside it and dropped as it closes. Each
// is only used under its workspace's lock; the map itself is shared.
struct Registry {
  std::mutex m;
  std::unordered_map<duckdb_connection, std::shared_ptr<KeptOrders>> of;
  Registry() {
    duck::on_disconnect([this](duckdb_connection c) {
      std::lock_guard lk(m);
      of.erase(c);
    });
  }
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: connections may close during exit
  return *r;
}

std::string copy_name(int slot) { return "__kept_copy_" + std::to_string(slot); }
std::string ids_name(int slot) { return "__kept_ids_" + std::to_string(slot); }

// The order's length, wherever its ids are.
uint64_t order_size(const Order& o) { return o.id_slot >= 0 ? o.id_rows : o.ids->size(); }

// Frees a copy's memory. Replacing a temp table of ours is no write to the
// workspace, so the stamp stays where it is.
void empty_copy(duck::Connection& c, int slot) {
  try {
    c.exec("CREATE OR REPLACE TEMP TABLE " + copy_name(slot) + " AS SELECT 1 AS x LIMIT 0");
  } catch (const std::exception&) {
  }
}

void release_copy(duck::Connection& c, Order& o) {
  if (o.slot >= 0) empty_copy(c, o.slot);
  o.slot = -1;
  o.cells.clear();
  o.cells_n = 0;
}

void empty_ids(duck::Connection& c, int slot) {
  try {
    c.exec("CREATE OR REPLACE TEMP TABLE " + ids_name(slot) + " AS SELECT CAST(0 AS BIGINT) AS rid LIMIT 0");
  } catch (const std::exception&) {
  }
}

// What an order holds outside memory, as it is dropped.
void release_all(duck::Connection& c, Order& o) {
  release_copy(c, o);
  if (o.id_slot >= 0) empty_ids(c, o.id_slot);
  o.id_slot = -1;
  o.id_rows = 0;
}

KeptOrders& kept(DbInner& db) {
  std::shared_ptr<KeptOrders> p;
  {
    auto& r = registry();
    std::lock_guard lk(r.m);
    auto& slot = r.of[db.c().raw()];
    if (!slot) slot = std::make_shared<KeptOrders>();
    p = slot;
  }
  KeptOrders& k = *p;  // lives while the connection does
  uint64_t now = duck::write_stamp(db.c().raw());
  if (k.stamp != now) {
    for (auto& o : k.orders) release_all(db.c(), o);
    k.orders.clear();
    k.layouts.clear();
    k.counts.clear();
    k.stored.clear();
    k.proofs.clear();
    k.anchors.clear();
    k.stamp = duck::write_stamp(db.c().raw());
  }
  return k;
}

std::string key_text(const std::optional<SortKey>& key) { return order_text(key); }

// The result of sql, to be read straight from its chunks and destroyed.
duckdb_result raw_query(duck::Connection& c, const std::string& sql) {
  duckdb_result res;
  if (duckdb_query(c.raw(), sql.c_str(), &res) == DuckDBError) {
    const char* e = duckdb_result_error(&res);
    std::string m = e ? e : "query failed";
    duckdb_destroy_result(&res);
    throw duck::Error(m);
  }
  return res;
}

// A one-column BIGINT result read straight from its chunks.
std::vector<int64_t> read_ids(duck::Connection& c, const std::string& sql) {
  duckdb_result res = raw_query(c, sql);
  std::vector<int64_t> out;
  out.reserve(duckdb_row_count(&res));
  bool null_id = false;
  while (!null_id) {
    duckdb_data_chunk ch = duckdb_fetch_chunk(res);
    if (!ch) break;
    idx_t n = duckdb_data_chunk_get_size(ch);
    duckdb_vector v = duckdb_data_chunk_get_vector(ch, 0);
    auto* ids = static_cast<int64_t*>(duckdb_vector_get_data(v));
    uint64_t* ok = duckdb_vector_get_validity(v);
    for (idx_t i = 0; i < n; ++i) {
      if (ok && !duckdb_validity_row_is_valid(ok, i)) {
        null_id = true;
        break;
      }
      out.push_back(ids[i]);
    }
    duckdb_destroy_data_chunk(&ch);
  }
  duckdb_destroy_result(&res);
  if (null_id) throw duck::Error("a row without an id");
  return out;
}

// Storage order equals (__ord, __rid) order. Read in storage order straight
// from the result chunks: no SQL names the engine's row id, which a user
// column called "rowid" would shadow.
bool check_storage_order(duck::Connection& c, const std::string& tbl) {
  // Streamed, one chunk at a time: a whole result of a big table's two
  // columns would be held in memory at once.
  std::optional<duck::Prepared> p;
  try {
    p.emplace(c, "SELECT CAST(__ord AS DOUBLE), CAST(__rid AS BIGINT) FROM " + qident(tbl));
  } catch (const std::exception&) {
    return false;
  }
  duckdb_pending_result pending = nullptr;
  if (duckdb_pending_prepared_streaming(p->raw(), &pending) != DuckDBSuccess) {
    duckdb_destroy_pending(&pending);
    return false;
  }
  duckdb_result res;
  if (duckdb_execute_pending(pending, &res) != DuckDBSuccess) {
    duckdb_destroy_result(&res);
    duckdb_destroy_pending(&pending);
    return false;
  }
  bool ok = true, first = true;
  double prev_ord = 0;
  int64_t prev_rid = 0;
  while (ok) {
    duckdb_data_chunk ch = duckdb_fetch_chunk(res);
    if (!ch) break;
    idx_t n = duckdb_data_chunk_get_size(ch);
    duckdb_vector vo = duckdb_data_chunk_get_vector(ch, 0);
    duckdb_vector vr = duckdb_data_chunk_get_vector(ch, 1);
    auto* ords = static_cast<double*>(duckdb_vector_get_data(vo));
    auto* rids = static_cast<int64_t*>(duckdb_vector_get_data(vr));
    uint64_t* vo_ok = duckdb_vector_get_validity(vo);
    uint64_t* vr_ok = duckdb_vector_get_validity(vr);
    for (idx_t i = 0; i < n && ok; ++i) {
      bool valid =
          (!vo_ok || duckdb_validity_row_is_valid(vo_ok, i)) && (!vr_ok || duckdb_validity_row_is_valid(vr_ok, i));
      if (!valid || std::isnan(ords[i])) {
        ok = false;  // a NULL order sorts last: let ORDER BY place it
        break;
      }
      if (!first && (ords[i] < prev_ord || (ords[i] == prev_ord && rids[i] <= prev_rid))) ok = false;
      prev_ord = ords[i];
      prev_rid = rids[i];
      first = false;
    }
    duckdb_destroy_data_chunk(&ch);
  }
  // A chunk that failed to come ends the stream early: no answer from it.
  if (ok && duckdb_result_error(&res)) ok = false;
  duckdb_destroy_result(&res);
  duckdb_destroy_pending(&pending);
  return ok;
}

// A fingerprint of every row's storage position, __ord and __rid: one
// parallel pass, a few times cheaper than reading them out in order. Empty
// when a user column called "rowid" hides the position. The same pass tells
// whether every row has an id and its position + 1 as its order, as an
// import numbers them: then storage order is display order with no check.
// Without the fingerprint (with_print false) the pass only tells that, for
// some two thirds of the cost.
struct StoragePrint {
  std::string print;
  bool numbered = false;
};

StoragePrint storage_print(duck::Connection& c, const std::string& tbl, bool with_print) {
  try {
    auto shadow = c.query(
        "SELECT count(*) FROM duckdb_columns() WHERE table_name = ? AND NOT internal AND lower(column_name) = 'rowid'",
        {tbl});
    if (shadow.i64(0, 0) != 0) return {};
    const std::string strays = "__rid IS NULL OR __ord IS DISTINCT FROM CAST(rowid + 1 AS DOUBLE)";
    if (!with_print) {
      auto r = c.query("SELECT count(*) FROM " + qident(tbl) + " WHERE " + strays);
      return {"", r.rows() == 1 && !r.is_null(0, 0) && r.i64(0, 0) == 0};
    }
    auto r = c.query(
        "SELECT CAST(count(*) AS VARCHAR) || ' ' || CAST(bit_xor(hash(rowid, __ord, __rid)) AS VARCHAR), "
        "count(*) FILTER (WHERE " +
        strays + ") FROM " + qident(tbl));
    if (r.rows() != 1 || r.is_null(0, 0)) return {};
    return {r.text(0, 0), !r.is_null(0, 1) && r.i64(0, 1) == 0};
  } catch (const std::exception&) {
    return {};
  }
}

Order* find(KeptOrders& k, const std::string& tbl, const Frag& where, const std::string& key) {
  for (auto it = k.orders.begin(); it != k.orders.end(); ++it)
    if (it->tbl == tbl && it->where == where.sql && it->key == key && it->binds == where.binds) {
      k.orders.splice(k.orders.begin(), k.orders, it);  // most recent first
      return &k.orders.front();
    }
  return nullptr;
}

void keep(duck::Connection& c, KeptOrders& k, Order o) {
  for (auto it = k.orders.begin(); it != k.orders.end(); ++it)
    if (it->tbl == o.tbl && it->where == o.where && it->key == o.key && it->binds == o.binds) {
      if (it->slot != o.slot) release_copy(c, *it);
      if (it->id_slot >= 0 && it->id_slot != o.id_slot) empty_ids(c, it->id_slot);
      k.orders.erase(it);
      break;
    }
  if (o.ids->size() > kMaxIds) {  // used once, too big to keep
    release_all(c, o);
    return;
  }
  uint64_t total = o.ids->size();
  for (const auto& e : k.orders) total += e.ids->size();
  while (!k.orders.empty() && (k.orders.size() >= kMaxOrders || total > kMaxIds)) {
    total -= k.orders.back().ids->size();
    release_all(c, k.orders.back());
    k.orders.pop_back();
  }
  k.orders.push_front(std::move(o));
}

// A free slot for a copy of `cells` cells, taking copies from the least
// recently used orders until it fits; -1 when it cannot.
int take_slot(duck::Connection& c, KeptOrders& k, uint64_t cells) {
  if (cells > kMaxCopyCells) return -1;
  for (;;) {
    uint64_t total = 0;
    std::vector<bool> used(kMaxCopies);
    for (const auto& o : k.orders)
      if (o.slot >= 0) {
        total += o.cells_n;
        used[size_t(o.slot)] = true;
      }
    for (size_t i = 0; i < kMaxCopies; ++i)
      if (!used[i] && total + cells <= kMaxCopyCells) return int(i);
    Order* oldest = nullptr;
    for (auto it = k.orders.rbegin(); it != k.orders.rend() && !oldest; ++it)
      if (it->slot >= 0) oldest = &*it;
    if (!oldest) return -1;
    release_copy(c, *oldest);
  }
}

// A free temp table for an order's ids, dropping the least recently used
// order kept that way when all are taken.
int take_id_slot(duck::Connection& c, KeptOrders& k) {
  for (;;) {
    std::vector<bool> used(kMaxIdTables);
    for (const auto& o : k.orders)
      if (o.id_slot >= 0) used[size_t(o.id_slot)] = true;
    for (size_t i = 0; i < kMaxIdTables; ++i)
      if (!used[i]) return int(i);
    for (auto it = k.orders.rbegin(); it != k.orders.rend(); ++it)
      if (it->id_slot >= 0) {
        release_all(c, *it);
        k.orders.erase(std::next(it).base());
        break;
      }
  }
}

// Ids at positions offset … end-1 of an order.
std::vector<int64_t> ids_between(duck::Connection& c, const Order& o, uint64_t offset, uint64_t end) {
  uint64_t size = order_size(o);
  if (offset >= size) return {};
  end = std::min(end, size);
  if (o.id_slot < 0) return std::vector<int64_t>(o.ids->begin() + offset, o.ids->begin() + end);
  // Row k of the table is position k: a range of rowids, found by row group.
  return read_ids(c, "SELECT rid FROM " + ids_name(o.id_slot) + " WHERE rowid BETWEEN " + sql_count(offset) + " AND " +
                         sql_count(end - 1) + " ORDER BY rowid");
}

// The ids of the rows passing where, in display order, from one pass over
// them in storage order; rising tells whether that was already the order
// (else they are sorted here as ORDER BY __ord, __rid sorts: NaN after every
// number, missing orders last).
struct Matches {
  std::vector<int64_t> ids;
  bool rising = true;
};

Matches matches_in_order(duck::Connection& c, const std::string& tbl, const Frag& where) {
  duckdb_result res = raw_query(
      c, inline_text(
             Frag{"SELECT CAST(__rid AS BIGINT), CAST(__ord AS DOUBLE) FROM " + qident(tbl) + where.sql, where.binds}));
  struct Key {
    int rank;  // 0 a number, 1 NaN, 2 missing
    double ord;
    int64_t rid;
  };
  auto before = [](const Key& a, const Key& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.rank == 0 && a.ord != b.ord) return a.ord < b.ord;
    return a.rid < b.rid;
  };
  std::vector<Key> keys;
  keys.reserve(duckdb_row_count(&res));
  Matches m;
  bool null_id = false;
  while (!null_id) {
    duckdb_data_chunk ch = duckdb_fetch_chunk(res);
    if (!ch) break;
    idx_t n = duckdb_data_chunk_get_size(ch);
    duckdb_vector vr = duckdb_data_chunk_get_vector(ch, 0);
    duckdb_vector vo = duckdb_data_chunk_get_vector(ch, 1);
    auto* rids = static_cast<int64_t*>(duckdb_vector_get_data(vr));
    auto* ords = static_cast<double*>(duckdb_vector_get_data(vo));
    uint64_t* vr_ok = duckdb_vector_get_validity(vr);
    uint64_t* vo_ok = duckdb_vector_get_validity(vo);
    for (idx_t i = 0; i < n; ++i) {
      if (vr_ok && !duckdb_validity_row_is_valid(vr_ok, i)) {
        null_id = true;
        break;
      }
      Key k{0, 0, rids[i]};
      if (vo_ok && !duckdb_validity_row_is_valid(vo_ok, i)) k.rank = 2;
      else if (std::isnan(ords[i])) k.rank = 1;
      else k.ord = ords[i];
      // A missing or NaN order: the table's own check refuses those too.
      if (m.rising && (k.rank || (!keys.empty() && !before(keys.back(), k)))) m.rising = false;
      keys.push_back(k);
    }
    duckdb_destroy_data_chunk(&ch);
  }
  duckdb_destroy_result(&res);
  if (null_id) throw duck::Error("a row without an id");
  if (!m.rising) std::sort(keys.begin(), keys.end(), before);
  m.ids.reserve(keys.size());
  for (const Key& k : keys) m.ids.push_back(k.rid);
  return m;
}

// Rows from … to-1 of rows read before (fewer past their end).
WindowRows slice(const WindowRows& r, uint64_t from, uint64_t to) {
  WindowRows out;
  auto part = [&](const auto& v, auto& into) {
    for (uint64_t i = from; i < std::min(to, uint64_t(v.size())); ++i) into.push_back(v[i]);
  };
  part(r.rids, out.rids);
  part(r.cells, out.cells);
  part(r.status, out.status);
  part(r.diffs, out.diffs);
  part(r.ords, out.ords);
  return out;
}

uint64_t table_rows(duck::Connection& c, const std::string& tbl) {
  auto r = c.query("SELECT count(*) FROM " + qident(tbl));
  return uint64_t(std::max<int64_t>(0, r.i64(0, 0)));
}

}  // namespace

bool stored_in_display_order(DbInner& db, const std::string& tbl) {
  KeptOrders& k = kept(db);
  auto it = k.stored.find(tbl);
  if (it != k.stored.end()) return it->second;
  auto was = k.checked.find(tbl);
  // With no earlier check to compare against (a workspace just opened), the
  // cheaper pass first: most tables are numbered as an import left them.
  if (was == k.checked.end() && storage_print(db.c(), tbl, false).numbered) {
    k.stored[tbl] = true;
    db.order_cache[tbl] = true;
    return true;
  }
  const auto [print, numbered] = storage_print(db.c(), tbl, true);
  bool ok = numbered ||
            (!print.empty() && was != k.checked.end() && was->second.first == print ? was->second.second
                                                                                    : check_storage_order(db.c(), tbl));
  if (!print.empty()) k.checked[tbl] = {print, ok};
  k.stored[tbl] = ok;
  db.order_cache[tbl] = ok;
  return ok;
}

// Past these, scrolling on pays the whole check once and reads plainly after it.
constexpr int kMaxProofs = 3;

bool take_deep_proof(DbInner& db, const std::string& tbl) { return ++kept(db).proofs[tbl] <= kMaxProofs; }

int64_t deep_shift(DbInner& db, const std::string& tbl) {
  KeptOrders& k = kept(db);
  auto it = k.shifts.find(tbl);
  return it == k.shifts.end() ? 0 : it->second;
}

void keep_deep_shift(DbInner& db, const std::string& tbl, int64_t shift) { kept(db).shifts[tbl] = shift; }

// A few per table: a page read near one counts only the rows between them.
constexpr size_t kMaxAnchors = 32;

std::optional<OrdAnchor> nearest_anchor(DbInner& db, const std::string& tbl, double ord) {
  KeptOrders& k = kept(db);
  auto it = k.anchors.find(tbl);
  if (it == k.anchors.end() || it->second.empty()) return std::nullopt;
  const OrdAnchor* best = &it->second.front();
  for (const auto& a : it->second)
    if (std::fabs(a.ord - ord) < std::fabs(best->ord - ord)) best = &a;
  return *best;
}

void keep_anchor(DbInner& db, const std::string& tbl, OrdAnchor a) {
  auto& list = kept(db).anchors[tbl];
  for (auto& e : list)
    if (e.ord == a.ord) {
      e = a;
      return;
    }
  if (list.size() >= kMaxAnchors) list.erase(list.begin());
  list.push_back(a);
}

std::optional<bool> known_display_order(DbInner& db, const std::string& tbl) {
  KeptOrders& k = kept(db);
  auto it = k.stored.find(tbl);
  if (it == k.stored.end()) return std::nullopt;
  return it->second;
}

void note_display_order(DbInner& db, const std::string& tbl, bool stored) { kept(db).stored[tbl] = stored; }

void keep_head(DbInner& db, const OrderSpec& spec, std::shared_ptr<const WindowRows> rows, bool whole) {
  KeptOrders& k = kept(db);
  Order o{spec.tbl, spec.where.sql, key_text(spec.key), spec.where.binds,
      std::make_shared<std::vector<int64_t>>(rows->rids), whole, -1, "", 0, false, std::move(rows), spec.cells, -1, 0,
      nullptr, 0, ""};
  keep(db.c(), k, std::move(o));
}

std::optional<WindowRows> kept_head(DbInner& db, const OrderSpec& spec, uint64_t offset, uint64_t limit) {
  KeptOrders& k = kept(db);
  Order* o = find(k, spec.tbl, spec.where, key_text(spec.key));
  if (!o || !o->head || o->head_cells != spec.cells) return std::nullopt;
  const WindowRows& h = *o->head;
  uint64_t n = h.rids.size(), end = sat_add(offset, limit);
  if (!o->whole && end > n) return std::nullopt;
  return slice(h, offset, end);
}

bool kept_any(DbInner& db, const OrderSpec& spec) {
  return find(kept(db), spec.tbl, spec.where, key_text(spec.key)) != nullptr;
}

bool kept_window(DbInner& db, const OrderSpec& spec, uint64_t offset, uint64_t limit) {
  KeptOrders& k = kept(db);
  Order* o = find(k, spec.tbl, spec.where, key_text(spec.key));
  return o && (o->whole || order_size(*o) >= sat_add(offset, limit));
}

std::vector<int64_t> order_window(DbInner& db, const OrderSpec& spec, uint64_t offset, uint64_t limit) {
  if (limit == 0) return {};
  uint64_t end = sat_add(offset, limit);
  if (!spec.key && !spec.where.empty() && end > kPrefixMax && table_rows(db.c(), spec.tbl) <= g_memory_rows) {
    // A whole filtered order: one pass over the filter's rows, sorted here
    // only if they are not in display order already; no check of the whole
    // table, no sort by the engine.
    KeptOrders& k = kept(db);
    Order* o = find(k, spec.tbl, spec.where, key_text(spec.key));
    auto known = k.stored.find(spec.tbl);
    // A form that may read out of storage order is sorted here even in a table
    // known to be stored in order, and says nothing of how it is stored.
    bool sets = !spec.scan.empty();
    if (!(o && o->whole) && (sets || known == k.stored.end() || !known->second)) {
      Matches m = matches_in_order(db.c(), spec.tbl, sets ? spec.scan : spec.where);
      if (!m.rising && !sets) {
        // Rows out of display order in storage: so is the table.
        k.stored[spec.tbl] = false;
        db.order_cache[spec.tbl] = false;
      }
      auto kept_ids = std::make_shared<std::vector<int64_t>>(std::move(m.ids));
      // Its windows lie near-contiguous in storage: no copy.
      keep(db.c(), k,
          Order{spec.tbl, spec.where.sql, key_text(spec.key), spec.where.binds, kept_ids, true, -1, "", 0, true,
              nullptr, "", -1, 0, nullptr, 0, ""});
      const auto& all = *kept_ids;
      if (offset >= all.size()) return {};
      return std::vector<int64_t>(all.begin() + offset, all.begin() + std::min<uint64_t>(all.size(), end));
    }
  }
  if (spec.key || !spec.where.empty()) {
    // Kept as it will be read: no need to know how the table is stored.
    Order* o = find(kept(db), spec.tbl, spec.where, key_text(spec.key));
    if (o && (o->whole || order_size(*o) >= end) && (o->slot >= 0 || o->no_copy || spec.cells.empty()))
      return ids_between(db.c(), *o, offset, end);
  }
  bool stored = !spec.key && stored_in_display_order(db, spec.tbl);
  std::string from = " FROM " + qident(spec.tbl) + spec.where.sql;
  if (stored && spec.where.empty()) {
    // Storage order is the order: skip straight to the window, ids only.
    return read_ids(
        db.c(), "SELECT CAST(__rid AS BIGINT)" + from + " LIMIT " + sql_count(limit) + " OFFSET " + sql_count(offset));
  }
  KeptOrders& k = kept(db);
  std::string key = key_text(spec.key);
  // A filter in storage order reads its windows near-contiguously: no copy.
  bool copy_wanted = !stored && !spec.cells.empty();
  Order* o = find(k, spec.tbl, spec.where, key);
  bool covers = o && (o->whole || order_size(*o) >= end);
  if (!covers || (copy_wanted && o->slot < 0 && !o->no_copy)) {
    // A prefix while the window stays near the top, each one at least twice the last.
    uint64_t want = 0;
    if (covers) {
      if (!o->whole) want = order_size(*o);  // the same rows again, now with a copy
    } else if (end <= kPrefixMax) {
      uint64_t had = o ? order_size(*o) : 0;
      // A filter read in storage order stops at its last match: no more than asked.
      uint64_t least = stored ? end : std::max(end, kPrefixMin);
      want = std::min(kPrefixMax, std::max(least, 2 * had));
      want = std::max(want, end);
    }
    std::string tail = from;
    if (!stored) tail += " ORDER BY " + key;  // else the scan's order is the order
    if (want) tail += " LIMIT " + sql_count(want);
    Order fresh{spec.tbl, spec.where.sql, key, spec.where.binds, nullptr, false, -1, "", 0, false, nullptr, "", -1, 0,
        nullptr, 0, ""};
    // Past the memory bound neither the ids nor a copy of the rows are held:
    // the ids go to a temp table, sorted by the engine.
    const uint64_t bound = want ? want : table_rows(db.c(), spec.tbl);
    const bool in_table = !want && bound > g_memory_rows;
    if (copy_wanted && !in_table) {
      // The rows themselves, sorted once into a temp table of ours: a window is
      // then a range of its rowids, not a scan of every column for scattered rows.
      if (o) release_copy(db.c(), *o);
      uint64_t rows = bound;
      uint64_t width = std::max<uint64_t>(1, spec.width);
      int slot = rows > kMaxCopyCells / width ? -1 : take_slot(db.c(), k, rows * width);
      if (slot >= 0) {
        try {
          db.c().exec(
              inline_text(Frag{"CREATE OR REPLACE TEMP TABLE " + copy_name(slot) + " AS SELECT " + spec.cells + tail,
                  spec.where.binds}));
          // Its rows lie in insertion order, which is the sort's.
          fresh.ids = std::make_shared<std::vector<int64_t>>(
              read_ids(db.c(), "SELECT CAST(__rid AS BIGINT) FROM " + copy_name(slot)));
          fresh.slot = slot;
          fresh.cells = spec.cells;
          fresh.cells_n = fresh.ids->size() * width;
        } catch (const std::exception&) {
          empty_copy(db.c(), slot);
        }
      }
      fresh.no_copy = fresh.slot < 0;
    }
    if (in_table) {
      if (o) release_all(db.c(), *o);
      int slot = take_id_slot(db.c(), k);
      try {
        db.c().exec(inline_text(
            Frag{"CREATE OR REPLACE TEMP TABLE " + ids_name(slot) + " AS SELECT CAST(__rid AS BIGINT) AS rid" + tail,
                spec.where.binds}));
        auto n = db.c().query("SELECT count(*), count(rid) FROM " + ids_name(slot));
        if (n.i64(0, 0) != n.i64(0, 1)) throw duck::Error("a row without an id");
        fresh.id_slot = slot;
        fresh.id_rows = uint64_t(std::max<int64_t>(0, n.i64(0, 0)));
        fresh.ids = std::make_shared<std::vector<int64_t>>();
        fresh.no_copy = true;
        ++g_tables_made;
      } catch (...) {
        empty_ids(db.c(), slot);
        throw;
      }
    }
    if (!fresh.ids)
      fresh.ids = std::make_shared<std::vector<int64_t>>(
          read_ids(db.c(), inline_text(Frag{"SELECT CAST(__rid AS BIGINT)" + tail, spec.where.binds})));
    fresh.whole = !want || order_size(fresh) < want;
    auto ids = fresh.ids;
    keep(db.c(), k, std::move(fresh));
    o = find(k, spec.tbl, spec.where, key);
    if (!o) {  // too big to keep: answer from this read alone
      if (offset >= ids->size()) return {};
      return std::vector<int64_t>(ids->begin() + offset, ids->begin() + std::min<uint64_t>(ids->size(), end));
    }
  }
  return ids_between(db.c(), *o, offset, end);
}

std::optional<std::string> kept_copy(DbInner& db, const OrderSpec& spec) {
  if (spec.cells.empty()) return std::nullopt;
  KeptOrders& k = kept(db);
  Order* o = find(k, spec.tbl, spec.where, key_text(spec.key));
  if (!o || o->slot < 0 || o->cells != spec.cells) return std::nullopt;
  return copy_name(o->slot);
}

void forget_kept(DbInner& db) {
  // Only the copies in use, as a write frees them: the next read costs what it would after one.
  for (auto& o : kept(db).orders) release_all(db.c(), o);
  {
    auto& r = registry();
    std::lock_guard lk(r.m);
    r.of.erase(db.c().raw());
  }
  db.order_cache.clear();
}

std::optional<uint64_t> kept_count(DbInner& db, const std::string& tbl, const Frag& where) {
  KeptOrders& k = kept(db);
  for (const auto& o : k.orders)
    if (o.whole && o.tbl == tbl && o.where == where.sql && o.binds == where.binds) return order_size(o);
  return std::nullopt;
}

std::optional<uint64_t> kept_filter_count(DbInner& db, const std::string& tbl, const Frag& where) {
  KeptOrders& k = kept(db);
  for (auto it = k.counts.begin(); it != k.counts.end(); ++it)
    if (it->tbl == tbl && it->where == where.sql && it->binds == where.binds) {
      k.counts.splice(k.counts.begin(), k.counts, it);
      ++g_counts_from_cache;
      return it->n;
    }
  return std::nullopt;
}

void keep_filter_count(DbInner& db, const std::string& tbl, const Frag& where, uint64_t n) {
  KeptOrders& k = kept(db);
  for (auto it = k.counts.begin(); it != k.counts.end(); ++it)
    if (it->tbl == tbl && it->where == where.sql && it->binds == where.binds) {
      k.counts.erase(it);
      break;
    }
  if (k.counts.size() >= kMaxCounts) k.counts.pop_back();
  k.counts.push_front(Counted{tbl, where.sql, where.binds, n});
}

uint64_t counts_from_cache() { return g_counts_from_cache.load(); }

void keep_recent(DbInner& db, const OrderSpec& spec, uint64_t offset, std::shared_ptr<const WindowRows> rows) {
  Order* o = find(kept(db), spec.tbl, spec.where, key_text(spec.key));
  if (!o || o->id_slot < 0) return;
  o->recent = std::move(rows);
  o->recent_at = offset;
  o->recent_cells = spec.cells;
}

std::optional<WindowRows> kept_recent(DbInner& db, const OrderSpec& spec, uint64_t offset, uint64_t limit) {
  Order* o = find(kept(db), spec.tbl, spec.where, key_text(spec.key));
  if (!o || o->id_slot < 0 || !o->recent || o->recent_cells != spec.cells) return std::nullopt;
  const WindowRows& r = *o->recent;
  uint64_t have = r.rids.size(), end = std::min(sat_add(offset, limit), o->id_rows);
  // Within the rows read last, or that read reached the order's end.
  if (offset < o->recent_at || end > o->recent_at + have) return std::nullopt;
  return slice(r, offset - o->recent_at, end - o->recent_at);
}

KeptStats kept_stats(DbInner& db) {
  KeptStats s;
  for (const auto& o : kept(db).orders) {
    ++s.orders;
    if (o.id_slot >= 0) {
      ++s.id_tables;
      s.id_rows += o.id_rows;
    }
    s.ids_in_memory += o.ids->size();
  }
  s.counts = kept(db).counts.size();
  s.tables_made = g_tables_made.load();
  return s;
}

void set_order_memory_rows(uint64_t rows) { g_memory_rows = rows; }

namespace {

// The order kept in a table for spec, made now if the table is past the
// memory bound; nothing when its ids are not kept that way.
const Order* table_order(DbInner& db, const OrderSpec& spec) {
  if (table_rows(db.c(), spec.tbl) <= g_memory_rows) return nullptr;
  (void)order_window(db, spec, UINT64_MAX - 1, 1);  // past the end: makes the order, reads no ids
  const Order* o = find(kept(db), spec.tbl, spec.where, key_text(spec.key));
  return o && o->id_slot >= 0 ? o : nullptr;
}

// Our own whole numbers, written out for an IN list.
std::string number_list(const std::vector<int64_t>& v) {
  std::string out;
  for (int64_t x : v) out += (out.empty() ? "" : ", ") + std::to_string(x);
  return out;
}

}  // namespace

std::optional<std::vector<std::optional<int64_t>>> table_ids_at(
    DbInner& db, const OrderSpec& spec, const std::vector<uint64_t>& positions) {
  const Order* o = table_order(db, spec);
  if (!o) return std::nullopt;
  std::vector<int64_t> at;
  for (uint64_t p : positions)
    if (p < o->id_rows) at.push_back(int64_t(p));
  std::unordered_map<uint64_t, int64_t> id_of;
  if (!at.empty()) {
    auto r =
        db.c().query("SELECT rowid, rid FROM " + ids_name(o->id_slot) + " WHERE rowid IN (" + number_list(at) + ")");
    for (size_t i = 0; i < r.rows(); ++i) id_of[uint64_t(r.i64(i, 0))] = r.i64(i, 1);
  }
  std::vector<std::optional<int64_t>> out;
  for (uint64_t p : positions) {
    auto it = id_of.find(p);
    out.push_back(it == id_of.end() ? std::nullopt : std::optional<int64_t>(it->second));
  }
  return out;
}

std::optional<std::unordered_map<int64_t, uint64_t>> table_positions(
    DbInner& db, const OrderSpec& spec, const std::vector<int64_t>& rids) {
  const Order* o = table_order(db, spec);
  if (!o) return std::nullopt;
  std::unordered_map<int64_t, uint64_t> out;
  if (rids.empty()) return out;
  auto r = db.c().query(
      "SELECT rid, min(rowid) FROM " + ids_name(o->id_slot) + " WHERE rid IN (" + number_list(rids) + ") GROUP BY rid");
  for (size_t i = 0; i < r.rows(); ++i) out[r.i64(i, 0)] = uint64_t(r.i64(i, 1));
  return out;
}

std::shared_ptr<const std::vector<GroupRow>> kept_groups(DbInner& db, const std::string& sql,
    const std::vector<duck::Bind>& binds, const std::function<std::vector<GroupRow>()>& compute) {
  KeptOrders& k = kept(db);
  for (auto it = k.layouts.begin(); it != k.layouts.end(); ++it)
    if (it->sql == sql && it->binds == binds) {
      k.layouts.splice(k.layouts.begin(), k.layouts, it);
      return k.layouts.front().rows;
    }
  auto rows = std::make_shared<const std::vector<GroupRow>>(compute());
  // The query may have written nothing, but be sure the layout belongs to now.
  KeptOrders& k2 = kept(db);
  if (k2.layouts.size() >= kMaxLayouts) k2.layouts.pop_back();
  k2.layouts.push_front(Layout{sql, binds, rows});
  return rows;
}

}  // namespace db
