// The team tests' fixture: a test app whose workspace database the tests reach directly, and small snapshot builders.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "support/test_app.hpp"
#include "versions/hooks.hpp"

namespace team_test {

using kelvra::Json;

struct TeamFixture : ::testing::Test {
  testing_support::TestApp app;

  template <class F>
  auto with(F&& f) {
    return db::with_db(app.state->db_here(), std::forward<F>(f));
  }
  std::string csv(const std::string& dsid) {
    return with([&](db::DbInner& d) { return d.table_to_csv(d.datasets[d.idx(dsid)]); });
  }
  std::string query(const std::string& sql) {
    return with([&](db::DbInner& d) {
      auto r = d.c().query(sql);
      return r.rows() ? r.text(0, 0) : std::string();
    });
  }
  int64_t count(const std::string& sql) {
    return with([&](db::DbInner& d) { return d.c().query(sql).i64(0, 0); });
  }
};

// A manifest listing these tables (name → file "{slug}.csv").
inline std::string manifest_of(const std::vector<std::string>& names, const Json& extra = Json::object()) {
  Json m = extra;
  m["tables"] = Json::array();
  for (const auto& n : names) m["tables"].push_back({{"name", n}, {"file", n + ".csv"}});
  return m.dump();
}

inline db::sync::Snapshot snap(const std::vector<std::pair<std::string, std::string>>& tables,
                               const Json& extra = Json::object()) {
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
