// The table the editing benchmarks work on: kRows × kCols text columns in a
// fresh data directory, reached through the dispatcher, plus the timing loop.
#pragma once
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "db/db_inner.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"

namespace fs = std::filesystem;

constexpr int kRows = 1000000;
constexpr int kCols = 10;

inline fs::path g_dir;
inline std::unique_ptr<kelvra::AppState> g_state;
inline std::unique_ptr<dispatch::Dispatcher> g_disp;
inline std::string g_id = "ds1", g_tbl = "t1";
inline std::map<std::string, double> g_ms;
// Goes up once per timed iteration over all benchmarks, so a body that builds its value from it
// writes a new text each round instead of repeating the last one.
inline int g_round = 0;

using Clock = std::chrono::steady_clock;
inline double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Must run before anything else here is used, since it creates g_state and g_disp.
inline void build_fixture(const std::string& name) {
  std::string t = "/tmp/kelvra-bench-" + name + "-XXXXXX";
  g_dir = mkdtemp(t.data());
  kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
  g_state = std::make_unique<kelvra::AppState>(g_dir / "data");
  g_disp = std::make_unique<dispatch::Dispatcher>(*g_state, nullptr, 1);
  auto db = g_state->main_db()->lock();
  std::string cols;
  db::Dataset ds;
  // Cell texts count from 0 but row ids from 1: the row with __rid 1 holds 'r0_c3' in c3. The
  // dataset's column list is built in the same loop, so it can't drift from the table.
  for (int c = 0; c < kCols; ++c) {
    cols += ", 'r' || CAST(range AS VARCHAR) || '_c" + std::to_string(c) + "' AS c" + std::to_string(c);
    ds.info.columns.push_back({"c" + std::to_string(c), "text", std::nullopt});
  }
  db->conn->exec("CREATE TABLE t1 AS SELECT CAST(range + 1 AS BIGINT) AS __rid, CAST(range + 1 AS DOUBLE) AS __ord" +
                 cols + " FROM range(" + std::to_string(kRows) + ")");
  // The SQL above made only the physical table; this entry makes it known as a dataset, so its id,
  // table name and row count must agree with what was created.
  ds.info.id = g_id;
  ds.info.name = "Big";
  ds.info.rows = kRows;
  ds.tbl = g_tbl;
  db->datasets.push_back(std::move(ds));
  db->seq = 1;
  db->persist_meta();
  // Moves the load into the database file now, so that work doesn't fall into the first timed
  // call.
  db->conn->exec("CHECKPOINT");
}

inline void must(const dispatch::Outcome& o, benchmark::State& state) {
  // Only marks the run as failed; the calling body carries on after it.
  if (!o.ok) state.SkipWithError(o.text.c_str());
}

// Runs body each iteration, with prepare untimed; records the mean.
template <class Prep, class Body>
void timed(benchmark::State& state, const std::string& name, Prep prep, Body body) {
  // A second clock beside the library's own, covering body alone, so run_and_report can divide the
  // means by name.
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

inline void bare(const std::string& sql) {
  auto db = g_state->main_db()->lock();
  db->conn->exec(sql);
}

// The fixed iteration count stops the library from choosing its own, so the number of edits to the
// shared table is known.
inline void reg(const char* name, void (*f)(benchmark::State&), int iterations) {
  benchmark::RegisterBenchmark(name, f)->Unit(benchmark::kMillisecond)->Iterations(iterations);
}

// A figure printed against the bare work it needs, both measured in this run.
struct Ratio {
  const char* what;
  // Both are keys of g_ms and must equal the names the timings were recorded under.
  const char* of;
  const char* base;
};

// Runs what was registered, prints the ratios, runs last (the fixture still
// there) and removes the fixture.
inline int run_and_report(
    int argc, char** argv, std::initializer_list<Ratio> ratios, const std::function<void()>& last = [] {}) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& r : ratios) {
    // A missing figure or a base of zero drops the line. count is asked first because operator[]
    // would insert the missing name.
    if (!g_ms.count(r.of) || !g_ms.count(r.base) || g_ms[r.base] <= 0) continue;
    std::cout << r.what << ": " << g_ms[r.of] << " ms / bare " << g_ms[r.base] << " ms = ratio "
              << g_ms[r.of] / g_ms[r.base] << std::endl;
  }
  last();
  // The dispatcher refers to the state, so it goes first, and the files go last.
  g_disp.reset();
  g_state.reset();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
