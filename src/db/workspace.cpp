// Opening a workspace database: tuning, internal tables, schema upgrade, install id.
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <system_error>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"
#include "util/private_files.hpp"

namespace db {

// Opens a workspace's DuckDB database and makes it ready for use. Opening a file goes in order
// through the engine, file permissions, connection, tuning, internal tables, install id and saved
// state; the in-memory form leaves out permissions, tuning and saved state. The table scripts can
// run again at each open because their statements are guarded by IF NOT EXISTS. TMP_SEQ counts
// across the whole process and here supplies the last part of a new install id.
std::atomic<uint64_t> TMP_SEQ{0};

namespace {

// IF NOT EXISTS leaves a table that is already there as it is, so a column added only here would
// not reach an older file; it has to go into kUpgrade too. Some columns, such as author in
// __commits and account in __audit, come from kUpgrade alone, so a new file needs both scripts.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS __kv (k VARCHAR PRIMARY KEY, v VARCHAR);"
    "CREATE TABLE IF NOT EXISTS __meta (dsid VARCHAR, name VARCHAR, tbl VARCHAR, columns VARCHAR, segments VARCHAR);"
    "CREATE TABLE IF NOT EXISTS __commits (id VARCHAR, parent VARCHAR, branch VARCHAR, message VARCHAR, ts VARCHAR, "
    "manifest VARCHAR);"
    "CREATE TABLE IF NOT EXISTS __refs (branch VARCHAR PRIMARY KEY, head VARCHAR);"
    "CREATE TABLE IF NOT EXISTS __audit (seq BIGINT, ts VARCHAR, actor VARCHAR, dsid VARCHAR, tname VARCHAR, action "
    "VARCHAR, detail VARCHAR, rid BIGINT, col BIGINT, uid VARCHAR);"
    "CREATE TABLE IF NOT EXISTS __recovery (seq BIGINT, ts VARCHAR, dsid VARCHAR, tname VARCHAR, kind VARCHAR, label "
    "VARCHAR, columns VARCHAR, payload VARCHAR, uid VARCHAR);"
    "CREATE TABLE IF NOT EXISTS __team_base (path VARCHAR PRIMARY KEY, body VARCHAR);"
    "CREATE TABLE IF NOT EXISTS __team_marks (dsid VARCHAR, rid BIGINT, col VARCHAR, who VARCHAR, ts BIGINT, was "
    "VARCHAR, how VARCHAR);"
    "CREATE TABLE IF NOT EXISTS __row_locks (tname VARCHAR, k VARCHAR, n BIGINT, PRIMARY KEY (tname, k));";

// Files written by earlier versions lack these columns.
constexpr const char* kUpgrade =
    "ALTER TABLE __commits ADD COLUMN IF NOT EXISTS author VARCHAR; "
    "ALTER TABLE __audit ADD COLUMN IF NOT EXISTS rid BIGINT; "
    "ALTER TABLE __audit ADD COLUMN IF NOT EXISTS col BIGINT; "
    "ALTER TABLE __audit ADD COLUMN IF NOT EXISTS uid VARCHAR; "
    "ALTER TABLE __audit ADD COLUMN IF NOT EXISTS account VARCHAR; "
    "ALTER TABLE __audit ADD COLUMN IF NOT EXISTS changes VARCHAR; "
    "ALTER TABLE __audit ADD COLUMN IF NOT EXISTS changed_n BIGINT; "
    "ALTER TABLE __recovery ADD COLUMN IF NOT EXISTS uid VARCHAR;";

// Counts the CPUs in the process's affinity mask, not those in the machine: pinned to 2 cores of
// 16, it gives 2. When the mask can't be read or is empty, the answer is 4.
unsigned available_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return 4;
}

// Reads a setting back for the log line in tune_conn. A failed query, an empty result or a NULL
// all give "?", so logging can't stop a workspace from opening.
std::string setting_text(duck::Connection& c, const std::string& name) {
  try {
    auto r = c.query("SELECT CAST(current_setting(" + sql_str(name) + ") AS VARCHAR)", std::vector<duck::Bind>{});
    if (r.rows() == 0 || r.cols() == 0 || r.is_null(0, 0)) return "?";
    return r.text(0, 0);
  } catch (const std::exception&) {
    return "?";
  }
}

std::unique_ptr<duck::Database> open_engine(const std::string& path) {
  try {
    return std::make_unique<duck::Database>(path);
  } catch (const std::exception& e) {
    throw kelvra::UserError(std::string("failed to open DuckDB: ") + e.what());
  }
}

}  // namespace

// Whole seconds since 1970 as decimal text. A clock set before 1970 gives "0", so the text has no
// minus sign.
std::string DbInner::now_ts() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return secs.count() < 0 ? "0" : std::to_string(secs.count());
}

// Each setting has its own try, so one the engine refuses keeps its previous value and the others
// are still applied. The values logged at the end are read back from the engine and show what is
// really in force.
void DbInner::tune_conn(duck::Connection& c, const std::filesystem::path& file) {
  try {
    c.exec("SET threads TO " + std::to_string(available_threads()) + ";");
  } catch (const std::exception&) {
  }
  // The engine sizes a commit of scattered cell updates at ~40 KB per vector
  // touched (~20 MB for one column of a million rows), far above what it
  // writes to the log; at the 16 MB default such a commit rewrites the whole
  // column instead. Exit and slot release still checkpoint.
  try {
    c.exec("SET checkpoint_threshold = '64MiB';");
  } catch (const std::exception&) {
  }
  // Spill files go beside the workspace: /data/a.db uses /data/kelvra_tmp. A bare file name has no
  // parent path, and the engine then keeps its own choice.
  if (file.has_parent_path()) {
    auto spill = file.parent_path() / "kelvra_tmp";
    kelvra::private_dir(spill);
    try {
      c.exec("SET temp_directory = " + sql_str(kelvra::path_text(spill)) + ";");
    } catch (const std::exception&) {
    }
  }
  std::string threads = setting_text(c, "threads");
  std::string mem = setting_text(c, "memory_limit");
  std::string tmp = setting_text(c, "temp_directory");
  std::cerr << "[kelvra] DuckDB tuned: threads=" << threads << " memory_limit=" << mem << " temp_directory=" << tmp
            << std::endl;
}

// The tables must exist before kUpgrade can alter them, so the two scripts run in this order.
void DbInner::create_internal_tables() {
  try {
    conn->exec(kCreate);
  } catch (const std::exception&) {
  }
  try {
    conn->exec(kUpgrade);
  } catch (const std::exception&) {
  }
  // The row loader's view, left behind when a process was killed while loading.
  for (const char* drop : {"DROP VIEW IF EXISTS __text_rows", "DROP TABLE IF EXISTS __text_rows"}) {
    // DuckDB raises an error when the name belongs to the other kind of object, even with IF
    // EXISTS. A separate try for each lets the DROP TABLE run after a failed DROP VIEW.
    try {
      conn->exec(drop);
    } catch (const std::exception&) {
    }
  }
}

DbInner DbInner::open(const std::filesystem::path& file) {
  DbInner d;
  d.database = open_engine(kelvra::path_text(file));
  // The engine makes its files readable by everyone; a workspace is its owner's alone.
  kelvra::private_file(file);
  // The log's name is the whole file name plus ".wal", so work.db has work.db.wal.
  kelvra::private_file(kelvra::path_text(file) + ".wal");
  d.conn = std::make_unique<duck::Connection>(*d.database);
  tune_conn(*d.conn, file);
  d.db_path = file;
  d.create_internal_tables();
  d.install_id = d.ensure_install_id();
  d.load_state();
  return d;
}

// A new in-memory database starts empty, so there is no saved state to load and a new install id
// is made on each call.
DbInner DbInner::open_mem() {
  DbInner d;
  d.database = open_engine(":memory:");
  d.conn = std::make_unique<duck::Connection>(*d.database);
  d.create_internal_tables();
  d.install_id = d.ensure_install_id();
  return d;
}

// Returns the stored id, or makes and stores one when the key is missing or its text is empty. An
// id looks like inst-1700000000-4242-0: the process id tells apart processes started in the same
// second, and the counter tells apart workspaces opened by one process in that second.
std::string DbInner::ensure_install_id() {
  auto got = get_kv_checked("install_id");
  if (got.present() && !got.text.empty()) return got.text;
  uint64_t n = TMP_SEQ.fetch_add(1);
  std::string id =
      "inst-" + now_ts() + "-" + std::to_string(static_cast<uint32_t>(::getpid())) + "-" + std::to_string(n);
  try_set_kv("install_id", id);
  return id;
}

}  // namespace db
