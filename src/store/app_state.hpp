#pragma once
// The one application state of the process: the signed-in account's folder and
// store, the main window's workspace database and a few process-wide values.
// Every field that changes sits behind its own lock; never take a workspace
// database lock while holding another of these.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "store/app_store.hpp"
#include "util/guarded.hpp"

namespace kelvra {

using DbRef = std::shared_ptr<Guarded<db::DbInner>>;

class AppState {
 public:
  // Reads current.json, finds the account's folder, loads its app.json (a
  // first workspace "Default" when it lists none) and opens the current
  // workspace. Throws UserError("failed to open DuckDB: …") when that fails.
  explicit AppState(std::filesystem::path data_root);

  // The signed-in account's folder; root when that lock is poisoned.
  std::filesystem::path data_dir();
  std::filesystem::path store_path() { return data_dir() / "app.json"; }
  // "CHECKPOINT;" on every open workspace database; skips poisoned ones.
  void checkpoint();

  // The calling window's workspace database (db::here()), not locked.
  DbRef db_here();
  DbRef main_db() { return main_db_; }

  // Account folder of an e-mail under root/accounts ("_signedout" when blank).
  static std::filesystem::path account_dir(const std::filesystem::path& root, const std::string& email);
  // The account's store and its current workspace's database.
  struct Loaded {
    AppStore store;
    db::DbInner db;
  };
  static Loaded load_account(const std::filesystem::path& folder);
  // Writes root/current.json through a temporary file; failures are dropped.
  static void write_current_email(const std::filesystem::path& root, const std::string& email);

  const std::filesystem::path root;
  Guarded<std::filesystem::path> account_folder;
  Guarded<AppStore> store;
  Guarded<std::optional<std::string>> session_token;
  std::shared_ptr<std::atomic<bool>> bulk_cancel = std::make_shared<std::atomic<bool>>(false);
  Guarded<std::optional<std::filesystem::path>> pending_file;
  Guarded<std::string> main_ws;
  // Workspace id → its database, for workspaces shown only in side windows.
  Guarded<std::map<std::string, DbRef>> slots;
  Guarded<std::vector<DbRef>> spare_slots;
  // Side-window label → workspace id.
  Guarded<std::map<std::string, std::string>> window_map;

 private:
  DbRef main_db_;
};

}  // namespace kelvra
