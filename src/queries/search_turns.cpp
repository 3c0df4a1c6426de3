// Search reads (counts and pages) a newer search text has replaced: skipped before they run, stopped while they run.
#include "queries/search_turns.hpp"

#include <list>
#include <map>
#include <mutex>
#include <utility>

#include "duck/duck.hpp"
#include "util/error.hpp"

namespace db {

struct Running {
  std::string window, table, filter;
  duck::Connection* conn;
  bool stopped = false;
};

namespace {

struct Turns {
  std::mutex m;
  std::map<std::pair<std::string, std::string>, std::string> newest;
  std::list<Running> running;
};

Turns& turns() {
  static Turns t;
  return t;
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

void search_read_arrives(const std::string& window, const std::string& table_id, const std::string& filter) {
  if (blank(filter)) return;
  Turns& t = turns();
  std::lock_guard lk(t.m);
  t.newest[{window, table_id}] = filter;
  // Under the lock a read is still in its query: the engine clears a stop that comes after it on the next query.
  // A stop that comes before its query starts is lost the same way, so each newer text stops it again.
  for (Running& r : t.running)
    if (r.window == window && r.table == table_id && r.filter != filter) {
      r.stopped = true;
      r.conn->interrupt();
    }
}

bool search_request_arrives(const std::string& command, const std::string& window, const kelvra::Json& args) {
  if (command != "count_rows" && command != "query_page") return false;
  if (!args.is_object() || !args.contains("req") || !args["req"].is_object()) return false;
  const kelvra::Json& req = args["req"];
  if (!req.contains("id") || !req["id"].is_string() || !req.contains("filter") || !req["filter"].is_string())
    return false;
  const std::string& filter = req["filter"].get_ref<const std::string&>();
  if (blank(filter)) return false;
  search_read_arrives(window, req["id"].get<std::string>(), filter);
  return true;
}

SearchTurn::SearchTurn(
    const std::string& window, const std::string& table_id, const std::string& filter, duck::Connection& conn) {
  if (blank(filter)) return;
  Turns& t = turns();
  std::lock_guard lk(t.m);
  auto at = t.newest.find({window, table_id});
  if (at != t.newest.end() && at->second != filter) throw kelvra::UserError(kSearchReplaced);
  r_ = &t.running.emplace_back(Running{window, table_id, filter, &conn});
}

SearchTurn::~SearchTurn() {
  if (!r_) return;
  Turns& t = turns();
  std::lock_guard lk(t.m);
  // The newest text has been read: the reads it replaced came before it in line and are gone.
  auto at = t.newest.find({r_->window, r_->table});
  if (at != t.newest.end() && at->second == r_->filter) t.newest.erase(at);
  t.running.remove_if([this](const Running& r) { return &r == r_; });
}

bool SearchTurn::stopped() const {
  if (!r_) return false;
  std::lock_guard lk(turns().m);
  return r_->stopped;
}

}  // namespace db
