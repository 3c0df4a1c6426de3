// Where an XLSX export's time goes beside libxlsxwriter alone: reading the cells out of the engine,
// deciding each cell's type, the writer's calls, the close (zip), the final flush to disk.
// Each phase is timed alone, taking turns with the bare writer. Sizes: KELVRA_BENCH_XLSX_ROWS
// (one number, default 1000000), 10 columns; KELVRA_BENCH_TURNS turns (default 2).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "db/text_rows.hpp"
#include "import_export/file_import.hpp"
#include "import_export/sheet_rows.hpp"
#include "import_export/workbook_file.hpp"
#include "sheet_cells.hpp"

namespace fs = std::filesystem;
using sheet_cells::ms_since;

namespace {

std::string select_of(const db::DatasetInfo& info, const std::string& tbl) {
  std::string s;
  for (size_t i = 0; i < info.columns.size(); ++i)
    s += (i ? ", " : "") + db::qident(info.columns[i].name) + "::VARCHAR";
  return "SELECT " + s + " FROM " + db::qident(tbl);
}

// The plain read: every cell's text out of the engine, nothing else.
uint64_t read_cells(duck::Connection& c, const db::DatasetInfo& info, const std::string& tbl) {
  db::TextRows rows(c, select_of(info, tbl));
  uint64_t n = 0;
  while (rows.next())
    for (size_t col = 0; col < info.columns.size(); ++col)
      if (auto v = rows.get(col)) n += v->size();
  return n;
}

std::vector<bool> numeric_of(const db::DatasetInfo& info) {
  std::vector<bool> out;
  for (const auto& col : info.columns) out.push_back(col.type == "number");
  return out;
}

// The rows read and typed as the export's reader thread does; with `ws`, written as it writes them.
uint64_t typed_rows(duck::Connection& c, const db::DatasetInfo& info, const std::string& tbl, lxw_worksheet* ws) {
  db::SheetRows rows(c, select_of(info, tbl), numeric_of(info));
  uint64_t n = 0;
  lxw_row_t row = 1;
  while (const db::SheetChunk* ch = rows.next()) {
    size_t cell = 0;
    for (size_t end : ch->row_end) {
      for (; cell < end; ++cell, ++n) {
        const db::SheetCell& v = ch->cells[cell];
        if (!ws) continue;
        if (v.number) worksheet_write_number(ws, row, static_cast<lxw_col_t>(v.col), v.value, nullptr);
        else worksheet_write_string(ws, row, static_cast<lxw_col_t>(v.col), ch->text(v), nullptr);
      }
      ++row;
    }
  }
  return n;
}

// The export's number cells: columns 0 and 4 of the shared sheet are "number" columns.
bool exported_number(int col, const std::string& t, double& d) {
  return (col == 0 || col == 4) && db::writes_as_number(t, d);
}

}  // namespace

int main() {
  const char* env = std::getenv("KELVRA_BENCH_XLSX_ROWS");
  const long rows = env && *env ? std::stol(env) : 1000000;
  const char* tenv = std::getenv("KELVRA_BENCH_TURNS");
  const int turns = tenv && *tenv ? std::stoi(tenv) : 2;
  char t[] = "/tmp/kelvra-bench-xphases-XXXXXX";
  const fs::path dir = mkdtemp(t);
  const fs::path xlsx = dir / "rows.xlsx";
  sheet_cells::write_bare_xlsx(xlsx, rows);
  db::DbInner d = db::DbInner::open(dir / "ws.duckdb");
  db::DatasetInfo info = db::import_file(d, xlsx);
  std::string tbl;
  for (const auto& ds : d.datasets)
    if (ds.info.id == info.id) tbl = ds.tbl;
  for (const auto& col : info.columns) std::cout << col.name << ":" << col.type << " ";
  std::cout << "\n";

  std::map<std::string, double> best;
  auto keep = [&](const std::string& k, double ms) {
    std::printf("  %-34s %9.0f ms\n", k.c_str(), ms);
    if (!best.count(k) || ms < best[k]) best[k] = ms;
  };
  for (int turn = 0; turn < turns; ++turn) {
    auto t0 = std::chrono::steady_clock::now();
    sheet_cells::write_bare_xlsx(dir / "bare.xlsx", rows);
    keep("bare writer", ms_since(t0));

    t0 = std::chrono::steady_clock::now();
    db::export_xlsx(d, info.id, dir / "export.xlsx");
    keep("export_xlsx", ms_since(t0));

    for (bool typed : {false, true}) {
      double rows_ms = 0;
      t0 = std::chrono::steady_clock::now();
      sheet_cells::write_bare_xlsx(dir / "bare2.xlsx", rows, typed ? exported_number : nullptr, &rows_ms);
      const double all = ms_since(t0);
      const std::string name = typed ? "bare, numbers as exported" : "bare again";
      keep(name + ": rows", rows_ms);
      keep(name + ": close", all - rows_ms);
    }

    t0 = std::chrono::steady_clock::now();
    read_cells(d.c(), info, tbl);
    keep("read cells", ms_since(t0));

    t0 = std::chrono::steady_clock::now();
    typed_rows(d.c(), info, tbl, nullptr);
    keep("read + type", ms_since(t0));

    // The writer fed by our cells, without the sibling file, masking or metadata.
    t0 = std::chrono::steady_clock::now();
    lxw_workbook_options o{};
    o.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt((dir / "ours.xlsx").c_str(), &o);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "S");
    typed_rows(d.c(), info, tbl, ws);
    const double rows_ms = ms_since(t0);
    workbook_close(wb);
    keep("read + type + write rows", rows_ms);
    keep("  ... then close", ms_since(t0) - rows_ms);

    // The writer alone, then its file flushed as the sibling file's commit does.
    sheet_cells::write_bare_xlsx(dir / "bare.xlsx", rows);
    t0 = std::chrono::steady_clock::now();
    int fd = ::open((dir / "bare.xlsx").c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
    keep("fsync of a fresh bare file", ms_since(t0));
  }
  std::printf("best of %d turns:\n", turns);
  for (const auto& [k, ms] : best) std::printf("  %-34s %9.0f ms\n", k.c_str(), ms);
  std::printf("export_xlsx / bare writer = %.3f\n", best["export_xlsx"] / best["bare writer"]);
  std::cout << "sizes: bare " << fs::file_size(dir / "bare.xlsx") << " export " << fs::file_size(dir / "export.xlsx")
            << "\n";
  std::error_code ec;
  if (std::getenv("KELVRA_BENCH_KEEP")) std::cout << "kept " << dir << "\n";
  else fs::remove_all(dir, ec);
  return 0;
}
