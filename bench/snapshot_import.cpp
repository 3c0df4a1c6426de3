// A full snapshot import of the 1,000,000-row × 10-column table as CSV text against bare read_csv of the same file.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>

#include "big_table.hpp"
#include "db/db_inner.hpp"
#include "versions/snapshot_import.hpp"

namespace {

// The file name here has to match the key prepare() gives the text in g_files, "big.csv", because
// the import gets the manifest and the map as two separate arguments.
const std::string kManifest = R"({"tables":[{"name":"Big","file":"big.csv"}]})";
std::map<std::string, std::string> g_files;
fs::path g_csv;

// Writes the table's CSV once for both sides, to disk for read_csv and into g_files for the
// import, so they read the same bytes. It needs the fixture's database, so it runs after
// build_fixture.
void prepare() {
  auto db = g_state->main_db()->lock();
  std::string text = db->table_to_csv(db->datasets.front());
  std::cout << "snapshot table: " << static_cast<double>(text.size()) / 1e6 << " MB of CSV" << std::endl;
  g_csv = g_dir / "big.csv";
  // The unnamed stream closes at the end of this statement, so the file is complete before
  // read_csv opens it. The text may be moved into the map only after that.
  std::ofstream(g_csv, std::ios::binary) << text;
  g_files["big.csv"] = std::move(text);
}

void BM_Import(benchmark::State& s) {
  timed(
      s, "import", [] {},
      [&] {
        auto db = g_state->main_db()->lock();
        try {
          db::import_repo_snapshot_merging(*db, kManifest, g_files, false);
        } catch (const std::exception& e) {
          s.SkipWithError(e.what());
        }
      });
}

void BM_BareReadCsv(benchmark::State& s) {
  timed(
      s, "bare read_csv", [] {},
      [] {
        bare("CREATE TABLE bare_" + std::to_string(g_round) + " AS SELECT * FROM read_csv('" + g_csv.string() +
             "', delim=',', quote='\"', escape='\"', header=true, all_varchar=true, null_padding=true)");
      });
}

}  // namespace

int main(int argc, char** argv) {
  build_fixture("snapshot-import");
  prepare();
  reg("bare_read_csv", BM_BareReadCsv, 3);
  reg("full_import", BM_Import, 3);
  return run_and_report(argc, argv, {{"full snapshot import, 1,000,000 x 10", "import", "bare read_csv"}});
}
