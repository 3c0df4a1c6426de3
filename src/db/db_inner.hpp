// One open workspace database: the connection, its tables and settings.
#pragma once
// Every table command runs with it locked (kelvra::Guarded<DbInner>). The
// methods of the first subsystems are declared here, grouped by subsystem, and
// defined in their folders; newer subsystems add free functions on DbInner& in
// their own folders instead.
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

#include "db/audit_change.hpp"
#include "db/filters.hpp"
#include "db/kv_held.hpp"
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

// Records of the subsystems whose operations are declared below; each is
// defined in its subsystem's folder.
struct Identity;
struct GridQuery;
struct Page;
struct GroupBy;
struct GroupLayout;
struct ColStats;
struct Views;
struct Fields;
struct FieldDef;
struct Locks;
struct Guarded;
struct Bindings;
struct CellEdit;
struct AuditEntry;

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
  // Every write to __kv goes through these, so settings held for a command
  // (HeldSettings) never answer with a value the command has replaced.
  KvRead get_kv_checked(const std::string& key);
  // Absent and failed both give nothing.
  std::optional<std::string> get_kv(const std::string& key) { return get_kv_checked(key).value(); }
  // The upsert; throws duck::Error.
  void set_kv(const std::string& key, const std::string& value);
  // The upsert, a failure dropped; false when it failed.
  bool try_set_kv(const std::string& key, const std::string& value) noexcept;
  // Compact JSON of a record under key; a failure to serialise or write is dropped.
  void save_json_kv(const std::string& key, const kelvra::Json& value) noexcept;
  // Removes the key; throws duck::Error.
  void erase_kv(const std::string& key);
  // The key is about to be written by a statement of the caller's own.
  void note_kv_write(const std::string& key);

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

  // ---- identity (store/identity.cpp) ----------------------------------------
  Identity identity_set(const std::string& name);
  // Distinct audit actors in order; throws duck::Error.
  std::vector<std::string> audit_actors();

  // ---- recovery bin (editing/recovery.cpp) ----------------------------------
  int64_t recovery_days();
  void prune_recovery();

  // ---- business documents (documents/templates.cpp) -------------------------
  // Recomputes a template table's computed cells and totals; nothing for others.
  // Returns an error text, or nothing.
  std::optional<std::string> recompute_template(size_t pos);

  // ---- page queries and saved views (queries/: page_query.cpp, grouped.cpp,
  //      stats.cpp, positions.cpp, views.cpp) -----------------------------------
  // Failures throw kelvra::UserError with the sentence, or duck::Error.
  Page query_page(const std::string& id, uint64_t offset, uint64_t limit, const GridQuery& q, bool diffs_only);
  GroupLayout group_layout(const std::string& id, const Frag& where, const GroupBy& group);
  Page query_page_grouped(
      const std::string& id, uint64_t offset, uint64_t limit, const GridQuery& q, const GroupBy& group);
  std::vector<int64_t> rids_for_rows_grouped(
      const std::string& id, const std::vector<int64_t>& rows, const GridQuery& q, const GroupBy& group);
  int64_t count(const std::string& id, const std::string& filter, const std::vector<Cond>& conds, bool diffs_only);
  std::vector<ColStats> column_stats(const std::string& id, const std::string& filter, const std::vector<Cond>& conds,
      const std::vector<uint64_t>& cols);
  std::vector<int64_t> rids_for_rows(const std::string& id, const std::vector<int64_t>& rows, const GridQuery& q);
  std::vector<std::optional<int64_t>> rows_for_rids(
      const std::string& id, const std::vector<int64_t>& rids, const GridQuery& q);
  std::optional<int64_t> row_index(const std::string& id, int64_t rid);
  // Never fails: a missing or unreadable value gives no views.
  Views views();
  // A failure to store is dropped.
  void save_views(const Views& v);
  // Are the table's rows stored in ascending __ord (the order cache, filled on demand).
  bool stored_in_order(const std::string& tbl);
  // The table was just written with every row numbered by its storage position:
  // its storage order is display order until the next write, with no check.
  void note_stored_in_order(const std::string& tbl);

  // ---- fields, keys and locks (fields/: fields.cpp, locks.cpp, auto_fields.cpp,
  //      row_keys.cpp, masking.cpp, lock_commands.cpp, field_commands.cpp) ------
  // Readers never fail: a missing or unreadable setting reads as empty.
  Fields fields();
  void save_fields(const Fields& f);
  // For a change: missing reads as empty, unreadable refuses (UserError).
  Fields fields_for_change();
  // One definition per column of the table (stored or default), by order.
  std::vector<FieldDef> field_list(const std::string& table);

  Locks locks();
  Locks locks_for_change();
  void save_locks(const Locks& l);
  // Each check answers nothing (go ahead) or the refusal sentence.
  std::optional<std::string> check_values(size_t pos, const std::vector<size_t>& cols);
  std::optional<std::string> check_values_in(size_t pos, std::optional<size_t> col);
  std::optional<std::string> check_structure(const std::string& table, const std::optional<std::string>& column);
  std::optional<std::string> check_rows(size_t pos, const std::vector<int64_t>& rids);
  std::optional<std::string> check_rows_sweep(size_t pos);
  // One audit entry "Locked {kind}" / "Unlocked {kind}".
  void audit_lock(const std::string& table, bool on, const std::string& kind, const std::string& detail);

  // After a row-changing edit (after its undo step and audit entry). Never fails.
  void auto_fill(size_t pos, const std::vector<int64_t>& changed, const std::vector<int64_t>& added);
  void number_blanks(const std::string& tbl, const FieldDef& def);
  // Fills the blanks a column had before it became automatic; throws UserError.
  void auto_backfill(const std::string& table, const std::string& column);

  Guarded guarded();
  Guarded guarded_for_change();
  void save_guarded(const Guarded& g);
  std::set<std::string> sensitive_columns(const std::string& table);

  // ---- relationship services used by fields and locks (relations/bindings.cpp)
  std::optional<std::string> identifying_column(const std::string& table);
  Bindings bindings();

  // ---- columns (editing/columns.cpp) ----------------------------------------
  DatasetInfo add_column(const std::string& id, size_t pos, const std::string& name);
  DatasetInfo delete_column(const std::string& id, size_t col);
  DatasetInfo rename_column(const std::string& id, size_t col, const std::string& name);
  DatasetInfo ensure_columns(const std::string& id, uint64_t n);
  // The first row becomes the column names, or the names a first row (editing/header_toggle.cpp).
  DatasetInfo toggle_header(const std::string& id);

  // ---- table editing, undo, audit and recovery -----------------------------
  // Failures throw kelvra::UserError (a sentence) or duck::Error (the engine's
  // message); the writers of the audit log and the recovery bin never fail.

  // Row helpers (editing/rows.cpp).
  int64_t next_rid(const std::string& tbl);
  // After the anchor row: the midpoint to the next larger order, else +1.
  double next_ord(const std::string& tbl, std::optional<int64_t> after = std::nullopt);
  // Replaces the temporary table __ridset(rid) with these ids.
  void fill_rid_set(const std::vector<int64_t>& rids);
  void delete_rids(const std::string& tbl, const std::vector<int64_t>& rids);
  // Rows of those ids that exist, in display order.
  std::vector<undo::DeletedRow> read_rows_full(
      const std::string& tbl, const std::vector<ColumnInfo>& cols, const std::vector<int64_t>& rids);
  std::vector<std::vector<std::string>> read_all_rows(const std::string& tbl, const std::vector<std::string>& cols);
  // (rid, value) in display order; NULL as nullopt.
  std::vector<std::pair<int64_t, std::optional<std::string>>> read_column_values(
      const std::string& tbl, const std::string& col);
  // NULL as nullopt. Throws kelvra::UserError (row_missing) for a row that is not there.
  std::optional<std::string> cell_value(const std::string& tbl, int64_t rid, const std::string& col);
  std::string cell_text(
      const std::string& table_name, const std::string& key_col, const std::string& key, const std::string& col);
  // Recounts the table's rows and recomputes a template's totals.
  void refresh_rows(size_t pos);
  // The same with the rows counted already.
  void refresh_rows(size_t pos, uint64_t counted);

  // Bulk row insert (editing/bulk_insert.cpp). Each row's values fill the columns from
  // start_col; values past the last column are dropped, unfilled columns hold ''.
  // `cols` are the user column names in column order. The core runs inside the
  // caller's transaction; the bulk form opens its own.
  void insert_rows_bulk(const std::string& tbl, const std::vector<std::string>& cols,
      const std::vector<std::vector<std::string>>& rows, size_t start_col, int64_t first_rid, double first_ord);
  void insert_rows_core(const std::string& tbl, const std::vector<std::string>& cols,
      const std::vector<std::vector<std::string>>& rows, size_t start_col, int64_t first_rid, double first_ord);

  // Row operations (editing/row_ops.cpp).
  DatasetInfo insert_row(const std::string& id, std::optional<int64_t> after);
  DatasetInfo append_rows(const std::string& id, const std::vector<std::vector<std::string>>& rows, size_t start_col);
  DatasetInfo delete_rows(const std::string& id, const std::vector<int64_t>& rids);
  DatasetInfo duplicate_rows(const std::string& id, const std::vector<int64_t>& rids);
  DatasetInfo move_rows(const std::string& id, const std::vector<int64_t>& rids, std::optional<int64_t> before);
  std::vector<std::vector<std::string>> copy_rows(const std::string& id, const std::vector<int64_t>& rids);
  // Appends one record to the table of that display name.
  void insert_row_into(const std::string& table, const std::vector<std::pair<std::string, std::string>>& pairs);

  // Pasting (editing/paste.cpp).
  DatasetInfo paste_rows(const std::string& id, const std::vector<std::vector<std::string>>& rows, size_t start_col);
  DatasetInfo paste_block(const std::string& id, const std::vector<std::vector<std::string>>& rows, uint64_t at_row,
      size_t start_col, bool skip_empty, bool take_snapshot);

  // Sections (editing/sections.cpp).
  DatasetInfo insert_divider(const std::string& id, std::optional<int64_t> after, bool above, const std::string& label,
      const std::string& color);
  DatasetInfo remove_divider(const std::string& id, int64_t seg);
  DatasetInfo rename_divider(const std::string& id, int64_t seg, const std::string& label);
  DatasetInfo recolor_divider(const std::string& id, int64_t seg, const std::string& color);

  // Audit log (editing/audit.cpp).
  using ChangeList = std::pair<std::vector<CellChange>, uint64_t>;  // sample, full total
  void audit_full(const std::string& dsid, const std::string& tname, const std::string& action,
      const std::string& detail, std::optional<int64_t> rid, std::optional<size_t> col,
      std::optional<ChangeList> changes) noexcept;
  void audit_at(size_t pos, const std::string& action, const std::string& detail,
      std::optional<int64_t> rid = std::nullopt, std::optional<size_t> col = std::nullopt) noexcept;
  void audit_i_changes(size_t pos, const std::string& action, const std::string& detail,
      std::vector<CellChange> changes, uint64_t total) noexcept;
  std::string actor();
  std::vector<AuditEntry> audit_log(
      const std::optional<std::vector<std::string>>& dsids, const std::optional<std::string>& actor, int64_t limit);

  // Recovery bin (editing/recovery_bin.cpp; retention and pruning in editing/recovery.cpp).
  void save_recovery(const std::string& kind, const std::string& label, const std::vector<std::string>& columns,
      const std::vector<std::vector<std::string>>& rows) noexcept;
  int64_t set_recovery_days(int64_t days);
  DatasetInfo recovery_restore(const std::string& uid);

  // Undo stacks (editing/undo.cpp). Recording clears the redo stack and keeps 25 steps.
  void push_cell_undo(size_t pos, int64_t rid, size_t col, std::optional<std::string> old);
  void record_cells(size_t pos, std::vector<undo::Cell> cells);
  void record_inserted(size_t pos, std::vector<int64_t> rids);
  void record_deleted(size_t pos, std::vector<ColumnInfo> columns, std::vector<undo::DeletedRow> rows);
  void record_added_columns(size_t pos, std::vector<undo::ColSnap> cols);
  // Clears the redo stack, pushes the step and caps the undo stack.
  void record_step(size_t pos, UndoOp op);
  // Copies the table into a new backup table and records a Snapshot step;
  // cells_kept marks a change that writes no cell value (a rename, a row move).
  void snapshot(size_t pos, bool cells_kept = false);
  void clear_redo(size_t pos);
  void cap_undo(size_t pos);
  // Discards the table's whole history, backup tables included.
  void forget_undo(size_t pos);

  // Undo and redo (editing/undo_apply.cpp).
  DatasetInfo undo(const std::string& id);
  DatasetInfo redo(const std::string& id);
  DatasetInfo undo_step(const std::string& id);
  std::pair<bool, bool> can_undo(const std::string& id);
  // Reverses the step and pushes its inverse onto the other stack.
  void apply_reverse(size_t pos, UndoOp step, bool redoing);

  // Cell edits (editing/cell_edits.cpp, editing/cell_update.cpp).
  // Writes (rid, position, value) triples in one transaction, a missing value as
  // NULL; positions past the columns are dropped; of two triples for one cell the later wins.
  void apply_cell_edits(
      const std::string& tbl, const std::vector<ColumnInfo>& cols, const std::vector<undo::Cell>& edits);
  DatasetInfo set_cells(const std::string& id, const std::vector<CellEdit>& edits);
  DatasetInfo update_cell(const std::string& id, int64_t rid, size_t col, const std::string& value);
  DatasetInfo fill_cells(const std::string& id, const std::vector<int64_t>& rids,
      const std::vector<std::pair<uint64_t, std::string>>& cols);

  // Table lifecycle (editing/tables.cpp).
  // The one way a table is made from a header and rows; checks no name.
  DatasetInfo create_table_from(const std::string& name, const std::vector<std::string>& header,
      const std::vector<std::vector<std::string>>& rows);
  DatasetInfo new_blank_table();
  DatasetInfo rename_table(const std::string& id, const std::string& name);
  // Deletes the table; nothing when no table has the id.
  void delete_table(const std::string& id);

  // CSV import (import_export/csv_import.cpp). `internal` files are our own comma CSV and
  // are read with that dialect stated; other files are sniffed.
  DatasetInfo import_csv_as(const std::filesystem::path& path, const std::string& name, bool internal = false);
  // A user's CSV file as a new table named by its file name, with its audit entry.
  DatasetInfo import_csv(const std::filesystem::path& path);

  // ---- CSV and tab-separated text, export, sample (import_export/: csv_text.cpp,
  //      tsv.cpp, csv_export.cpp, sample.cpp) -------------------------------------
  // The table in the program's own CSV dialect: header, rows by __ord, LF ends.
  std::string table_to_csv(const Dataset& d);
  // Rows by __ord as tab-separated text, no header, no final line end.
  std::string table_tsv(const std::string& id);
  // Writes the table to a CSV file with sensitive columns masked.
  void export_csv(const std::string& id, const std::filesystem::path& path);
  DatasetInfo load_sample();

  // ---- fields ---------------------------------------------------------------
  duck::Connection& c() { return *conn; }

  // The process-wide claim on the file (store/file_registry.hpp); declared first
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
  KvHeld kv_held;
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
// Gives every table's description its write clock, so each copy of it tells the
// version of the rows as they are when it is written out. Cheap; never fails.
void clock_tables(DbInner& db);

// Lists a filled physical table `tbl` (made under sequence number n) as the
// data table `name` and saves the list; drops `tbl` if it can't be read.
DatasetInfo adopt_table(DbInner& db, uint64_t n, const std::string& tbl, const std::string& name);

}  // namespace db
