// A whole application state on a temporary data directory, with commands run
// through the real dispatcher:
//
//   testing_support::TestApp app;                       // empty data directory
//   auto tables = app.ok("workspace_create", {{"name", "Sales"}});
//   EXPECT_EQ(app.err("workspace_switch", {{"id", "ws9"}}), "Unknown workspace");
//   app.ok("list_datasets", {}, "w-side");              // as a side window
//   app.restart();                                      // same directory, new state
//
// Secrets go to a MemorySecretStore (app.secrets). Side windows are bound with
// app.state->set_window_ws(label, ws) as the window code would.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

struct TestApp {
  // `prepare` may lay out files in the data directory before the state starts.
  explicit TestApp(std::function<void(const std::filesystem::path& root)> prepare = {});
  ~TestApp();

  dispatch::Outcome call(
      const std::string& name, const kelvra::Json& args = kelvra::Json::object(), const std::string& window = "main");
  // The parsed result; a failed command fails the test.
  kelvra::Json ok(
      const std::string& name, const kelvra::Json& args = kelvra::Json::object(), const std::string& window = "main");
  // The error sentence; a command that succeeds fails the test.
  std::string err(
      const std::string& name, const kelvra::Json& args = kelvra::Json::object(), const std::string& window = "main");

  // Checkpoints, drops the state and builds a new one on the same directory.
  void restart();
  // Drops the state (the files stay) without building a new one.
  void stop();
  void start();

  std::filesystem::path root() const { return dir.path; }
  // The signed-in account's folder.
  std::filesystem::path account() { return state->data_dir(); }
  // Runs SQL on the calling window's workspace database.
  void exec(const std::string& sql, const std::string& window = "main");
  // A data table with text columns and rows in the calling window's workspace,
  // saved to its table list; returns its id ("ds{n}").
  std::string add_table(const std::string& name, const std::vector<std::string>& cols,
      const std::vector<std::vector<std::string>>& rows, const std::string& window = "main");

  TempDir dir{"kelvra-app"};
  std::shared_ptr<kelvra::MemorySecretStore> secrets = std::make_shared<kelvra::MemorySecretStore>();
  std::unique_ptr<kelvra::AppState> state;
  std::unique_ptr<dispatch::Dispatcher> dispatcher;
};

}  // namespace testing_support
