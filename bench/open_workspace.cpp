// Opening a workspace of 50 tables × 100,000 rows, against the bare DuckDB work
// of the same opening: the engine, a connection and one count per table.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <iostream>

#include "db/db_inner.hpp"
#include "db/sql.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kTables = 50;
constexpr int kRows = 100000;

fs::path g_dir;
fs::path g_file;
double g_open_ns = 0, g_bare_ns = 0;

void build_fixture() {
  char t[] = "/tmp/kelvra-bench-XXXXXX";
  g_dir = mkdtemp(t);
  g_file = g_dir / "ws.duckdb";
  db::DbInner d = db::DbInner::open(g_file);
  for (int i = 1; i <= kTables; ++i) {
    std::string tbl = "t" + std::to_string(i);
    d.conn->exec("CREATE TABLE " + db::qident(tbl) +
                 " AS SELECT range + 1 AS __rid, CAST(range + 1 AS DOUBLE) AS __ord, CAST(range AS VARCHAR) AS "
                 "\"Id\", 'name ' || CAST(range % 977 AS VARCHAR) AS \"Name\", CAST(range * 1.5 AS VARCHAR) AS "
                 "\"Amount\" FROM range(" +
                 std::to_string(kRows) + ")");
    db::Dataset ds;
    ds.info.id = "ds" + std::to_string(i);
    ds.info.name = "Table " + std::to_string(i);
    ds.info.columns = {
        {"Id", "number", std::nullopt}, {"Name", "text", std::nullopt}, {"Amount", "number", std::nullopt}};
    ds.info.rows = kRows;
    ds.tbl = tbl;
    d.datasets.push_back(std::move(ds));
  }
  d.seq = kTables;
  d.persist_meta();
  d.conn->exec("CHECKPOINT");
}

void BM_OpenWorkspace(benchmark::State& state) {
  g_open_ns = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    db::DbInner d = db::DbInner::open(g_file);
    benchmark::DoNotOptimize(d.datasets.size());
    g_open_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    if (d.datasets.size() != kTables) state.SkipWithError("tables missing after open");
  }
  g_open_ns /= static_cast<double>(state.iterations());
}

void BM_BareDuckDB(benchmark::State& state) {
  g_bare_ns = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    duck::Database raw(g_file.string());
    duck::Connection c(raw);
    int64_t total = 0;
    for (int i = 1; i <= kTables; ++i) total += db::count_table(c, "t" + std::to_string(i));
    benchmark::DoNotOptimize(total);
    g_bare_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  }
  g_bare_ns /= static_cast<double>(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  build_fixture();
  benchmark::RegisterBenchmark("open_workspace/50x100000", BM_OpenWorkspace)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("bare_duckdb_counts/50x100000", BM_BareDuckDB)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_bare_ns > 0)
    std::cout << "open_workspace / bare DuckDB: " << g_open_ns / 1e6 << " ms / " << g_bare_ns / 1e6 << " ms = ratio "
              << g_open_ns / g_bare_ns << std::endl;
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
