// A workspace in a temporary data directory, driven through the dispatcher,
// with tables built straight into the database.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/sql.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"

namespace fields_test {

using kelvra::Json;
using Cell = std::optional<std::string>;  // nullopt is SQL NULL

// Tests change the workspace either through commands, with call, ok and err, or straight in the
// database, with table, sql and set_kv. Each helper takes the database lock for its own duration,
// so a test holding db() should let go of it before calling another.
class Workspace {
 public:
  Workspace() {
    char t[] = "/tmp/kelvra-fields-XXXXXX";
    // mkdtemp overwrites the X's in place, so t has to be a writable array and not a string
    // literal.
    dir_ = mkdtemp(t);
    // The in-memory secret store is installed before AppState is built, so it is already in place
    // while the state starts up.
    kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
    state_ = std::make_unique<kelvra::AppState>(dir_);
    disp_ = std::make_unique<dispatch::Dispatcher>(*state_, nullptr, 1);
  }
  ~Workspace() {
    // The dispatcher refers to *state_, so it goes first. Both are reset by hand because members
    // are otherwise destroyed after this body, which would delete the directory while the state
    // was still alive.
    disp_.reset();
    state_.reset();
    // With an error_code, remove_all reports failure instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A table of VARCHAR columns; "#name" makes a column of type "number".
  // Rows get __rid and __ord 1, 2, 3, … in the given order. Returns the id.
  std::string table(
      const std::string& name, const std::vector<std::string>& cols, const std::vector<std::vector<Cell>>& rows = {}) {
    auto db = state_->main_db()->lock();
    // The raised counter names both the id and the SQL table, for example ds3 and t3, so two
    // tables never share either, whatever display names they have.
    db->seq += 1;
    db::Dataset d;
    d.info.id = "ds" + std::to_string(db->seq);
    d.info.name = name;
    d.tbl = "t" + std::to_string(db->seq);
    std::string ddl = "CREATE TABLE " + db::qident(d.tbl) + " (__rid BIGINT, __ord DOUBLE";
    for (auto c : cols) {
      db::ColumnInfo ci;
      if (!c.empty() && c[0] == '#') {
        // This sets the recorded type alone; the database column is still VARCHAR, so a number
        // column can hold any text.
        ci.type = "number";
        c = c.substr(1);
      }
      ci.name = c;
      d.info.columns.push_back(ci);
      ddl += ", " + db::qident(c) + " VARCHAR DEFAULT ''";
    }
    db->conn->exec(ddl + ")");
    // VALUES with no rows would not be valid SQL.
    if (!rows.empty()) {
      std::string sql = "INSERT INTO " + db::qident(d.tbl) + " VALUES ";
      for (size_t i = 0; i < rows.size(); ++i) {
        // One number serves as both __rid and __ord. A first row of "a" and NULL becomes (1, 1,
        // 'a', NULL), so a row needs as many cells as there are columns.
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
    // d has been moved from, so the id is read from the list.
    return db->datasets.back().info.id;
  }

  dispatch::Outcome call(const std::string& cmd, const Json& args = Json::object()) { return disp_->call(cmd, args); }
  Json ok(const std::string& cmd, const Json& args = Json::object()) {
    // A failed expectation doesn't stop the test; a refused command then yields a null Json.
    auto o = call(cmd, args);
    EXPECT_TRUE(o.ok) << cmd << ": " << o.text;
    return o.ok ? Json::parse(o.text) : Json();
  }
  std::string err(const std::string& cmd, const Json& args = Json::object()) {
    auto o = call(cmd, args);
    EXPECT_FALSE(o.ok) << cmd << " answered " << o.text;
    return o.text;
  }

  // The lock lasts as long as the returned object; used inside a single expression, it ends with
  // that statement.
  kelvra::Guarded<db::DbInner>::Lock db() { return state_->main_db()->lock(); }
  // The reference outlives the lock taken here and points into the dataset list, so use it before
  // that list changes.
  db::Dataset& dataset(const std::string& name) {
    auto d = db();
    for (auto& ds : d->datasets)
      if (ds.info.name == name) return ds;
    throw std::runtime_error("no table " + name);
  }
  size_t pos(const std::string& name) {
    auto d = db();
    for (size_t i = 0; i < d->datasets.size(); ++i)
      if (d->datasets[i].info.name == name) return i;
    throw std::runtime_error("no table " + name);
  }

  // A column's cells in __rid order, NULL as nullopt.
  std::vector<Cell> column(const std::string& table, const std::string& col) {
    // The table name is copied out first, because dataset() takes the lock itself.
    std::string tbl = dataset(table).tbl;
    auto d = db();
    auto r = d->conn->query("SELECT " + db::qident(col) + " FROM " + db::qident(tbl) + " ORDER BY __rid");
    std::vector<Cell> out;
    // opt_text keeps NULL apart from an empty string.
    for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.opt_text(i, 0));
    return out;
  }
  void sql(const std::string& s) { db()->conn->exec(s); }
  std::optional<std::string> kv(const std::string& k) { return db()->get_kv(k); }
  void set_kv(const std::string& k, const std::string& v) { db()->set_kv(k, v); }

  struct Entry {
    std::string dsid, tname, action, detail;
  };
  // Entries come oldest first, so back() is the latest action.
  std::vector<Entry> audit() {
    auto d = db();
    auto r = d->conn->query("SELECT dsid, tname, action, detail FROM __audit ORDER BY seq");
    std::vector<Entry> out;
    for (size_t i = 0; i < r.rows(); ++i) out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3)});
    return out;
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<kelvra::AppState> state_;
  std::unique_ptr<dispatch::Dispatcher> disp_;
};

inline Cell S(const char* s) { return std::string(s); }

}  // namespace fields_test
