// Opening the team cycle's own connection on the workspace's engine.
#include "team/side_conn.hpp"

#include <chrono>
#include <thread>

#include "db/db_inner.hpp"
#include "team/trace.hpp"

namespace db::team {

SideConn::SideConn(DbInner& db) : claim_(db.file_claim), conn_(std::make_unique<duck::Connection>(*db.database)) {}

void SideConn::begin_read() {
  conn_->exec("BEGIN TRANSACTION");
  // The engine takes the view when the transaction first reads.
  conn_->exec("SELECT count(*) FROM __kv");
}

void SideConn::end_read() noexcept {
  try {
    conn_->exec("COMMIT");
  } catch (const std::exception&) {
  }
}

void SideConn::checkpoint() noexcept {
  trace::Phase ph("checkpoint");
  // Refused while another connection's write is under way; those are short.
  for (int tries = 0; tries < 100; ++tries) {
    try {
      conn_->exec("CHECKPOINT");
      return;
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace db::team
