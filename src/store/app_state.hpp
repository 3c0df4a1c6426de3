// The one application state of the process: the signed-in account's folder and
// store, the main window's workspace database and a few process-wide values.
// Every field that changes sits behind its own lock; never take a workspace
// database lock while holding another of these.
#pragma once
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "store/app_store.hpp"
#include "store/folder_lock.hpp"
#include "util/guarded.hpp"

namespace kelvra {

using DbRef = std::shared_ptr<Guarded<db::DbInner>>;

// Read access to one workspace: its open database locked for the life of this
// object, or a read-only connection of its own on the file.
class ReadConn {
 public:
  static ReadConn locked(DbRef db, Guarded<db::DbInner>::Lock lock);
  static ReadConn own(std::shared_ptr<void> claim, std::unique_ptr<duck::Database> db);
  ReadConn(ReadConn&&) noexcept = default;
  ~ReadConn();
  duck::Connection& conn();
  bool is_locked() const { return lock_.has_value(); }

 private:
  ReadConn() = default;
  DbRef ref_;
  std::optional<Guarded<db::DbInner>::Lock> lock_;
  std::shared_ptr<void> claim_;  // released after the engine below closes
  std::unique_ptr<duck::Database> db_;
  std::unique_ptr<duck::Connection> own_;
};

class AppState {
  // First, so it is released last: after every database of the folder closed.
  std::unique_ptr<FolderLock> folder_lock_;

 public:
  // Locks the data folder for the life of this state (another process, or
  // another state here, holding it: UserError "Kelvra is already using this
  // data folder (process {pid})." and nothing is touched). Then moves an older
  // layout into account folders, reads current.json, finds the account's
  // folder, loads its app.json (a first workspace "Default" when it lists
  // none) and opens the current workspace. Fails in no other way: a workspace
  // file that does not open gives an empty in-memory database, and the next
  // workspace command reports why (take_open_failure).
  explicit AppState(std::filesystem::path data_root);

  // The signed-in account's folder; root when that lock is poisoned.
  std::filesystem::path data_dir();
  std::filesystem::path store_path() { return data_dir() / "app.json"; }
  // "CHECKPOINT;" on every open workspace database; skips poisoned ones.
  void checkpoint();

  // ---- accounts (accounts.cpp) ----------------------------------------------
  // Account folder of an e-mail under root/accounts ("_signedout" when blank).
  static std::filesystem::path account_dir(const std::filesystem::path& root, const std::string& email);
  // The account's store and its current workspace's database.
  struct Loaded {
    AppStore store;
    db::DbInner db;
    std::optional<std::string> open_failure;  // why db is in memory instead of the file
  };
  static Loaded load_account(const std::filesystem::path& folder);
  // Writes root/current.json through a temporary file; failures are dropped.
  static void write_current_email(const std::filesystem::path& root, const std::string& email);
  // Makes another account the signed-in one. Throws UserError on a poisoned lock.
  void switch_account(const std::string& email);
  void set_db_account(const std::string& email);
  // The start-up failure to open the main workspace, once; then nothing.
  std::optional<std::string> take_open_failure();

  // ---- opening (opening.cpp) -------------------------------------------------
  // Opens a workspace file (relative to the account folder) with the account's
  // identity, e-mail and the workspace's name set. Throws UserError.
  db::DbInner open_db(const std::string& file);
  // The open database of a workspace (main or slot), not locked; null if none.
  DbRef open_db_for(const std::string& ws);
  std::optional<ReadConn> read_conn(const std::string& ws, const std::filesystem::path& path);
  void migrate_legacy_token();

  // ---- routing (routing.cpp) -------------------------------------------------
  // The calling window's workspace database (db::here()), not locked.
  DbRef db_here();
  DbRef main_db() { return main_db_; }
  bool here_is_main();
  std::string here_ws_given(const std::string& given);
  std::optional<std::string> window_ws(const std::string& label);
  std::vector<std::string> windows_on(const std::string& ws);
  bool open_in_another_window(const std::string& ws);
  // Throws UserError; the binding is unchanged after an error.
  void set_window_ws(const std::string& label, const std::string& ws);
  void forget_window(const std::string& label);
  void release_unused();
  DbRef slot();
  // Makes the workspace with that file the main window's. Throws UserError.
  void open_workspace(const std::string& file);
  std::string current_ws_name();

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
  struct Start;
  static Start start(std::filesystem::path root);
  explicit AppState(Start s);
  // Binders run one at a time so two of them never open one workspace twice.
  std::recursive_mutex bind_mutex_;
  Guarded<std::optional<std::string>> open_failure_;
  DbRef main_db_;
};

}  // namespace kelvra
