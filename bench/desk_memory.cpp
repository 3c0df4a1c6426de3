// Peak memory and time of backup_desk on a big desk: the desk (by default 18 workspaces of 1M
// rows x 10, about 0.5 GB of workspace files; 36 make 1 GB) is made first, then backed up in a
// fresh run of this program so the peak (VmHWM) is the back-up's own. Printed against the bound
// (largest workbook + 512 MiB), and the time against the floor: libxlsxwriter writing the same
// cells plus libarchive deflating them, one workbook per workspace.
// Sizes: KELVRA_BENCH_DESK_ROWS (rows per workspace, default 1000000), KELVRA_BENCH_DESK_WORKSPACES
// (default 18). KELVRA_BENCH_DESK_DIR keeps the made desk there for the next run; otherwise it
// goes to a temporary folder that is removed at the end.
#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "db/db_inner.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "platform/workbook/zip_write.hpp"
#include "store/app_state.hpp"
#include "store/workspace_call.hpp"
#include "sheet_cells.hpp"

namespace fs = std::filesystem;

namespace {

// From /proc/self/status, in KiB.
long status_kib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

double secs_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

uint64_t dir_bytes(const fs::path& p) {
  uint64_t n = 0;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(p, ec))
    if (e.is_regular_file(ec)) n += e.file_size(ec);
  return n;
}

void make_desk(const fs::path& dir, long rows, int spaces) {
  const fs::path csv = dir / "rows.csv";
  sheet_cells::write_csv(csv, rows);
  kelvra::AppState app(dir / "data");
  dispatch::Dispatcher disp(app, nullptr, 1);
  for (int w = 0; w < spaces; ++w) {
    auto t0 = std::chrono::steady_clock::now();
    disp.call("workspace_create", kelvra::Json{{"name", "Space " + std::to_string(w)}});
    db::with_db(app.db_here(), [&](db::DbInner& d) { d.import_csv_as(csv, "Table " + std::to_string(w), true); });
    std::cerr << "workspace " << w << " made in " << secs_since(t0) << " s\n";
  }
  app.checkpoint();
  fs::remove(csv);
}

// The largest entry of the archive, uncompressed.
uint64_t largest_entry(const fs::path& zip) {
  struct archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  uint64_t most = 0;
  if (archive_read_open_filename(a, zip.c_str(), 1 << 16) == ARCHIVE_OK) {
    struct archive_entry* e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
      most = std::max<uint64_t>(most, static_cast<uint64_t>(archive_entry_size(e)));
      archive_read_data_skip(a);
    }
  }
  archive_read_free(a);
  return most;
}

int backup_only(const fs::path& dir) {
  kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
  kelvra::AppState app(dir / "data");
  dispatch::Dispatcher disp(app, nullptr, 1);
  const long rss0 = status_kib("VmRSS");
  const fs::path desk = dir / "desk.zip";
  auto t0 = std::chrono::steady_clock::now();
  auto out = disp.call("backup_desk", kelvra::Json{{"path", desk.string()}});
  const double took = secs_since(t0);
  const long hwm = status_kib("VmHWM");
  if (!out.ok) {
    std::cerr << "backup_desk failed: " << out.text << "\n";
    return 1;
  }
  std::error_code ec;
  const uint64_t largest = largest_entry(desk);
  const double bound = double(largest) / (1 << 20) + 512;
  std::printf("workspace files: %.0f MiB\n", double(dir_bytes(dir / "data")) / (1 << 20));
  std::printf("backup_desk: %.1f s, desk.zip %.0f MiB, largest workbook %.0f MiB\n", took,
      double(fs::file_size(desk, ec)) / (1 << 20), double(largest) / (1 << 20));
  std::printf("RSS before: %.0f MiB; peak RSS (VmHWM): %.0f MiB; bound (largest workbook + 512 MiB): %.0f MiB: %s\n",
      rss0 / 1024.0, hwm / 1024.0, bound, hwm / 1024.0 <= bound ? "within" : "OVER");
  fs::remove(desk, ec);
  std::ofstream(dir / "backup_seconds") << took;
  return 0;
}

// The floor: the same cells through libxlsxwriter alone, each workbook deflated into one archive.
double floor_seconds(const fs::path& dir, long rows, int spaces) {
  auto t0 = std::chrono::steady_clock::now();
  const fs::path bare = dir / "bare.xlsx";
  {
    workbook::ZipWriter z(dir / "floor.zip", 0);
    for (int w = 0; w < spaces; ++w) {
      sheet_cells::write_bare_xlsx(bare, rows);
      z.add_file("w" + std::to_string(w) + ".xlsx", bare);
    }
    z.finish();
  }
  const double took = secs_since(t0);
  std::error_code ec;
  fs::remove(bare, ec);
  fs::remove(dir / "floor.zip", ec);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--backup-only") return backup_only(argv[2]);
  kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
  const char* r = std::getenv("KELVRA_BENCH_DESK_ROWS");
  const char* w = std::getenv("KELVRA_BENCH_DESK_WORKSPACES");
  const char* keep = std::getenv("KELVRA_BENCH_DESK_DIR");
  const long rows = r && *r ? std::stol(r) : 1000000;
  const int spaces = w && *w ? std::stoi(w) : 18;
  fs::path dir;
  if (keep && *keep) {
    dir = keep;
    fs::create_directories(dir);
  } else {
    char t[] = "/tmp/kelvra-bench-deskmem-XXXXXX";
    dir = mkdtemp(t);
  }
  if (!fs::exists(dir / "data")) make_desk(dir, rows, spaces);
  // A fresh process: what the making left in this one would hide the back-up's own peak.
  const std::string cmd = "'" + fs::read_symlink("/proc/self/exe").string() + "' --backup-only '" + dir.string() + "'";
  const int rc = std::system(cmd.c_str());
  double backup = 0;
  if (rc == 0 && (std::ifstream(dir / "backup_seconds") >> backup)) {
    const double floor = floor_seconds(dir, rows, spaces);
    std::printf(
        "backup_desk / floor (libxlsxwriter + deflate): %.1f s / %.1f s = ratio %.2f\n", backup, floor, backup / floor);
  }
  if (!(keep && *keep)) fs::remove_all(dir);
  return rc == 0 ? 0 : 1;
}
