// Opening the team cycle's own connection on the workspace's engine.
#include "team/side_conn.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "db/db_inner.hpp"
#include "team/trace.hpp"

namespace db::team {

namespace {

// The engine's checkpoint threshold in bytes, as it states it ("64.0 MiB"); none when unread.
std::optional<double> threshold(duck::Connection& c) {
  try {
    auto r = c.query("SELECT current_setting('checkpoint_threshold')");
    std::istringstream in(r.text(0, 0));
    double n = 0;
    std::string unit;
    if (!(in >> n >> unit)) return std::nullopt;
    const std::pair<const char*, double> units[] = {{"bytes", 1}, {"B", 1}, {"KiB", 1024.0}, {"MiB", 1048576.0},
        {"GiB", 1073741824.0}, {"KB", 1e3}, {"MB", 1e6}, {"GB", 1e9}};
    for (const auto& [name, size] : units)
      if (unit == name) return n * size;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

SideConn::SideConn(DbInner& db) : claim_(db.file_claim), conn_(std::make_unique<duck::Connection>(*db.database)) {
  if (db.db_path) log_ = db.db_path->native() + ".wal";
}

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
  if (log_.empty()) return;
  std::error_code ec;
  const auto size = std::filesystem::file_size(log_, ec);
  const auto limit = threshold(*conn_);
  if (ec || !limit || static_cast<double>(size) < *limit) return;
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
