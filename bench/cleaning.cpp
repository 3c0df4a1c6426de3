// Cleaning commands on a rows × 10 text-column table through the dispatcher, each against the bare SQL it needs.
// KELVRA_BENCH_ROWS sets the rows (100,000 unless given); ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "db/db_inner.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"

namespace fs = std::filesystem;
using kelvra::Json;

namespace {

constexpr int kCols = 10;
int g_rows = 100000;
fs::path g_dir;
std::unique_ptr<kelvra::AppState> g_state;
std::unique_ptr<dispatch::Dispatcher> g_disp;
std::map<std::string, double> g_ms;
std::map<std::string, double> g_cpu;  // the process's CPU time, all threads

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// On a busy machine wall time swings with the load; the CPU time the work
// takes swings far less, so both are printed.
double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

long rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void build() {
  std::string t = "/tmp/kelvra-bench-cleaning-XXXXXX";
  g_dir = mkdtemp(t.data());
  kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
  g_state = std::make_unique<kelvra::AppState>(g_dir / "data");
  g_disp = std::make_unique<dispatch::Dispatcher>(*g_state, nullptr, 1);
  auto db = g_state->main_db()->lock();
  std::string cols;
  db::Dataset ds;
  for (int c = 0; c < kCols; ++c) {
    // A few values with edge or doubled spaces and case variants, as real data has.
    cols += ", CASE WHEN range % 97 = 0 THEN ' r' || CAST(range % 1000 AS VARCHAR) || '  x_c" + std::to_string(c) +
            "' WHEN range % 89 = 0 THEN 'R' || CAST(range % 1000 AS VARCHAR) || '_C" + std::to_string(c) +
            "' ELSE 'r' || CAST(range % 1000 AS VARCHAR) || '_c" + std::to_string(c) + "' END AS c" + std::to_string(c);
    ds.info.columns.push_back({"c" + std::to_string(c), "text", std::nullopt});
  }
  db->conn->exec("CREATE TABLE t1 AS SELECT CAST(range + 1 AS BIGINT) AS __rid, CAST(range + 1 AS DOUBLE) AS __ord" +
                 cols + " FROM range(" + std::to_string(g_rows) + ")");
  ds.info.id = "ds1";
  ds.info.name = "Big";
  ds.info.rows = static_cast<uint64_t>(g_rows);
  ds.tbl = "t1";
  db->datasets.push_back(std::move(ds));
  db->seq = 1;
  db->persist_meta();
  db->conn->exec("CHECKPOINT");
}

void must(const dispatch::Outcome& o, benchmark::State& s) {
  if (!o.ok) s.SkipWithError(o.text.c_str());
}

// One timed run per iteration; the fastest is kept.
template <class F>
void timed(benchmark::State& s, const std::string& name, F&& body) {
  for (auto _ : s) {
    auto t0 = Clock::now();
    const double c0 = cpu_ms();
    body();
    double ms = ms_since(t0), cpu = cpu_ms() - c0;
    s.SetIterationTime(ms / 1000.0);
    auto it = g_ms.find(name);
    if (it == g_ms.end() || ms < it->second) g_ms[name] = ms;
    auto ic = g_cpu.find(name);
    if (ic == g_cpu.end() || cpu < ic->second) g_cpu[name] = cpu;
  }
}

// One timed run of body, kept if it is the fastest of its name so far.
template <class F>
void timed_once(const std::string& name, F&& body) {
  auto t0 = Clock::now();
  const double c0 = cpu_ms();
  body();
  double ms = ms_since(t0), cpu = cpu_ms() - c0;
  auto it = g_ms.find(name);
  if (it == g_ms.end() || ms < it->second) g_ms[name] = ms;
  auto ic = g_cpu.find(name);
  if (ic == g_cpu.end() || cpu < ic->second) g_cpu[name] = cpu;
}

void bare(const std::string& sql) {
  auto db = g_state->main_db()->lock();
  db->conn->exec(sql);
}

Json fr(const Json& extra) {
  Json r = {{"id", "ds1"}, {"match_case", true}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return {{"req", r}};
}

// Each edit and its bare statement take turns within an iteration, so both see
// the same load. The edit turns "_c" into "_d" in about every cell of its
// columns and the bare statement turns them back, so each changes as many cells.
constexpr int kTurns = 3;

std::string bare_replace(const std::string& q, const std::string& from, const std::string& to) {
  return "UPDATE t1 SET " + q + " = replace(" + q + ", '" + from + "', '" + to + "') WHERE " + q + " LIKE '%\\" + from +
         "%' ESCAPE '\\'";
}

void BM_FindOnePair(benchmark::State& s) {
  for (auto _ : s)
    for (int k = 0; k < kTurns; ++k) {
      timed_once("find_replace one column", [&] {
        must(g_disp->call("find_replace", fr({{"col", 3}, {"find", "_c"}, {"replace", "_d"}})), s);
      });
      timed_once("bare find one column", [&] { bare(bare_replace("c3", "_d", "_c")); });
    }
}
void BM_FindAllPair(benchmark::State& s) {
  for (auto _ : s)
    for (int k = 0; k < kTurns; ++k) {
      timed_once("find_replace every column", [&] {
        must(g_disp->call("find_replace", fr({{"find", "_c"}, {"replace", "_d"}})), s);
      });
      timed_once("bare find every column", [&] {
        for (int c = 0; c < kCols; ++c) bare(bare_replace("c" + std::to_string(c), "_d", "_c"));
      });
    }
}
// upper and lower by turns across all runs, so every cell changes each time.
int g_upper_turn = 0;
void BM_UpperPair(benchmark::State& s) {
  for (auto _ : s)
    for (int k = 0; k < kTurns; ++k) {
      const std::string op = g_upper_turn++ % 2 ? "lower" : "upper";
      timed_once("transform upper", [&] {
        must(g_disp->call("transform", Json{{"req", {{"id", "ds1"}, {"col", 5}, {"op", op}}}}), s);
      });
      timed_once("bare upper", [&] { bare("UPDATE t1 SET c6 = " + op + "(c6)"); });
    }
}
void BM_PreviewPair(benchmark::State& s) {
  for (auto _ : s)
    for (int k = 0; k < kTurns; ++k) {
      timed_once("preview_replace one column", [&] {
        must(g_disp->call("preview_replace", fr({{"col", 1}, {"find", "1"}, {"replace", "one"}})), s);
      });
      timed_once("bare count replace", [&] {
        bare("SELECT count(*) FROM t1 WHERE c1 LIKE '%1%' AND c1 IS DISTINCT FROM replace(c1, '1', 'one')");
      });
      timed_once("preview_transform one column", [&] {
        must(g_disp->call("preview_transform", Json{{"req", {{"id", "ds1"}, {"col", 2}, {"op", "title"}}}}), s);
      });
      timed_once("bare count transform", [&] {
        bare("SELECT count(*) FROM t1 WHERE coalesce(c2, '') IS DISTINCT FROM array_to_string(list_transform(string_split("
             "coalesce(c2, ''), ' '), lambda w: upper(w[1:1]) || lower(w[2:])), ' ')");
      });
    }
}
void BM_PreviewReplaceAll(benchmark::State& s) {
  timed(s, "preview_replace every column", [&] {
    must(g_disp->call("preview_replace", fr({{"find", "1"}, {"replace", "one"}})), s);
  });
}
void BM_PreviewTransformAll(benchmark::State& s) {
  timed(s, "preview_transform every column", [&] {
    must(g_disp->call("preview_transform", Json{{"req", {{"id", "ds1"}, {"op", "title"}}}}), s);
  });
}
void bare_tidy() {
  std::string checks, key;
  for (int c = 0; c < kCols; ++c) {
    const std::string q = "c" + std::to_string(c);
    checks += std::string(c ? ", " : "") + "count(*) FILTER (WHERE " + q + " <> trim(" + q + ")), count(*) FILTER (WHERE " +
              q + " LIKE '%  %')";
    key += std::string(c ? ", " : "") + "trim(coalesce(" + q + ", ''))";
    bare("SELECT count(*) FROM (SELECT lower(" + q + ") AS k FROM t1 GROUP BY lower(" + q + "), " + q +
         ") GROUP BY k HAVING count(*) > 1");
  }
  bare("SELECT " + checks + " FROM t1");
  bare("SELECT count(*) FROM (SELECT count(*) FROM t1 GROUP BY " + key + ")");
}

// The scan and its bare statements take turns, so both see the same load.
void BM_TidyPair(benchmark::State& s) {
  for (auto _ : s) {
    for (int k = 0; k < 3; ++k) {
      timed_once("tidy_scan every column", [&] { must(g_disp->call("tidy_scan", Json{{"id", "ds1"}}), s); });
      timed_once("bare tidy", bare_tidy);
    }
  }
}

void BM_Trial(benchmark::State& s) {
  Json steps = Json::array();
  for (int i = 0; i < 10; ++i) steps.push_back({{"op", "transform"}, {"col", "c" + std::to_string(i)}, {"mode", "upper"}});
  timed(s, "recipe_trial 10 steps", [&] { must(g_disp->call("recipe_trial", Json{{"id", "ds1"}, {"steps", steps}}), s); });
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* r = getenv("KELVRA_BENCH_ROWS")) g_rows = std::max(1000, atoi(r));
  build();
  for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>>{
           {"find_one", BM_FindOnePair}, {"find_all", BM_FindAllPair}, {"upper", BM_UpperPair},
           {"previews", BM_PreviewPair}, {"preview_replace_all", BM_PreviewReplaceAll},
           {"preview_transform_all", BM_PreviewTransformAll}, {"tidy", BM_TidyPair}, {"trial", BM_Trial}})
    benchmark::RegisterBenchmark(name, fn)->Iterations(1)->Repetitions(2)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  // Memory: five whole-column transforms, with their undo steps kept.
  long before = rss_kb();
  for (int i = 0; i < 5; ++i)
    (void)g_disp->call("transform", Json{{"req", {{"id", "ds1"}, {"col", i}, {"op", "suffix"}, {"text", "!"}}}});
  long after = rss_kb();

  auto ratio = [](const std::string& a, const std::string& b) {
    std::cout << a << ": " << g_ms[a] << " ms, " << b << ": " << g_ms[b] << " ms, ratio " << g_ms[a] / g_ms[b]
              << " (CPU " << g_cpu[a] << " / " << g_cpu[b] << " ms, ratio " << g_cpu[a] / g_cpu[b] << ")\n";
  };
  std::cout << "\nrows: " << g_rows << " x " << kCols << " text columns\n";
  ratio("find_replace one column", "bare find one column");
  ratio("find_replace every column", "bare find every column");
  ratio("transform upper", "bare upper");
  ratio("preview_replace one column", "bare count replace");
  ratio("preview_transform one column", "bare count transform");
  std::cout << "preview_replace every column: " << g_ms["preview_replace every column"] << " ms\n";
  std::cout << "preview_transform every column: " << g_ms["preview_transform every column"] << " ms\n";
  ratio("tidy_scan every column", "bare tidy");
  std::cout << "recipe_trial 10 steps: " << g_ms["recipe_trial 10 steps"] << " ms\n";
  std::cout << "RSS growth after 5 whole-column transforms: " << (after - before) / 1024 << " MB\n";
  g_disp.reset();
  g_state.reset();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
