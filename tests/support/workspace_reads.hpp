// Reading a test workspace back: a table's rows as texts, and its audit log by action.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "support/test_app.hpp"

namespace testing_support {

// Rows of the table of that display name as texts, by display order.
inline std::vector<std::vector<std::string>> table_rows(TestApp& app, const std::string& table) {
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

inline int64_t audit_count(TestApp& app, const std::string& action) {
  return db::with_db(app.state->db_here(),
      [&](db::DbInner& d) { return d.c().query("SELECT COUNT(*) FROM __audit WHERE action = ?", {action}).i64(0, 0); });
}

// The detail of the newest entry with that action; empty when there is none.
inline std::string last_audit_detail(TestApp& app, const std::string& action) {
  return db::with_db(app.state->db_here(), [&](db::DbInner& d) {
    auto r = d.c().query("SELECT detail FROM __audit WHERE action = ? ORDER BY seq DESC LIMIT 1", {action});
    return r.rows() ? r.text(0, 0) : std::string();
  });
}

}  // namespace testing_support
