#pragma once
// One open workspace database. Every table command is a method on it and runs
// with it locked (kelvra::Guarded<DbInner>). Methods of other subsystems are
// declared here too, grouped by subsystem, and defined in src/db/<subsystem>.cpp.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/model.hpp"
#include "duck/duck.hpp"
#include "util/json.hpp"

namespace db {

// Process-wide counter for unique temporary names and the install id.
extern std::atomic<uint64_t> TMP_SEQ;

// A `__kv` read: present (text may be empty), absent, or failed (text is the error).
struct KvRead {
  enum class State { Present, Absent, Failed };
  State state = State::Absent;
  std::string text;

  bool present() const { return state == State::Present; }
  bool failed() const { return state == State::Failed; }
  // The value when present; absent and failed both give nothing.
  std::optional<std::string> value() const {
    return state == State::Present ? std::optional<std::string>(text) : std::nullopt;
  }
};

// The one write statement of every workspace setting.
inline constexpr const char* kKvUpsert =
    "INSERT INTO __kv (k, v) VALUES (?, ?) ON CONFLICT (k) DO UPDATE SET v = excluded.v";

struct Identity;

class DbInner {
 public:
  // ---- workspace database (workspace.cpp) ----------------------------------
  // Opens or creates the file, tunes the connection, creates the internal
  // tables, makes sure of the install id and loads the table list.
  // Throws kelvra::UserError("failed to open DuckDB: …") when the engine refuses.
  static DbInner open(const std::filesystem::path& file);
  // An empty workspace in memory: internal tables and a fresh install id only.
  static DbInner open_mem();

  DbInner(DbInner&&) noexcept = default;
  DbInner& operator=(DbInner&&) noexcept = default;
  DbInner(const DbInner&) = delete;
  DbInner& operator=(const DbInner&) = delete;
  ~DbInner() = default;

  // The stored install id, or a new "inst-{secs}-{pid}-{seq}" stored first.
  std::string ensure_install_id();
  // Whole seconds since 1970 in decimal; "0" before that.
  static std::string now_ts();

  // ---- key-value settings (kv.cpp) -----------------------------------------
  KvRead get_kv_checked(const std::string& key);
  // Absent and failed both give nothing.
  std::optional<std::string> get_kv(const std::string& key) { return get_kv_checked(key).value(); }
  // The upsert; throws duck::Error.
  void set_kv(const std::string& key, const std::string& value);
  // The upsert, a failure dropped; false when it failed.
  bool try_set_kv(const std::string& key, const std::string& value) noexcept;
  // Compact JSON of a record under key; a failure to serialise or write is dropped.
  void save_json_kv(const std::string& key, const kelvra::Json& value) noexcept;

  // ---- table list (table_list.cpp) -----------------------------------------
  // Counters, branch and head, the table list, the closed set and the repairs
  // of an opened file. Never fails as a whole.
  void load_state();
  // Rewrites __meta (one transaction) and stores templates, counters, branch
  // and head. Does nothing in a recipe trial. Throws duck::Error when the
  // rewrite failed; __meta then keeps the previous list.
  void persist_meta();
  std::string free_table_name(const std::string& wanted) const;
  // The physical name of the first table whose display name equals name exactly.
  // Throws kelvra::UserError("“{}” isn't open in this workspace.").
  std::string physical(const std::string& name) const;
  bool has_data() const;
  // Removes a table for good: its undo backups, its physical table, its entry.
  void drop_dataset(size_t pos);
  // Position of the table with that id; throws kelvra::UserError("Unknown dataset").
  size_t idx(const std::string& id) const;
  struct TableRef {
    std::string tbl;
    std::string name;
    std::vector<std::string> columns;
  };
  TableRef table_of(const std::string& id) const;

  // ---- open and closed tables (closed.cpp) ---------------------------------
  // Writes `closed` to __kv closed_ds; a failure is dropped.
  void persist_closed();
  // Closes a data table, deletes any other kind; an unknown id is no error.
  void close(const std::string& id);
  // Throws kelvra::UserError("Unknown dataset").
  DatasetInfo reopen(const std::string& id);

  // ---- workspace folders (folders.cpp) -------------------------------------
  // The marked folder beside the database file, created if missing; none in memory.
  std::optional<std::filesystem::path> workspace_dir();
  // Takes the trimmed name and renames the folder to match; never fails.
  void rename_workspace_folder(const std::string& name);

  // ---- audit log (written by table editing; see standins.cpp until it lands) -
  void audit_at(size_t pos, const std::string& action, const std::string& detail,
                std::optional<int64_t> rid = std::nullopt, std::optional<size_t> col = std::nullopt) noexcept;
  std::string actor();

  // ---- identity (identity.cpp) ---------------------------------------------
  Identity identity_set(const std::string& name);
  // Distinct audit actors in order; throws duck::Error.
  std::vector<std::string> audit_actors();

  // ---- recovery bin (recovery.cpp) -----------------------------------------
  int64_t recovery_days();
  void prune_recovery();

  // ---- business documents (templates.cpp) ----------------------------------
  // Recomputes a template table's computed cells and totals; nothing for others.
  // Returns an error text, or nothing.
  std::optional<std::string> recompute_template(size_t pos);

  // ---- fields ----------------------------------------------------------------
  duck::Connection& c() { return *conn; }

  // The process-wide claim on the file (db/file_registry.hpp); declared first
  // so that it is released only after the engine below has closed.
  std::shared_ptr<void> file_claim;

  std::unique_ptr<duck::Database> database;  // owns the engine; outlives conn
  std::unique_ptr<duck::Connection> conn;
  std::vector<Dataset> datasets;  // display order, closed tables included
  std::string branch = "main";
  std::optional<std::string> head;
  std::string install_id;
  std::string identity_name;
  std::string workspace_name;
  std::string account_email;
  std::set<std::string> closed;
  std::optional<std::filesystem::path> db_path;
  // Per physical table: are its __ord values non-decreasing in storage order.
  mutable std::map<std::string, bool> order_cache;
  std::optional<std::string> actor_override;
  uint64_t seq = 0;
  uint64_t undo_seq = 0;
  int64_t seg_seq = 0;
  uint64_t commit_seq = 0;
  uint64_t audit_seq = 0;
  bool trial_mode = false;

 private:
  DbInner() = default;
  static void tune_conn(duck::Connection& c, const std::filesystem::path& file);
  void create_internal_tables();
};

// Copies of the descriptions of the tables that are not closed, in list order.
std::vector<DatasetInfo> open_dataset_infos(const DbInner& db);

}  // namespace db
