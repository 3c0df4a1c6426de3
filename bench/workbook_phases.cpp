// Where an XLSX import's time goes: inflating the sheet part, walking its XML, reading the used
// area, and filling the table, each timed alone beside read_csv of the same rows as CSV.
// Sizes: KELVRA_BENCH_XLSX_ROWS (one number, default 1000000), 10 columns.
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "duck/text_rows.hpp"
#include "import_export/cell_text.hpp"
#include "import_export/file_import.hpp"
#include "platform/workbook/workbook.hpp"
#include "platform/workbook/xml_pull.hpp"
#include "platform/workbook/zip.hpp"
#include "sheet_cells.hpp"

namespace fs = std::filesystem;
using sheet_cells::ms_since;

// Times the steps of a sheet import on generated rows, then the whole import, and prints each
// beside read_csv. Both inputs and the database live in a fresh temporary directory, removed at
// the end. The order matters: the area read in the third step supplies the header and rows for
// both table fills, and is released before the whole import. The steps overlap, so their times do
// not add up to the last one.
int main() {
  const char* env = std::getenv("KELVRA_BENCH_XLSX_ROWS");
  // Unset or empty means 1000000 rows; text that does not start with a number makes std::stol
  // throw before any file is made.
  const long rows = env && *env ? std::stol(env) : 1000000;
  char t[] = "/tmp/kelvra-bench-phases-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so t must be a writable array and not a literal.
  const fs::path dir = mkdtemp(t);
  const fs::path csv = dir / "rows.csv", xlsx = dir / "rows.xlsx";
  sheet_cells::write_csv(csv, rows);
  sheet_cells::write_bare_xlsx(xlsx, rows);
  db::DbInner d = db::DbInner::open(dir / "ws.duckdb");

  auto t0 = std::chrono::steady_clock::now();
  d.conn->exec("CREATE TABLE plain AS SELECT * FROM read_csv(" + db::sql_str(csv.native()) + ")");
  const double read_csv = ms_since(t0);

  auto zip = workbook::Zip::open_file(xlsx);
  t0 = std::chrono::steady_clock::now();
  uint64_t bytes = 0;
  for (const char* part : {"xl/worksheets/sheet1.xml"}) {
    workbook::ZipEntry e(zip, part);
    char buf[65536];
    for (size_t n; (n = e.read(buf, sizeof buf)) > 0;) bytes += n;
  }
  const double inflate = ms_since(t0);

  t0 = std::chrono::steady_clock::now();
  uint64_t nodes = 0;
  for (const char* part : {"xl/worksheets/sheet1.xml"}) {
    workbook::ZipEntry e(zip, part);
    // The parser pulls its bytes through this callback, so the part is inflated a second time here
    // and the walk's time includes that.
    workbook::XmlPull x([&e](char* buf, size_t len) { return e.read(buf, len); }, part);
    while (x.next()) ++nodes;
  }
  const double walk = ms_since(t0);

  t0 = std::chrono::steady_clock::now();
  auto book = workbook::open_workbook(xlsx);
  workbook::SheetRows area = book->read(0, db::cell_to_string);
  const double read = ms_since(t0);

  // The first row becomes the header and is erased, so the fills get data rows only. Erasing at
  // the front shifts the rest, which is why it stays outside the timing.
  std::vector<std::string> header = std::move(area.rows.front());
  area.rows.erase(area.rows.begin());
  // 2^40 is far above any row count used here; the report calls this run "through the appender".
  // The size_t matters, as shifting a plain int by 40 is undefined.
  duck::set_text_rows_batch(size_t{1} << 40);
  t0 = std::chrono::steady_clock::now();
  d.create_table_from("appended", header, area.rows);
  const double appended = ms_since(t0);
  duck::set_text_rows_batch(122880);
  t0 = std::chrono::steady_clock::now();
  d.create_table_from("filled", header, area.rows);
  const double fill = ms_since(t0);
  area.rows.clear();
  // clear() keeps the vector's capacity; this asks for it back before the import builds its own
  // rows.
  area.rows.shrink_to_fit();

  t0 = std::chrono::steady_clock::now();
  db::import_file(d, xlsx);
  const double import = ms_since(t0);

  std::printf("%ld rows x 10; the sheet inflates to %.0f MiB, %lu nodes\n", rows, double(bytes) / (1 << 20),
      static_cast<unsigned long>(nodes));
  std::printf("read_csv                 %8.0f ms\n", read_csv);
  std::printf("inflate (sheet)          %8.0f ms  %.2fx read_csv\n", inflate, inflate / read_csv);
  std::printf("walk XML (sheet)         %8.0f ms  %.2fx\n", walk, walk / read_csv);
  std::printf("read the used area       %8.0f ms  %.2fx\n", read, read / read_csv);
  std::printf("create_table_from        %8.0f ms  %.2fx\n", fill, fill / read_csv);
  std::printf("  through the appender   %8.0f ms  %.2fx\n", appended, appended / read_csv);
  std::printf("import_file (whole)      %8.0f ms  %.2fx\n", import, import / read_csv);
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  // Linux gives ru_maxrss in KiB, hence the division. It is the peak of the whole process, not of
  // the last step.
  std::printf("peak RSS: %ld MiB\n", ru.ru_maxrss / 1024);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
