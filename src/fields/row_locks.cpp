// The kept row keys: each key a row with its place in the order it was locked,
// (table, key) unique, so adding keys needs no read of the others.
#include "fields/row_locks.hpp"

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "db/db_inner.hpp"
#include "duck/duck.hpp"

namespace db {

namespace {

// Up to this many keys go in as bound values; more are staged through the appender.
constexpr size_t kBound = 256;

// The keys once each, in their first order.
std::vector<RowKey> once(const std::vector<RowKey>& keys) {
  std::vector<RowKey> out;
  std::unordered_set<std::string> seen;
  for (const auto& k : keys)
    if (seen.insert(k.first + '\0' + k.second).second) out.push_back(k);
  return out;
}

// The keys with their order, as a relation named s(tname, k, i): bound values, or a temporary table.
std::string source(DbInner& db, const std::vector<RowKey>& keys, std::vector<duck::Bind>& binds) {
  if (keys.size() <= kBound) {
    std::string v;
    for (size_t i = 0; i < keys.size(); ++i) {
      v += i ? ", (?, ?, ?)" : "(?, ?, ?)";
      binds.insert(binds.end(), {keys[i].first, keys[i].second, static_cast<int64_t>(i + 1)});
    }
    return "(VALUES " + v + ") s(tname, k, i)";
  }
  db.c().exec("CREATE OR REPLACE TEMP TABLE __row_lock_stage(tname VARCHAR, k VARCHAR, i BIGINT)");
  duck::Appender ap(db.c(), "__row_lock_stage");
  for (size_t i = 0; i < keys.size(); ++i) {
    ap.text(keys[i].first);
    ap.text(keys[i].second);
    ap.i64(static_cast<int64_t>(i + 1));
    ap.end_row();
  }
  ap.close();
  return "__row_lock_stage s";
}

void drop_stage(DbInner& db, size_t n) {
  if (n > kBound) db.c().exec("DROP TABLE IF EXISTS __row_lock_stage");
}

std::atomic<uint64_t> g_generation{1};

// Taken before a write and again after it, so a reader never keeps a state caught part-way.
struct Moves {
  Moves() { g_generation.fetch_add(1); }
  ~Moves() { g_generation.fetch_add(1); }
};

}  // namespace

NameLists stored_row_keys(duck::Connection& c) {
  NameLists out;
  duck::Result r;
  try {
    r = c.query("SELECT tname, k FROM __row_locks ORDER BY tname, n");
  } catch (const std::exception&) {
    return out;
  }
  for (size_t i = 0; i < r.rows(); ++i) out[r.text(i, 0)].push_back(r.text(i, 1));
  return out;
}

uint64_t add_row_keys(DbInner& db, const std::vector<RowKey>& keys) {
  if (keys.empty()) return 0;
  Moves moves;
  auto list = once(keys);
  if (list.size() <= kBound) {
    // The few keys looked up, then a plain insert: the engine's ON CONFLICT costs several times
    // both at a hundred thousand keys. The keys' byte range goes first, as a filter the scan
    // applies itself; the pairs alone are tested row by row, several times slower at a million keys.
    std::string held;
    auto [low, high] = std::minmax_element(
        list.begin(), list.end(), [](const RowKey& a, const RowKey& b) { return a.second < b.second; });
    std::vector<duck::Bind> look = {low->second, high->second};
    for (const auto& [table, k] : list) {
      held += held.empty() ? "(tname = ? AND k = ?)" : " OR (tname = ? AND k = ?)";
      look.insert(look.end(), {table, k});
    }
    auto r = db.c().query("SELECT tname, k FROM __row_locks WHERE k >= ? AND k <= ? AND (" + held + ")", look);
    std::unordered_set<std::string> there;
    for (size_t i = 0; i < r.rows(); ++i) there.insert(r.text(i, 0) + '\0' + r.text(i, 1));
    std::erase_if(list, [&](const RowKey& k) { return there.count(k.first + '\0' + k.second) > 0; });
    if (list.empty()) return 0;
    std::vector<duck::Bind> binds;
    const std::string from = source(db, list, binds);
    db.c().query(
        "INSERT INTO __row_locks SELECT s.tname, s.k, (SELECT COALESCE(MAX(n), 0) FROM __row_locks) + s.i FROM " + from,
        binds);
    return list.size();
  }
  std::vector<duck::Bind> binds;
  const std::string from = source(db, list, binds);
  auto r = db.c().query(
      "INSERT INTO __row_locks SELECT s.tname, s.k, (SELECT COALESCE(MAX(n), 0) FROM __row_locks) + s.i FROM " + from +
          " ON CONFLICT DO NOTHING",
      binds);
  drop_stage(db, list.size());
  return r.rows() ? static_cast<uint64_t>(r.i64(0, 0)) : 0;
}

uint64_t remove_row_keys(DbInner& db, const std::vector<RowKey>& keys) {
  if (keys.empty()) return 0;
  Moves moves;
  const auto list = once(keys);
  std::vector<duck::Bind> binds;
  const std::string from = source(db, list, binds);
  auto r = db.c().query(
      "DELETE FROM __row_locks USING " + from + " WHERE __row_locks.tname = s.tname AND __row_locks.k = s.k", binds);
  drop_stage(db, list.size());
  return r.rows() ? static_cast<uint64_t>(r.i64(0, 0)) : 0;
}

void replace_row_keys(DbInner& db, const NameLists& rows) {
  Moves moves;
  std::vector<RowKey> keys;
  for (const auto& [table, list] : rows)
    for (const auto& k : list) keys.emplace_back(table, k);
  keys = once(keys);
  if (keys.empty()) {
    db.c().exec("DELETE FROM __row_locks");
    return;
  }
  // One statement, so a kill never leaves half the keys: each place is numbered again.
  std::vector<duck::Bind> binds;
  const std::string from = source(db, keys, binds);
  db.c().query("MERGE INTO __row_locks USING " + from +
                   " ON __row_locks.tname = s.tname AND __row_locks.k = s.k WHEN MATCHED AND __row_locks.n <> s.i THEN "
                   "UPDATE SET n = s.i WHEN NOT MATCHED BY TARGET THEN INSERT VALUES (s.tname, s.k, s.i) WHEN NOT "
                   "MATCHED BY SOURCE THEN DELETE",
      binds);
  drop_stage(db, keys.size());
}

bool has_row_keys(DbInner& db, const std::string& table) {
  return db.c().query("SELECT 1 FROM __row_locks WHERE tname = ? LIMIT 1", {table}).rows() > 0;
}

std::optional<std::string> first_row_key(DbInner& db, const std::string& table) {
  auto r = db.c().query("SELECT k FROM __row_locks WHERE tname = ? ORDER BY n LIMIT 1", {table});
  if (!r.rows()) return std::nullopt;
  return r.text(0, 0);
}

uint64_t row_keys_generation() { return g_generation.load(); }

void carry_row_keys(duck::Connection& c, kelvra::Json& settings) {
  NameLists kept = stored_row_keys(c);
  if (kept.empty()) return;
  kelvra::Json& rec = settings["locks"];
  if (!rec.is_object()) rec = kelvra::Json::object();
  kelvra::Json& rows = rec["rows"];
  if (!rows.is_object()) rows = kelvra::Json::object();
  for (auto& [table, list] : kept) {
    kelvra::Json& to = rows[table];
    if (!to.is_array()) to = kelvra::Json::array();
    std::unordered_set<std::string> have;
    for (const auto& k : to)
      if (k.is_string()) have.insert(k.get<std::string>());
    for (auto& k : list)
      if (have.insert(k).second) to.push_back(std::move(k));
  }
}

}  // namespace db
