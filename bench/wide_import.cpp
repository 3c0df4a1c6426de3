// Wide tables (125 to 16,384 columns, two rows) through the CSV and XLSX
// imports, against the bare read_csv of the same file: the time per column
// shows whether the cost grows with the column count or faster.
// Widths: KELVRA_BENCH_WIDE_COLS, a comma-separated list.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "import_export/file_import.hpp"
#include "platform/workbook/zip_write.hpp"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;
// Keyed by reader and width, such as "csv 125". A missing key means that reader did not run, so
// lookups go through count first: operator[] would add a 0.
std::map<std::string, double> g_ms;

// Turns a zero-based column into its sheet letters. There is no zero digit, hence the - 1 in both
// steps: 0 gives A, 25 gives Z, 26 gives AA and 16383 gives XFD.
std::string column_letters(long c) {
  std::string s;
  for (++c; c > 0; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s;
}

// Text in even columns, numbers in odd ones.
std::string cell(long r, long c) { return c % 2 ? std::to_string(r * 7 + c) : "t" + std::to_string(r + c); }

// Writes the same cells to a CSV and an XLSX, so both imports and the bare read work on equal
// data. Row 0 is the header, c0, c1 and so on; the other two are data, where cell(1, 1) is 8 and
// cell(1, 2) is t3.
void write_files(long cols) {
  const std::string tag = std::to_string(cols);
  std::ofstream csv(g_dir / ("w" + tag + ".csv"));
  std::string sheet =
      "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (long r = 0; r < 3; ++r) {
    sheet += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (long c = 0; c < cols; ++c) {
      const std::string v = r == 0 ? "c" + std::to_string(c) : cell(r, c);
      csv << (c ? "," : "") << v;
      const std::string ref = column_letters(c) + std::to_string(r + 1);
      // A cell without a type attribute is a number, so only data in odd columns takes this form.
      // Headers stay text even above numbers. The values hold just letters and digits, so they
      // need no XML escaping.
      if (r > 0 && c % 2) sheet += "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
      else sheet += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + v + "</t></is></c>";
    }
    csv << "\n";
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  workbook::ZipWriter z(g_dir / ("w" + tag + ".xlsx"), std::time(nullptr));
  z.add("[Content_Types].xml",
      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  // The parts form a chain: this one points to the workbook, whose sheet entry names rId1, and the
  // workbook's own relationships resolve rId1 to s1.xml. A changed id or path has to change at
  // both ends.
  z.add("_rels/.rels",
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  z.add("xl/workbook.xml",
      "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
      "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  z.add("xl/_rels/workbook.xml.rels",
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/s1.xml\"/></Relationships>");
  z.add("xl/worksheets/s1.xml", sheet);
  z.finish();
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// KELVRA_BENCH_WIDE_ONLY=bare, csv or xlsx runs that one alone, so the
// process's peak memory is that reader's.
bool runs(const char* kind) {
  // Unset or empty runs all three; a word other than bare, csv or xlsx runs none.
  const char* only = std::getenv("KELVRA_BENCH_WIDE_ONLY");
  return !only || !*only || std::string(only) == kind;
}

// Printed as each width finishes, so a run stopped at a time limit still
// shows the widths it reached. Peak memory is the process's so far: widths
// run in rising order, so it is the widest file's.
void print_width(long n) {
  const std::string tag = std::to_string(n);
  struct rusage ru {};
  // Linux reports ru_maxrss in KiB, so dividing by 1024 gives MiB.
  getrusage(RUSAGE_SELF, &ru);
  // 0 stands for a bare read that did not run, and it switches off the ratio below.
  const double bare = g_ms.count("read_csv " + tag) ? g_ms["read_csv " + tag] : 0;
  if (!g_ms.count("csv " + tag) && !g_ms.count("xlsx " + tag))
    std::printf("read_csv alone %5ld columns: %9.1f ms; peak RSS so far %ld MiB\n", n, bare, ru.ru_maxrss / 1024);
  for (const char* kind : {"csv", "xlsx"}) {
    if (!g_ms.count(std::string(kind) + " " + tag)) continue;
    const double ms = g_ms[std::string(kind) + " " + tag];
    // For example, 250 ms over 125 columns prints as 2.000 ms per column.
    std::printf("%-4s import %5ld columns: %9.1f ms = %.3f ms per column", kind, n, ms, ms / static_cast<double>(n));
    if (bare > 0) std::printf("; / read_csv %.1f ms = ratio %.1f", bare, ms / bare);
    std::printf("; peak RSS so far %ld MiB\n", ru.ru_maxrss / 1024);
  }
  // Output to a pipe or file is buffered, and a killed process would lose the lines still waiting.
  std::fflush(stdout);
}

void BM_Wide(benchmark::State& state, long cols) {
  const std::string tag = std::to_string(cols);
  for (auto _ : state) {
    // Each width has a database file of its own. The table name plain is fixed, so a second
    // iteration on the same file would fail; main registers one iteration.
    db::DbInner d = db::DbInner::open(g_dir / ("ws" + tag + ".duckdb"));
    const fs::path csv = g_dir / ("w" + tag + ".csv"), xlsx = g_dir / ("w" + tag + ".xlsx");
    auto t0 = std::chrono::steady_clock::now();
    if (runs("bare")) {
      // With all_varchar every column is read as text, which leaves type detection out of the
      // baseline.
      d.conn->exec("CREATE TABLE plain AS SELECT * FROM read_csv(" + db::sql_str(csv.native()) + ", all_varchar=true)");
      g_ms["read_csv " + tag] = ms_since(t0);
    }
    if (runs("csv")) {
      // The clock restarts for each reader, so no time includes the one before it.
      t0 = std::chrono::steady_clock::now();
      db::DatasetInfo a = d.import_csv(csv);
      g_ms["csv " + tag] = ms_since(t0);
      // Checked after the time is taken; an import that dropped columns would make the time per
      // column meaningless.
      if (a.columns.size() != static_cast<size_t>(cols)) state.SkipWithError("a column went missing");
    }
    if (runs("xlsx")) {
      t0 = std::chrono::steady_clock::now();
      db::DatasetInfo b = db::import_file(d, xlsx);
      g_ms["xlsx " + tag] = ms_since(t0);
      if (b.columns.size() != static_cast<size_t>(cols)) state.SkipWithError("a column went missing");
    }
  }
  print_width(cols);
}

}  // namespace

int main(int argc, char** argv) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array, not a
  // pointer to a literal.
  char t[] = "/tmp/kelvra-bench-wide-XXXXXX";
  g_dir = mkdtemp(t);
  std::vector<long> widths;
  const char* env = std::getenv("KELVRA_BENCH_WIDE_COLS");
  std::stringstream list(env && *env ? env : "125,250,500,1000,2000,4096,8192,16384");
  // Splits at commas, so "125,250" gives 125 and 250. stol throws on an item that is not a number.
  for (std::string s; std::getline(list, s, ',');) widths.push_back(std::stol(s));
  for (long n : widths) {
    // Files are made while registering, before any benchmark runs. Widths run in list order, so a
    // custom list must rise for the peak memory lines to refer to their own width.
    write_files(n);
    benchmark::RegisterBenchmark(("wide/" + std::to_string(n)).c_str(), BM_Wide, n)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // With an error code, a failed cleanup does not throw after the results are out.
  fs::remove_all(g_dir, ec);
  return 0;
}
