// The grid's reads on 1,000,000 (and, asked for, 10,000,000) rows x 10 text
// columns, each next to the bare DuckDB statement that gives the same rows:
// "ratio" = our time / bare time, both measured in the same run.
//
//   bench_pages [--rows=1000000,10000000] [--threads=8] [--iterations=N] [--big_iterations=N] [benchmark flags]
//
// --big_iterations sets every case's runs on tables past 1,000,000 rows.
// KELVRA_BENCH_PHASES=1 prints the statements of each of our reads with their times.
//
// "cold" reads start with nothing kept (as the first read after an edit);
// "later" reads step through pages of an order kept by the read before.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "duck/statement_trace.hpp"
#include "editing/edit_records.hpp"
#include "queries/kept_orders.hpp"
#include "queries/page_types.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int g_threads = 8;
int g_iterations = 0;      // when set, every case runs this many times
int g_big_iterations = 0;  // the same for tables past 1,000,000 rows
bool g_phases = false;

void print_statement(const std::string& sql, double ms) {
  std::printf("  %7.2f ms  %s%s\n", ms, sql.substr(0, 110).c_str(), sql.size() > 110 ? " …" : "");
}

struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<db::DbInner> d;
  std::string id = "ds1";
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
  // A folder of our own: two runs at once never share or wipe each other's.
  std::string t =
      (std::filesystem::temp_directory_path() / ("kelvra-bench-pages-" + std::to_string(n) + "-XXXXXX")).string();
  if (!mkdtemp(t.data()))
    throw std::runtime_error("cannot make a folder under " + std::filesystem::temp_directory_path().string());
  f.dir = t;
  f.d = std::make_unique<db::DbInner>(db::DbInner::open(f.dir / "ws.duckdb"));
  auto& c = f.d->c();
  c.exec("SET threads TO " + std::to_string(g_threads));
  std::string ddl = "CREATE TABLE t1 (__rid BIGINT, __ord DOUBLE";
  std::string sel = "SELECT i + 1, CAST(i + 1 AS DOUBLE)";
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
  c.exec("CHECKPOINT");
  ds.info.id = f.id;
  ds.info.name = "Big";
  ds.info.rows = n;
  ds.tbl = "t1";
  f.d->datasets.push_back(ds);
  return f;
}

// Nothing kept: the state after any write.
void forget(Fixture& f) { db::forget_kept(*f.d); }

// Ours under the benchmark's clock and the bare statement beside it; before
// each of ours, untimed, what the case needs (an edit).
template <class Ours, class Bare, class Before>
void pair(benchmark::State& st, Ours ours, Bare bare, Before before) {
  double ours_s = 0, bare_s = 0;
  int i = 0;
  for (auto _ : st) {
    st.PauseTiming();
    before(i);
    st.ResumeTiming();
    if (g_phases) duck::set_statement_trace(print_statement);
    auto a = Clock::now();
    ours(i);
    auto b = Clock::now();
    if (g_phases) {
      duck::set_statement_trace(nullptr);
      std::printf("  %7.2f ms  in all\n", std::chrono::duration<double, std::milli>(b - a).count());
    }
    st.PauseTiming();
    auto c = Clock::now();
    bare(i);
    auto e = Clock::now();
    st.ResumeTiming();
    ours_s += std::chrono::duration<double>(b - a).count();
    bare_s += std::chrono::duration<double>(e - c).count();
    ++i;
  }
  double it = double(st.iterations());
  st.counters["ms"] = 1000 * ours_s / it;
  st.counters["bare_ms"] = 1000 * bare_s / it;
  st.counters["ratio"] = bare_s > 0 ? ours_s / bare_s : 0;
}

template <class Ours, class Bare>
void pair(benchmark::State& st, Ours ours, Bare bare) {
  pair(st, ours, bare, [](int) {});
}

const char* kPiece = "w12";

std::string filter_where() {
  std::string w;
  for (int k = 0; k < 10; ++k)
    w += std::string(k ? " OR " : "") + "c" + std::to_string(k) + " ILIKE " + db::like_literal(kPiece) + " ESCAPE '\\'";
  return " WHERE (" + w + ")";
}

void reg(const std::string& name, uint64_t n, int iterations, std::function<void(benchmark::State&, Fixture&)> body) {
  benchmark::RegisterBenchmark(
      (name + "/n:" + std::to_string(n)).c_str(), [=](benchmark::State& st) { body(st, fixture(n)); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(n > 1'000'000 && g_big_iterations ? g_big_iterations
                   : g_iterations                    ? g_iterations
                                                     : iterations);
}

void register_all(const std::vector<uint64_t>& sizes) {
  for (uint64_t n : sizes) {
    std::string mid = std::to_string(n / 2);
    const std::string text_order = "lower(c2) ASC NULLS LAST, __ord";
    db::GridQuery filtered{std::nullopt, std::nullopt, kPiece, {}};
    db::GridQuery sorted{2, std::nullopt, "", {}};

    reg("filtered_page/offset:0/cold", n, 5, [=](benchmark::State& st, Fixture& f) {
      pair(
          st,
          [&](int) {
            forget(f);
            benchmark::DoNotOptimize(f.d->query_page(f.id, 0, 100, filtered, false));
          },
          [&](int) { f.d->c().query("SELECT __rid, " + f.cols + " FROM t1" + filter_where() + " LIMIT 100"); });
    });
    // The usual write: one cell of a column outside the filter's hits.
    reg("filtered_page/offset:0/after_a_cell_edit", n, 5, [=](benchmark::State& st, Fixture& f) {
      forget(f);
      f.d->query_page(f.id, 0, 100, filtered, false);
      pair(
          st, [&](int) { benchmark::DoNotOptimize(f.d->query_page(f.id, 0, 100, filtered, false)); },
          [&](int) { f.d->c().query("SELECT __rid, " + f.cols + " FROM t1" + filter_where() + " LIMIT 100"); },
          [&](int i) {
            f.d->c().exec(
                "UPDATE t1 SET c0 = 'key' || " + std::to_string(i % 20) + " WHERE __rid = " + std::to_string(7 + i));
          });
    });
    // A deep window after a write that leaves storage in display order: a cell
    // edit, a delete, a row added at the end.
    struct InOrderWrite {
      const char* name;
      std::function<void(Fixture&, int)> run;
    };
    const InOrderWrite in_order[] = {
        {"after_a_cell_edit",
            [](Fixture& f, int i) {
              f.d->set_cells(f.id, {db::CellEdit{int64_t(11 + i), 3, "edited " + std::to_string(i)}});
            }},
        {"after_a_delete", [](Fixture& f, int i) { f.d->delete_rows(f.id, {int64_t(2000 + i)}); }},
        {"after_a_row_added_at_the_end", [](Fixture& f, int) { f.d->insert_row(f.id, std::nullopt); }},
    };
    for (const auto& w : in_order) {
      auto run = w.run;
      reg(std::string("unsorted_page/offset:middle/") + w.name, n, 5, [=](benchmark::State& st, Fixture& f) {
        pair(
            st, [&](int) { benchmark::DoNotOptimize(f.d->query_page(f.id, n / 2, 100, {}, false)); },
            [&](int) { f.d->c().query("SELECT __rid, " + f.cols + " FROM t1 LIMIT 100 OFFSET " + mid); },
            [&](int i) { run(f, i); });
      });
    }
    // What such a window paid before it was proved by a count: the check of
    // the whole table's storage order, then the plain page.
    reg("unsorted_page/offset:middle/whole_table_order_check", n, 5, [=](benchmark::State& st, Fixture& f) {
      pair(
          st,
          [&](int) {
            forget(f);
            benchmark::DoNotOptimize(db::stored_in_display_order(*f.d, "t1"));
            benchmark::DoNotOptimize(f.d->c().query("SELECT __rid, " + f.cols + " FROM t1 LIMIT 100 OFFSET " + mid));
          },
          [&](int) { f.d->c().query("SELECT __rid, " + f.cols + " FROM t1 LIMIT 100 OFFSET " + mid); });
    });
    // The file export beside the engine's own COPY of the same rows.
    reg("export_csv/vs_bare_copy", n, 3, [=](benchmark::State& st, Fixture& f) {
      auto out = f.dir / "export.csv";
      pair(
          st, [&](int) { f.d->export_csv(f.id, out); },
          [&](int) {
            f.d->c().exec("COPY (SELECT " + f.cols + " FROM t1 ORDER BY __ord, __rid) TO " + db::sql_str(out.string()) +
                          " (FORMAT CSV, HEADER)");
          });
      std::filesystem::remove(out);
    });
    // The writes that move rows out of storage order, or drop some: after each,
    // the first page with nothing kept. Rows are inserted and moved near the
    // middle and at the top; the top ones hold the filter's text, so they land
    // among the first page's rows while stored last.
    struct Write {
      const char* name;
      std::function<void(Fixture&, int)> run;
    };
    const Write writes[] = {
        {"after_an_insert_in_the_middle", [](Fixture& f, int i) { f.d->insert_row(f.id, int64_t(f.n / 2) + i); }},
        {"after_an_insert_at_the_top_with_its_text",
            [](Fixture& f, int i) {
              f.d->insert_row(f.id, int64_t(3 + i));
              auto r = f.d->c().query("SELECT max(__rid) FROM t1");
              f.d->set_cells(f.id, {db::CellEdit{r.i64(0, 0), 4, std::string(kPiece) + " new"}});
            }},
        {"after_a_delete", [](Fixture& f, int i) { f.d->delete_rows(f.id, {int64_t(1000 + i)}); }},
        {"after_a_move_to_the_top",
            [](Fixture& f, int i) { f.d->move_rows(f.id, {int64_t(f.n / 2 + 7 * i)}, int64_t(5)); }},
    };
    for (const auto& w : writes) {
      auto run = w.run;
      reg(std::string("filtered_page/offset:0/") + w.name, n, 5, [=](benchmark::State& st, Fixture& f) {
        pair(
            st, [&](int) { benchmark::DoNotOptimize(f.d->query_page(f.id, 0, 100, filtered, false)); },
            [&](int) { f.d->c().query("SELECT __rid, " + f.cols + " FROM t1" + filter_where() + " LIMIT 100"); },
            [&](int i) { run(f, i); });
      });
      reg(std::string("unsorted_page/offset:0/") + w.name, n, 5, [=](benchmark::State& st, Fixture& f) {
        pair(
            st, [&](int) { benchmark::DoNotOptimize(f.d->query_page(f.id, 0, 100, {}, false)); },
            [&](int) { f.d->c().query("SELECT __rid, " + f.cols + " FROM t1 LIMIT 100"); }, [&](int i) { run(f, i); });
      });
    }
    reg("unsorted_page/offset:middle/after_an_insert_in_the_middle", n, 5, [=](benchmark::State& st, Fixture& f) {
      pair(
          st, [&](int) { benchmark::DoNotOptimize(f.d->query_page(f.id, n / 2, 100, {}, false)); },
          [&](int) { f.d->c().query("SELECT __rid, " + f.cols + " FROM t1 LIMIT 100 OFFSET " + mid); },
          [&](int i) { f.d->insert_row(f.id, int64_t(f.n / 4) + i); });
    });
    reg("filtered_page/offset:middle_of_matches/cold_vs_bare_count", n, 3, [=](benchmark::State& st, Fixture& f) {
      uint64_t matches = uint64_t(f.d->c().query("SELECT count(*) FROM t1" + filter_where()).i64(0, 0));
      pair(
          st,
          [&](int) {
            forget(f);
            benchmark::DoNotOptimize(f.d->query_page(f.id, matches / 2, 100, filtered, false));
          },
          [&](int) { f.d->c().query("SELECT count(*) FROM t1" + filter_where()); });
    });
    reg("filtered_page/later_pages", n, 10, [=](benchmark::State& st, Fixture& f) {
      uint64_t matches = uint64_t(f.d->c().query("SELECT count(*) FROM t1" + filter_where()).i64(0, 0));
      forget(f);
      f.d->query_page(f.id, matches / 2, 100, filtered, false);
      pair(
          st,
          [&](int i) {
            benchmark::DoNotOptimize(f.d->query_page(f.id, matches / 2 + 100 * uint64_t(i + 1), 100, filtered, false));
          },
          [&](int i) {
            f.d->c().query("SELECT __rid, " + f.cols + " FROM t1" + filter_where() + " LIMIT 100 OFFSET " +
                           std::to_string(matches / 2 + 100 * uint64_t(i + 1)));
          });
    });
    reg("count_rows/filter/cold", n, 3, [=](benchmark::State& st, Fixture& f) {
      pair(
          st,
          [&](int) {
            forget(f);
            benchmark::DoNotOptimize(f.d->count(f.id, kPiece, {}, false));
          },
          [&](int) { f.d->c().query("SELECT count(*) FROM t1" + filter_where()); });
    });
    reg("unsorted_page/offset:middle", n, 10, [=](benchmark::State& st, Fixture& f) {
      f.d->query_page(f.id, n / 2, 100, {}, false);  // the storage check, once
      pair(
          st, [&](int) { benchmark::DoNotOptimize(f.d->query_page(f.id, n / 2, 100, {}, false)); },
          [&](int) { f.d->c().query("SELECT __rid, " + f.cols + " FROM t1 LIMIT 100 OFFSET " + mid); });
    });
    reg("unsorted_page/offset:end", n, 10, [=](benchmark::State& st, Fixture& f) {
      pair(
          st, [&](int) { benchmark::DoNotOptimize(f.d->query_page(f.id, n - 100, 100, {}, false)); },
          [&](int) {
            f.d->c().query("SELECT __rid, " + f.cols + " FROM t1 LIMIT 100 OFFSET " + std::to_string(n - 100));
          });
    });
    for (uint64_t off : {uint64_t(0), n / 2}) {
      std::string o = std::to_string(off);
      reg("sorted_page/text/offset:" + o + "/first", n, 3, [=](benchmark::State& st, Fixture& f) {
        pair(
            st,
            [&](int) {
              forget(f);
              benchmark::DoNotOptimize(f.d->query_page(f.id, off, 100, sorted, false));
            },
            [&](int) {
              f.d->c().query("SELECT __rid, " + f.cols + " FROM t1 ORDER BY " + text_order + " LIMIT 100 OFFSET " + o);
            });
      });
    }
    // The page after a sort's first one: it makes the sorted copy of the top.
    reg("sorted_page/text/offset:100/after_the_first", n, 3, [=](benchmark::State& st, Fixture& f) {
      pair(
          st, [&](int) { benchmark::DoNotOptimize(f.d->query_page(f.id, 100, 100, sorted, false)); },
          [&](int) {
            f.d->c().query("SELECT __rid, " + f.cols + " FROM t1 ORDER BY " + text_order + " LIMIT 100 OFFSET 100");
          },
          [&](int) {
            forget(f);
            f.d->query_page(f.id, 0, 100, sorted, false);
          });
    });
    // Later pages of a kept sort beside the plain unsorted page at the same
    // offset (the cheapest page there is): the ratio says how many plain
    // pages one later sorted page costs, whatever the machine's load.
    for (const auto& [where, from] : {std::pair<std::string, uint64_t>{"top", 0}, {"middle", n / 2}}) {
      reg("sorted_page/text/later_pages_from_" + where + "/vs_plain_page", n, 10,
          [=, from = from](benchmark::State& st, Fixture& f) {
            forget(f);
            f.d->query_page(f.id, from, 100, sorted, false);
            pair(
                st,
                [&](int i) {
                  benchmark::DoNotOptimize(f.d->query_page(f.id, from + 100 * uint64_t(i + 1), 100, sorted, false));
                },
                [&](int i) {
                  f.d->c().query("SELECT __rid, " + f.cols + " FROM t1 LIMIT 100 OFFSET " +
                                 std::to_string(from + 100 * uint64_t(i + 1)));
                });
          });
    }
    reg("sorted_page/text/later_page_from_middle/vs_bare_sort", n, 2, [=](benchmark::State& st, Fixture& f) {
      forget(f);
      f.d->query_page(f.id, n / 2, 100, sorted, false);
      pair(
          st,
          [&](int i) {
            benchmark::DoNotOptimize(f.d->query_page(f.id, n / 2 + 100 * uint64_t(i + 1), 100, sorted, false));
          },
          [&](int i) {
            f.d->c().query("SELECT __rid, " + f.cols + " FROM t1 ORDER BY " + text_order + " LIMIT 100 OFFSET " +
                           std::to_string(n / 2 + 100 * uint64_t(i + 1)));
          });
    });
    reg("sorted_page/number/offset:middle/first", n, 3, [=](benchmark::State& st, Fixture& f) {
      db::GridQuery q{1, std::string("desc"), "", {}};
      pair(
          st,
          [&](int) {
            forget(f);
            benchmark::DoNotOptimize(f.d->query_page(f.id, n / 2, 100, q, false));
          },
          [&](int) {
            f.d->c().query("SELECT __rid, " + f.cols +
                           " FROM t1 ORDER BY try_cast(c1 AS DOUBLE) DESC NULLS LAST, __ord "
                           "LIMIT 100 OFFSET " +
                           mid);
          });
    });
    reg("grouped_page/20_groups_3_sums/cold", n, 3, [=](benchmark::State& st, Fixture& f) {
      db::GroupBy g{"c0", "", {}, {}, {{"c1", "sum"}, {"c1", "avg"}, {"c3", "filled"}}};
      pair(
          st,
          [&](int) {
            forget(f);
            benchmark::DoNotOptimize(f.d->query_page_grouped(f.id, n / 4, 100, {}, g));
          },
          [&](int) {
            f.d->c().query(
                "SELECT trim(COALESCE(CAST(c0 AS VARCHAR), '')) AS __g, COUNT(*), SUM(TRY_CAST(c1 AS DOUBLE)), "
                "AVG(TRY_CAST(c1 AS DOUBLE)), COUNT(c3) FROM t1 GROUP BY 1");
            f.d->c().query("SELECT __rid, " + f.cols +
                           " FROM t1 WHERE trim(COALESCE(CAST(c0 AS VARCHAR), '')) = "
                           "'key7' ORDER BY __ord LIMIT 100 OFFSET " +
                           std::to_string(n / 40));
          });
    });
    reg("grouped_page/20_groups_3_sums/later_pages", n, 10, [=](benchmark::State& st, Fixture& f) {
      db::GroupBy g{"c0", "", {}, {}, {{"c1", "sum"}, {"c1", "avg"}, {"c3", "filled"}}};
      forget(f);
      f.d->query_page_grouped(f.id, n / 4, 100, {}, g);
      pair(
          st,
          [&](int i) {
            benchmark::DoNotOptimize(f.d->query_page_grouped(f.id, n / 4 + 100 * uint64_t(i + 1), 100, {}, g));
          },
          [&](int i) {
            f.d->c().query("SELECT __rid, " + f.cols +
                           " FROM t1 WHERE trim(COALESCE(CAST(c0 AS VARCHAR), '')) = "
                           "'key7' ORDER BY __ord LIMIT 100 OFFSET " +
                           std::to_string(n / 40 + 100 * uint64_t(i + 1)));
          });
    });
    reg("rids_for_rows/1000_positions/text_sorted/cold", n, 3, [=](benchmark::State& st, Fixture& f) {
      std::mt19937 rng(2);
      std::vector<int64_t> rows;
      for (int i = 0; i < 1000; ++i) rows.push_back(int64_t(rng() % n) + 1);
      pair(
          st,
          [&](int) {
            forget(f);
            benchmark::DoNotOptimize(f.d->rids_for_rows(f.id, rows, sorted));
          },
          [&](int) { f.d->c().query("SELECT __rid, row_number() OVER (ORDER BY " + text_order + ") AS rn FROM t1"); });
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint64_t> sizes = {1'000'000};
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rows=", 7) == 0) {
      sizes.clear();
      for (char* p = argv[i] + 7; *p;) {
        sizes.push_back(std::strtoull(p, &p, 10));
        if (*p == ',') ++p;
      }
    } else if (std::strncmp(argv[i], "--iterations=", 13) == 0) {
      g_iterations = std::atoi(argv[i] + 13);
    } else if (std::strncmp(argv[i], "--big_iterations=", 17) == 0) {
      g_big_iterations = std::atoi(argv[i] + 17);
    } else if (std::strncmp(argv[i], "--threads=", 10) == 0) {
      g_threads = std::atoi(argv[i] + 10);
    } else {
      rest.push_back(argv[i]);
    }
  }
  g_phases = std::getenv("KELVRA_BENCH_PHASES") != nullptr;
  int rc = int(rest.size());
  register_all(sizes);
  benchmark::Initialize(&rc, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (auto& [n, f] : fixtures()) {
    f->d.reset();
    std::filesystem::remove_all(f->dir);
  }
  return 0;
}
