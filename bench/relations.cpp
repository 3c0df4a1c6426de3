// Rollups kept current after a one-cell edit, and bulk lookup over many tables,
// each against the bare statements the work needs; ratios are printed at the end.
// KELVRA_BENCH_SCALE multiplies the sizes (1: a 100k-row source and 10k/100k-row
// targets, 10k values over 10 tables of 100k rows; 10 gives the full figures).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/dispatcher.hpp"
#include "editing/column_types.hpp"
#include "relations/hooks.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"

namespace fs = std::filesystem;
using kelvra::Json;

namespace {

// Scales every row count and the number of looked-up values. main sets it before the benchmarks
// run and never lets it drop below 1.
int g_scale = 1;
// Fastest time per label. A label is the measured side, then ", ", then the case; main pairs an
// app time with its bare time by that second part, so both sides must build it from the same tag.
std::map<std::string, double> g_ms;
using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// A throwaway workspace with its own data directory, app state and dispatcher. Each benchmark
// function builds one for itself, so its first table is ds1/t1, the names the hand-written SQL
// relies on.
struct Fixture {
  fs::path dir;
  std::unique_ptr<kelvra::AppState> state;
  std::unique_ptr<dispatch::Dispatcher> disp;
  Fixture() {
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable string rather than a literal.
    std::string t = "/tmp/kelvra-bench-rel-XXXXXX";
    dir = mkdtemp(t.data());
    kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
    state = std::make_unique<kelvra::AppState>(dir / "data");
    disp = std::make_unique<dispatch::Dispatcher>(*state, nullptr, 1);
  }
  // The dispatcher was built on a reference to the state, so it goes first, then the state, and
  // only then the directory. The error_code overload keeps a failed delete from throwing out of
  // the destructor.
  ~Fixture() {
    disp.reset();
    state.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A table from a SELECT over range(rows) giving the named VARCHAR columns.
  void table(const std::string& name, const std::vector<std::string>& cols, const std::string& select, int64_t rows) {
    auto db = state->main_db()->lock();
    // The dataset id and the table name come from the same counter, so the two stay in step: the
    // second table made is ds2 over t2.
    db->seq += 1;
    db::Dataset d;
    d.info.id = "ds" + std::to_string(db->seq);
    d.info.name = name;
    d.tbl = "t" + std::to_string(db->seq);
    for (const auto& c : cols) d.info.columns.push_back({c, "text", std::nullopt});
    // range counts from 0, so __rid and __ord start at 1: the row built from range 0 has __rid 1.
    // The caller's select follows a comma and must not start with one.
    db->conn->exec("CREATE TABLE " + d.tbl +
                   " AS SELECT CAST(range + 1 AS BIGINT) AS __rid, CAST(range + 1 AS DOUBLE) AS __ord, " + select +
                   " FROM range(" + std::to_string(rows) + ")");
    d.info.rows = static_cast<uint64_t>(rows);
    db->datasets.push_back(std::move(d));
    db->persist_meta();
  }
  // Throws on a failed command, so an error can't be recorded as a fast run. Parsing the reply is
  // part of the time when a caller measures around this.
  Json ok(const std::string& cmd, const Json& args) {
    auto o = disp->call(cmd, args);
    if (!o.ok) throw std::runtime_error(cmd + ": " + o.text);
    return Json::parse(o.text);
  }
};

// Keeps the minimum over all passes, which drops the slower ones, such as a first pass on cold
// caches.
void keep(const std::string& name, double ms) {
  auto it = g_ms.find(name);
  if (it == g_ms.end() || ms < it->second) g_ms[name] = ms;
}

// Argument 0 is the number of rollup columns, argument 1 the target rows before scaling. Each pass
// times the app's edit, the bare SQL for the same work, and then two of the app's steps on their
// own.
void rollups(benchmark::State& s) {
  int n = static_cast<int>(s.range(0));
  int64_t target_rows = s.range(1) * g_scale, source_rows = 100000LL * g_scale;
  Fixture f;
  // Source row i gets key k(i % target_rows) and amount i % 100 as text. With 100,000 source rows
  // and 10,000 targets, row 12345 has key k2345 and amount 45, and every key has ten source rows.
  f.table("Source", {"key", "amount"},
      "'k' || CAST(range % " + std::to_string(target_rows) +
          " AS VARCHAR) AS key, CAST(range % 100 AS VARCHAR) AS amount",
      source_rows);
  std::vector<std::string> cols{"id"};
  std::string sel = "'k' || CAST(range AS VARCHAR) AS id";
  for (int i = 0; i < n; ++i) {
    cols.push_back("r" + std::to_string(i));
    sel += ", '' AS r" + std::to_string(i);
  }
  f.table("Target", cols, sel, target_rows);
  std::vector<std::string> bare;
  // The rollups take turns at four totals, so none is a copy of another.
  const std::vector<std::pair<std::string, std::string>> ops{{"sum", "COALESCE(SUM(TRY_CAST(s.amount AS DOUBLE)), 0)"},
      {"count", "COUNT(*)"}, {"max", "MAX(TRY_CAST(s.amount AS DOUBLE))"},
      {"min", "MIN(TRY_CAST(s.amount AS DOUBLE))"}};
  // i % 4 picks the operation: r0 is a sum, r1 a count, r2 a max, r3 a min, and r4 starts again at
  // sum.
  for (int i = 0; i < n; ++i) {
    std::string c = "r" + std::to_string(i);
    const auto& [op, agg] = ops[static_cast<size_t>(i) % ops.size()];
    f.ok("rollup_set", {{"rollup", {{"table", "Target"}, {"column", c}, {"from_table", "Source"}, {"via_column", "key"},
                                       {"op", op}, {"field", "amount"}}},
                           {"force", true}});
    // t1 is Source and t2 is Target, from the order of the table() calls above. COALESCE turns the
    // null of a max or min without matching rows into 0, and the result is stored as text like the
    // rest of the table.
    bare.push_back("UPDATE t2 AS tgt SET " + c + " = CAST(COALESCE((SELECT ROUND(" + agg +
                   ", 10) FROM t1 AS s WHERE CAST(s.key AS VARCHAR) = CAST(tgt.id AS VARCHAR)), 0) AS VARCHAR)");
  }
  std::string tag = std::to_string(n) + " rollups into " + std::to_string(target_rows) + " rows";
  // Raised before every edit, so no edit writes the value already there. The first pass writes
  // 1001, 1002 and 1003, all above the generated 0 to 99, so the sum and max of key k0 really
  // change each time.
  int v = 1000;
  for (auto _ : s) {
    ++v;
    auto t0 = Clock::now();
    // Edits amount (column 1, counted from 0) in the row with __rid 1, whose key is k0. With
    // 10,000 targets at scale 1 the other nine k0 rows hold 0, so after the first edit the sum is
    // 1001.
    f.ok("set_cells",
        {{"req", {{"id", "ds1"}, {"edits", Json::array({{{"rid", 1}, {"col", 1}, {"value", std::to_string(v)}}})}}}});
    keep("set_cells, " + tag, ms_since(t0));
    ++v;
    // Locked before the clock is read, so waiting for the database isn't counted. The lock ends
    // with the loop body, before the next set_cells call.
    auto db = f.state->main_db()->lock();
    t0 = Clock::now();
    db->conn->exec("UPDATE t1 SET amount = '" + std::to_string(v) + "' WHERE __rid = 1");
    for (const auto& b : bare) db->conn->exec(b);
    keep("bare, " + tag, ms_since(t0));
    // Where set_cells' time goes: the type check of the edited column, and
    // the rollups alone after a plain one-cell UPDATE.
    t0 = Clock::now();
    // 0 is the position of Source in the dataset list and 1 is its amount column.
    db::retype_columns(*db, 0, {1});
    keep("type detection, " + tag, ms_since(t0));
    ++v;
    // Outside the timed span: it only gives the rollups a changed source cell to work on.
    db->conn->exec("UPDATE t1 SET amount = '" + std::to_string(v) + "' WHERE __rid = 1");
    t0 = Clock::now();
    db::rollups_after_change(*db, 0);
    keep("rollups alone, " + tag, ms_since(t0));
  }
}

// Argument 0 selects exact matching (0) or contains matching (1). One recorded time covers all ten
// tables on either side.
void bulk(benchmark::State& s) {
  bool contains = s.range(0) != 0;
  int64_t rows = 100000LL * g_scale, values = 10000LL * g_scale;
  Fixture f;
  // Tables T0 to T9 are stored as t1 to t10. With 100,000 rows, row 30000 of T3 gets a = v10003,
  // from (210000 + 3) % 200000. Column b starts with w, so no key, all of which start with v, is
  // found there.
  for (int t = 0; t < 10; ++t)
    f.table("T" + std::to_string(t), {"a", "b"},
        "'v' || CAST((range * 7 + " + std::to_string(t) + ") % " + std::to_string(rows * 2) +
            " AS VARCHAR) AS a, 'w' || CAST(range AS VARCHAR) AS b",
        rows);
  Json list = Json::array();
  std::vector<std::string> keys;
  for (int64_t i = 0; i < values; ++i) {
    keys.push_back("v" + std::to_string(i * 13 + rows / 2));  // about half of them occur
    list.push_back(keys.back());
  }
  std::string value_list, pieces;
  // Builds the rows of a VALUES list, each in its own parentheses: ('v50000'), ('v50013') and so
  // on at scale 1.
  for (const auto& k : keys) value_list += (value_list.empty() ? "(" : ", (") + db::sql_str(k) + ")";
  std::vector<std::string> patterns;
  // Joins the keys into alternations of up to 1,000 each, so 10,000 keys give ten patterns. A key
  // is a letter and digits, so nothing in it needs escaping for the regex.
  for (size_t i = 0; i < keys.size(); i += 1000) {
    std::string p;
    for (size_t k = i; k < std::min(keys.size(), i + 1000); ++k) p += (p.empty() ? "" : "|") + keys[k];
    patterns.push_back(p);
  }
  std::string tag = std::string(contains ? "contains" : "exact") + ", " + std::to_string(values) +
                    " values over 10 × " + std::to_string(rows);
  // Built once outside the loop, so making the request isn't timed.
  const Json args = {{"req", {{"values", list}, {"contains", contains}, {"scope", "here"}}}};
  for (auto _ : s) {
    auto t0 = Clock::now();
    // The reply is checked, not parsed: reading it is the page's work.
    auto o = f.disp->call("bulk_lookup", args);
    if (!o.ok) throw std::runtime_error("bulk_lookup: " + o.text);
    keep("bulk_lookup, " + tag, ms_since(t0));
    auto db = f.state->main_db()->lock();
    t0 = Clock::now();
    for (int t = 0; t < 10; ++t) {
      std::string tbl = "t" + std::to_string(t + 1);
      // The exact side trims and lowercases each cell, then joins on equality. The other side
      // joins a and b with chr(1) before searching, so a match can't run from the end of one cell
      // into the next.
      if (!contains) {
        db->conn->query(
            "WITH look(nv) AS (VALUES " + value_list +
            "), cells AS (SELECT __rid, 'a' AS col, lower(trim(CAST(a AS VARCHAR))) AS nv FROM " + tbl +
            " UNION ALL SELECT __rid, 'b' AS col, lower(trim(CAST(b AS VARCHAR))) AS nv FROM " + tbl +
            ") SELECT cells.nv, count(DISTINCT cells.__rid), string_agg(DISTINCT cells.col, ', ') FROM cells JOIN look ON cells.nv = look.nv GROUP BY cells.nv");
      } else {
        // The patterns as literals; bound ones are compiled again for every row (bulk_bound below).
        std::string p;
        // One SELECT per pattern, glued with UNION ALL, so each pattern scans the table once.
        // Group 0 returns the whole match, which is the key that was found.
        for (const auto& re : patterns)
          p +=
              (p.empty() ? "" : " UNION ALL ") +
              std::string(
                  "SELECT __rid, unnest(regexp_extract_all(lower(concat_ws(chr(1), CAST(a AS VARCHAR), CAST(b AS VARCHAR))), ") +
              db::sql_str(re) + ", 0)) AS nv FROM " + tbl;
        db->conn->query("WITH hits AS (" + p + ") SELECT nv, count(DISTINCT __rid), '' FROM hits GROUP BY nv");
      }
    }
    keep("bare, " + tag, ms_since(t0));
  }
}

// One 1,000-key pattern over 1,000 rows, bound to "?" and as a literal: the
// engine compiles a bound pattern once per row.
void bulk_bound(benchmark::State& s) {
  Fixture f;
  f.table("T", {"a"}, "'v' || CAST(range * 7 AS VARCHAR) AS a", 1000);
  std::string re;
  // The keys start at v100000000 while the longest cell is v6993, so nothing can match and both
  // queries do the same fruitless search. What differs is how the pattern reaches the engine.
  for (int i = 0; i < 1000; ++i) re += (re.empty() ? "v" : "|v") + std::to_string(i * 13 + 100000000);
  const std::string head = "SELECT count(*) FROM (SELECT __rid, unnest(regexp_extract_all(lower(CAST(a AS VARCHAR)), ";
  const std::string tail = ", 0)) AS nv FROM t1)";
  for (auto _ : s) {
    auto db = f.state->main_db()->lock();
    auto t0 = Clock::now();
    db->conn->query(head + "?" + tail, {duck::Bind(re)});
    keep("bound pattern, 1,000 rows", ms_since(t0));
    t0 = Clock::now();
    db->conn->query(head + db::sql_str(re) + tail);
    keep("literal pattern, 1,000 rows", ms_since(t0));
  }
}

}  // namespace

// Pairs of rollup count and target rows. The fixed iteration count also stops the library from
// calling the function again to find one, which would rebuild the tables each time.
BENCHMARK(rollups)
    ->Args({1, 10000})
    ->Args({3, 10000})
    ->Args({10, 10000})
    ->Args({1, 100000})
    ->Args({3, 100000})
    ->Args({10, 100000})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bulk)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(bulk_bound)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // atoi gives 0 for text that isn't a number, which max lifts to 1. This must come before the
  // run, since the benchmarks read g_scale when they build their tables.
  if (const char* e = getenv("KELVRA_BENCH_SCALE")) g_scale = std::max(1, atoi(e));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::cout << "\nfastest run, against the bare statements:\n";
  const std::vector<std::string> parts{"type detection, ", "rollups alone, "};
  // True for labels that get no line of their own: they are printed with the app time they belong
  // to.
  auto part = [&](const std::string& n) {
    return n.rfind("bare, ", 0) == 0 ||
           std::any_of(parts.begin(), parts.end(), [&](const std::string& p) { return n.rfind(p, 0) == 0; });
  };
  for (const auto& [name, ms] : g_ms) {
    if (part(name)) continue;
    // Cuts at the first ", " only, as the case may hold more of them: "bulk_lookup, exact, 10000
    // values..." leaves "exact, 10000 values...", which is then looked up behind "bare, ".
    size_t cut = name.find(", ");
    std::string rest = cut == std::string::npos ? "" : name.substr(cut + 2);
    // The pattern timings of bulk_bound have no bare partner and are printed without a ratio.
    if (!g_ms.count("bare, " + rest)) {
      std::printf("%-60s %9.1f ms\n", name.c_str(), ms);
      continue;
    }
    double bare = g_ms["bare, " + rest];
    std::printf("%-60s %9.1f ms  bare %9.1f ms  ratio %.2f\n", name.c_str(), ms, bare, bare > 0 ? ms / bare : 0.0);
    for (const auto& p : parts)
      if (g_ms.count(p + rest)) std::printf("    %-56s %9.1f ms\n", p.substr(0, p.size() - 2).c_str(), g_ms[p + rest]);
  }
  benchmark::Shutdown();
}
