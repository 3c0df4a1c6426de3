// CSV import and export against the bare DuckDB work they stand on: import
// as a ratio to read_csv of the same file into a plain table (every column
// text, as the import reads it), export as a ratio to a bare COPY of the same
// rows. The CSV files are generated at run time (10 columns, quoted fields
// holding commas, quotes and line breaks).
// Sizes: KELVRA_BENCH_CSV_ROWS, a comma-separated list (default 1000000,10000000);
// KELVRA_BENCH_ROUNDS rounds a size (default 2), each side going first in turn.
// Each line prints Kelvra / bare / ratio, both peak RSS, and the phases of the
// fastest of ours, with the ratio without the price the bare side does not pay
// (the numbering, the flush to disk); a side that failed prints why, never a figure.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "util/phases.hpp"
#include "peak_rss.hpp"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;

void write_csv(const fs::path& p, long rows) {
  std::FILE* f = std::fopen(p.c_str(), "w");
  std::fputs("id,name,address,note,amount,date,quote,pad,city,tag\n", f);
  for (long i = 1; i <= rows; ++i) {
    if (i % 7 == 0)
      std::fprintf(f,
          "%ld,name %ld,\"street %ld, apt %ld\",\"line one\nline two %ld\",%ld.%02ld,2024-%02ld-%02ld,"
          "\"say \"\"hi\"\" %ld\",%.*s,city%ld,tag%ld\n",
          i, i % 977, i % 5000, i % 37, i % 13, i % 10000, i % 100, i % 12 + 1, i % 28 + 1, i % 11,
          static_cast<int>(i % 9), "xxxxxxxxx", i % 50, i % 3);
    else
      std::fprintf(f,
          "%ld,name %ld,\"street %ld, apt %ld\",plain%ld,%ld.%02ld,2024-%02ld-%02ld,\"say \"\"hi\"\" %ld\","
          "%.*s,city%ld,tag%ld\n",
          i, i % 977, i % 5000, i % 37, i % 101, i % 10000, i % 100, i % 12 + 1, i % 28 + 1, i % 11,
          static_cast<int>(i % 9), "xxxxxxxxx", i % 50, i % 3);
  }
  std::fclose(f);
}

using Phases = std::vector<std::pair<std::string, double>>;

struct Side {
  double ms = -1, mib = 0;  // ms < 0: failed
  std::string why;
  Phases phases;
};

Side timed(const std::function<void()>& f) {
  Side s;
  bench_rss::reset_peak();
  kelvra::phases::listen(true);
  kelvra::phases::take();
  const auto t0 = std::chrono::steady_clock::now();
  try {
    f();
    s.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  } catch (const std::exception& e) {
    s.why = e.what();
  }
  kelvra::phases::listen(false);
  s.phases = kelvra::phases::take();
  s.mib = bench_rss::peak_mib();
  return s;
}

// Both sides timed, the first to run alternating by round.
void in_turn(int round, const std::function<void()>& ours, const std::function<void()>& bare, Side& a, Side& b) {
  if (round % 2 == 0) {
    a = timed(ours);
    b = timed(bare);
  } else {
    b = timed(bare);
    a = timed(ours);
  }
}

// The fastest finished round of each side; a failure anywhere marks the side failed.
struct Case {
  Side ours, bare;
  void keep(Side a, Side b) {
    auto better = [](Side& best, Side&& got) {
      if (got.ms < 0) best = std::move(got);
      else if (best.why.empty() && (best.ms < 0 || got.ms < best.ms)) best = std::move(got);
    };
    better(ours, std::move(a));
    better(bare, std::move(b));
  }
  void print(const std::string& what) const {
    std::cout << what << ": ";
    if (ours.ms < 0 || bare.ms < 0) {
      std::cout << "failed, no figure (" << (ours.ms < 0 ? "ours: " + ours.why : "bare: " + bare.why) << ")\n";
      return;
    }
    std::cout << ours.ms << " ms / bare " << bare.ms << " ms = ratio " << ours.ms / bare.ms << "; peak RSS "
              << static_cast<long>(ours.mib) << " / " << static_cast<long>(bare.mib) << " MiB\n";
    if (ours.phases.empty()) return;
    double covered = 0, priced = 0;
    std::cout << "  phases:";
    for (const auto& [n, ms] : ours.phases) {
      std::cout << " " << n << " " << ms << " ms;";
      covered += ms;
      // The import's row numbering and the export's flush to disk are work the
      // bare statement leaves undone.
      if (n == "__rid/__ord numbering" || n == "flush and rename") priced += ms;
    }
    std::cout << " the rest " << ours.ms - covered << " ms\n";
    if (priced > 0)
      std::cout << "  without the numbering or the flush to disk (" << priced << " ms): ratio "
                << (ours.ms - priced) / bare.ms << "\n";
  }
};

}  // namespace

int main() {
  char t[] = "/tmp/kelvra-bench-csv-XXXXXX";
  g_dir = mkdtemp(t);
  std::vector<long> sizes;
  const char* env = std::getenv("KELVRA_BENCH_CSV_ROWS");
  std::stringstream list(env && *env ? env : "1000000,10000000");
  for (std::string s; std::getline(list, s, ',');) sizes.push_back(std::stol(s));
  const char* r = std::getenv("KELVRA_BENCH_ROUNDS");
  const int rounds = r && *r ? std::max(1, std::atoi(r)) : 2;
  std::map<long, std::pair<Case, Case>> got;  // import, export
  for (long n : sizes) {
    const fs::path csv = g_dir / ("rows" + std::to_string(n) + ".csv");
    write_csv(csv, n);
    const fs::path ws = g_dir / ("ws" + std::to_string(n) + ".duckdb");
    db::DbInner d = db::DbInner::open(ws);
    const std::string src = db::sql_str(csv.native());
    for (int round = 0; round < rounds; ++round) {
      const std::string plain = "plain" + std::to_string(round);
      db::DatasetInfo info;
      auto ours = [&] {
        info = d.import_csv(csv);
        if (info.rows != static_cast<uint64_t>(n)) throw std::runtime_error("the import lost rows");
      };
      auto bare = [&] {
        d.conn->exec("CREATE TABLE " + plain + " AS SELECT * FROM read_csv(" + src +
                     ", all_varchar=true, header=true, quote='\"', escape='\"')");
      };
      Side a, b;
      in_turn(round, ours, bare, a, b);
      got[n].first.keep(std::move(a), std::move(b));
      if (info.id.empty()) continue;

      std::string cols;
      for (const auto& c : info.columns) cols += (cols.empty() ? "" : ", ") + db::qident(c.name);
      const std::string tbl = d.datasets.back().tbl;
      d.conn->exec("CHECKPOINT");
      auto ours_out = [&] { d.export_csv(info.id, g_dir / "export.csv"); };
      auto bare_out = [&] {
        d.conn->exec("COPY (SELECT " + cols + " FROM " + db::qident(tbl) + " ORDER BY __ord) TO " +
                     db::sql_str((g_dir / "bare.csv").native()) + " (HEADER, DELIMITER ',')");
      };
      in_turn(round, ours_out, bare_out, a, b);
      if (a.ms >= 0 && b.ms >= 0 && fs::file_size(g_dir / "export.csv") != fs::file_size(g_dir / "bare.csv")) {
        a.ms = -1;
        a.why = "the export differs from the bare COPY";
      }
      got[n].second.keep(std::move(a), std::move(b));
    }
    fs::remove(csv);
  }
  for (long n : sizes) {
    got[n].first.print("import " + std::to_string(n) + " rows / read_csv");
    got[n].second.print("export " + std::to_string(n) + " rows / bare COPY");
  }
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
