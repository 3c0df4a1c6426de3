// CSV import and export against the bare DuckDB work they stand on: import
// as a ratio to read_csv of the same file into a plain table, export as a
// ratio to a bare COPY of the same rows. The CSV files are generated at run
// time (10 columns, quoted fields holding commas, quotes and line breaks).
// Sizes: KELVRA_BENCH_CSV_ROWS, a comma-separated list (default 1000000,10000000).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "db/sql.hpp"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;
std::map<long, fs::path> g_csv;
std::map<std::string, double> g_ms;

void write_csv(const fs::path& p, long rows) {
  std::FILE* f = std::fopen(p.c_str(), "w");
  std::fputs("id,name,address,note,amount,date,quote,pad,city,tag\n", f);
  for (long i = 1; i <= rows; ++i) {
    if (i % 7 == 0)
      std::fprintf(f, "%ld,name %ld,\"street %ld, apt %ld\",\"line one\nline two %ld\",%ld.%02ld,2024-%02ld-%02ld,"
                      "\"say \"\"hi\"\" %ld\",%.*s,city%ld,tag%ld\n",
                   i, i % 977, i % 5000, i % 37, i % 13, i % 10000, i % 100, i % 12 + 1, i % 28 + 1, i % 11,
                   static_cast<int>(i % 9), "xxxxxxxxx", i % 50, i % 3);
    else
      std::fprintf(f, "%ld,name %ld,\"street %ld, apt %ld\",plain%ld,%ld.%02ld,2024-%02ld-%02ld,\"say \"\"hi\"\" %ld\","
                      "%.*s,city%ld,tag%ld\n",
                   i, i % 977, i % 5000, i % 37, i % 101, i % 10000, i % 100, i % 12 + 1, i % 28 + 1, i % 11,
                   static_cast<int>(i % 9), "xxxxxxxxx", i % 50, i % 3);
  }
  std::fclose(f);
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One fresh workspace file per size; the import and the plain read share it.
void BM_Csv(benchmark::State& state, long rows) {
  const std::string tag = std::to_string(rows);
  for (auto _ : state) {
    fs::path ws = g_dir / ("ws" + tag + ".duckdb");
    db::DbInner d = db::DbInner::open(ws);
    const std::string src = db::sql_str(g_csv[rows].native());

    auto t0 = std::chrono::steady_clock::now();
    d.conn->exec("CREATE TABLE plain AS SELECT * FROM read_csv(" + src + ")");
    g_ms["read_csv " + tag] = ms_since(t0);

    t0 = std::chrono::steady_clock::now();
    db::DatasetInfo info = d.import_csv(g_csv[rows]);
    g_ms["import " + tag] = ms_since(t0);
    if (info.rows != static_cast<uint64_t>(rows)) state.SkipWithError("import lost rows");

    std::string cols;
    for (const auto& c : info.columns) cols += (cols.empty() ? "" : ", ") + db::qident(c.name);
    const std::string& tbl = d.datasets.back().tbl;
    t0 = std::chrono::steady_clock::now();
    d.conn->exec("COPY (SELECT " + cols + " FROM " + db::qident(tbl) + " ORDER BY __ord) TO " +
                 db::sql_str((g_dir / "bare.csv").native()) + " (HEADER, DELIMITER ',')");
    g_ms["bare COPY " + tag] = ms_since(t0);

    t0 = std::chrono::steady_clock::now();
    d.export_csv(info.id, g_dir / "export.csv");
    g_ms["export " + tag] = ms_since(t0);
    if (fs::file_size(g_dir / "export.csv") != fs::file_size(g_dir / "bare.csv"))
      state.SkipWithError("export differs from the bare COPY");
  }
}

}  // namespace

int main(int argc, char** argv) {
  char t[] = "/tmp/kelvra-bench-csv-XXXXXX";
  g_dir = mkdtemp(t);
  std::vector<long> sizes;
  const char* env = std::getenv("KELVRA_BENCH_CSV_ROWS");
  std::stringstream list(env && *env ? env : "1000000,10000000");
  for (std::string s; std::getline(list, s, ',');) sizes.push_back(std::stol(s));
  for (long n : sizes) {
    g_csv[n] = g_dir / ("rows" + std::to_string(n) + ".csv");
    write_csv(g_csv[n], n);
    benchmark::RegisterBenchmark(("csv/" + std::to_string(n)).c_str(), BM_Csv, n)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (long n : sizes) {
    const std::string tag = std::to_string(n);
    if (!g_ms.count("import " + tag)) continue;
    std::cout << "import " << tag << " rows / read_csv: " << g_ms["import " + tag] << " ms / " << g_ms["read_csv " + tag]
              << " ms = ratio " << g_ms["import " + tag] / g_ms["read_csv " + tag] << "\n";
    std::cout << "export " << tag << " rows / bare COPY: " << g_ms["export " + tag] << " ms / "
              << g_ms["bare COPY " + tag] << " ms = ratio " << g_ms["export " + tag] / g_ms["bare COPY " + tag]
              << "\n";
  }
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
