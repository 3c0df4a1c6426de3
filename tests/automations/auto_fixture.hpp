// A workspace with tables and stored automations, driven through the dispatcher.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automations/records.hpp"
#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "store/workspace_call.hpp"
#include "support/test_app.hpp"

namespace auto_test {

using kelvra::Json;

// Gives each test an app of its own and two ways into it: commands sent by name through app.ok,
// and direct access to the database through with(), on which the reading helpers and set_kv() are
// built. The free functions below make the JSON for rules, triggers and actions that store() can
// write.
class Auto : public ::testing::Test {
 public:
  testing_support::TestApp app;

  template <class F>
  auto with(F&& f) {
    // Plain auto returns by value, so a reference handed back by the function is copied before the
    // database is let go.
    return db::with_db(app.state->db_here(), std::forward<F>(f));
  }
  std::string kv(const std::string& key) {
    // The marker keeps a missing key apart from one stored with an empty value.
    return with([&](db::DbInner& d) { return d.get_kv(key).value_or("<none>"); });
  }
  void set_kv(const std::string& key, const std::string& v) {
    with([&](db::DbInner& d) { d.set_kv(key, v); });
  }
  // Stores the rules as given, bypassing the checks of saving.
  void store(const Json& rules) { set_kv("automations", kelvra::dump(rules)); }
  Json rules() { return app.ok("automations_get"); }
  Json log() { return app.ok("automation_log"); }
  Json waiting() { return app.ok("automation_waiting"); }

  std::string cell(const std::string& table, int64_t rid, const std::string& col) {
    // Here a cell without a value and one holding empty text look the same.
    return with([&](db::DbInner& d) { return d.cell_value(d.physical(table), rid, col).value_or(""); });
  }
  int64_t count(const std::string& sql) {
    // Reads the first column of the first row, so the query must give a number there.
    return with([&](db::DbInner& d) { return d.c().query(sql).i64(0, 0); });
  }
  int64_t rows_of(const std::string& table) {
    return with(
        [&](db::DbInner& d) { return d.c().query("SELECT count(*) FROM " + db::qident(d.physical(table))).i64(0, 0); });
  }
  // The first column of a query's rows, as text.
  std::vector<std::string> texts(const std::string& sql) {
    return with([&](db::DbInner& d) {
      std::vector<std::string> out;
      auto r = d.c().query(sql);
      for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
      return out;
    });
  }
  std::vector<std::string> audit_actions() { return texts("SELECT action FROM __audit ORDER BY seq"); }
  void bind_to_plugin(const std::string& table) {
    // Writes the whole bindings value, so a second call replaces the first table's binding.
    set_kv("bindings", kelvra::dump(Json{{"tables", {{table, {{"app", "crm"}, {"role", "contacts"}}}}}}));
  }
  void update(const std::string& id, int64_t rid, uint64_t col, const std::string& value) {
    app.ok("update_cell", {{"req", {{"id", id}, {"rid", rid}, {"col", col}, {"value", value}}}});
  }
};

// A rule record with the given trigger and actions; other keys at their defaults.
inline Json rule(const std::string& id, const std::string& table, const Json& when, const Json& then) {
  return Json{{"id", id}, {"name", "rule " + id}, {"table", table}, {"when", when}, {"then", then}};
}
inline Json set_action(const std::string& column, const std::string& value, bool only_blank = false) {
  return Json{{"kind", "set"}, {"column", column}, {"value", value}, {"only_blank", only_blank}};
}
inline Json changed(const std::string& column, const std::string& to = "") {
  return Json{{"kind", "changed"}, {"column", column}, {"to", to}};
}
inline Json added() { return Json{{"kind", "added"}}; }

}  // namespace auto_test
