// One transaction around steps that each run their own: while it is held, the
// steps' BEGIN TRANSACTION and COMMIT join it, so a command made of several
// steps lands whole or not at all, even when the process is killed between two.
#pragma once
#include "duck/duck.hpp"

namespace duck {

class WholeTransaction {
 public:
  // Inside another one on the same connection it adds nothing: the outer one decides.
  explicit WholeTransaction(Connection& con);
  ~WholeTransaction();  // rolls back unless committed
  // Throws Error when a step inside rolled back: its part is gone, so the whole cannot land.
  void commit();
  void rollback() noexcept;
  WholeTransaction(const WholeTransaction&) = delete;
  WholeTransaction& operator=(const WholeTransaction&) = delete;

 private:
  Connection& con_;
  bool outer_ = false;
  bool open_ = false;
};

// Used by Connection::query: whether the statement was taken by an open whole transaction.
bool folded_statement(duckdb_connection con, const std::string& sql);

}  // namespace duck
