// A workspace in a temporary data directory, driven through the dispatcher.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "support/temp_dir.hpp"

namespace edit_test {

using kelvra::Json;

class Workspace : public ::testing::Test {
 protected:
  void SetUp() override {
    kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
    open();
  }
  void TearDown() override {
    disp.reset();
    state.reset();
  }

  void open() {
    state = std::make_unique<kelvra::AppState>(dir / "data");
    disp = std::make_unique<dispatch::Dispatcher>(*state, nullptr, 1);
  }
  // Closes and opens the workspace again, as a restart does.
  void reopen() {
    disp.reset();
    state->checkpoint();
    state.reset();
    open();
  }

  // The command's JSON answer; a failure fails the test.
  Json call(const std::string& name, const Json& args = Json::object()) {
    auto out = disp->call(name, args);
    EXPECT_TRUE(out.ok) << name << ": " << out.text;
    return out.ok ? kelvra::parse_strict(out.text) : Json();
  }
  // The command's error sentence; a success fails the test.
  std::string fails(const std::string& name, const Json& args = Json::object()) {
    auto out = disp->call(name, args);
    EXPECT_FALSE(out.ok) << name << " succeeded: " << out.text;
    return out.ok ? "" : out.text;
  }

  // A table through create_table; its id.
  std::string table(const std::string& name, const std::vector<std::string>& cols,
      const std::vector<std::vector<std::string>>& rows) {
    return call("create_table", {{"name", name}, {"columns", cols}, {"rows", rows}})["id"].get<std::string>();
  }

  // The workspace database, locked for the caller's statement.
  auto db() { return state->main_db()->lock(); }
  duck::Result sql(const std::string& q) { return db()->conn->query(q); }
  std::string tbl(const std::string& id) {
    auto d = db();
    return d->datasets[d->idx(id)].tbl;
  }
  // Cell texts of one column in display order.
  std::vector<std::string> column(const std::string& id, const std::string& col) {
    auto r = sql("SELECT coalesce(\"" + col + "\", '') FROM " + tbl(id) + " ORDER BY __ord");
    std::vector<std::string> out;
    for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
  }
  // The files holding the old texts of this workspace's many-cell undo steps.
  std::vector<std::filesystem::path> cell_files(std::filesystem::path* folder = nullptr) {
    auto d = db();
    const auto dir = d->db_path->parent_path() / ".kelvra_undo" / d->db_path->filename();
    if (folder) *folder = dir;
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path());
    return out;
  }
  int64_t audit_count() { return sql("SELECT count(*) FROM __audit").i64(0, 0); }
  Json last_audit() { return call("audit_log", {{"limit", 1}})[0]; }

  testing_support::TempDir dir{"kelvra-edit"};
  std::unique_ptr<kelvra::AppState> state;
  std::unique_ptr<dispatch::Dispatcher> disp;
};

}  // namespace edit_test
