// The application state: a fresh data folder, current.json, poisoned locks and checkpoints.
#include <gtest/gtest.h>

#include <fstream>

#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "support/temp_dir.hpp"

using kelvra::AppState;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Checks how AppState sets up a data folder, picks the account folder inside it, and behaves once
// a command has failed while holding a database lock. A global test environment installs an
// in-memory secret store before the tests run, so the states built here work with that one. Three
// registered commands lock the calling window's database inside a Dispatcher call and end in an
// engine error, an out-of-range access or success; the poisoning test calls them in an order that
// tells the two failures apart. The other tests mostly drive AppState directly, through its files,
// locks and slots.
struct MemoryKeyRing : testing::Environment {
  void SetUp() override { kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>()); }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. Registering it from a
// static initializer puts it in place before RUN_ALL_TESTS calls SetUp.
[[maybe_unused]] auto* const kKeyRing = testing::AddGlobalTestEnvironment(new MemoryKeyRing);

// Commands that fail, or succeed, while holding the calling window's database.
// An engine error is an answer; a fault (here an out-of-range access) poisons.
const dispatch::Register r_err{{.name = "test_error_inside",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> kelvra::Json {
      auto db = c.state.db_here()->lock();
      db->conn->exec("SELECT * FROM no_such_table");
      return nullptr;
    }}};
const dispatch::Register r_fail{{.name = "test_fail_inside",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> kelvra::Json {
      auto db = c.state.db_here()->lock();
      // A fresh workspace has no datasets, so at(999) throws, and the exception unwinds through
      // the guard that still holds the lock.
      return db->datasets.at(999).info.name;
    }}};
const dispatch::Register r_touch{{.name = "test_touch",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> kelvra::Json {
      auto db = c.state.db_here()->lock();
      return db->install_id;
    }}};

std::string get(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(AppState, FreshDataDirectoryOpensDefaultWorkspace) {
  TempDir dir;
  fs::path root = dir / "data";
  AppState st(root);
  fs::path folder = root / "accounts" / "_signedout";
  EXPECT_EQ(st.data_dir(), folder);
  EXPECT_EQ(st.store_path(), folder / "app.json");
  EXPECT_EQ(*st.main_ws.lock(), "ws1");
  {
    auto s = st.store.lock();
    ASSERT_EQ(s->workspaces.size(), 1u);
    EXPECT_EQ(s->workspaces[0].name, "Default");
    EXPECT_EQ(s->workspaces[0].file, "workspaces/ws1.duckdb");
    // The counter holds the last number handed out: after ws1 it stands at 1.
    EXPECT_EQ(s->seq, 1u);
  }
  EXPECT_NE(get(folder / "app.json").find("\"ws1\""), std::string::npos);
  EXPECT_TRUE(fs::exists(folder / "workspaces" / "ws1.duckdb"));
  auto db = st.main_db()->lock();
  EXPECT_EQ(db->db_path, folder / "workspaces" / "ws1.duckdb");
  EXPECT_EQ(db->workspace_name, "Default");
}

TEST(AppState, CurrentJsonSelectsTheAccountFolder) {
  TempDir dir;
  fs::path root = dir / "data";
  fs::create_directories(root);
  AppState::write_current_email(root, " Ann@Example.com ");
  // The email is stored exactly as given, spaces and capitals included. The folder name checked
  // below is the trimmed, lower-case form.
  EXPECT_EQ(get(root / "current.json"), "{\n  \"email\": \" Ann@Example.com \"\n}");
  std::string install;
  {
    // This state has to be gone before the second one starts, because a data folder accepts one
    // live state at a time.
    AppState st(root);
    EXPECT_EQ(st.data_dir(), root / "accounts" / "ann@example.com");
    // The address has 15 characters, so with the newline the first 16 are the marker's whole first
    // line.
    EXPECT_EQ(get(st.data_dir() / ".kelvra-account").substr(0, 16), "ann@example.com\n");
    install = st.main_db()->lock()->install_id;
  }
  // Renamed by the user: still found by its marker, same workspace.
  fs::rename(root / "accounts" / "ann@example.com", root / "accounts" / "Ann's things");
  AppState st(root);
  EXPECT_EQ(st.data_dir(), root / "accounts" / "Ann's things");
  // An equal install id shows that the renamed folder's database was opened again and no new one
  // was made.
  EXPECT_EQ(st.main_db()->lock()->install_id, install);
}

TEST(AppState, PoisonedLockAfterAFailureInside) {
  TempDir dir;
  AppState st(dir / "data");
  dispatch::Dispatcher d(st, nullptr, 1);
  EXPECT_TRUE(d.call("test_touch", std::string("{}")).ok);
  auto answered = d.call("test_error_inside", std::string("{}"));
  EXPECT_FALSE(answered.ok);
  EXPECT_NE(answered.text.find("no_such_table"), std::string::npos) << answered.text;
  EXPECT_TRUE(d.call("test_touch", std::string("{}")).ok);
  auto failed = d.call("test_fail_inside", std::string("{}"));
  EXPECT_FALSE(failed.ok);
  auto after = d.call("test_touch", std::string("{}"));
  EXPECT_FALSE(after.ok);
  EXPECT_EQ(after.text, "poisoned lock: another task failed inside");
  // table_columns answers with no columns rather than failing.
  auto cols = d.call("table_columns", std::string(R"({"name":"x"})"));
  EXPECT_TRUE(cols.ok);
  EXPECT_EQ(cols.text, "[]");
}

TEST(AppState, TableColumnsMatchesTheExactName) {
  TempDir dir;
  AppState st(dir / "data");
  {
    auto db = st.main_db()->lock();
    for (const char* name : {"Sales", "Sales"}) {
      db::Dataset ds;
      ds.info.id = "ds" + std::to_string(db->datasets.size() + 1);
      ds.info.name = name;
      // Evaluated before the push, so the first dataset gets the column First and the second gets
      // Second, though both are named Sales.
      ds.info.columns = {{db->datasets.empty() ? "First" : "Second", "text", std::nullopt}};
      db->datasets.push_back(std::move(ds));
    }
  }
  dispatch::Dispatcher d(st, nullptr, 1);
  // Of two tables with the same name the first one answers. The window w-side was never bound to a
  // workspace, so it works on the main database.
  EXPECT_EQ(d.call("table_columns", std::string(R"({"name":"Sales"})"), "w-side").text, R"(["First"])");
  EXPECT_EQ(d.call("table_columns", std::string(R"({"name":"sales"})")).text, "[]");
}

TEST(AppState, CheckpointSkipsPoisonedDatabases) {
  TempDir dir;
  AppState st(dir / "data");
  auto slot = std::make_shared<kelvra::Guarded<db::DbInner>>(db::DbInner::open(dir / "side.duckdb"));
  // The new table sits in the write-ahead log until a checkpoint moves it into the database file.
  slot->lock()->conn->exec("CREATE TABLE x AS SELECT range AS v FROM range(1000)");
  fs::path wal = dir / "side.duckdb.wal";
  ASSERT_TRUE(fs::exists(wal) && fs::file_size(wal) > 0);
  st.slots.lock()->emplace("ws9", slot);
  try {
    // The guard is destroyed while the exception unwinds, which poisons the main database.
    // Catching the exception afterwards doesn't undo that.
    auto l = st.main_db()->lock();
    throw std::runtime_error("fail inside");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(st.main_db()->poisoned());
  st.checkpoint();
  // DuckDB may delete the log or leave it empty, so either counts as a finished checkpoint.
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
  EXPECT_FALSE(slot->poisoned());
}
