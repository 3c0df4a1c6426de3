// Kelvra's table paths on one big table (4 text columns: id, name, city,
// amount) against the bare DuckDB statement for the same work, in one run:
// import, export, first and middle pages, a sorted middle page, a filter's
// page and count, a one-cell edit, whole-column changes, and their undos.
//
//   KELVRA_BENCH_ROWS=10000000 (default) KELVRA_BENCH_ROUNDS=N KELVRA_BENCH_THREADS=2
//   KELVRA_BENCH_MEMORY=3GB bench_scale
//
// KELVRA_BENCH_ORDER_ROWS lowers the table size past which sorted orders keep
// their ids in a temp table (the path of the largest tables, on a smaller
// one); KELVRA_BENCH_CASES keeps only the cases whose names contain it or
// one of its '|'-separated pieces (the import always runs: the others read
// its table). Each import side runs in a process of its own (this program
// again, with --import-side).
//
// Each case alternates which side goes first; the table prints each side's
// median round. Peak RSS is the process's high water mark, reset before each
// side (both sides share the engine's buffers).
// The bare side runs on a connection of its own, as another program would: a
// statement of its that fails (a sort out of memory) is no write of ours.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cleaning/find_replace.hpp"
#include "cleaning/records.hpp"
#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "duck/statement_trace.hpp"
#include "queries/kept_orders.hpp"
#include "queries/page_read.hpp"
#include "queries/page_types.hpp"
#include "util/phases.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = getenv(name);
  return v && *v ? v : fallback;
}

void reset_peak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

double peak_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

struct Figure {
  double ms = 1e300, mib = 0;
  // What of ms went to work the answer needs beyond the bare statement's
  // (undo's old values, the audit entry, the flush to disk, the row numbering).
  double price = 0;
};

// The phases that are such a price.
double price_of(const std::vector<std::pair<std::string, double>>& phases) {
  double ms = 0;
  for (const auto& [name, t] : phases)
    if (name == "old values for undo" || name == "audit entry" || name == "flush and rename" ||
        name == "__rid/__ord numbering")
      ms += t;
  return ms;
}

Figure run(const std::function<void()>& f) {
  reset_peak();
  auto t0 = Clock::now();
  try {
    f();
  } catch (const std::exception& e) {
    // A side the engine cannot finish (out of memory) is printed as failed; the other still counts.
    std::printf("failed: %s\n", e.what());
    Figure out;
    out.ms = -1;
    out.mib = peak_mib();
    return out;
  }
  Figure out;
  out.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  out.mib = peak_mib();
  return out;
}

struct Row {
  std::string what;
  std::vector<Figure> ours, bare;
};
std::vector<Row> g_rows;

void keep(const std::string& what, Figure ours, Figure bare) {
  // As it goes, so a run stopped part way still shows what it measured.
  auto side = [](const Figure& f) {
    char buf[64];
    if (f.ms < 0) return std::string("failed");
    std::snprintf(buf, sizeof buf, "%.1f ms, %.0f MiB", f.ms, f.mib);
    return std::string(buf);
  };
  std::printf("%s: ours %s; bare %s\n", what.c_str(), side(ours).c_str(), side(bare).c_str());
  std::fflush(stdout);
  for (auto& r : g_rows)
    if (r.what == what) {
      r.ours.push_back(ours);
      r.bare.push_back(bare);
      return;
    }
  g_rows.push_back({what, {ours}, {bare}});
}

// The median of the rounds a side finished, with the peak of that round;
// ms < 0 when none did.
Figure median(std::vector<Figure> v) {
  std::erase_if(v, [](const Figure& f) { return f.ms < 0; });
  if (v.empty()) return Figure{-1, 0};
  std::sort(v.begin(), v.end(), [](const Figure& a, const Figure& b) { return a.ms < b.ms; });
  return v[(v.size() - 1) / 2];
}

std::string g_cases;

// Is the case named by one of the '|'-separated pieces of KELVRA_BENCH_CASES?
bool wanted(const std::string& what) {
  size_t from = 0;
  for (;;) {
    size_t bar = g_cases.find('|', from);
    if (what.find(g_cases.substr(from, bar == std::string::npos ? std::string::npos : bar - from)) != std::string::npos)
      return true;
    if (bar == std::string::npos) return false;
    from = bar + 1;
  }
}

// Ours and bare in turns, each after its own untimed preparation.
void pair(const std::string& what, int round, const std::function<void()>& prep_ours, const std::function<void()>& ours,
    const std::function<void()>& prep_bare, const std::function<void()>& bare) {
  if (what != "import" && !wanted(what)) return;
  Figure a, b;
  if (round % 2 == 0) {
    prep_ours();
    a = run(ours);
    prep_bare();
    b = run(bare);
  } else {
    prep_bare();
    b = run(bare);
    prep_ours();
    a = run(ours);
  }
  keep(what, a, b);
}

void nothing() {}

// Where one more untimed run of ours spends its time: each statement it ran,
// and what was spent outside them.
std::vector<std::pair<std::string, double>> g_statements;

void note_statement(const std::string& sql, double ms) { g_statements.emplace_back(sql, ms); }

void statement_phases(const std::string& what, const std::function<void()>& prep, const std::function<void()>& ours) {
  if (!wanted(what)) return;
  prep();
  g_statements.clear();
  duck::set_statement_trace(note_statement);
  const Figure all = run(ours);
  duck::set_statement_trace(nullptr);
  double inside = 0;
  std::printf("phases of %s: %.1f ms in all\n", what.c_str(), all.ms);
  for (const auto& [sql, ms] : g_statements) {
    inside += ms;
    std::string one = sql.substr(0, 110);
    std::replace(one.begin(), one.end(), '\n', ' ');
    std::printf("  %7.2f ms  %s%s\n", ms, one.c_str(), sql.size() > 110 ? " …" : "");
  }
  std::printf("  %7.2f ms  outside statements\n", all.ms - inside);
  std::fflush(stdout);
}

// An edit's time by what it buys: the cell's own UPDATE (the bare work), the
// old value undo keeps, the audit entry and its number, the transaction that
// lands it all whole; the rest is what the target holds for. From the
// statements of the last statement_phases().
void prices(const std::string& what, const std::string& tbl) {
  if (!wanted(what)) return;
  double write = 0, old = 0, audit = 0, whole = 0, rest = 0;
  for (const auto& [sql, ms] : g_statements) {
    if (sql.rfind("UPDATE " + tbl + " SET ", 0) == 0) write += ms;
    else if (sql.rfind("SELECT ", 0) == 0 && sql.find(" FROM " + tbl + " WHERE __rid = ?") != std::string::npos)
      old += ms;
    else if (sql.rfind("INSERT INTO __audit", 0) == 0 || sql == "UPDATE __kv SET v = ? WHERE k = ?") audit += ms;
    else if (sql == "BEGIN TRANSACTION" || sql == "COMMIT") whole += ms;
    else rest += ms;
  }
  std::printf(
      "%s by price: cell UPDATE %.1f ms, undo's old value %.1f ms, audit entry %.1f ms, transaction %.1f ms; "
      "the rest %.1f ms\n",
      what.c_str(), write, old, audit, whole, rest);
  std::fflush(stdout);
}

// Where one run of ours went, phase by phase, with what no phase covered.
void print_phases(const std::string& what, double total_ms, const std::vector<std::pair<std::string, double>>& phases) {
  if (phases.empty() || total_ms < 0) return;
  double covered = 0;
  std::printf("  %s, phases:", what.c_str());
  for (const auto& [name, ms] : phases) {
    std::printf(" %s %.1f ms;", name.c_str(), ms);
    covered += ms;
  }
  std::printf(" the rest %.1f ms\n", total_ms - covered);
}

// Runs f with this thread's phases kept; they go to `into`.
std::function<void()> phased(const std::function<void()>& f, std::vector<std::pair<std::string, double>>& into) {
  return [&f, &into] {
    kelvra::phases::listen(true);
    kelvra::phases::take();
    try {
      f();
    } catch (...) {
      kelvra::phases::listen(false);
      throw;
    }
    kelvra::phases::listen(false);
    into = kelvra::phases::take();
  };
}

// One side of an import in a process of its own, so its peak memory and time
// start from nothing, as a user's first import does: the workspace (ours) or
// a bare database file, then a page in the middle read in the same process.
// Prints "<import ms> <peak MiB> <page ms> <peak MiB>".
int import_side(const std::string& side, const fs::path& file, const fs::path& csv, uint64_t n,
    const std::string& threads, const std::string& memory) {
  auto settle = [&](duck::Connection& c) {
    c.exec("SET threads TO " + threads);
    c.exec("SET memory_limit = " + db::sql_str(memory));
  };
  Figure imported, page;
  if (side == "ours") {
    auto d = std::make_unique<db::DbInner>(db::DbInner::open(file));
    settle(d->c());
    std::string made;
    std::vector<std::pair<std::string, double>> phases;
    const std::function<void()> body = [&] { made = d->import_csv(csv).id; };
    imported = run(phased(body, phases));
    for (const auto& [name, ms] : phases) std::printf("phase %s\t%.3f\n", name.c_str(), ms);
    if (imported.ms >= 0) page = run([&] { d->query_page(made, n / 2, 100, {}, false); });
  } else {
    duck::Database base(file.string());
    duck::Connection b(base);
    settle(b);
    imported = run([&] {
      b.exec("CREATE TABLE bare_import AS SELECT * FROM read_csv(" + db::sql_str(csv.string()) + ", all_varchar=true)");
    });
    if (imported.ms >= 0)
      page = run([&] { b.query("SELECT * FROM bare_import LIMIT 100 OFFSET " + std::to_string(n / 2)); });
  }
  std::printf("%.3f %.1f %.3f %.1f\n", imported.ms, imported.mib, page.ms, page.mib);
  return imported.ms >= 0 ? 0 : 1;
}

// One side of the first page in a process that has just opened the file, as
// a user's first look after starting: the workspace's first table (ours) or
// the bare query on the same file. The open is not timed. Prints
// "<page ms> <peak MiB>".
int page_side(const std::string& side, const fs::path& file, const std::string& bare_sql, const std::string& threads,
    const std::string& memory) {
  auto settle = [&](duck::Connection& c) {
    c.exec("SET threads TO " + threads);
    c.exec("SET memory_limit = " + db::sql_str(memory));
  };
  Figure page;
  if (side == "ours") {
    auto d = std::make_unique<db::DbInner>(db::DbInner::open(file));
    settle(d->c());
    const std::string id = d->datasets.at(0).info.id;
    page = run([&] { d->query_page(id, 0, 100, {}, false); });
  } else {
    duck::Database base(file.string());
    duck::Connection b(base);
    settle(b);
    page = run([&] { b.query(bare_sql); });
  }
  std::printf("%.3f %.1f\n", page.ms, page.mib);
  return page.ms >= 0 ? 0 : 1;
}

// This program again with args; what it printed.
std::string child_output(const std::vector<std::string>& args) {
  std::fflush(stdout);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("no pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv{const_cast<char*>("bench_scale")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t got; (got = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(got));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

// The last line of a child's output: its figures (a failure printed its reason before it).
std::string last_line(const std::string& text) {
  const size_t last = text.find_last_of('\n', text.size() > 1 ? text.size() - 2 : 0);
  return last == std::string::npos ? text : text.substr(last + 1);
}

Figure page_in_child(const std::string& side, const fs::path& file, const std::string& bare_sql,
    const std::string& threads, const std::string& memory) {
  const std::string text = child_output({"--page-side", side, file.string(), bare_sql, threads, memory});
  Figure page;
  if (std::sscanf(last_line(text).c_str(), "%lf %lf", &page.ms, &page.mib) != 2) {
    std::printf("failed: %s page side printed: %s\n", side.c_str(), text.c_str());
    page.ms = -1;
  }
  return page;
}

// The import side run as a child process: (import, page after it).
std::pair<Figure, Figure> import_in_child(const std::string& side, const fs::path& file, const fs::path& csv,
    uint64_t n, const std::string& threads, const std::string& memory) {
  const std::string text =
      child_output({"--import-side", side, file.string(), csv.string(), std::to_string(n), threads, memory});
  Figure imported, page;
  imported.ms = page.ms = -1;
  // The child's phase lines come before its figures.
  std::vector<std::pair<std::string, double>> phases;
  for (size_t at = 0; (at = text.find("phase ", at)) != std::string::npos;) {
    const size_t tab = text.find('\t', at), end = text.find('\n', at);
    if (tab == std::string::npos || end == std::string::npos || tab > end) break;
    phases.emplace_back(text.substr(at + 6, tab - at - 6), std::stod(text.substr(tab + 1, end - tab - 1)));
    at = end;
  }
  if (std::sscanf(last_line(text).c_str(), "%lf %lf %lf %lf", &imported.ms, &imported.mib, &page.ms, &page.mib) != 4) {
    std::printf("failed: %s import side printed: %s\n", side.c_str(), text.c_str());
    imported.ms = page.ms = -1;
  }
  print_phases(side + " import", imported.ms, phases);
  imported.price = price_of(phases);
  return {imported, page};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::string(argv[1]) == "--import-side")
    return import_side(argv[2], argv[3], argv[4], std::stoull(argv[5]), argv[6], argv[7]);
  if (argc == 7 && std::string(argv[1]) == "--page-side") return page_side(argv[2], argv[3], argv[4], argv[5], argv[6]);
  const uint64_t n = std::stoull(env_or("KELVRA_BENCH_ROWS", "10000000"));
  const int rounds = std::stoi(env_or("KELVRA_BENCH_ROUNDS", n > 10'000'000 ? "1" : "3"));
  const std::string threads = env_or("KELVRA_BENCH_THREADS", "2");
  const std::string memory = env_or("KELVRA_BENCH_MEMORY", "3GB");
  g_cases = env_or("KELVRA_BENCH_CASES", "");
  if (const char* bound = getenv("KELVRA_BENCH_ORDER_ROWS")) db::set_order_memory_rows(std::stoull(bound));
  std::string t = (fs::temp_directory_path() / "kelvra-bench-scale-XXXXXX").string();
  if (!mkdtemp(t.data())) return 1;
  const fs::path dir = t;
  const std::string load_before = load();
  std::string id, bare_first;
  {
    const fs::path csv = dir / "in.csv";
    {
      duck::Database scratch(":memory:");
      duck::Connection c(scratch);
      c.exec("SET threads TO " + threads);
      c.exec(
          "COPY (SELECT CAST(i AS VARCHAR) AS id, 'name ' || CAST(hash(i) % 1000003 AS VARCHAR) AS name, "
          "['Oslo', 'Lima', 'Pune', 'Kyiv', 'Oran', 'Bonn'][1 + CAST(hash(i * 7) % 6 AS INTEGER)] AS city, "
          "CAST(hash(i * 3) % 100000 AS VARCHAR) || '.' || CAST(i % 100 AS VARCHAR) AS amount FROM range(" +
          std::to_string(n) + ") r(i)) TO " + db::sql_str(csv.string()) + " (FORMAT CSV, HEADER)");
    }
    // The first round's workspace is the one the later cases read.
    for (int r = 0; r < rounds; ++r) {
      const fs::path ours_file = dir / (r == 0 ? "ws.duckdb" : "ws-again.duckdb"), bare_file = dir / "bare.duckdb";
      std::pair<Figure, Figure> ours, bare;
      for (int side = 0; side < 2; ++side) {
        if ((side == 0) == (r % 2 == 0)) ours = import_in_child("ours", ours_file, csv, n, threads, memory);
        else bare = import_in_child("bare", bare_file, csv, n, threads, memory);
      }
      keep("import", ours.first, bare.first);
      keep("page in the middle right after the import", ours.second, bare.second);
      std::error_code ec;
      for (const auto& f : {bare_file, fs::path(bare_file.string() + ".wal")}) fs::remove(f, ec);
      if (r > 0)
        for (const auto& f : {ours_file, fs::path(ours_file.string() + ".wal")}) fs::remove(f, ec);
    }
    fs::remove(csv);
    auto d = std::make_unique<db::DbInner>(db::DbInner::open(dir / "ws.duckdb"));
    if (d->datasets.empty()) {
      std::printf("the first import made no table\n");
      return 1;
    }
    id = d->datasets.front().info.id;
    std::string list;
    for (const auto& col : d->datasets.front().info.columns) list += (list.empty() ? "" : ", ") + db::qident(col.name);
    bare_first = "SELECT __rid, " + list + " FROM " + db::qident(d->datasets.front().tbl) + " LIMIT 100";
    d->c().exec("CHECKPOINT");
  }
  // Each side a process of its own that opens the file and reads its first page.
  for (int r = 0; r < rounds && wanted("first page, fresh process"); ++r) {
    Figure ours, bare;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (r % 2 == 0)) ours = page_in_child("ours", dir / "ws.duckdb", bare_first, threads, memory);
      else bare = page_in_child("bare", dir / "ws.duckdb", bare_first, threads, memory);
    }
    keep("first page, fresh process", ours, bare);
  }
  {
    // Everything else reads the table as a process that opened the workspace does.
    auto d = std::make_unique<db::DbInner>(db::DbInner::open(dir / "ws.duckdb"));
    auto& c = d->c();
    c.exec("SET threads TO " + threads);
    c.exec("SET memory_limit = " + db::sql_str(memory));
    const fs::path out = dir / "out.csv";
    const db::Dataset& ds = d->datasets[d->idx(id)];
    const std::string tbl = db::qident(ds.tbl);
    const auto& cols = ds.info.columns;
    duck::Connection b(*d->database);
    std::string list;
    for (const auto& col : cols) list += (list.empty() ? "" : ", ") + db::qident(col.name);
    c.exec("CHECKPOINT");

    std::vector<std::pair<std::string, double>> phases;
    const std::function<void()> exported = [&] { d->export_csv(id, out); };
    for (int r = 0; r < rounds; ++r) {
      phases.clear();
      pair("export_csv vs COPY … TO", r, nothing, phased(exported, phases), nothing, [&] {
        b.exec("COPY (SELECT " + list + " FROM " + tbl + ") TO " + db::sql_str(out.string()) + " (FORMAT CSV, HEADER)");
      });
      if (!g_rows.empty() && g_rows.back().what == "export_csv vs COPY … TO") {
        print_phases("export_csv", g_rows.back().ours.back().ms, phases);
        g_rows.back().ours.back().price = price_of(phases);
      }
    }
    fs::remove(out);

    const std::string mid = std::to_string(n / 2);
    auto forget = [&] { db::forget_kept(*d); };
    for (int r = 0; r < rounds; ++r) {
      pair(
          "first page", r, forget, [&] { d->query_page(id, 0, 100, {}, false); }, nothing,
          [&] { b.query("SELECT __rid, " + list + " FROM " + tbl + " LIMIT 100"); });
      pair(
          "page in the middle, unsorted, first", r, forget, [&] { d->query_page(id, n / 2, 100, {}, false); }, nothing,
          [&] { b.query("SELECT __rid, " + list + " FROM " + tbl + " LIMIT 100 OFFSET " + mid); });
      pair(
          "page in the middle, unsorted, warm", r, nothing, [&] { d->query_page(id, n / 2, 100, {}, false); }, nothing,
          [&] { b.query("SELECT __rid, " + list + " FROM " + tbl + " LIMIT 100 OFFSET " + mid); });
    }
    statement_phases("first page", forget, [&] { d->query_page(id, 0, 100, {}, false); });
    // Which way the middle pages were placed: by storage position, or by counting the rows before them.
    std::printf(
        "deep windows placed by storage position: %llu\n", static_cast<unsigned long long>(db::counts_by_position()));

    db::GridQuery by_name{1, std::nullopt, "", {}};
    const std::string order = db::order_text(db::sort_key(cols, 1, std::nullopt));
    const std::string bare_sorted =
        "SELECT __rid, " + list + " FROM " + tbl + " ORDER BY " + order + " LIMIT 100 OFFSET " + mid;
    const std::string bare_sorted_top = "SELECT __rid, " + list + " FROM " + tbl + " ORDER BY " + order + " LIMIT 100";
    for (int r = 0; r < rounds; ++r)
      pair(
          "first page sorted by name", r, forget, [&] { d->query_page(id, 0, 100, by_name, false); }, nothing,
          [&] { b.query(bare_sorted_top); });
    statement_phases("first page sorted by name", forget, [&] { d->query_page(id, 0, 100, by_name, false); });
    for (int r = 0; r < rounds; ++r) {
      pair(
          "page in the middle sorted by name, first", r, forget, [&] { d->query_page(id, n / 2, 100, by_name, false); },
          nothing, [&] { b.query(bare_sorted); });
      pair(
          "page in the middle sorted by name, again", r, nothing,
          [&] { d->query_page(id, n / 2, 100, by_name, false); }, nothing, [&] { b.query(bare_sorted); });
    }

    const std::string piece = "name 4242";
    db::GridQuery filtered{std::nullopt, std::nullopt, piece, {}};
    db::Frag w = db::where_clause(cols, piece);
    for (int r = 0; r < rounds; ++r) {
      pair(
          "filter, first page", r, forget, [&] { d->query_page(id, 0, 100, filtered, false); }, nothing,
          [&] { b.query("SELECT __rid, " + list + " FROM " + tbl + w.sql + " LIMIT 100", w.binds); });
      pair(
          "filter count, first", r, forget, [&] { d->count(id, piece, {}, false); }, nothing,
          [&] { b.query("SELECT count(*) FROM " + tbl + w.sql, w.binds); });
      pair(
          "filter count, asked again", r, nothing, [&] { d->count(id, piece, {}, false); }, nothing,
          [&] { b.query("SELECT count(*) FROM " + tbl + w.sql, w.binds); });
    }
    statement_phases("filter, first page", forget, [&] { d->query_page(id, 0, 100, filtered, false); });
    statement_phases("filter count, first", forget, [&] { d->count(id, piece, {}, false); });

    const int64_t rid = int64_t(n / 3);
    // Each as one command: the settings it reads are held for it.
    auto edit_cell = [&](const std::string& text) {
      const db::HeldSettings held(*d);
      d->update_cell(id, rid, 1, text);
    };
    auto undo_edit = [&] {
      const db::HeldSettings held(*d);
      d->undo(id);
    };
    for (int r = 0; r < rounds; ++r) {
      pair(
          "one-cell edit", r, nothing, [&] { edit_cell("edited " + std::to_string(r)); }, nothing,
          [&] {
            b.query("UPDATE " + tbl + " SET name = ? WHERE __rid = ?", {std::string("bare"), rid});
          });
      // The same edit outside a command, each setting read from the table as it is asked for.
      pair(
          "one-cell edit, settings not held", r, nothing,
          [&] { d->update_cell(id, rid, 1, "not held " + std::to_string(r)); }, nothing,
          [&] {
            b.query("UPDATE " + tbl + " SET name = ? WHERE __rid = ?", {std::string("bare"), rid});
          });
      pair("its undo", r, nothing, undo_edit, nothing, [&] {
        b.query("UPDATE " + tbl + " SET name = ? WHERE __rid = ?", {std::string("name x"), rid});
      });
    }
    statement_phases("one-cell edit", nothing, [&] { edit_cell("edited again"); });
    prices("one-cell edit", tbl);
    statement_phases("its undo", nothing, undo_edit);
    prices("its undo", tbl);

    // The bare side keeps the old texts aside untimed, as a cell file would, and
    // puts them back with one UPDATE … FROM. Each side changes and puts back
    // before the other starts, so both change every cell.
    auto whole_column = [&](const std::string& what, const std::string& column, const std::function<void()>& change,
                            const std::string& bare_change) {
      if (!wanted(what)) return;
      b.exec("CREATE OR REPLACE TEMP TABLE bare_old AS SELECT __rid AS rid, " + db::qident(column) + " AS old FROM " +
             tbl);
      for (int r = 0; r < rounds; ++r) {
        Figure up, undo, bare_up, bare_undo;
        // Each side starts from a checkpointed file, so neither pays for a
        // checkpoint the other's log filled.
        auto settle = [&] { c.exec("CHECKPOINT"); };
        auto ours = [&] {
          settle();
          std::vector<std::pair<std::string, double>> phases;
          up = run(phased(change, phases));
          print_phases(what, up.ms, phases);
          up.price = price_of(phases);
          settle();
          undo = run([&] { d->undo(id); });
        };
        auto bare = [&] {
          settle();
          bare_up = run([&] { b.exec(bare_change); });
          settle();
          bare_undo = run([&] {
            b.exec("UPDATE " + tbl + " SET " + db::qident(column) + " = s.old FROM bare_old s WHERE " + tbl +
                   ".__rid = s.rid");
          });
        };
        if (r % 2 == 0) {
          ours();
          bare();
        } else {
          bare();
          ours();
        }
        keep(what, up, bare_up);
        keep(what + ": its undo vs UPDATE … FROM", undo, bare_undo);
      }
      // One more untimed run, statement by statement, undone after.
      statement_phases(
          what, [&] { c.exec("CHECKPOINT"); }, change);
      d->undo(id);
    };
    whole_column(
        "whole-column upper-case", "city",
        [&] {
          db::TransformReq q;
          q.id = id;
          q.col = 2;
          q.op = "upper";
          db::transform(*d, q);
        },
        "UPDATE " + tbl + " SET city = upper(city)");
    whole_column(
        "whole-column find-replace", "name",
        [&] {
          db::FindReq q;
          q.id = id;
          q.col = 1;
          q.find = "name ";
          q.replace = "nm ";
          q.match_case = true;
          db::find_replace(*d, q);
        },
        "UPDATE " + tbl + " SET name = replace(name, 'name ', 'nm ')");
    b.exec("DROP TABLE IF EXISTS bare_old");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);

  std::printf("\nrows: %llu, threads %s, memory_limit %s, %d round(s); load before %s, after %s\n",
      static_cast<unsigned long long>(n), threads.c_str(), memory.c_str(), rounds, load_before.c_str(), load().c_str());
  std::printf(
      "| read or write | ours ms | bare ms | ratio | without its price (price ms) | peak RSS ours / bare MiB "
      "|\n|---|---|---|---|---|---|\n");
  for (const auto& r : g_rows) {
    const Figure ours = median(r.ours), bare = median(r.bare);
    if (ours.ms < 0) std::printf("| %s | failed | %s | — | — | — |\n", r.what.c_str(), bare.ms < 0 ? "failed" : "—");
    else if (bare.ms < 0) std::printf("| %s | %.1f | failed | — | — | %.0f / — |\n", r.what.c_str(), ours.ms, ours.mib);
    else {
      char priced[64] = "—";
      if (ours.price > 0 && bare.ms > 0)
        std::snprintf(priced, sizeof priced, "%.2f× (%.1f)", (ours.ms - ours.price) / bare.ms, ours.price);
      std::printf("| %s | %.1f | %.1f | %.2f× | %s | %.0f / %.0f |\n", r.what.c_str(), ours.ms, bare.ms,
          bare.ms > 0 ? ours.ms / bare.ms : 0.0, priced, ours.mib, bare.mib);
    }
  }
  return 0;
}
