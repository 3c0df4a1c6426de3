// The grid's reads on 100,000 and 1,000,000 rows x 10 text columns, 2 threads,
// each next to the plain DuckDB statement that reads the same rows:
// "ratio" = our time / plain time, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "queries/page_types.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<db::DbInner> d;
  std::string plain_id, sect_id, tbl;
  uint64_t n = 0;
  std::string cols;  // quoted, joined
};

std::map<uint64_t, std::unique_ptr<Fixture>>& fixtures() {
  static std::map<uint64_t, std::unique_ptr<Fixture>> f;
  return f;
}

Fixture& fixture(uint64_t n) {
  auto& slot = fixtures()[n];
  if (slot) return *slot;
  slot = std::make_unique<Fixture>();
  Fixture& f = *slot;
  f.n = n;
  f.dir = std::filesystem::temp_directory_path() / ("kelvra-bench-pages-" + std::to_string(n));
  std::filesystem::remove_all(f.dir);
  std::filesystem::create_directories(f.dir);
  f.d = std::make_unique<db::DbInner>(db::DbInner::open(f.dir / "ws.duckdb"));
  auto& c = f.d->c();
  c.exec("SET threads TO 2");
  f.tbl = "t1";
  std::string ddl = "CREATE TABLE t1 (__rid BIGINT, __ord DOUBLE";
  std::string sel = "SELECT i + 1, CAST(i AS DOUBLE)";
  db::Dataset ds;
  for (int k = 0; k < 10; ++k) {
    std::string name = "c" + std::to_string(k);
    ddl += ", " + name + " VARCHAR";
    if (k == 0) sel += ", 'key' || CAST(hash(i) % 20 AS VARCHAR)";
    else if (k == 1) sel += ", CAST(hash(i * 3) % 100000 AS VARCHAR) || '.25'";
    else sel += ", 'w' || CAST(hash(i * " + std::to_string(k + 7) + ") % 50000 AS VARCHAR) || ' text'";
    ds.info.columns.push_back({name, k == 1 ? "number" : "text", std::nullopt});
    f.cols += (k ? ", " : "") + db::qident(name);
  }
  c.exec(ddl + ")");
  c.exec("INSERT INTO t1 " + sel + " FROM range(" + std::to_string(n) + ") r(i)");
  ds.info.id = "ds1";
  ds.info.name = "Plain";
  ds.info.rows = n;
  ds.tbl = f.tbl;
  db::Dataset sect = ds;
  sect.info.id = "ds2";
  sect.info.name = "Sections";
  std::mt19937 rng(1);
  for (int j = 0; j < 20; ++j)
    sect.info.segments.push_back({j + 1, double(rng() % n) + 0.5, "S" + std::to_string(j), "c", std::nullopt});
  std::stable_sort(sect.info.segments.begin(), sect.info.segments.end(),
                   [](const db::Segment& a, const db::Segment& b) { return a.ord < b.ord; });
  f.d->datasets.push_back(ds);
  f.d->datasets.push_back(sect);
  f.plain_id = "ds1";
  f.sect_id = "ds2";
  return f;
}

// Runs ours under the benchmark's clock and the plain statement beside it.
template <class Ours, class Plain>
void pair(benchmark::State& st, Ours ours, Plain plain) {
  double ours_s = 0, plain_s = 0;
  for (auto _ : st) {
    auto a = Clock::now();
    ours();
    auto b = Clock::now();
    st.PauseTiming();
    auto c = Clock::now();
    plain();
    auto e = Clock::now();
    st.ResumeTiming();
    ours_s += std::chrono::duration<double>(b - a).count();
    plain_s += std::chrono::duration<double>(e - c).count();
  }
  double it = double(st.iterations());
  st.counters["ms"] = 1000 * ours_s / it;
  st.counters["plain_ms"] = 1000 * plain_s / it;
  st.counters["ratio"] = plain_s > 0 ? ours_s / plain_s : 0;
}

std::string filter_where(const Fixture& f, const std::string& piece) {
  std::string w;
  for (int k = 0; k < 10; ++k)
    w += std::string(k ? " OR " : "") + "c" + std::to_string(k) + " ILIKE " + db::like_literal(piece) + " ESCAPE '\\'";
  (void)f;
  return " WHERE (" + w + ")";
}

void register_all() {
  for (uint64_t n : {uint64_t(100'000), uint64_t(1'000'000)}) {
    for (int where = 0; where < 3; ++where) {
      uint64_t off = where == 0 ? 0 : where == 1 ? n / 2 : n - 100;
      std::string at = "/n:" + std::to_string(n) + "/offset:" + std::to_string(off);
      struct Sort {
        const char* name;
        std::optional<uint64_t> col;
        std::string order;
      };
      for (const Sort& s : {Sort{"unsorted", std::nullopt, "__ord"}, Sort{"text_sorted", 2, "lower(c2) ASC NULLS LAST, __ord"},
                            Sort{"number_sorted", 1, "try_cast(c1 AS DOUBLE) ASC NULLS LAST, __ord"}}) {
        benchmark::RegisterBenchmark((std::string("query_page/") + s.name + at).c_str(), [=](benchmark::State& st) {
          Fixture& f = fixture(n);
          db::GridQuery q{s.col, std::nullopt, "", {}};
          pair(st, [&] { benchmark::DoNotOptimize(f.d->query_page(f.plain_id, off, 100, q, false)); },
               [&] {
                 f.d->c().query("SELECT __rid, " + f.cols + " FROM t1 ORDER BY " + s.order + " LIMIT 100 OFFSET " +
                                std::to_string(off));
               });
        })->Unit(benchmark::kMillisecond)->Iterations(5);
      }
      benchmark::RegisterBenchmark(("query_page/sections" + at).c_str(), [=](benchmark::State& st) {
        Fixture& f = fixture(n);
        pair(st, [&] { benchmark::DoNotOptimize(f.d->query_page(f.sect_id, off, 100, {}, false)); },
             [&] {
               std::string vals;
               for (const auto& s : f.d->datasets[1].info.segments)
                 vals += (vals.empty() ? "" : ", ") + std::string("(CAST(") + db::plain_double(s.ord) +
                         " AS DOUBLE), CAST(" + std::to_string(s.id) + " AS BIGINT), 'l', 'c')";
               std::string z;
               for (int k = 0; k < 10; ++k) z += ", CAST(NULL AS VARCHAR)";
               f.d->c().query("SELECT * FROM ( SELECT __rid, __ord, CAST(0 AS BIGINT) AS __seg_id, CAST(NULL AS VARCHAR) AS "
                              "__seg_label, CAST(NULL AS VARCHAR) AS __seg_color, row_number() OVER (ORDER BY __ord) AS "
                              "__num, " + f.cols + " FROM t1 UNION ALL SELECT CAST(0 AS BIGINT), v.ord, v.id, v.label, "
                              "v.color, CAST(NULL AS BIGINT) AS __num" + z + " FROM (VALUES " + vals +
                              ") AS v(ord, id, label, color) ) ORDER BY __ord LIMIT 100 OFFSET " + std::to_string(off));
             });
      })->Unit(benchmark::kMillisecond)->Iterations(5);
      benchmark::RegisterBenchmark(("query_page+count/filter10" + at).c_str(), [=](benchmark::State& st) {
        Fixture& f = fixture(n);
        // A piece that about a third of the rows hold somewhere.
        db::GridQuery q{std::nullopt, std::nullopt, "w1", {}};
        uint64_t o = off / 3;
        pair(st,
             [&] {
               benchmark::DoNotOptimize(f.d->query_page(f.plain_id, o, 100, q, false));
               benchmark::DoNotOptimize(f.d->count(f.plain_id, "w1", {}, false));
             },
             [&] {
               std::string w = filter_where(f, "w1");
               f.d->c().query("SELECT __rid, " + f.cols + " FROM t1" + w + " ORDER BY __ord LIMIT 100 OFFSET " +
                              std::to_string(o));
               f.d->c().query("SELECT count(*) FROM t1" + w);
             });
      })->Unit(benchmark::kMillisecond)->Iterations(3);
      benchmark::RegisterBenchmark(("query_page/grouped20x3sums" + at).c_str(), [=](benchmark::State& st) {
        Fixture& f = fixture(n);
        db::GroupBy g{"c0", "", {}, {}, {{"c1", "sum"}, {"c1", "avg"}, {"c3", "filled"}}};
        pair(st, [&] { benchmark::DoNotOptimize(f.d->query_page_grouped(f.plain_id, off, 100, {}, g)); },
             [&] {
               auto r = f.d->c().query(
                   "SELECT trim(COALESCE(CAST(c0 AS VARCHAR), '')) AS __g, COUNT(*), SUM(TRY_CAST(c1 AS DOUBLE)), "
                   "AVG(TRY_CAST(c1 AS DOUBLE)), COUNT(c3) FROM t1 GROUP BY 1");
               f.d->c().query("SELECT __rid, " + f.cols + " FROM t1 WHERE trim(COALESCE(CAST(c0 AS VARCHAR), '')) = "
                              "'key7' ORDER BY __ord LIMIT 100 OFFSET " + std::to_string(off / 20));
             });
      })->Unit(benchmark::kMillisecond)->Iterations(5);
    }
    std::string at = "/n:" + std::to_string(n);
    benchmark::RegisterBenchmark(("count_rows/filter10" + at).c_str(), [=](benchmark::State& st) {
      Fixture& f = fixture(n);
      pair(st, [&] { benchmark::DoNotOptimize(f.d->count(f.plain_id, "w1", {}, false)); },
           [&] { f.d->c().query("SELECT count(*) FROM t1" + filter_where(f, "w1")); });
    })->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark(("column_stats/10cols" + at).c_str(), [=](benchmark::State& st) {
      Fixture& f = fixture(n);
      std::vector<uint64_t> cols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
      std::string plain;
      for (int k = 0; k < 10; ++k) {
        std::string c = "c" + std::to_string(k);
        plain += std::string(k ? ", " : "") + "SUM(TRY_CAST(" + c + " AS DOUBLE)), AVG(TRY_CAST(" + c +
                 " AS DOUBLE)), MIN(TRY_CAST(" + c + " AS DOUBLE)), MAX(TRY_CAST(" + c + " AS DOUBLE)), COUNT(TRY_CAST(" +
                 c + " AS DOUBLE)), COUNT(" + c + ")";
      }
      pair(st, [&] { benchmark::DoNotOptimize(f.d->column_stats(f.plain_id, "", {}, cols)); },
           [&] { f.d->c().query("SELECT " + plain + " FROM t1"); });
    })->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark(("rids_for_rows/1000/text_sorted" + at).c_str(), [=](benchmark::State& st) {
      Fixture& f = fixture(n);
      std::mt19937 rng(2);
      std::vector<int64_t> rows;
      for (int i = 0; i < 1000; ++i) rows.push_back(int64_t(rng() % n) + 1);
      db::GridQuery q{2, std::nullopt, "", {}};
      pair(st, [&] { benchmark::DoNotOptimize(f.d->rids_for_rows(f.plain_id, rows, q)); },
           [&] {
             f.d->c().query("SELECT __rid, row_number() OVER (ORDER BY lower(c2) ASC NULLS LAST, __ord) AS rn FROM t1");
           });
    })->Unit(benchmark::kMillisecond)->Iterations(3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (auto& [n, f] : fixtures()) {
    f->d.reset();
    std::filesystem::remove_all(f->dir);
  }
  return 0;
}
