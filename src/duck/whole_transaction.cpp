// Folding the transactions of a command's steps into one.
#include "duck/whole_transaction.hpp"

#include <atomic>
#include <map>
#include <mutex>

namespace duck {

namespace {

struct Fold {
  bool broken = false;  // a step rolled the transaction back
};

std::mutex g_m;
std::map<duckdb_connection, Fold>& folds() {
  static std::map<duckdb_connection, Fold> m;
  return m;
}
std::atomic<int> g_open{0};  // spares every other statement the lock

}  // namespace

bool folded_statement(duckdb_connection con, const std::string& sql) {
  if (g_open.load(std::memory_order_acquire) == 0) return false;
  const bool begin = sql == "BEGIN TRANSACTION", commit = sql == "COMMIT", rollback = sql == "ROLLBACK";
  if (!begin && !commit && !rollback) return false;
  std::lock_guard<std::mutex> g(g_m);
  auto it = folds().find(con);
  if (it == folds().end()) return false;
  if (rollback) {
    // The step's failure undoes everything so far; a new transaction keeps
    // whatever runs after it from landing on its own.
    it->second.broken = true;
    duckdb_result res;
    duckdb_query(con, "ROLLBACK", &res);
    duckdb_destroy_result(&res);
    duckdb_query(con, "BEGIN TRANSACTION", &res);
    duckdb_destroy_result(&res);
  }
  return true;
}

WholeTransaction::WholeTransaction(Connection& con) : con_(con) {
  {
    std::lock_guard<std::mutex> g(g_m);
    if (folds().count(con.raw())) return;
  }
  con_.exec("BEGIN TRANSACTION");
  std::lock_guard<std::mutex> g(g_m);
  folds()[con.raw()] = Fold{};
  g_open.fetch_add(1, std::memory_order_release);
  outer_ = open_ = true;
}

WholeTransaction::~WholeTransaction() { rollback(); }

void WholeTransaction::rollback() noexcept {
  if (!outer_) return;
  outer_ = false;
  {
    std::lock_guard<std::mutex> g(g_m);
    folds().erase(con_.raw());
    g_open.fetch_sub(1, std::memory_order_release);
  }
  if (open_) {
    open_ = false;
    try {
      con_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void WholeTransaction::commit() {
  if (!outer_) return;
  bool broken = false;
  {
    std::lock_guard<std::mutex> g(g_m);
    broken = folds()[con_.raw()].broken;
    folds().erase(con_.raw());
    g_open.fetch_sub(1, std::memory_order_release);
  }
  outer_ = false;
  if (broken) {
    try {
      con_.exec("ROLLBACK");
    } catch (...) {
    }
    open_ = false;
    throw Error("a step of the change failed, so none of it was kept");
  }
  con_.exec("COMMIT");
  open_ = false;
}

}  // namespace duck
