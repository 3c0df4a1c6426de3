// Workbook import and export against the bare work they stand on: import_file of an XLSX as a
// ratio to read_csv of the same rows as CSV, export_xlsx as a ratio to libxlsxwriter alone writing
// the same cells (and to a CSV COPY). Files are generated at run time, 10 columns.
// Sizes: KELVRA_BENCH_XLSX_ROWS, a comma-separated list (default 100000,1000000).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "import_export/file_import.hpp"
#include "import_export/workbook_file.hpp"
#include "sheet_cells.hpp"

namespace fs = std::filesystem;
using sheet_cells::ms_since;

namespace {

fs::path g_dir;
// Keyed by step and row count, such as "import 100000"; main forms the ratios from it after the
// run.
std::map<std::string, double> g_ms;

void BM_Workbook(benchmark::State& state, long rows) {
  const std::string tag = std::to_string(rows);
  const fs::path csv = g_dir / ("rows" + tag + ".csv"), xlsx = g_dir / ("rows" + tag + ".xlsx");
  // Both inputs are written before the loop, so making them counts in none of the times.
  sheet_cells::write_csv(csv, rows);
  sheet_cells::write_bare_xlsx(xlsx, rows);
  for (auto _ : state) {
    db::DbInner d = db::DbInner::open(g_dir / ("ws" + tag + ".duckdb"));
    auto t0 = std::chrono::steady_clock::now();
    // Column types are left to read_csv's detection, so that work is part of the baseline.
    d.conn->exec("CREATE TABLE plain AS SELECT * FROM read_csv(" + db::sql_str(csv.native()) + ")");
    g_ms["read_csv " + tag] = ms_since(t0);

    t0 = std::chrono::steady_clock::now();
    // The import has to come before both exports, since they read the dataset by the id it
    // returns.
    db::DatasetInfo info = db::import_file(d, xlsx);
    g_ms["import " + tag] = ms_since(t0);
    if (info.rows != static_cast<uint64_t>(rows)) state.SkipWithError("import lost rows");

    t0 = std::chrono::steady_clock::now();
    // The baseline for export_xlsx: the same writer that made the input, timed this time. It
    // writes to another file, so the import's source stays as it was.
    sheet_cells::write_bare_xlsx(g_dir / "bare.xlsx", rows);
    g_ms["bare xlsx " + tag] = ms_since(t0);

    t0 = std::chrono::steady_clock::now();
    // Timed right after the bare writer, so the two sides of the ratio run under similar load.
    db::export_xlsx(d, info.id, g_dir / "export.xlsx");
    g_ms["export " + tag] = ms_since(t0);

    t0 = std::chrono::steady_clock::now();
    // Exports the same dataset as CSV, which gives the second ratio for export_xlsx.
    d.export_csv(info.id, g_dir / "export.csv");
    g_ms["csv " + tag] = ms_since(t0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  char t[] = "/tmp/kelvra-bench-xlsx-XXXXXX";
  // mkdtemp fills in the X characters in place, which is why the template is a local array.
  g_dir = mkdtemp(t);
  std::vector<long> sizes;
  const char* env = std::getenv("KELVRA_BENCH_XLSX_ROWS");
  std::stringstream list(env && *env ? env : "100000,1000000");
  // "100000,1000000" gives two sizes, each registered as a benchmark of its own. An item that is
  // not a number makes stol throw.
  for (std::string s; std::getline(list, s, ',');) sizes.push_back(std::stol(s));
  for (long n : sizes)
    benchmark::RegisterBenchmark(("xlsx/" + std::to_string(n)).c_str(), BM_Workbook, n)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (long n : sizes) {
    const std::string tag = std::to_string(n);
    // A size left out by a command-line filter has no times, and subscripting the map would add
    // zeros and print 0 / 0.
    if (!g_ms.count("import " + tag)) continue;
    // An import of 3000 ms against a read_csv of 1500 ms prints as ratio 2; below 1 the import
    // would be the faster one.
    std::cout << "import_file xlsx " << tag << " rows / read_csv: " << g_ms["import " + tag] << " ms / "
              << g_ms["read_csv " + tag] << " ms = ratio " << g_ms["import " + tag] / g_ms["read_csv " + tag] << "\n";
    std::cout << "export_xlsx " << tag << " rows / libxlsxwriter alone: " << g_ms["export " + tag] << " ms / "
              << g_ms["bare xlsx " + tag] << " ms = ratio " << g_ms["export " + tag] / g_ms["bare xlsx " + tag] << "\n";
    std::cout << "export_xlsx " << tag << " rows / CSV export: " << g_ms["export " + tag] << " ms / "
              << g_ms["csv " + tag] << " ms = ratio " << g_ms["export " + tag] / g_ms["csv " + tag] << "\n";
  }
  struct rusage ru {};
  // The peak covers the whole process, including the writing of the input files and all sizes, so
  // it cannot be assigned to one step. Linux counts it in KiB.
  getrusage(RUSAGE_SELF, &ru);
  std::cout << "peak RSS: " << ru.ru_maxrss / 1024 << " MiB\n";
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
