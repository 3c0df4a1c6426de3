// The test application: start, stop and restart, commands by window, SQL and tables put in directly.
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include "db/here.hpp"
#include "db/sql.hpp"
#include "store/workspace_call.hpp"

namespace testing_support {

// Runs an application state and its dispatcher on one temporary folder, with commands, SQL and new
// tables for tests. The constructor sets the secret store and runs `prepare` before start(), so
// both are in place when the state is built. ok() and err() go through call() and the dispatcher,
// while exec() and add_table() reach the database directly. After stop() there is neither state
// nor dispatcher, so these calls need a start() first.
TestApp::TestApp(std::function<void(const std::filesystem::path&)> prepare) {
  kelvra::set_secrets_for_testing(secrets);
  if (prepare) prepare(dir.path);
  start();
}

TestApp::~TestApp() { stop(); }

void TestApp::start() {
  state = std::make_unique<kelvra::AppState>(dir.path);
  dispatcher = std::make_unique<dispatch::Dispatcher>(*state, nullptr);
}

// The dispatcher was built on a reference to the state, so it goes first. A second call, as from
// the destructor after an explicit stop(), finds both pointers null and does nothing.
void TestApp::stop() {
  dispatcher.reset();
  if (state) state->checkpoint();
  state.reset();
}

void TestApp::restart() {
  stop();
  start();
}

dispatch::Outcome TestApp::call(const std::string& name, const kelvra::Json& args, const std::string& window) {
  return dispatcher->call(name, args, window);
}

kelvra::Json TestApp::ok(const std::string& name, const kelvra::Json& args, const std::string& window) {
  auto o = call(name, args, window);
  EXPECT_TRUE(o.ok) << name << " from " << window << " failed: " << o.text;
  // EXPECT_TRUE lets the test go on, so a failed command returns null here and its error text is
  // not parsed as JSON.
  if (!o.ok) return nullptr;
  return kelvra::Json::parse(o.text);
}

std::string TestApp::err(const std::string& name, const kelvra::Json& args, const std::string& window) {
  auto o = call(name, args, window);
  EXPECT_FALSE(o.ok) << name << " from " << window << " succeeded: " << o.text;
  return o.text;
}

void TestApp::exec(const std::string& sql, const std::string& window) {
  // "main" stands for the default label. The guard must be live before db_here() is called.
  db::HereGuard here(window == "main" ? db::Label{} : db::Label{window});
  db::with_db(state->db_here(), [&](db::DbInner& d) { d.c().exec(sql); });
}

std::string TestApp::add_table(const std::string& name, const std::vector<std::string>& cols,
    const std::vector<std::vector<std::string>>& rows, const std::string& window) {
  db::HereGuard here(window == "main" ? db::Label{} : db::Label{window});
  return db::with_db(state->db_here(), [&](db::DbInner& d) {
    // One number names both the table and its id: with seq at 4 they become "t5" and "ds5".
    std::string n = std::to_string(++d.seq);
    std::string tbl = "t" + n;
    std::string sql = "CREATE TABLE " + db::qident(tbl) + " (__rid BIGINT, __ord DOUBLE";
    for (const auto& c : cols) sql += ", " + db::qident(c) + " VARCHAR";
    d.c().exec(sql + ")");
    int64_t rid = 0;
    for (const auto& r : rows) {
      ++rid;
      // __rid and __ord both count from 1, so display order is the order given. Values go in by
      // position, one per column.
      std::string ins =
          "INSERT INTO " + db::qident(tbl) + " VALUES (" + std::to_string(rid) + ", " + std::to_string(rid) + ".0";
      for (const auto& v : r) ins += ", " + db::sql_str(v);
      d.c().exec(ins + ")");
    }
    db::Dataset ds;
    ds.info.id = "ds" + n;
    ds.info.name = name;
    for (const auto& c : cols) ds.info.columns.push_back({c, "text", std::nullopt});
    ds.info.rows = rows.size();
    ds.tbl = tbl;
    d.datasets.push_back(std::move(ds));
    d.persist_meta();
    return "ds" + n;
  });
}

}  // namespace testing_support
