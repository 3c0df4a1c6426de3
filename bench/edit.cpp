// Table edits on a 1,000,000-row × 10-column table, end to end through the
// dispatcher, each against the bare SQL it must at least run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"

namespace fs = std::filesystem;
using kelvra::Json;

namespace {

constexpr int kRows = 1000000;
constexpr int kCols = 10;

fs::path g_dir;
std::unique_ptr<kelvra::AppState> g_state;
std::unique_ptr<dispatch::Dispatcher> g_disp;
std::string g_id = "ds1", g_tbl = "t1";
std::map<std::string, double> g_ms;  // name → mean milliseconds
int g_round = 0;

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void build_fixture() {
  char t[] = "/tmp/kelvra-bench-edit-XXXXXX";
  g_dir = mkdtemp(t);
  kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
  g_state = std::make_unique<kelvra::AppState>(g_dir / "data");
  g_disp = std::make_unique<dispatch::Dispatcher>(*g_state, nullptr, 1);
  auto db = g_state->main_db()->lock();
  std::string cols;
  db::Dataset ds;
  for (int c = 0; c < kCols; ++c) {
    cols += ", 'r' || CAST(range AS VARCHAR) || '_c" + std::to_string(c) + "' AS c" + std::to_string(c);
    ds.info.columns.push_back({"c" + std::to_string(c), "text", std::nullopt});
  }
  db->conn->exec("CREATE TABLE t1 AS SELECT CAST(range + 1 AS BIGINT) AS __rid, CAST(range + 1 AS DOUBLE) AS __ord" +
                 cols + " FROM range(" + std::to_string(kRows) + ")");
  ds.info.id = g_id;
  ds.info.name = "Big";
  ds.info.rows = kRows;
  ds.tbl = g_tbl;
  db->datasets.push_back(std::move(ds));
  db->seq = 1;
  db->persist_meta();
  db->conn->exec("CHECKPOINT");
}

void must(const dispatch::Outcome& o, benchmark::State& state) {
  if (!o.ok) state.SkipWithError(o.text.c_str());
}

Json edits_10k(const std::string& tag) {
  Json e = Json::array();
  for (int i = 0; i < 10000; ++i) e.push_back(Json::array({1 + int64_t{i} * 100, 3, tag + std::to_string(i)}));
  return e;
}

std::string values_10k(const std::string& tag) {
  std::string v;
  for (int i = 0; i < 10000; ++i)
    v += (i ? ", (" : "(") + std::to_string(1 + int64_t{i} * 100) + ", " + db::sql_str(tag + std::to_string(i)) + ")";
  return v;
}

// Runs body each iteration, with prepare untimed; records the mean.
template <class Prep, class Body>
void timed(benchmark::State& state, const std::string& name, Prep prep, Body body) {
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++g_round;
    prep();
    state.ResumeTiming();
    auto t0 = Clock::now();
    body();
    total += ms_since(t0);
  }
  g_ms[name] = total / static_cast<double>(state.iterations());
}

void bare(const std::string& sql) {
  auto db = g_state->main_db()->lock();
  db->conn->exec(sql);
}

void BM_UpdateCell(benchmark::State& s) {
  timed(s, "update_cell", [] {}, [&] {
    must(g_disp->call("update_cell", Json{{"req", {{"id", g_id}, {"rid", 500000}, {"col", 2}, {"value", "u" + std::to_string(g_round)}}}}), s);
  });
}
void BM_SetCellsOne(benchmark::State& s) {
  timed(s, "set_cells 1", [] {}, [&] {
    must(g_disp->call("set_cells", Json{{"req", {{"id", g_id}, {"edits", Json::array({Json::array({500001, 2, "s" + std::to_string(g_round)})})}}}}), s);
  });
}
void BM_BareOne(benchmark::State& s) {
  timed(s, "bare 1", [] {}, [&] {
    auto db = g_state->main_db()->lock();
    db->conn->query("UPDATE t1 SET c2 = ? WHERE __rid = ?", {"b" + std::to_string(g_round), int64_t{500002}});
  });
}
void BM_SetCells10k(benchmark::State& s) {
  Json e;
  timed(s, "set_cells 10k", [&] { e = edits_10k("s" + std::to_string(g_round) + "_"); }, [&] {
    must(g_disp->call("set_cells", Json{{"req", {{"id", g_id}, {"edits", e}}}}), s);
  });
}
void BM_Undo10k(benchmark::State& s) {
  timed(s, "undo 10k",
        [&] { must(g_disp->call("set_cells", Json{{"req", {{"id", g_id}, {"edits", edits_10k("u" + std::to_string(g_round) + "_")}}}}), s); },
        [&] { must(g_disp->call("undo", Json{{"id", g_id}}), s); });
}
void BM_Bare10k(benchmark::State& s) {
  std::string v;
  timed(s, "bare 10k", [&] { v = values_10k("b" + std::to_string(g_round) + "_"); },
        [&] { bare("UPDATE t1 SET c3 = v.val FROM (VALUES " + v + ") AS v(__rid, val) WHERE t1.__rid = v.__rid"); });
}
void BM_UndoSnapshot(benchmark::State& s) {
  timed(s, "undo snapshot", [] {
    auto db = g_state->main_db()->lock();
    db->snapshot(0);
  }, [&] { must(g_disp->call("undo", Json{{"id", g_id}}), s); });
}
void BM_BareSwap(benchmark::State& s) {
  timed(s, "bare swap", [] { bare("CREATE TABLE t1_x AS SELECT * FROM t1"); }, [] {
    bare("BEGIN TRANSACTION; ALTER TABLE t1 RENAME TO t1_y; ALTER TABLE t1_x RENAME TO t1; COMMIT;");
    bare("DROP TABLE t1_y");  // the reversal keeps its old table as the redo backup instead
  });
}
// What deleting rows does with the row helpers: read them, delete, record.
void BM_Delete50k(benchmark::State& s) {
  std::vector<int64_t> rids;
  for (int i = 0; i < 50000; ++i) rids.push_back(3 + int64_t{i} * 20);
  timed(s, "delete 50k", [] {}, [&] {
    auto db = g_state->main_db()->lock();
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
  timed(s, "undo delete 50k", [&] {
    auto db = g_state->main_db()->lock();
    auto rows = db->read_rows_full(g_tbl, db->datasets[0].info.columns, rids);
    db->delete_rids(g_tbl, rids);
    db->record_deleted(0, db->datasets[0].info.columns, std::move(rows));
  }, [&] { must(g_disp->call("undo", Json{{"id", g_id}}), s); });
}
void BM_BareDelete50k(benchmark::State& s) {
  timed(s, "bare delete 50k", [] {
    bare("CREATE OR REPLACE TABLE keep50k AS SELECT * FROM t1 WHERE __rid % 20 = 11");
  }, [] {
    bare("DELETE FROM t1 WHERE __rid IN (SELECT __rid FROM keep50k)");
  });
  bare("INSERT INTO t1 SELECT * FROM keep50k");
}
void BM_BareInsert50k(benchmark::State& s) {
  timed(s, "bare insert 50k", [] {
    bare("CREATE OR REPLACE TABLE keep50k AS SELECT * FROM t1 WHERE __rid % 20 = 13; "
         "DELETE FROM t1 WHERE __rid IN (SELECT __rid FROM keep50k)");
  }, [] { bare("INSERT INTO t1 SELECT * FROM keep50k"); });
}

void ratio(const char* what, const char* of, const char* base) {
  if (!g_ms.count(of) || !g_ms.count(base) || g_ms[base] <= 0) return;
  std::cout << what << ": " << g_ms[of] << " ms / bare " << g_ms[base] << " ms = ratio " << g_ms[of] / g_ms[base]
            << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  build_fixture();
  auto reg = [](const char* n, void (*f)(benchmark::State&), int it) {
    benchmark::RegisterBenchmark(n, f)->Unit(benchmark::kMillisecond)->Iterations(it);
  };
  reg("bare_update_one", BM_BareOne, 30);
  reg("update_cell", BM_UpdateCell, 30);
  reg("set_cells_one", BM_SetCellsOne, 30);
  reg("bare_update_10k", BM_Bare10k, 10);
  reg("set_cells_10k", BM_SetCells10k, 10);
  reg("undo_10k", BM_Undo10k, 10);
  reg("bare_swap", BM_BareSwap, 5);
  reg("undo_snapshot", BM_UndoSnapshot, 5);
  reg("bare_delete_50k", BM_BareDelete50k, 5);
  reg("delete_50k", BM_Delete50k, 1);
  reg("bare_insert_50k", BM_BareInsert50k, 5);
  reg("undo_delete_50k", BM_UndoDelete50k, 5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ratio("update_cell, one cell", "update_cell", "bare 1");
  ratio("set_cells, one cell", "set_cells 1", "bare 1");
  ratio("set_cells, 10,000 cells", "set_cells 10k", "bare 10k");
  ratio("undo of the 10,000-cell edit", "undo 10k", "bare 10k");
  ratio("undo of a snapshot step", "undo snapshot", "bare swap");
  ratio("delete of 50,000 rows", "delete 50k", "bare delete 50k");
  ratio("undo of that delete", "undo delete 50k", "bare insert 50k");
  g_disp.reset();
  g_state.reset();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
