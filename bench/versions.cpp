// Local versions of a 1,000,000-row × 10-column table through the dispatcher, each against the bare SQL
// doing the same copies, and the version list of long histories against one read of the version table.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>

#include "db/db_inner.hpp"
#include "dispatch/dispatcher.hpp"
#include "store/app_state.hpp"
#include "big_table.hpp"

using kelvra::Json;

namespace {

// The checkpoint moves the write-ahead log into the database file, so its size covers what was
// just written. Without a path the answer is 0.
uintmax_t file_size_after_checkpoint() {
  auto db = g_state->main_db()->lock();
  db->conn->exec("CHECKPOINT");
  std::error_code ec;
  return db->db_path ? fs::file_size(*db->db_path, ec) : 0;
}

void BM_Commit(benchmark::State& s) {
  // Set by the setup lambda and compared after timed returns, so the growth printed is counted
  // from the last setup. It is in units of 1e6 bytes: 5,000,000 bytes print as 5 MB.
  uintmax_t before = 0;
  timed(
      s, "commit", [&] { before = file_size_after_checkpoint(); },
      [&] {
        must(g_disp->call("vcs_commit", Json{{"message", "bench"}}), s);
      });
  const uintmax_t after = file_size_after_checkpoint();
  std::cout << "file growth per commit: " << static_cast<double>(after - before) / 1e6 << " MB" << std::endl;
}
// The round number is part of the table name because CREATE TABLE fails on a name already taken.
// BM_BareRestore uses the prefix bare_r, so the two never clash.
void BM_BareCopy(benchmark::State& s) {
  timed(
      s, "bare copy", [] {}, [] { bare("CREATE TABLE bare_" + std::to_string(g_round) + " AS SELECT * FROM t1"); });
}
void BM_Restore(benchmark::State& s) {
  timed(
      s, "restore", [] {},
      [&] {
        must(g_disp->call("vcs_restore", Json{{"commit", "v1"}}), s);
      });
}
void BM_BareRestore(benchmark::State& s) {
  timed(
      s, "bare restore", [] {},
      [] { bare("CREATE TABLE bare_r" + std::to_string(g_round) + " AS SELECT * FROM k1_0"); });
}

// A history of n versions straight in the tables, the head at its newest.
void history_of(int n) {
  // Held to the end, so the new rows and the moved head change under one lock.
  auto db = g_state->main_db()->lock();
  db->conn->exec("DELETE FROM __commits");
  // For n = 3 this gives h0 without a parent, h1 on h0 and h2 on h1, and the head becomes h2. n
  // must be at least 1, or the head would name a row that does not exist.
  db->conn->exec(
      "INSERT INTO __commits (id, parent, branch, message, ts, manifest, author) SELECT 'h' || range, "
      "CASE WHEN range = 0 THEN NULL ELSE 'h' || (range - 1) END, 'main', 'm', '0', '[]', 'A' FROM range(" +
      std::to_string(n) + ")");
  db->head = "h" + std::to_string(n - 1);
}
template <int N>
void BM_State(benchmark::State& s) {
  const std::string name = "state " + std::to_string(N);
  timed(
      s, name, [] { history_of(N); }, [&] { must(g_disp->call("vcs_state", Json::object()), s); });
}
template <int N>
void BM_BareSelect(benchmark::State& s) {
  const std::string name = "bare select " + std::to_string(N);
  timed(
      s, name, [] { history_of(N); }, [] { bare("SELECT id, parent, branch, message, ts, author FROM __commits"); });
}

}  // namespace

int main(int argc, char** argv) {
  build_fixture("versions");
  reg("bare_copy", BM_BareCopy, 3);
  reg("vcs_commit", BM_Commit, 3);
  reg("bare_restore", BM_BareRestore, 3);
  reg("vcs_restore", BM_Restore, 3);
  // From here on history_of replaces the rows of __commits, so a benchmark that needs the
  // fixture's own history belongs above this line.
  reg("bare_select_1000", BM_BareSelect<1000>, 5);
  reg("vcs_state_1000", BM_State<1000>, 5);
  reg("bare_select_10000", BM_BareSelect<10000>, 5);
  reg("vcs_state_10000", BM_State<10000>, 5);
  // The second and third strings must match the names given to timed, such as "state " + "1000".
  return run_and_report(argc, argv,
      {
          {"vcs_commit, 1,000,000 x 10", "commit", "bare copy"},
          {"vcs_restore, 1,000,000 x 10", "restore", "bare restore"},
          {"vcs_state, 1,000 versions", "state 1000", "bare select 1000"},
          {"vcs_state, 10,000 versions", "state 10000", "bare select 10000"},
      });
}
