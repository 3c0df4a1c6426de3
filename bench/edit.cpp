// Table edits on a 1,000,000-row × 10-column table, end to end through the
// dispatcher, each against the bare SQL it must at least run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <map>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/dispatcher.hpp"
#include "duck/statement_trace.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "big_table.hpp"

using kelvra::Json;

namespace {

// Builds [row id, column, value] triples for set_cells. Row ids run 1, 101, 201 up to 999,901, so
// the edits are spread over the whole table instead of sitting in one block. With the tag "s4_",
// the third entry is [201, 3, "s4_2"].
Json edits_10k(const std::string& tag) {
  Json e = Json::array();
  for (int i = 0; i < 10000; ++i) e.push_back(Json::array({1 + int64_t{i} * 100, 3, tag + std::to_string(i)}));
  return e;
}

// Gives the bare UPDATE the same row ids and the same text pattern as edits_10k, as a SQL VALUES
// list. Each entry opens and closes its own parenthesis, so the tag "b4_" starts the list with (1,
// 'b4_0'), (101, 'b4_1').
std::string values_10k(const std::string& tag) {
  std::string v;
  for (int i = 0; i < 10000; ++i)
    v += (i ? ", (" : "(") + std::to_string(1 + int64_t{i} * 100) + ", " + db::sql_str(tag + std::to_string(i)) + ")";
  return v;
}

// The three one-cell benchmarks write to neighbouring rows 500000, 500001 and 500002 in the middle
// of the table, so none of them rewrites a cell another one has touched.
void BM_UpdateCell(benchmark::State& s) {
  timed(
      s, "update_cell", [] {},
      [&] {
        must(g_disp->call("update_cell",
                 Json{{"req", {{"id", g_id}, {"rid", 500000}, {"col", 2}, {"value", "u" + std::to_string(g_round)}}}}),
            s);
      });
}
void BM_SetCellsOne(benchmark::State& s) {
  timed(
      s, "set_cells 1", [] {},
      [&] {
        must(g_disp->call("set_cells",
                 Json{{"req", {{"id", g_id},
                                  {"edits", Json::array({Json::array({500001, 2, "s" + std::to_string(g_round)})})}}}}),
            s);
      });
}
void BM_BareOne(benchmark::State& s) {
  timed(
      s, "bare 1", [] {},
      [&] {
        // Taking the lock is part of the measured body. The statement goes straight to the
        // connection with bound parameters, leaving out the dispatcher and the JSON request.
        auto db = g_state->main_db()->lock();
        db->conn->query("UPDATE t1 SET c2 = ? WHERE __rid = ?", {"b" + std::to_string(g_round), int64_t{500002}});
      });
}
void BM_SetCells10k(benchmark::State& s) {
  // Declared outside both lambdas because the first fills it and the second reads it. Building the
  // 10,000 triples stays out of the measured body; copying them into the request does not.
  Json e;
  timed(
      s, "set_cells 10k", [&] { e = edits_10k("s" + std::to_string(g_round) + "_"); },
      [&] {
        must(g_disp->call("set_cells", Json{{"req", {{"id", g_id}, {"edits", e}}}}), s);
      });
}
// An undo needs a step to take back, so a fresh 10,000-cell edit is made in the preparing lambda
// and only the undo itself is in the measured one.
void BM_Undo10k(benchmark::State& s) {
  timed(
      s, "undo 10k",
      [&] {
        must(g_disp->call(
                 "set_cells", Json{{"req", {{"id", g_id}, {"edits", edits_10k("u" + std::to_string(g_round) + "_")}}}}),
            s);
      },
      [&] {
        must(g_disp->call("undo", Json{{"id", g_id}}), s);
      });
}
void BM_Bare10k(benchmark::State& s) {
  std::string v;
  timed(
      s, "bare 10k", [&] { v = values_10k("b" + std::to_string(g_round) + "_"); },
      [&] { bare("UPDATE t1 SET c3 = v.val FROM (VALUES " + v + ") AS v(__rid, val) WHERE t1.__rid = v.__rid"); });
}
void BM_UndoSnapshot(benchmark::State& s) {
  timed(
      s, "undo snapshot",
      [] {
        // The guard lives only as long as this lambda, so the workspace is unlocked again before
        // the undo goes through the dispatcher.
        auto db = g_state->main_db()->lock();
        db->snapshot(0);
      },
      [&] {
        must(g_disp->call("undo", Json{{"id", g_id}}), s);
      });
}
// The full copy is made in the preparing lambda; the measured part is only the swap and the drop.
// Afterwards t1 holds the same rows as before, and both helper names are free for the next round.
void BM_BareSwap(benchmark::State& s) {
  timed(
      s, "bare swap", [] { bare("CREATE TABLE t1_x AS SELECT * FROM t1"); },
      [] {
        // Both renames sit in one transaction, so t1 is never seen missing between them.
        bare("BEGIN TRANSACTION; ALTER TABLE t1 RENAME TO t1_y; ALTER TABLE t1_x RENAME TO t1; COMMIT;");
        bare("DROP TABLE t1_y");  // the reversal keeps its old table as the redo backup instead
      });
}
// What deleting rows does with the row helpers: read them, delete, record.
void BM_Delete50k(benchmark::State& s) {
  std::vector<int64_t> rids;
  // Row ids 3, 23, 43 up to 999,983: one row in twenty. The other 50,000-row benchmarks use
  // remainders 7, 11 and 13, so none of them needs rows that another one deletes.
  for (int i = 0; i < 50000; ++i) rids.push_back(3 + int64_t{i} * 20);
  timed(
      s, "delete 50k", [] {},
      [&] {
        auto db = g_state->main_db()->lock();
        // The rows have to be read before delete_rids, since record_deleted needs their full
        // content once they are gone from the table. One lock covers all four steps.
        auto rows = db->read_rows_full(g_tbl, db->datasets[0].info.columns, rids);
        db->delete_rids(g_tbl, rids);
        db->refresh_rows(0);
        db->record_deleted(0, db->datasets[0].info.columns, std::move(rows));
      });
  // Put the rows back for the next benchmark, through the undo being measured next.
}
void BM_UndoDelete50k(benchmark::State& s) {
  std::vector<int64_t> rids;
  for (int i = 0; i < 50000; ++i) rids.push_back(7 + int64_t{i} * 20);
  timed(
      s, "undo delete 50k",
      [&] {
        // Each round deletes the rows and records the step here, so the undo below has something
        // to take back. As that undo restores them, the same row ids serve the next round.
        auto db = g_state->main_db()->lock();
        auto rows = db->read_rows_full(g_tbl, db->datasets[0].info.columns, rids);
        db->delete_rids(g_tbl, rids);
        db->record_deleted(0, db->datasets[0].info.columns, std::move(rows));
      },
      [&] {
        must(g_disp->call("undo", Json{{"id", g_id}}), s);
      });
}
void BM_BareDelete50k(benchmark::State& s) {
  timed(
      s, "bare delete 50k", [] { bare("CREATE OR REPLACE TABLE keep50k AS SELECT * FROM t1 WHERE __rid % 20 = 11"); },
      [] { bare("DELETE FROM t1 WHERE __rid IN (SELECT __rid FROM keep50k)"); });
  bare("INSERT INTO t1 SELECT * FROM keep50k");
}
// The rows are saved first, then deleted by looking them up in the saved copy, so the order of the
// two statements matters. The measured insert puts back exactly what was removed, which leaves the
// table ready for another round.
void BM_BareInsert50k(benchmark::State& s) {
  timed(
      s, "bare insert 50k",
      [] {
        bare(
            "CREATE OR REPLACE TABLE keep50k AS SELECT * FROM t1 WHERE __rid % 20 = 13; "
            "DELETE FROM t1 WHERE __rid IN (SELECT __rid FROM keep50k)");
      },
      [] { bare("INSERT INTO t1 SELECT * FROM keep50k"); });
}

// Filled by note_statement while a trace is set and cleared at the start of print_phases, so it
// holds the statements of one call in the order they were reported.
std::vector<std::pair<std::string, double>> g_statements;

void note_statement(const std::string& sql, double ms) { g_statements.emplace_back(sql, ms); }

// Where one more call spends its time: each statement it ran, and the time
// outside them (the dispatcher, the command's own work, waits for the lock).
void print_phases(const char* what, const std::function<void()>& call) {
  g_statements.clear();
  // The trace is set before the clock starts and removed after it stops, so neither step counts
  // towards the total, and statements run outside the call are not collected.
  duck::set_statement_trace(note_statement);
  auto t0 = Clock::now();
  call();
  const double all = ms_since(t0);
  duck::set_statement_trace(nullptr);
  double inside = 0;
  std::printf("phases of %s: %.1f ms in all\n", what, all);
  for (const auto& [sql, ms] : g_statements) {
    inside += ms;
    std::printf("  %7.2f ms  %s%s\n", ms, sql.substr(0, 110).c_str(), sql.size() > 110 ? " …" : "");
  }
  // What the statements don't account for: a call of 12.0 ms with statements of 3.0 and 4.5 ms
  // leaves 4.5 ms here.
  std::printf("  %7.2f ms  outside statements\n", all - inside);
}

}  // namespace

int main(int argc, char** argv) {
  build_fixture("edit");
  reg("bare_update_one", BM_BareOne, 30);
  reg("update_cell", BM_UpdateCell, 30);
  reg("set_cells_one", BM_SetCellsOne, 30);
  reg("bare_update_10k", BM_Bare10k, 10);
  reg("set_cells_10k", BM_SetCells10k, 10);
  reg("undo_10k", BM_Undo10k, 10);
  reg("bare_swap", BM_BareSwap, 5);
  reg("undo_snapshot", BM_UndoSnapshot, 5);
  reg("bare_delete_50k", BM_BareDelete50k, 5);
  // Registered for a single round: its row ids are fixed and its body does not put the rows back,
  // so a second round would find nothing to delete.
  reg("delete_50k", BM_Delete50k, 1);
  reg("bare_insert_50k", BM_BareInsert50k, 5);
  reg("undo_delete_50k", BM_UndoDelete50k, 5);
  // Each entry holds a title and two labels, the command's and its bare counterpart's. The labels
  // have to match the strings given to timed, not the names given to reg.
  const int rc = run_and_report(argc, argv,
      {
          {"update_cell, one cell", "update_cell", "bare 1"},
          {"set_cells, one cell", "set_cells 1", "bare 1"},
          {"set_cells, 10,000 cells", "set_cells 10k", "bare 10k"},
          {"undo of the 10,000-cell edit", "undo 10k", "bare 10k"},
          {"undo of a snapshot step", "undo snapshot", "bare swap"},
          {"delete of 50,000 rows", "delete 50k", "bare delete 50k"},
          {"undo of that delete", "undo delete 50k", "bare insert 50k"},
      },
      [] {
        print_phases("update_cell", [] {
          g_disp->call("update_cell", Json{{"req", {{"id", g_id}, {"rid", 500000}, {"col", 2}, {"value", "phases"}}}});
        });
        // Takes back the edit made by the call just above, so these two have to stay in this
        // order.
        print_phases("its undo", [] { g_disp->call("undo", Json{{"id", g_id}}); });
        print_phases("set_cells, one cell", [] {
          g_disp->call(
              "set_cells", Json{{"req", {{"id", g_id}, {"edits", Json::array({Json::array({500001, 2, "phases"})})}}}});
        });
      });
  return rc;
}
