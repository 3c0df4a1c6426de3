// The files form of a 1,000,000-row and a 100,000-row × 10-column table against bare COPY … TO of the same rows.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "store/app_state.hpp"
#include "versions/files_form.hpp"
#include "big_table.hpp"

namespace {

constexpr int kSmallRows = 100000;

// A second table of kSmallRows rows beside the big one, shaped like it.
void add_small_table() {
  auto db = g_state->main_db()->lock();
  std::string cols;
  db::Dataset ds;
  // Builds the SQL column list and the dataset's column list in one loop, so names and order
  // agree. The first row gets __rid 1, __ord 1.0 and texts from 'r0_c0' to 'r0_c9'.
  for (int c = 0; c < kCols; ++c) {
    cols += ", 'r' || CAST(range AS VARCHAR) || '_c" + std::to_string(c) + "' AS c" + std::to_string(c);
    ds.info.columns.push_back({"c" + std::to_string(c), "text", std::nullopt});
  }
  db->conn->exec("CREATE TABLE t2 AS SELECT CAST(range + 1 AS BIGINT) AS __rid, CAST(range + 1 AS DOUBLE) AS __ord" +
                 cols + " FROM range(" + std::to_string(kSmallRows) + ")");
  ds.info.id = "ds2";
  ds.info.name = "Small";
  ds.info.rows = kSmallRows;
  ds.tbl = "t2";
  // The dataset is complete before it is moved into the list, and both the list and seq are
  // updated before persist_meta writes them.
  db->datasets.push_back(std::move(ds));
  db->seq = 2;
  db->persist_meta();
  // Flushes the new table into the database file now, so that work does not fall into a measured
  // round.
  db->conn->exec("CHECKPOINT");
}

size_t g_bytes = 0;

// Takes the dataset's name, "Big" or "Small", while copy_of takes the SQL table name. The size is
// recounted from zero on each call, so g_bytes describes the last conversion only.
void files_of(const std::string& table) {
  auto db = g_state->main_db()->lock();
  auto files = db::workspace_to_files_only(*db, {table});
  g_bytes = 0;
  for (const auto& f : files) g_bytes += f.content.size();
  benchmark::DoNotOptimize(files);
}

// The same columns in the same order, written by the engine alone.
void copy_of(const std::string& tbl) {
  const fs::path out = g_dir / "bare.csv";
  std::string select;
  // Yields "c0, c1, …, c9". __rid and __ord stay out of the CSV but still decide the row order.
  for (int c = 0; c < kCols; ++c) select += (c ? ", c" : "c") + std::to_string(c);
  bare("COPY (SELECT " + select + " FROM " + tbl + " ORDER BY __ord, __rid) TO " + db::sql_str(out.string()) +
       " (HEADER, DELIMITER ',')");
}

// Makes each round write a new file. The error_code overload keeps the first round, when there is
// nothing to remove, from throwing.
void drop_copy() {
  std::error_code ec;
  fs::remove(g_dir / "bare.csv", ec);
}

void BM_FilesBig(benchmark::State& s) {
  timed(
      s, "files 1M", [] {}, [] { files_of("Big"); });
  std::cout << "files form of the 1,000,000-row table: " << static_cast<double>(g_bytes) / 1e6 << " MB" << std::endl;
}
void BM_CopyBig(benchmark::State& s) {
  timed(s, "copy 1M", drop_copy, [] { copy_of("t1"); });
}
void BM_FilesSmall(benchmark::State& s) {
  timed(
      s, "files 100k", [] {}, [] { files_of("Small"); });
}
void BM_CopySmall(benchmark::State& s) {
  timed(s, "copy 100k", drop_copy, [] { copy_of("t2"); });
}

}  // namespace

int main(int argc, char** argv) {
  build_fixture("files-form");
  // Needs the state and database that build_fixture sets up, so it can't come earlier.
  add_small_table();
  reg("bare_copy_1000000", BM_CopyBig, 3);
  reg("workspace_to_files_only_1000000", BM_FilesBig, 3);
  reg("bare_copy_100000", BM_CopySmall, 5);
  reg("workspace_to_files_only_100000", BM_FilesSmall, 5);
  const int rc = run_and_report(argc, argv,
      {
          {"workspace_to_files_only, 1,000,000 x 10", "files 1M", "copy 1M"},
          {"workspace_to_files_only, 100,000 x 10", "files 100k", "copy 100k"},
      });
  return rc;
}
