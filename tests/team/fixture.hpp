// The team tests' fixture: a test app whose workspace database the tests reach directly, and small snapshot builders.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "fakes/relay/relay_stand_in.hpp"
#include "places/place_config.hpp"
#include "store/workspace_call.hpp"
#include "support/test_app.hpp"
#include "team/team_state.hpp"
#include "versions/hooks.hpp"

namespace team_test {

using kelvra::Json;

// Used by tests that need one workspace and no relay; every test gets a fresh app of its own.
struct TeamFixture : ::testing::Test {
  testing_support::TestApp app;

  // Asks for the current database on each call, so it follows a switch of workspace. The callable
  // gets the open database, and what it returns comes back by value.
  template <class F>
  auto with(F&& f) {
    return db::with_db(app.state->db_here(), std::forward<F>(f));
  }
  std::string csv(const std::string& dsid) {
    return with([&](db::DbInner& d) { return d.table_to_csv(d.datasets[d.idx(dsid)]); });
  }
  // Gives the first cell as text. No rows and an empty cell both come back as "", so use count
  // where that matters.
  std::string query(const std::string& sql) {
    return with([&](db::DbInner& d) {
      auto r = d.c().query(sql);
      return r.rows() ? r.text(0, 0) : std::string();
    });
  }
  // Reads the first cell without looking for a row, so the statement must return one, as count(*)
  // does.
  int64_t count(const std::string& sql) {
    return with([&](db::DbInner& d) { return d.c().query(sql).i64(0, 0); });
  }
};

// One member's computer: its own data folder, linked to the space with its own key.
struct Member {
  testing_support::TestApp app;
  std::string login;

  template <class F>
  auto with(F&& f) {
    return db::with_db(app.state->db_here(), std::forward<F>(f));
  }
  // Linked to the space; team mode on for `me` unless `on` is false.
  void link(fake_relay::StandIn& relay, const std::string& key, const std::string& me, bool on = true) {
    login = me;
    // The key is stored first because the place refers to it by token id, which exists only once
    // the token is added; the newest token is the last in the list.
    app.ok("token_add", {{"name", "space"}, {"secret", key}, {"kind", "relay"}});
    const std::string id = app.ok("token_list").back()["id"].get<std::string>();
    db::PlaceConfig c;
    c.kind = "relay";
    c.url = relay.base();
    c.repo = relay.space_of(key);
    // Each member works on a branch named after them, while the team's version is on main, the
    // same for all.
    c.branch = me;
    c.base = "main";
    c.token_id = id;
    with([&](db::DbInner& d) {
      db::gh_save_config(d, c);
      // With `on` false the place is saved but the team state is left as it was.
      if (!on) return;
      db::TeamState s;
      s.on = true;
      s.me = me;
      db::save_team_state(d, s);
    });
  }
  // An empty mode is left out of the request altogether, so the command sees no mode rather than a
  // blank one.
  Json sync(const std::string& mode = "") {
    return app.ok("team_sync", mode.empty() ? Json::object() : Json{{"mode", mode}});
  }
  // Looks the table up by its shown name. "(none)" for a missing table keeps it apart from one
  // that is merely empty.
  std::string csv(const std::string& name) {
    return with([&](db::DbInner& d) {
      for (auto& ds : d.datasets)
        if (ds.info.name == name) return d.table_to_csv(ds);
      return std::string("(none)");
    });
  }
  std::string id_of(const std::string& name) {
    return with([&](db::DbInner& d) {
      for (auto& ds : d.datasets)
        if (ds.info.name == name) return ds.info.id;
      return std::string();
    });
  }
  // The row is given by its id, which stays with it when rows move, and the column by its position
  // from 0: in id,item,qty column 2 is qty.
  void set(const std::string& table, int64_t rid, int col, const std::string& v) {
    app.ok("update_cell", {{"req", {{"id", id_of(table)}, {"rid", rid}, {"col", col}, {"value", v}}}});
  }
  std::string one(const std::string& sql) {
    return with([&](db::DbInner& d) {
      auto r = d.c().query(sql);
      return r.rows() ? r.text(0, 0) : std::string();
    });
  }
};

// A manifest listing these tables (name → file "{slug}.csv").
inline std::string manifest_of(const std::vector<std::string>& names, const Json& extra = Json::object()) {
  // The extra fields go in first and the table list is set after them, so a "tables" entry in
  // `extra` would be replaced.
  Json m = extra;
  m["tables"] = Json::array();
  for (const auto& n : names) m["tables"].push_back({{"name", n}, {"file", n + ".csv"}});
  return m.dump();
}

// The tables keep the given order in the manifest, and each text is stored under the file name
// listed there: "Orders" gives Orders.csv. A name given twice would be listed twice but keep only
// the last text.
inline db::sync::Snapshot snap(
    const std::vector<std::pair<std::string, std::string>>& tables, const Json& extra = Json::object()) {
  db::sync::Snapshot s;
  std::vector<std::string> names;
  for (const auto& [n, text] : tables) {
    names.push_back(n);
    s.files[n + ".csv"] = text;
  }
  s.manifest = manifest_of(names, extra);
  return s;
}

}  // namespace team_test
