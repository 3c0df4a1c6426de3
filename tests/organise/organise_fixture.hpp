// What the workspace-organisation tests share: reading and planting stored settings.
#pragma once
#include <optional>
#include <string>

#include "db/sql.hpp"
#include "store/workspace_call.hpp"
#include "support/test_app.hpp"

namespace organise_test {

inline std::optional<std::string> kv(testing_support::TestApp& app, const std::string& key) {
  return db::with_db(app.state->main_db(), [&](db::DbInner& d) { return d.get_kv(key); });
}

inline void plant_kv(testing_support::TestApp& app, const std::string& key, const std::string& value) {
  db::with_db(app.state->main_db(), [&](db::DbInner& d) { d.set_kv(key, value); });
}

}  // namespace organise_test
