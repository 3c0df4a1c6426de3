// Cleaning commands on a rows × columns text table through the dispatcher, each against the bare SQL it needs.
// KELVRA_BENCH_ROWS sets the rows (100,000 unless given), KELVRA_BENCH_COLS the columns (10 unless given);
// ratios are printed at the end. Each paired case alternates which side goes first, prints the phases of
// its fastest command (the price of undo's old values, the audit entry and the recovery bin apart) and the
// peak RSS of each side; a command that failed prints its sentence, never a figure.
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
#include "util/phases.hpp"
#include "peak_rss.hpp"

namespace fs = std::filesystem;
using kelvra::Json;

namespace {

int kCols = 10;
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

void bare(const std::string& sql) {
  auto db = g_state->main_db()->lock();
  db->conn->exec(sql);
}

// A case whose command failed once prints its sentence, never a figure.
std::map<std::string, std::string> g_failed;
std::string g_failing;  // the sentence of the command just run, when it failed

void must(const dispatch::Outcome& o, benchmark::State& s) {
  if (o.ok) return;
  s.SkipWithError(o.text.c_str());
  g_failing = o.text;
}

std::map<std::string, double> g_peak;                                         // of the fastest run
std::map<std::string, std::vector<std::pair<std::string, double>>> g_phases;  // of the fastest run

// One timed run per iteration; the fastest is kept.
template <class F>
void timed(benchmark::State& s, const std::string& name, F&& body) {
  for (auto _ : s) {
    g_failing.clear();
    auto t0 = Clock::now();
    const double c0 = cpu_ms();
    body();
    double ms = ms_since(t0), cpu = cpu_ms() - c0;
    s.SetIterationTime(ms / 1000.0);
    if (!g_failing.empty()) {
      g_failed.emplace(name, g_failing);
      break;
    }
    auto it = g_ms.find(name);
    if (it == g_ms.end() || ms < it->second) g_ms[name] = ms;
    auto ic = g_cpu.find(name);
    if (ic == g_cpu.end() || cpu < ic->second) g_cpu[name] = cpu;
  }
}

// One timed run of body, kept if it is the fastest of its name so far, with
// its phases and peak RSS; a failed run marks the name failed instead.
template <class F>
void timed_once(const std::string& name, F&& body) {
  // Each run starts from a checkpointed file, so none pays for a checkpoint
  // that the log of runs before it filled.
  bare("CHECKPOINT");
  g_failing.clear();
  bench_rss::reset_peak();
  kelvra::phases::listen(true);
  kelvra::phases::take();
  auto t0 = Clock::now();
  const double c0 = cpu_ms();
  body();
  double ms = ms_since(t0), cpu = cpu_ms() - c0;
  kelvra::phases::listen(false);
  auto phases = kelvra::phases::take();
  if (!g_failing.empty()) {
    g_failed.emplace(name, g_failing);
    return;
  }
  auto it = g_ms.find(name);
  if (it == g_ms.end() || ms < it->second) {
    g_ms[name] = ms;
    g_peak[name] = bench_rss::peak_mib();
    g_phases[name] = std::move(phases);
  }
  auto ic = g_cpu.find(name);
  if (ic == g_cpu.end() || cpu < ic->second) g_cpu[name] = cpu;
}

// Two sides, the first to run alternating by turn.
template <class F, class G>
void in_turn(int turn, F&& a, G&& b) {
  if (turn % 2 == 0) {
    a();
    b();
  } else {
    b();
    a();
  }
}
template <class F, class G>
void paired_once(int turn, const std::string& ours, F&& a, const std::string& bare_name, G&& b) {
  in_turn(
      turn, [&] { timed_once(ours, a); }, [&] { timed_once(bare_name, b); });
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
      // Ours turns "_c" into "_d"; the bare statement going second turns them
      // back, going first it makes the same change as ours and is put back untimed.
      auto ours = [&] {
        timed_once("find_replace one column", [&] {
          must(g_disp->call("find_replace", fr({{"col", 3}, {"find", "_c"}, {"replace", "_d"}})), s);
        });
      };
      if (k % 2 == 0) {
        ours();
        timed_once("bare find one column", [&] { bare(bare_replace("c3", "_d", "_c")); });
      } else {
        timed_once("bare find one column", [&] { bare(bare_replace("c3", "_c", "_d")); });
        bare(bare_replace("c3", "_d", "_c"));
        ours();
        bare(bare_replace("c3", "_d", "_c"));
      }
    }
}
void BM_FindAllPair(benchmark::State& s) {
  for (auto _ : s)
    for (int k = 0; k < kTurns; ++k) {
      auto all = [&](const char* from, const char* to) {
        for (int c = 0; c < kCols; ++c) bare(bare_replace("c" + std::to_string(c), from, to));
      };
      auto ours = [&] {
        timed_once("find_replace every column", [&] {
          must(g_disp->call("find_replace", fr({{"find", "_c"}, {"replace", "_d"}})), s);
        });
      };
      if (k % 2 == 0) {
        ours();
        timed_once("bare find every column", [&] { all("_d", "_c"); });
      } else {
        timed_once("bare find every column", [&] { all("_c", "_d"); });
        all("_d", "_c");
        ours();
        all("_d", "_c");
      }
    }
}
// upper and lower by turns across all runs, so every cell changes each time.
int g_upper_turn = 0;
void BM_UpperPair(benchmark::State& s) {
  for (auto _ : s)
    for (int k = 0; k < kTurns; ++k) {
      // Two columns alike, one for each side, so each changes every cell.
      const std::string op = g_upper_turn++ % 2 ? "lower" : "upper";
      paired_once(
          k, "transform upper",
          [&] {
            must(g_disp->call("transform", Json{{"req", {{"id", "ds1"}, {"col", kCols - 2}, {"op", op}}}}), s);
          },
          "bare upper",
          [&] {
            const std::string c = "c" + std::to_string(kCols - 1);
            bare("UPDATE t1 SET " + c + " = " + op + "(" + c + ")");
          });
    }
}
// Spaces put around the texts of one row in 97, untimed, before each side, so
// both trim as many cells; the bare statement is the one UPDATE a column needs.
void pad() {
  for (int c = 0; c < kCols; ++c) {
    const std::string q = "c" + std::to_string(c);
    bare("UPDATE t1 SET " + q + " = ' ' || " + q + " || ' ' WHERE __rid % 97 = 1 AND " + q + " = trim(" + q + ")");
  }
}
void BM_TrimPair(benchmark::State& s) {
  for (auto _ : s)
    for (int k = 0; k < kTurns; ++k) {
      auto ours = [&] {
        pad();
        timed_once("trim_ws every column", [&] { must(g_disp->call("trim_ws", Json{{"id", "ds1"}}), s); });
      };
      auto bare_trim = [&] {
        pad();
        timed_once("bare trim every column", [&] {
          for (int c = 0; c < kCols; ++c) {
            const std::string q = "c" + std::to_string(c);
            bare("UPDATE t1 SET " + q + " = trim(" + q + ") WHERE " + q + " IS NOT NULL AND " + q + " <> trim(" + q +
                 ")");
          }
        });
      };
      in_turn(k, ours, bare_trim);
    }
}

// A second table for dedupe: every row once, then one row in 100 again. Ours
// removes the repeats and is undone untimed; the bare DELETE removes the same
// rows, which are put back untimed from a copy.
void build_dupes() {
  auto db = g_state->main_db()->lock();
  std::string cols;
  db::Dataset ds;
  for (int c = 0; c < kCols; ++c) {
    cols += ", 'r' || CAST(k AS VARCHAR) || '_c" + std::to_string(c) + "' AS c" + std::to_string(c);
    ds.info.columns.push_back({"c" + std::to_string(c), "text", std::nullopt});
  }
  const std::string n = std::to_string(g_rows);
  db->conn->exec(
      "CREATE TABLE t2 AS SELECT CAST(row_number() OVER (ORDER BY k, again) AS BIGINT) AS __rid, "
      "CAST(row_number() OVER (ORDER BY k, again) AS DOUBLE) AS __ord" +
      cols + " FROM (SELECT range AS k, 0 AS again FROM range(" + n + ") UNION ALL SELECT range * 100, 1 FROM range(" +
      std::to_string(g_rows / 100) + "))");
  ds.info.id = "ds2";
  ds.info.name = "Repeats";
  ds.info.rows = static_cast<uint64_t>(db->conn->query("SELECT count(*) FROM t2").i64(0, 0));
  ds.tbl = "t2";
  db->datasets.push_back(std::move(ds));
  db->seq = 2;
  db->persist_meta();
  db->conn->exec("CHECKPOINT");
}
std::string bare_dupes() {
  std::string key;
  for (int c = 0; c < kCols; ++c)
    key += std::string(c ? ", " : "") + "trim(coalesce(CAST(c" + std::to_string(c) + " AS VARCHAR), ''))";
  return "__rid NOT IN (SELECT arg_min(__rid, __ord) FROM t2 GROUP BY " + key + ")";
}
void BM_DedupePair(benchmark::State& s) {
  bare("CREATE OR REPLACE TEMP TABLE t2_gone AS SELECT * FROM t2 WHERE " + bare_dupes());
  for (auto _ : s)
    for (int k = 0; k < kTurns; ++k) {
      auto ours = [&] {
        timed_once("dedupe", [&] { must(g_disp->call("dedupe", Json{{"id", "ds2"}}), s); });
        (void)g_disp->call("undo", Json{{"id", "ds2"}});
      };
      auto bare_delete = [&] {
        timed_once("bare dedupe DELETE", [&] { bare("DELETE FROM t2 WHERE " + bare_dupes()); });
        bare("INSERT INTO t2 SELECT * FROM t2_gone");
      };
      in_turn(k, ours, bare_delete);
    }
  bare("DROP TABLE IF EXISTS t2_gone");
}

void BM_PreviewPair(benchmark::State& s) {
  for (auto _ : s)
    for (int k = 0; k < kTurns; ++k) {
      timed_once("preview_replace one column", [&] {
        must(g_disp->call("preview_replace", fr({{"col", 1}, {"find", "1"}, {"replace", "one"}})), s);
      });
      timed_once("bare count replace",
          [&] { bare("SELECT count(*) FROM t1 WHERE c1 LIKE '%1%' AND c1 IS DISTINCT FROM replace(c1, '1', 'one')"); });
      timed_once("preview_transform one column", [&] {
        must(g_disp->call("preview_transform", Json{{"req", {{"id", "ds1"}, {"col", 2}, {"op", "title"}}}}), s);
      });
      timed_once("bare count transform", [&] {
        bare(
            "SELECT count(*) FROM t1 WHERE coalesce(c2, '') IS DISTINCT FROM array_to_string(list_transform(string_split("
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
    checks += std::string(c ? ", " : "") + "count(*) FILTER (WHERE " + q + " <> trim(" + q +
              ")), count(*) FILTER (WHERE " + q + " LIKE '%  %')";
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
  for (int i = 0; i < 10; ++i)
    steps.push_back({{"op", "transform"}, {"col", "c" + std::to_string(i)}, {"mode", "upper"}});
  timed(s, "recipe_trial 10 steps", [&] {
    must(g_disp->call("recipe_trial", Json{{"id", "ds1"}, {"steps", steps}}), s);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* r = getenv("KELVRA_BENCH_ROWS")) g_rows = std::max(1000, atoi(r));
  if (const char* c = getenv("KELVRA_BENCH_COLS")) kCols = std::max(3, atoi(c));
  build();
  build_dupes();
  for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>>{
           {"find_one", BM_FindOnePair}, {"find_all", BM_FindAllPair}, {"upper", BM_UpperPair}, {"trim", BM_TrimPair},
           {"dedupe", BM_DedupePair}, {"previews", BM_PreviewPair}, {"preview_replace_all", BM_PreviewReplaceAll},
           {"preview_transform_all", BM_PreviewTransformAll}, {"tidy", BM_TidyPair}, {"trial", BM_Trial}})
    benchmark::RegisterBenchmark(name, fn)->Iterations(1)->Repetitions(2)->UseManualTime()->Unit(
        benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  // Memory: five whole-column transforms, with their undo steps kept.
  long before = rss_kb();
  for (int i = 0; i < 5; ++i)
    (void)g_disp->call("transform", Json{{"req", {{"id", "ds1"}, {"col", i}, {"op", "suffix"}, {"text", "!"}}}});
  long after = rss_kb();

  auto ratio = [](const std::string& a, const std::string& b) {
    for (const std::string& n : {a, b})
      if (auto f = g_failed.find(n); f != g_failed.end() || !g_ms.count(n)) {
        std::cout << a << ": no figure (" << (f != g_failed.end() ? f->second : n + " was not run") << ")\n";
        return;
      }
    std::cout << a << ": " << g_ms[a] << " ms, " << b << ": " << g_ms[b] << " ms, ratio " << g_ms[a] / g_ms[b]
              << " (CPU " << g_cpu[a] << " / " << g_cpu[b] << " ms, ratio " << g_cpu[a] / g_cpu[b] << "); peak RSS "
              << static_cast<long>(g_peak[a]) << " / " << static_cast<long>(g_peak[b]) << " MiB\n";
    // The phases of the fastest run; those that are the price of undo, the
    // audit entry or the recovery bin are taken out for the ratio of the rest.
    const auto& phases = g_phases[a];
    if (phases.empty()) return;
    double priced = 0, covered = 0;
    std::cout << "  phases:";
    for (const auto& [name, ms] : phases) {
      std::cout << " " << name << " " << ms << " ms;";
      covered += ms;
      if (name == "old values for undo" || name == "old rows for undo" || name == "audit entry" ||
          name == "recovery bin")
        priced += ms;
    }
    std::cout << " the rest " << g_ms[a] - covered << " ms\n  without undo's old values, the audit entry and the "
              << "recovery bin (" << priced << " ms): ratio " << (g_ms[a] - priced) / g_ms[b] << "\n";
  };
  std::cout << "\nrows: " << g_rows << " x " << kCols << " text columns\n";
  ratio("find_replace one column", "bare find one column");
  ratio("find_replace every column", "bare find every column");
  ratio("transform upper", "bare upper");
  ratio("trim_ws every column", "bare trim every column");
  ratio("dedupe", "bare dedupe DELETE");
  ratio("preview_replace one column", "bare count replace");
  ratio("preview_transform one column", "bare count transform");
  // A figure only for what ran and did not fail.
  auto alone = [](const std::string& a) {
    if (auto f = g_failed.find(a); f != g_failed.end()) std::cout << a << ": failed, no figure (" << f->second << ")\n";
    else if (g_ms.count(a)) std::cout << a << ": " << g_ms[a] << " ms\n";
  };
  alone("preview_replace every column");
  alone("preview_transform every column");
  ratio("tidy_scan every column", "bare tidy");
  alone("recipe_trial 10 steps");
  std::cout << "RSS growth after 5 whole-column transforms: " << (after - before) / 1024 << " MB\n";
  g_disp.reset();
  g_state.reset();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
