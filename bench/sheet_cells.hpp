// The 10-column sheet the workbook and back-up benchmarks share: its cells, as a CSV, and as libxlsxwriter alone writes them.
#pragma once

#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace sheet_cells {

// Row i (from 1), column c: a number, a few repeating texts, a decimal.
inline std::string cell(long i, int c) {
  switch (c) {
    case 0: return std::to_string(i);
    case 1: return "name " + std::to_string(i % 977);
    case 4: return std::to_string(i % 10000) + "." + std::to_string(i % 100);
    default: return "v" + std::to_string(c) + "_" + std::to_string(i % 5000);
  }
}

inline double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The header c0..c9 and rows 1..rows.
inline void write_csv(const std::filesystem::path& p, long rows) {
  std::FILE* f = std::fopen(p.c_str(), "w");
  std::fputs("c0,c1,c2,c3,c4,c5,c6,c7,c8,c9\n", f);
  for (long i = 1; i <= rows; ++i)
    for (int c = 0; c < 10; ++c) std::fprintf(f, "%s%c", cell(i, c).c_str(), c == 9 ? '\n' : ',');
  std::fclose(f);
}

// libxlsxwriter alone, the same cells as the CSV: the floor for writing a workbook.
// With `number`, a cell it accepts goes out as that number; `rows_ms` gets the time before the close.
inline void write_bare_xlsx(const std::filesystem::path& p, long rows,
    bool (*number)(int col, const std::string&, double&) = nullptr, double* rows_ms = nullptr) {
  const auto t0 = std::chrono::steady_clock::now();
  lxw_workbook_options o{};
  o.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(p.c_str(), &o);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "S");
  for (int c = 0; c < 10; ++c)
    worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), ("c" + std::to_string(c)).c_str(), nullptr);
  for (long i = 1; i <= rows; ++i)
    for (int c = 0; c < 10; ++c) {
      const std::string t = cell(i, c);
      double d;
      if (number && number(c, t, d))
        worksheet_write_number(ws, static_cast<lxw_row_t>(i), static_cast<lxw_col_t>(c), d, nullptr);
      else worksheet_write_string(ws, static_cast<lxw_row_t>(i), static_cast<lxw_col_t>(c), t.c_str(), nullptr);
    }
  if (rows_ms) *rows_ms = ms_since(t0);
  workbook_close(wb);
}

}  // namespace sheet_cells
