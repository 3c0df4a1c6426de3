// A second connection on a workspace's engine, so the team cycle reads and writes its own tables outside the workspace lock.
#pragma once
#include <memory>
#include <string>

#include "duck/duck.hpp"

namespace db {

class DbInner;

namespace team {

// Made while the workspace lock is held; used after it is released. It holds the
// file's claim, so the file is opened by no second engine while it lives.
class SideConn {
 public:
  explicit SideConn(DbInner& db);
  SideConn(const SideConn&) = delete;
  SideConn& operator=(const SideConn&) = delete;
  duck::Connection& c() { return *conn_; }
  // Called under the lock: a read transaction begins whose view is the
  // workspace as it is now, whatever the window writes after; end_read ends it.
  void begin_read();
  void end_read() noexcept;
  // After a big write: once its log passes the engine's threshold the engine
  // folds it into the file at the next commit, which may be the window's; done
  // here instead. Failures are dropped.
  void checkpoint() noexcept;

 private:
  std::shared_ptr<void> claim_;  // released only after the connection below has closed
  std::unique_ptr<duck::Connection> conn_;
  std::string log_;  // the engine's log file; empty in memory
};

}  // namespace team
}  // namespace db
