// The whole-desk back-up and its restore against the bare work they stand on: backup_desk as a
// ratio to the floor (libxlsxwriter writing the same cells plus libarchive deflating those bytes),
// and beside tar and zip -6 of the checkpointed workspace files; restore_backup as a ratio to
// read_csv of the same rows. 10 columns per table, one table per workspace.
// Sizes: KELVRA_BENCH_DESK_ROWS (rows per workspace, default 200000) and
// KELVRA_BENCH_DESK_WORKSPACES (default 2); 1M rows × 10 is about 55 MB of workspace file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/dispatcher.hpp"
#include "duck/text_rows.hpp"
#include "platform/secrets/secret_store.hpp"
#include "platform/workbook/zip_write.hpp"
#include "store/app_state.hpp"
#include "store/workspace_call.hpp"
#include "sheet_cells.hpp"

namespace fs = std::filesystem;
using sheet_cells::ms_since;

namespace {

fs::path g_dir;
std::map<std::string, double> g_ms;

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double timed_shell(const std::string& cmd) {
  auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) std::cerr << "failed: " << cmd << "\n";
  return ms_since(t0);
}

void BM_Desk(benchmark::State& state, long rows, int spaces) {
  kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
  const fs::path csv = g_dir / "rows.csv";
  sheet_cells::write_csv(csv, rows);
  kelvra::AppState app(g_dir / "data");
  dispatch::Dispatcher disp(app, nullptr, 1);
  for (int w = 0; w < spaces; ++w) {
    disp.call("workspace_create", kelvra::Json{{"name", "Space " + std::to_string(w)}});
    db::with_db(app.db_here(), [&](db::DbInner& d) { d.import_csv_as(csv, "Table " + std::to_string(w), true); });
  }
  const fs::path desk = g_dir / "desk.zip";
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto out = disp.call("backup_desk", kelvra::Json{{"path", desk.string()}});
    g_ms["backup"] = ms_since(t0);
    if (!out.ok) state.SkipWithError(out.text.c_str());

    // What a copy of the files costs, after the checkpoint any copy needs.
    app.checkpoint();
    const std::string files = "'" + (app.data_dir() / "workspaces").string() + "'";
    g_ms["tar"] = timed_shell("tar -cf '" + (g_dir / "w.tar").string() + "' " + files + " 2>/dev/null");
    g_ms["zip"] = timed_shell("zip -6 -q -r '" + (g_dir / "w.zip").string() + "' " + files);

    // The floor: the same cells through libxlsxwriter, then deflated into one archive.
    t0 = std::chrono::steady_clock::now();
    {
      workbook::ZipWriter z(g_dir / "floor.zip", 0);
      for (int w = 0; w < spaces; ++w) {
        sheet_cells::write_bare_xlsx(g_dir / "bare.xlsx", rows);
        z.add("w" + std::to_string(w) + ".xlsx", bytes_of(g_dir / "bare.xlsx"));
      }
      z.finish();
    }
    g_ms["floor"] = ms_since(t0);

    // The restore as it was, tables filled through the appender alone, then as it is.
    duck::set_text_rows_batch(size_t{1} << 40);
    t0 = std::chrono::steady_clock::now();
    out = disp.call("restore_backup", kelvra::Json{{"path", desk.string()}});
    g_ms["restore_appender"] = ms_since(t0);
    if (!out.ok) state.SkipWithError(out.text.c_str());
    duck::set_text_rows_batch(122880);
    t0 = std::chrono::steady_clock::now();
    out = disp.call("restore_backup", kelvra::Json{{"path", desk.string()}});
    g_ms["restore"] = ms_since(t0);
    if (!out.ok) state.SkipWithError(out.text.c_str());

    t0 = std::chrono::steady_clock::now();
    db::with_db(app.db_here(), [&](db::DbInner& d) {
      for (int w = 0; w < spaces; ++w)
        d.c().exec(
            "CREATE TABLE plain" + std::to_string(w) + " AS SELECT * FROM read_csv(" + db::sql_str(csv.native()) + ")");
    });
    g_ms["read_csv"] = ms_since(t0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  char t[] = "/tmp/kelvra-bench-desk-XXXXXX";
  g_dir = mkdtemp(t);
  const char* r = std::getenv("KELVRA_BENCH_DESK_ROWS");
  const char* w = std::getenv("KELVRA_BENCH_DESK_WORKSPACES");
  const long rows = r && *r ? std::stol(r) : 200000;
  const int spaces = w && *w ? std::stoi(w) : 2;
  benchmark::RegisterBenchmark("desk", BM_Desk, rows, spaces)->Iterations(1)->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::cout << spaces << " workspaces of " << rows << " rows x 10, desk.zip "
            << fs::file_size(g_dir / "desk.zip", ec) / (1 << 20) << " MiB\n";
  std::cout << "backup_desk / floor (libxlsxwriter + deflate): " << g_ms["backup"] << " ms / " << g_ms["floor"]
            << " ms = ratio " << g_ms["backup"] / g_ms["floor"] << "\n";
  std::cout << "backup_desk / tar of the files: ratio " << g_ms["backup"] / g_ms["tar"] << " (tar " << g_ms["tar"]
            << " ms); / zip -6: ratio " << g_ms["backup"] / g_ms["zip"] << " (zip " << g_ms["zip"] << " ms)\n";
  std::cout << "restore_backup / read_csv: " << g_ms["restore"] << " ms / " << g_ms["read_csv"] << " ms = ratio "
            << g_ms["restore"] / g_ms["read_csv"] << "\n";
  std::cout << "restore_backup, appender alone / read_csv: " << g_ms["restore_appender"] << " ms = ratio "
            << g_ms["restore_appender"] / g_ms["read_csv"] << "\n";
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  std::cout << "peak RSS: " << ru.ru_maxrss / 1024 << " MiB\n";
  fs::remove_all(g_dir, ec);
  return 0;
}
