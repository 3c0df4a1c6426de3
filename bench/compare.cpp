// Comparison commands on two rows × 5 text-column tables, each against the bare SQL it needs; ratios printed at the end.
// KELVRA_BENCH_ROWS sets the rows (100,000 unless given). B lacks 1% of A's rows, has 10% of Email changed and 1% new keys.
// KELVRA_BENCH_IMPORTED=1 makes both tables through CSV files and the import. The compare and the report print their
// phases and each side's peak RSS.
// Each command and its floor take turns within every round; each round's ratio is printed too.
// bench/compare_ab.sh runs two builds of this program and prints their ratios side by side.
// Then the table diff, the three-way merge and the snapshot diff of 1,000,000 rows × 10 text columns
// (KELVRA_BENCH_BIG_ROWS, 0 leaves them out) against DuckDB reading the same texts, with the merge's peak RSS.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "compare/histdiff.hpp"
#include "compare/merge3.hpp"
#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "util/phases.hpp"
#include "peak_rss.hpp"
#include "versions/snapshot_diffs.hpp"

namespace fs = std::filesystem;
using kelvra::Json;

namespace {

int g_rows = 100000;
fs::path g_dir;
std::unique_ptr<kelvra::AppState> g_state;
std::unique_ptr<dispatch::Dispatcher> g_disp;
std::map<std::string, double> g_ms;
std::string g_cmp;  // the side-by-side comparison the working commands use
std::string g_csv_a, g_csv_b;

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

const char* kCols[] = {"ID", "Name", "Email", "City", "Phone"};

void add_table(db::DbInner& db, const std::string& id, const std::string& tbl, const std::string& name,
    const std::string& select) {
  db.conn->exec("CREATE TABLE " + tbl + " AS " + select);
  db::Dataset ds;
  for (const char* c : kCols) ds.info.columns.push_back({c, "text", std::nullopt});
  ds.info.id = id;
  ds.info.name = name;
  ds.info.rows = static_cast<uint64_t>(db.conn->query("SELECT count(*) FROM " + tbl).i64(0, 0));
  ds.tbl = tbl;
  db.datasets.push_back(std::move(ds));
}

void build() {
  std::string t = "/tmp/kelvra-bench-compare-XXXXXX";
  g_dir = mkdtemp(t.data());
  kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
  g_state = std::make_unique<kelvra::AppState>(g_dir / "data");
  g_disp = std::make_unique<dispatch::Dispatcher>(*g_state, nullptr, 1);
  auto db = g_state->main_db()->lock();
  const std::string n = std::to_string(g_rows);
  const std::string cols =
      "CAST(range AS VARCHAR) AS \"ID\", 'name ' || CAST(range % 5000 AS VARCHAR) AS \"Name\", "
      "'u' || CAST(range AS VARCHAR) || '@x.test' AS \"Email\", 'city ' || CAST(range % 300 AS VARCHAR) AS \"City\", "
      "'555-' || CAST(range AS VARCHAR) AS \"Phone\"";
  const std::string rows_a = "SELECT " + cols + " FROM range(" + n + ")";
  const std::string rows_b =
      "SELECT \"ID\", \"Name\", CASE WHEN CAST(\"ID\" AS BIGINT) % 10 = 3 THEN 'changed' || \"Email\" ELSE \"Email\" END "
      "AS \"Email\", \"City\", \"Phone\" FROM (SELECT " +
      cols + " FROM range(" + n + ") WHERE range % 100 <> 7 UNION ALL SELECT " +
      "CAST(range + 100000000 AS VARCHAR), 'n', 'e', 'c', 'p' FROM range(" + std::to_string(g_rows / 100) + "))";
  if (getenv("KELVRA_BENCH_IMPORTED")) {
    // Through CSV files and the import, as a user's tables come (they are t1/ds1 and t2/ds2).
    db->seq = 0;
    for (const auto& [name, rows] : {std::pair{"A", rows_a}, std::pair{"B", rows_b}}) {
      const fs::path csv = g_dir / (std::string(name) + ".csv");
      db->conn->exec("COPY (" + rows + ") TO " + db::sql_str(csv.string()) + " (FORMAT CSV, HEADER)");
      db->import_csv_as(csv, name);
      fs::remove(csv);
    }
  } else {
    add_table(*db, "ds1", "t1", "A",
        "SELECT CAST(range + 1 AS BIGINT) AS __rid, CAST(range + 1 AS DOUBLE) AS __ord, " + cols + " FROM range(" + n +
            ")");
    add_table(*db, "ds2", "t2", "B",
        "SELECT CAST(row_number() OVER () AS BIGINT) AS __rid, CAST(row_number() OVER () AS DOUBLE) AS __ord, * FROM (" +
            rows_b + ")");
  }
  db->seq = 2;
  db->persist_meta();
  db->conn->exec("CHECKPOINT");
  g_csv_a = db->table_to_csv(db->datasets[0]);
  g_csv_b = db->table_to_csv(db->datasets[1]);
}

// A case whose command failed once prints its sentence, never a figure.
std::map<std::string, std::string> g_failed;
std::optional<std::string> g_failing;  // the sentence of the command just run, when it failed

void fail(benchmark::State& s, const std::string& why) {
  s.SkipWithError(why.c_str());
  g_failing = why;
}
void must(const dispatch::Outcome& o, benchmark::State& s) {
  if (!o.ok) fail(s, o.text);
}
// Whether the body just run failed; the case is then marked failed.
bool failed(const std::string& name) {
  if (!g_failing) return false;
  g_failed.emplace(name, *g_failing);
  g_failing.reset();
  return true;
}

void keep_min(const std::string& name, double ms) {
  auto it = g_ms.find(name);
  if (it == g_ms.end() || ms < it->second) g_ms[name] = ms;
}

template <class F>
double clocked(F&& body) {
  auto t0 = Clock::now();
  body();
  return ms_since(t0);
}

template <class F>
void timed(benchmark::State& s, const std::string& name, F&& body) {
  for (auto _ : s) {
    double ms = clocked(body);
    s.SetIterationTime(ms / 1000.0);
    if (failed(name)) break;
    keep_min(name, ms);
  }
}

std::map<std::string, std::vector<double>> g_rounds;                          // per round: ours / floor
std::map<std::string, double> g_peak;                                         // MiB, of the fastest round
std::map<std::string, std::vector<std::pair<std::string, double>>> g_phases;  // ours, of the fastest round

// Ours and its floor take turns within each round (the first to run
// alternates), so both see the same load; `prep` runs before each, untimed.
template <class P, class F, class G>
void paired(
    benchmark::State& s, const std::string& name, F&& ours, const std::string& floor_name, G&& floor, P&& prep) {
  int round = 0;
  for (auto _ : s) {
    double a = 0, b = 0, peak_a = 0, peak_b = 0;
    std::vector<std::pair<std::string, double>> phases;
    for (int turn = 0; turn < 2; ++turn) {
      prep();
      bench_rss::reset_peak();
      if ((turn == 0) == (round % 2 == 0)) {
        kelvra::phases::listen(true);
        kelvra::phases::take();
        a = clocked(ours);
        kelvra::phases::listen(false);
        phases = kelvra::phases::take();
        peak_a = bench_rss::peak_mib();
      } else {
        b = clocked(floor);
        peak_b = bench_rss::peak_mib();
      }
    }
    ++round;
    s.SetIterationTime(a / 1000.0);
    if (failed(name)) break;
    if (!g_ms.count(name) || a < g_ms[name]) {
      g_peak[name] = peak_a;
      g_phases[name] = std::move(phases);
    }
    if (!g_ms.count(floor_name) || b < g_ms[floor_name]) g_peak[floor_name] = peak_b;
    keep_min(name, a);
    keep_min(floor_name, b);
    g_rounds[name].push_back(a / b);
  }
}
template <class F, class G>
void paired(benchmark::State& s, const std::string& name, F&& ours, const std::string& floor_name, G&& floor) {
  paired(s, name, ours, floor_name, floor, [] {});
}

void bare(const std::string& sql) {
  auto db = g_state->main_db()->lock();
  db->conn->exec(sql);
}

std::string cmp_tbl() {
  auto db = g_state->main_db()->lock();
  return db->datasets[db->idx(g_cmp)].tbl;
}

Json req(Json extra = Json::object()) {
  Json r = {{"id_a", "ds1"}, {"id_b", "ds2"}, {"key_a", "ID"}, {"key_b", "ID"}};
  r.update(extra);
  return {{"req", r}};
}

// The floor: one join writing the same columns, compared with IS DISTINCT FROM.
const char* kBareJoin =
    " SELECT row_number() OVER () AS __rid, CASE WHEN a.\"ID\" IS NULL THEN 'only_b' WHEN b.\"ID\" IS NULL THEN 'only_a' "
    "WHEN a.\"Name\" IS DISTINCT FROM b.\"Name\" OR a.\"Email\" IS DISTINCT FROM b.\"Email\" OR a.\"City\" IS DISTINCT FROM "
    "b.\"City\" OR a.\"Phone\" IS DISTINCT FROM b.\"Phone\" THEN 'diff' ELSE 'match' END AS __status, a.\"ID\", b.\"ID\", "
    "a.\"Name\", b.\"Name\", a.\"Email\", b.\"Email\", a.\"City\", b.\"City\", a.\"Phone\", b.\"Phone\" "
    "FROM t1 a FULL OUTER JOIN t2 b ON a.\"ID\" = b.\"ID\"";

void BM_Compare(benchmark::State& s) {
  static int n = 0;
  paired(
      s, "compare",
      [&] {
        auto o = g_disp->call("compare", req());
        must(o, s);
        if (o.ok) {
          const std::string id = kelvra::parse_strict(o.text)["id"];
          if (g_cmp.empty()) g_cmp = id;
          else (void)g_disp->call("close_dataset", {{"id", id}});
        }
      },
      "bare join CTAS", [&] { bare("CREATE TABLE bare_j" + std::to_string(++n) + " AS" + kBareJoin); });
}
void BM_Counts(benchmark::State& s) {
  paired(
      s, "compare_counts", [&] { must(g_disp->call("compare_counts", req()), s); }, "bare counting join",
      [&] { bare(std::string("SELECT __status, count(*) FROM (") + kBareJoin + ") GROUP BY 1"); });
}
// A's Email as built, so an accept or take has real changes to write.
void reset_a() {
  bare("UPDATE t1 SET \"Email\" = 'u' || \"ID\" || '@x.test' WHERE \"Email\" <> 'u' || \"ID\" || '@x.test'");
}
// The rows are chosen before the clock starts.
void BM_Accept(benchmark::State& s) {
  Json rids = Json::array();
  {
    auto db = g_state->main_db()->lock();
    auto r = db->conn->query("SELECT __rid FROM " + db->datasets[db->idx(g_cmp)].tbl +
                             " WHERE __status = 'diff' ORDER BY __rid LIMIT 10000");
    for (size_t i = 0; i < r.rows(); ++i) rids.push_back(r.i64(i, 0));
  }
  paired(
      s, "cmp_accept_rows 10,000 rows",
      [&] {
        must(g_disp->call("cmp_accept_rows", {{"id", g_cmp}, {"rids", rids}}), s);
      },
      "bare UPDATE FROM 10,000 rows",
      [&] {
        bare(
            "CREATE OR REPLACE TEMP TABLE st AS SELECT \"ID\" AS k, \"Email\" AS e FROM t2 LIMIT 10000; "
            "UPDATE t1 SET \"Email\" = st.e FROM st WHERE t1.\"ID\" = st.k");
      },
      reset_a);
}
// A real difference each round (a take settles its row, so the next round
// takes the next one); it runs before the accepts, which settle the rest.
void BM_Take(benchmark::State& s) {
  std::optional<int64_t> rid;
  paired(
      s, "cmp_take_cell",
      [&] {
        if (!rid) return fail(s, "no difference left in the comparison to take");
        must(g_disp->call("cmp_take_cell", {{"id", g_cmp}, {"rid", *rid}, {"field", "Email"}}), s);
      },
      "bare single-row UPDATE", [&] { bare("UPDATE t1 SET \"Email\" = 'x' WHERE \"ID\" = '12345'"); },
      [&] {
        reset_a();
        auto db = g_state->main_db()->lock();
        auto r =
            db->conn->query("SELECT min(__rid) FROM " + db->datasets[db->idx(g_cmp)].tbl + " WHERE __status = 'diff'");
        rid = r.opt_text(0, 0) ? std::optional<int64_t>(r.i64(0, 0)) : std::nullopt;
      });
}
void BM_ToTable(benchmark::State& s) {
  static int n = 0;
  paired(
      s, "comparison_to_table",
      [&] {
        must(g_disp->call("comparison_to_table", {{"id", g_cmp}}), s);
      },
      "bare CTAS of the comparison",
      [&] {
        bare("CREATE TABLE bare_c" + std::to_string(++n) + " AS SELECT * FROM " + cmp_tbl() + " ORDER BY __ord");
      });
}
void BM_Report(benchmark::State& s) {
  paired(
      s, "export_report",
      [&] {
        must(g_disp->call("export_report", {{"req", {{"id", g_cmp}, {"path", (g_dir / "r.csv").string()}}}}), s);
      },
      "bare COPY",
      [&] {
        bare("COPY (SELECT * FROM " + cmp_tbl() + " ORDER BY __ord) TO '" + (g_dir / "b.csv").string() +
             "' (FORMAT CSV, HEADER)");
      });
}
// The view's numbering by its own order, the first difference after `from`
// (else the first); `where` is the view's filter.
std::string bare_next(const std::string& where) {
  return "SELECT coalesce(min(i) FILTER (WHERE i > " + std::to_string(g_rows / 2) +
         "), min(i)) FROM (SELECT __status, row_number() OVER (ORDER BY __ord, __rid) - 1 AS i FROM " + cmp_tbl() +
         where + ") WHERE __status <> 'match'";
}
// The grid's filter "x": a case-blind contains over every column of the view.
std::string bare_filter_x() {
  auto db = g_state->main_db()->lock();
  std::string tests;
  for (const auto& c : db->datasets[db->idx(g_cmp)].info.columns)
    tests += (tests.empty() ? "" : " OR ") + db::qident(c.name) + " ILIKE '%x%'";
  return " WHERE (" + tests + ")";
}
void BM_Next(benchmark::State& s) {
  const std::string sql = bare_next(bare_filter_x());
  paired(
      s, "next_diff",
      [&] {
        must(g_disp->call("next_diff", {{"req", {{"id", g_cmp}, {"from", g_rows / 2}, {"filter", "x"}}}}), s);
      },
      "bare filtered query", [&] { bare(sql); });
}
// The bar's plain "Next difference": no filter, the view's own order.
void BM_NextPlain(benchmark::State& s) {
  const std::string sql = bare_next("");
  paired(
      s, "next_diff unfiltered",
      [&] {
        must(g_disp->call("next_diff", {{"req", {{"id", g_cmp}, {"from", g_rows / 2}}}}), s);
      },
      "bare ordered query", [&] { bare(sql); });
}
// n keys on each side, none with an exact partner, so every key is scored against every other.
void fuzzy(benchmark::State& s, int n) {
  const std::string a = "fa" + std::to_string(n), b = "fb" + std::to_string(n);
  const std::string ia = "ds" + std::to_string(10 + n), ib = "ds" + std::to_string(11 + n);
  {
    auto db = g_state->main_db()->lock();
    if (db->conn->query("SELECT count(*) FROM duckdb_tables() WHERE table_name = '" + a + "'").i64(0, 0) == 0) {
      const std::string cols =
          "\"Name\" AS \"ID\", \"Name\", \"Name\" AS \"Email\", \"Name\" AS \"City\", \"Name\" AS \"Phone\"";
      add_table(*db, ia, a, a,
          "SELECT range AS __rid, CAST(range AS DOUBLE) AS __ord, " + cols +
              " FROM (SELECT range, 'Customer ' || CAST(range AS VARCHAR) || ' Ltd' AS \"Name\" FROM range(" +
              std::to_string(n) + "))");
      add_table(*db, ib, b, b,
          "SELECT range AS __rid, CAST(range AS DOUBLE) AS __ord, " + cols +
              " FROM (SELECT range, 'Customer ' || CAST(range AS VARCHAR) || ' Ltd.' AS \"Name\" FROM range(" +
              std::to_string(n) + "))");
    }
  }
  timed(s, "fuzzy pairing " + std::to_string(n) + "x" + std::to_string(n), [&] {
    must(g_disp->call("compare_counts",
             {{"req", {{"id_a", ia}, {"id_b", ib}, {"key_a", "ID"}, {"key_b", "ID"}, {"opts", {{"fuzzy", true}}}}}}),
        s);
  });
}
void BM_Fuzzy2k(benchmark::State& s) { fuzzy(s, 2000); }
void BM_Fuzzy10k(benchmark::State& s) { fuzzy(s, 10000); }
void pass_over_bytes() {
  size_t n = 0;
  for (const std::string* t : {&g_csv_a, &g_csv_b})
    for (char c : *t) n += c == '\n';
  benchmark::DoNotOptimize(n);
}
void BM_Histdiff(benchmark::State& s) {
  paired(
      s, "histdiff::diff_tables", [&] { benchmark::DoNotOptimize(histdiff::diff_tables(g_csv_a, g_csv_b, 200)); },
      "one pass over the bytes", pass_over_bytes);
}
void BM_Merge(benchmark::State& s) {
  paired(
      s, "merge3 plan + apply",
      [&] {
        auto base = merge3::Table::parse(g_csv_a), mine = base, theirs = merge3::Table::parse(g_csv_b);
        auto p = merge3::plan(base, mine, theirs);
        benchmark::DoNotOptimize(merge3::apply(mine, p));
      },
      "one pass over the bytes", pass_over_bytes);
}

// ---- 1M × 10: the diff and the merge of texts against reading them ----

int g_big_rows = 1000000;
std::vector<std::string> g_big_out;  // printed with the other figures

// Row i of ten text columns; `tag` marks the one cell a side changed.
void big_row(std::string& out, long i, const char* tag) {
  const std::string n = std::to_string(i);
  out += n + ",name " + std::to_string(i % 5000) + ",u" + n + tag + "@x.test,city " + std::to_string(i % 300) +
         ",555-" + n + ",street " + std::to_string(i % 7919) + ",\"Acme, " + std::to_string(i % 97) + "\",note " +
         std::to_string(i % 13) + ",EUR," + std::to_string(i % 100000) + "\n";
}
const char* kBigHead = "ID,Name,Email,City,Phone,Street,Company,Note,Currency,Amount\n";

// Base: every row. Each side changes 1% of rows, removes 0.5% and adds 0.5% of new keys.
struct BigTexts {
  std::string base, mine, theirs;
};
BigTexts big_texts() {
  BigTexts t;
  t.base = t.mine = t.theirs = kBigHead;
  for (long i = 0; i < g_big_rows; ++i) {
    big_row(t.base, i, "");
    if (i % 200 != 13) big_row(t.mine, i, i % 100 == 11 ? "-mine" : "");
    if (i % 200 != 27) big_row(t.theirs, i, i % 100 == 22 ? "-theirs" : "");
  }
  for (long i = 0; i < g_big_rows / 200; ++i) {
    big_row(t.mine, 2L * g_big_rows + i, "");
    big_row(t.theirs, 3L * g_big_rows + i, "");
  }
  return t;
}

// kB from /proc/self/status.
long status_kb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field) + 1));
  return -1;
}
// Sets the peak RSS back to the current RSS (Linux 4.0 on).
bool reset_peak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

void merge_once(std::string base, std::string mine, std::string theirs) {
  const auto b = merge3::Table::parse(std::move(base));
  const auto m = merge3::Table::parse(std::move(mine));
  const auto p = merge3::plan(b, m, merge3::Table::parse(std::move(theirs)));
  benchmark::DoNotOptimize(merge3::apply(m, p));
}

db::sync::Snapshot big_snapshot(const std::string& text) {
  Json cols = Json::array();
  std::string head = kBigHead;
  head.pop_back();
  std::stringstream names(head);
  for (std::string n; std::getline(names, n, ',');) cols.push_back({{"name", n}, {"type", "text"}, {"tag", nullptr}});
  db::sync::Snapshot s;
  s.manifest = Json{{"tables", Json::array({{{"name", "Big"}, {"file", "big.csv"}, {"columns", cols}}})}}.dump();
  s.files["big.csv"] = text;
  return s;
}

void big_tables() {
  std::string t = "/tmp/kelvra-bench-big-XXXXXX";
  const fs::path dir = mkdtemp(t.data());
  std::ostringstream out;
  out << "\nrows: " << g_big_rows << " x 10 text columns per table (texts of ";
  {
    // The merge's peak: the three texts, then only what the merge holds.
    BigTexts texts = big_texts();
    const double bytes = static_cast<double>(texts.base.size() + texts.mine.size() + texts.theirs.size());
    out << texts.base.size() / 1e6 << ", " << texts.mine.size() / 1e6 << " and " << texts.theirs.size() / 1e6
        << " MB)\n";
    const bool reset = reset_peak();
    merge_once(std::move(texts.base), std::move(texts.mine), std::move(texts.theirs));
    const double peak = static_cast<double>(status_kb("VmHWM:")) * 1024;
    out << "merge3 peak RSS" << (reset ? "" : " (whole run: the peak could not be reset)") << ": " << peak / 1e6
        << " MB, " << peak / bytes << "x the three texts\n";
  }
  const BigTexts texts = big_texts();
  const std::vector<std::pair<const char*, const std::string*>> files = {
      {"base.csv", &texts.base}, {"mine.csv", &texts.mine}, {"theirs.csv", &texts.theirs}};
  for (const auto& [name, text] : files) std::ofstream(dir / name, std::ios::binary) << *text;
  db::DbInner floor_db = db::DbInner::open_mem();
  floor_db.c().exec("SET threads = 8");
  auto read = [&](std::initializer_list<const char*> names) {
    int k = 0;
    for (const char* n : names)
      floor_db.c().exec("CREATE OR REPLACE TEMP TABLE read" + std::to_string(k++) + " AS SELECT * FROM read_csv(" +
                        db::sql_str((dir / n).string()) +
                        ", all_varchar=true, header=true, delim=',', quote='\"', escape='\"')");
  };
  db::DbInner diff_db = db::DbInner::open_mem();
  diff_db.c().exec("SET threads = 8");
  const auto snap_a = big_snapshot(texts.base), snap_b = big_snapshot(texts.theirs);

  std::map<std::string, double> best;
  auto keep = [&](const std::string& n, double ms) {
    if (!best.count(n) || ms < best[n]) best[n] = ms;
  };
  std::string c_base, c_mine, c_theirs;
  for (int round = 0; round < 2; ++round) {
    keep("read two", clocked([&] { read({"base.csv", "theirs.csv"}); }));
    keep("read three", clocked([&] { read({"base.csv", "mine.csv", "theirs.csv"}); }));
    keep("histdiff", clocked([&] { benchmark::DoNotOptimize(histdiff::diff_tables(texts.base, texts.theirs, 200)); }));
    c_base = texts.base, c_mine = texts.mine, c_theirs = texts.theirs;
    keep("merge3", clocked([&] { merge_once(std::move(c_base), std::move(c_mine), std::move(c_theirs)); }));
    keep("diff_snapshots", clocked([&] { benchmark::DoNotOptimize(db::diff_snapshots(diff_db, snap_a, snap_b)); }));
    keep("table_review_rows",
        clocked([&] { benchmark::DoNotOptimize(db::table_review_rows(diff_db, texts.base, texts.theirs, {}, 1000)); }));
  }
  auto line = [&](const char* what, const char* ours, const char* floor) {
    out << what << ": " << best[ours] << " ms, DuckDB read_csv of the same texts (8 threads): " << best[floor]
        << " ms, ratio " << best[ours] / best[floor] << "\n";
  };
  line("histdiff::diff_tables", "histdiff", "read two");
  line("merge3 parse of three + plan + apply", "merge3", "read three");
  line("diff_snapshots", "diff_snapshots", "read two");
  out << "table_review_rows: " << best["table_review_rows"]
      << " ms, histdiff::diff_tables of the same texts: " << best["histdiff"] << " ms, ratio "
      << best["table_review_rows"] / best["histdiff"] << "\n";
  g_big_out.push_back(out.str());
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* r = getenv("KELVRA_BENCH_ROWS")) g_rows = std::max(1000, atoi(r));
  if (const char* r = getenv("KELVRA_BENCH_BIG_ROWS")) g_big_rows = std::max(0, atoi(r));
  // First, while the process holds little, so the merge's peak RSS is its own.
  if (g_big_rows > 0) big_tables();
  build();
  // Rounds: each runs ours and its floor once.
  for (auto [name, fn, rounds] : std::initializer_list<std::tuple<const char*, void (*)(benchmark::State&), int>>{
           {"compare", BM_Compare, 2}, {"counts", BM_Counts, 3}, {"to_table", BM_ToTable, 3}, {"report", BM_Report, 3},
           {"next", BM_Next, 5}, {"next_plain", BM_NextPlain, 5}, {"take", BM_Take, 7}, {"accept", BM_Accept, 5},
           {"fuzzy_2k", BM_Fuzzy2k, 2}, {"histdiff", BM_Histdiff, 2}, {"merge3", BM_Merge, 2}})
    benchmark::RegisterBenchmark(name, fn)->Iterations(rounds)->UseManualTime()->Unit(benchmark::kMillisecond);
  // 10,000 × 10,000 scores 10^8 pairs; asked for by KELVRA_BENCH_FUZZY10K.
  if (getenv("KELVRA_BENCH_FUZZY10K"))
    benchmark::RegisterBenchmark("fuzzy_10k", BM_Fuzzy10k)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  // The ratio of the two fastest times, then each round's own ratio.
  auto ratio = [](const std::string& a, const std::string& b) {
    if (auto f = g_failed.find(a); f != g_failed.end() || !g_ms.count(a)) {
      std::cout << a << ": failed, no figure (" << (f != g_failed.end() ? f->second : "it did not run") << ")\n";
      return;
    }
    std::cout << a << ": " << g_ms[a] << " ms, " << b << ": " << g_ms[b] << " ms, ratio " << g_ms[a] / g_ms[b];
    if (auto it = g_rounds.find(a); it != g_rounds.end()) {
      std::cout << " (rounds:";
      for (double r : it->second) std::cout << " " << std::setprecision(3) << r;
      std::cout << std::setprecision(6) << ")";
    }
    if (g_peak.count(a) && g_peak.count(b))
      std::cout << "; peak RSS " << static_cast<long>(g_peak[a]) << " / " << static_cast<long>(g_peak[b]) << " MiB";
    std::cout << "\n";
    if (auto ph = g_phases.find(a); ph != g_phases.end() && !ph->second.empty()) {
      double covered = 0, priced = 0;
      std::cout << "  phases:";
      for (const auto& [n, ms] : ph->second) {
        std::cout << " " << n << " " << ms << " ms;";
        covered += ms;
        // The written file reaches the disk before it takes the user's file's place.
        if (n == "flush and rename") priced += ms;
      }
      std::cout << " the rest " << g_ms[a] - covered << " ms\n";
      if (priced > 0)
        std::cout << "  without the flush to disk (" << priced << " ms): ratio " << (g_ms[a] - priced) / g_ms[b]
                  << "\n";
    }
  };
  std::cout << "\nrows: " << g_rows << " x 5 text columns per table\n";
  ratio("compare", "bare join CTAS");
  ratio("compare_counts", "bare counting join");
  ratio("cmp_accept_rows 10,000 rows", "bare UPDATE FROM 10,000 rows");
  ratio("cmp_take_cell", "bare single-row UPDATE");
  ratio("comparison_to_table", "bare CTAS of the comparison");
  ratio("export_report", "bare COPY");
  ratio("next_diff", "bare filtered query");
  ratio("next_diff unfiltered", "bare ordered query");
  for (const auto& [name, ms] : g_ms)
    if (name.rfind("fuzzy", 0) == 0 && !g_failed.count(name)) std::cout << name << ": " << ms << " ms\n";
  for (const auto& [name, why] : g_failed)
    if (name.rfind("fuzzy", 0) == 0) std::cout << name << ": failed, no figure (" << why << ")\n";
  ratio("histdiff::diff_tables", "one pass over the bytes");
  ratio("merge3 plan + apply", "one pass over the bytes");
  for (const auto& s : g_big_out) std::cout << s;
  g_disp.reset();
  g_state.reset();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
