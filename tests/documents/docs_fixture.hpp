// What the document tests share: a workspace through the dispatcher, and readers of its tables and audit log.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "support/test_app.hpp"
#include "support/workspace_reads.hpp"

namespace docs_test {

using kelvra::Json;
using Rows = std::vector<std::vector<std::string>>;

struct Docs : ::testing::Test {
  testing_support::TestApp app;

  Rows rows(const std::string& table) { return testing_support::table_rows(app, table); }
  int64_t audits(const std::string& action) { return testing_support::audit_count(app, action); }
  std::string last_detail(const std::string& action) { return testing_support::last_audit_detail(app, action); }
  std::pair<bool, bool> can_undo(const std::string& id) {
    auto j = app.ok("can_undo", {{"id", id}});
    return {j[0].get<bool>(), j[1].get<bool>()};
  }
};

}  // namespace docs_test
