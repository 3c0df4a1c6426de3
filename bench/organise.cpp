// The mirror folder and attachments against the bare work they stand on: one
// table's copy against a bare COPY of the same rows, choosing the folder over
// three workspaces against three bare COPYs, and attaching 1 GiB against a
// plain file copy.
#include <fstream>

#include "big_table.hpp"
#include "db/sql.hpp"
#include "util/json.hpp"

namespace {

using kelvra::Json;

std::string select_all() {
  std::string cols;
  for (int c = 0; c < kCols; ++c) cols += std::string(c ? ", " : "") + "c" + std::to_string(c);
  return "SELECT " + cols + " FROM t1 ORDER BY __ord, __rid";
}

void bare_copy(const fs::path& to) {
  bare("COPY (" + select_all() + ") TO " + db::sql_str(to.native()) + " (FORMAT CSV, HEADER, DELIMITER ',')");
}

// Fills the main window's workspace with the big table under the name given.
void fill_main(const std::string& name) {
  auto db = g_state->main_db()->lock();
  std::string cols;
  db::Dataset ds;
  for (int c = 0; c < kCols; ++c) {
    cols += ", 'r' || CAST(range AS VARCHAR) || '_c" + std::to_string(c) + "' AS c" + std::to_string(c);
    ds.info.columns.push_back({"c" + std::to_string(c), "text", std::nullopt});
  }
  db->conn->exec("CREATE TABLE t1 AS SELECT CAST(range + 1 AS BIGINT) AS __rid, CAST(range + 1 AS DOUBLE) AS __ord" +
                 cols + " FROM range(" + std::to_string(kRows) + ")");
  ds.info.id = "ds1";
  ds.info.name = name;
  ds.info.rows = kRows;
  ds.tbl = "t1";
  db->datasets.push_back(std::move(ds));
  db->seq = 1;
  db->persist_meta();
  db->conn->exec("CHECKPOINT");
}

void BM_BareCopy(benchmark::State& state) {
  timed(
      state, "bare COPY", [] {}, [] { bare_copy(g_dir / "bare.csv"); });
}

void BM_MirrorTable(benchmark::State& state) {
  must(g_disp->call("mirror_set_dir", Json{{"dir", (g_dir / "mirror-one").string()}}), state);
  timed(
      state, "mirror_table", [] {},
      [&] {
        must(g_disp->call("mirror_table", Json{{"id", "ds1"}}), state);
      });
  must(g_disp->call("mirror_clear", Json::object()), state);
}

fs::path g_src;

void BM_PlainCopy(benchmark::State& state) {
  g_src = g_dir / "big.bin";
  {
    std::ofstream f(g_src, std::ios::binary);
    std::string block(1 << 20, 'k');
    for (int i = 0; i < 1024; ++i) {
      block[static_cast<size_t>(i)] = static_cast<char>(i);
      f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  timed(
      state, "plain copy", [] {},
      [] { fs::copy_file(g_src, g_dir / "plain.bin", fs::copy_options::overwrite_existing); });
  fs::remove(g_dir / "plain.bin");
}

void BM_AttachAdd(benchmark::State& state) {
  timed(
      state, "attach_add", [] {},
      [&] {
        must(g_disp->call("attach_add", Json{{"table", "Big"}, {"row", "1"}, {"paths", {g_src.string()}}}), state);
      });
  fs::remove(g_src);
}

void BM_ThreeBareCopies(benchmark::State& state) {
  timed(
      state, "three bare COPYs", [] {},
      [] {
        for (int i = 0; i < 3; ++i) bare_copy(g_dir / ("bare" + std::to_string(i) + ".csv"));
      });
}

void BM_MirrorSetDir(benchmark::State& state) {
  // Two more workspaces, each with the same big table; the main window ends on the third.
  for (const char* name : {"Second", "Third"}) {
    must(g_disp->call("workspace_create", Json{{"name", name}}), state);
    fill_main(std::string("Big ") + name);
  }
  timed(
      state, "mirror_set_dir", [] {},
      [&] {
        auto o = g_disp->call("mirror_set_dir", Json{{"dir", (g_dir / "mirror-all").string()}});
        must(o, state);
        if (o.ok && o.text != "3") state.SkipWithError(("wrote " + o.text + " files").c_str());
      });
}

}  // namespace

int main(int argc, char** argv) {
  build_fixture("organise");
  reg("bare COPY 1M x 10", BM_BareCopy, 1);
  reg("mirror_table 1M x 10", BM_MirrorTable, 1);
  reg("plain copy 1 GiB", BM_PlainCopy, 1);
  reg("attach_add 1 GiB", BM_AttachAdd, 1);
  reg("three bare COPYs", BM_ThreeBareCopies, 1);
  reg("mirror_set_dir 3 x 1M", BM_MirrorSetDir, 1);
  return run_and_report(argc, argv,
      {{"mirror_table (target <= 1.1)", "mirror_table", "bare COPY"},
          {"mirror_set_dir (target <= 1.15)", "mirror_set_dir", "three bare COPYs"},
          {"attach_add (target <= 1.1)", "attach_add", "plain copy"}});
}
