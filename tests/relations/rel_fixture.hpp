// A workspace driven through the dispatcher, with tables built straight into
// the database and the application events a command sends kept for checking.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"

namespace rel_test {

using kelvra::Json;
using Cell = std::optional<std::string>;

// Takes the place of the application's windows: broadcasts are kept in got in the order sent,
// while events sent through emit_to are dropped.
struct Events : dispatch::AppHandle {
  std::mutex m;
  std::vector<std::pair<std::string, Json>> got;
  std::function<void(const std::string&)> on_emit;
  void emit_all(const std::string& event, const Json& payload) override {
    {
      std::lock_guard<std::mutex> g(m);
      got.emplace_back(event, payload);
    }
    // Runs after the lock is released, so a callback can take m itself without a deadlock. It lets
    // a test act in the middle of a command, such as raising the bulk cancel flag after the first
    // table.
    if (on_emit) on_emit(event);
  }
  void emit_to(const std::string&, const std::string&, const Json&) override {}
};

class Workspace {
 public:
  Workspace() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char t[] = "/tmp/kelvra-rel-XXXXXX";
    dir_ = mkdtemp(t);
    kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
    state_ = std::make_unique<kelvra::AppState>(dir_);
    disp_ = std::make_unique<dispatch::Dispatcher>(*state_, &events, 1);
  }
  ~Workspace() {
    // The dispatcher refers to the state and so goes first; the state goes before its directory is
    // deleted. The error_code form reports a failed removal without throwing, which matters in a
    // destructor.
    disp_.reset();
    state_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A table of VARCHAR columns in the main window's workspace; rows get
  // __rid and __ord 1, 2, 3, … Returns the id.
  std::string table(
      const std::string& name, const std::vector<std::string>& cols, const std::vector<std::vector<Cell>>& rows = {}) {
    auto db = state_->main_db()->lock();
    // One counter names both the id and the SQL table: seq 3 gives ds3 and t3.
    db->seq += 1;
    db::Dataset d;
    d.info.id = "ds" + std::to_string(db->seq);
    d.info.name = name;
    d.tbl = "t" + std::to_string(db->seq);
    std::string ddl = "CREATE TABLE " + db::qident(d.tbl) + " (__rid BIGINT, __ord DOUBLE";
    for (const auto& c : cols) {
      db::ColumnInfo ci;
      ci.name = c;
      ci.type = "text";
      d.info.columns.push_back(ci);
      ddl += ", " + db::qident(c) + " VARCHAR DEFAULT ''";
    }
    db->conn->exec(ddl + ")");
    // VALUES needs at least one row. Each row must hold one cell per column, as __rid and __ord
    // are put in front: a third row of x and NULL becomes (3, 3, 'x', NULL).
    if (!rows.empty()) {
      std::string sql = "INSERT INTO " + db::qident(d.tbl) + " VALUES ";
      for (size_t i = 0; i < rows.size(); ++i) {
        std::string n = std::to_string(i + 1);
        sql += (i ? ", (" : "(") + n + ", " + n;
        for (const auto& v : rows[i]) sql += ", " + (v ? db::sql_str(*v) : std::string("NULL"));
        sql += ")";
      }
      db->conn->exec(sql);
    }
    d.info.rows = rows.size();
    db->datasets.push_back(std::move(d));
    db->persist_meta();
    return db->datasets.back().info.id;
  }

  dispatch::Outcome call(const std::string& cmd, const Json& args = Json::object()) { return disp_->call(cmd, args); }
  // A failure is reported but doesn't end the test; the caller then gets a null Json, as the error
  // text isn't parsed.
  Json ok(const std::string& cmd, const Json& args = Json::object()) {
    auto o = call(cmd, args);
    EXPECT_TRUE(o.ok) << cmd << ": " << o.text;
    return o.ok ? Json::parse(o.text) : Json();
  }
  std::string err(const std::string& cmd, const Json& args = Json::object()) {
    auto o = call(cmd, args);
    EXPECT_FALSE(o.ok) << cmd << " answered " << o.text;
    return o.text;
  }

  kelvra::AppState& state() { return *state_; }
  // The lock lasts as long as the returned object: to the end of the statement for a temporary, to
  // the end of the scope for a named one.
  kelvra::Guarded<db::DbInner>::Lock db() { return state_->main_db()->lock(); }
  db::Dataset& dataset(const std::string& name) {
    auto d = db();
    for (auto& ds : d->datasets)
      if (ds.info.name == name) return ds;
    throw std::runtime_error("no table " + name);
  }
  std::string id(const std::string& name) { return dataset(name).info.id; }
  size_t undo_depth(const std::string& name) { return dataset(name).undo.size(); }

  // A column's cells in __rid order, NULL as nullopt.
  std::vector<Cell> column(const std::string& table, const std::string& col) {
    // Read out first, because dataset() takes the lock itself and the query below runs while
    // holding it.
    std::string tbl = dataset(table).tbl;
    auto d = db();
    auto r = d->conn->query("SELECT " + db::qident(col) + " FROM " + db::qident(tbl) + " ORDER BY __rid");
    std::vector<Cell> out;
    for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.opt_text(i, 0));
    return out;
  }
  void sql(const std::string& s) { db()->conn->exec(s); }
  std::optional<std::string> kv(const std::string& k) { return db()->get_kv(k); }
  void set_kv(const std::string& k, const std::string& v) { db()->set_kv(k, v); }

  Events events;

 private:
  std::filesystem::path dir_;
  std::unique_ptr<kelvra::AppState> state_;
  std::unique_ptr<dispatch::Dispatcher> disp_;
};

inline Cell S(const char* s) { return std::string(s); }

inline std::vector<Cell> cells(std::initializer_list<const char*> v) {
  std::vector<Cell> out;
  // nullptr becomes NULL and an empty literal stays an empty text, two cases the tests keep apart.
  for (auto s : v) out.push_back(s ? Cell(s) : std::nullopt);
  return out;
}

}  // namespace rel_test
