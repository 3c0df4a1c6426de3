// What the document tests share: a workspace through the dispatcher, and readers of its tables and audit log.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "support/test_app.hpp"

namespace docs_test {

using kelvra::Json;
using Rows = std::vector<std::vector<std::string>>;

struct Docs : ::testing::Test {
  testing_support::TestApp app;

  // Rows of a table as texts, by display order.
  Rows rows(const std::string& table) {
    return db::with_db(app.state->db_here(), [&](db::DbInner& d) {
      std::vector<std::string> cols;
      std::string tbl;
      for (const auto& ds : d.datasets)
        if (ds.info.name == table) {
          tbl = ds.tbl;
          for (const auto& c : ds.info.columns) cols.push_back(c.name);
        }
      return d.read_all_rows(tbl, cols);
    });
  }
  int64_t audits(const std::string& action) {
    return db::with_db(app.state->db_here(), [&](db::DbInner& d) {
      return d.c().query("SELECT COUNT(*) FROM __audit WHERE action = ?", {action}).i64(0, 0);
    });
  }
  std::string last_detail(const std::string& action) {
    return db::with_db(app.state->db_here(), [&](db::DbInner& d) {
      auto r = d.c().query("SELECT detail FROM __audit WHERE action = ? ORDER BY seq DESC LIMIT 1", {action});
      return r.rows() ? r.text(0, 0) : std::string("(none)");
    });
  }
  std::pair<bool, bool> can_undo(const std::string& id) {
    auto j = app.ok("can_undo", {{"id", id}});
    return {j[0].get<bool>(), j[1].get<bool>()};
  }
};

}  // namespace docs_test
