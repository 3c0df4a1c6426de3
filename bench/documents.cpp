// Business documents on a file workspace, each against the bare statements its work needs, measured in
// the same run: one cell edit of an invoice template (100k and 1M rows), copying a 1,000-line quote, and
// raising 24 dates of a 20-line invoice. KELVRA_BENCH_DIV divides the row counts (default 1).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/dispatcher.hpp"
#include "documents/templates.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"

namespace fs = std::filesystem;
using kelvra::Json;

namespace {

// main sets this before any benchmark runs. template_edit divides its row argument by it, while
// copies keeps fixed sizes.
int64_t g_div = 1;
// Fastest time per label in ms, shared by all the benchmarks here. A measurement and its floor are
// paired by name alone: "X" belongs with "bare, X", so the two labels must match to the letter.
std::map<std::string, double> g_ms;
using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }
std::string num(int64_t v) { return std::to_string(v); }
// emplace inserts only when the name is new; otherwise the stored time is lowered if this one
// beats it. Runs of 12, 9.5 and 11 ms leave 9.5.
void best(const std::string& name, double ms) {
  auto [it, fresh] = g_ms.emplace(name, ms);
  if (!fresh) it->second = std::min(it->second, ms);
}

// A throwaway workspace in its own temporary folder, driven both through commands (call) and
// directly on its database (with).
struct Desk {
  fs::path dir;
  std::unique_ptr<kelvra::AppState> state;
  std::unique_ptr<dispatch::Dispatcher> disp;
  Desk() {
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer, not a literal.
    std::string t = "/tmp/kelvra-bench-docs-XXXXXX";
    dir = mkdtemp(t.data());
    kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
    state = std::make_unique<kelvra::AppState>(dir / "data");
    disp = std::make_unique<dispatch::Dispatcher>(*state, nullptr, 1);
  }
  ~Desk() {
    // The dispatcher was built on *state, so it goes first; the state goes before its folder is
    // deleted. The error_code overload keeps a failed removal from throwing out of the destructor.
    disp.reset();
    state.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A failed command throws, so callers never reach the best() that would record its time. Parsing
  // the reply is part of what they time.
  Json call(const std::string& cmd, const Json& args) {
    auto o = disp->call(cmd, args);
    if (!o.ok) throw std::runtime_error(cmd + ": " + o.text);
    return Json::parse(o.text);
  }
  template <class F>
  auto with(F&& f) {
    // The lock lasts until f returns. The plain auto return type hands back a copy, so no
    // reference into the database outlives the lock.
    auto db = state->main_db()->lock();
    return f(*db);
  }
  // A table of `rows` rows from a SELECT over range, listed in the workspace.
  std::string table(
      const std::string& name, const std::vector<std::string>& cols, const std::string& select, int64_t rows) {
    return with([&](db::DbInner& db) {
      db::Dataset d;
      // One step of seq names both: if seq was 6, the id is ds7 and the table t7.
      d.info.id = "ds" + num(++db.seq);
      d.info.name = name;
      d.tbl = "t" + num(db.seq);
      std::string defs;
      for (const auto& c : cols) {
        d.info.columns.push_back({c, "text", std::nullopt});
        defs += ", " + db::qident(c) + " VARCHAR";
      }
      db.conn->exec("CREATE TABLE " + d.tbl + " (__rid BIGINT, __ord DOUBLE" + defs + ")");
      // The insert goes by position, so `select` must give one expression per entry of `cols`, in
      // the same order. range starts at 0, hence the + 1 that makes __rid and __ord start at 1.
      db.conn->exec(
          "INSERT INTO " + d.tbl + " SELECT range + 1, range + 1, " + select + " FROM range(" + num(rows) + ")");
      d.info.rows = uint64_t(rows);
      // d is moved from here, so the id is read back from the list. The metadata is persisted only
      // once the new entry is in it.
      db.datasets.push_back(std::move(d));
      db.persist_meta();
      return db.datasets.back().info.id;
    });
  }
};

void print_ratios() {
  std::printf("\nfastest run, against the bare statements (machine shared unless said otherwise):\n");
  for (const auto& [name, ms] : g_ms) {
    // Floors are printed beside their partner, not on lines of their own; a name still without a
    // floor is skipped below.
    if (name.rfind("bare, ", 0) == 0) continue;
    auto bare = g_ms.find("bare, " + name);
    if (bare == g_ms.end()) continue;
    std::printf("%-44s %10.1f ms  bare %10.1f ms  ratio %.2f\n", name.c_str(), ms, bare->second, ms / bare->second);
  }
  std::fflush(stdout);
}

// One edit of a price on an invoice of n rows: set_cells against the bare UPDATE of that cell, the
// worked-out column's UPDATE and the totals' SELECT, the statements recompute runs.
void template_edit(benchmark::State& st) {
  // At least 10 rows are kept because the edit below targets __rid 5: a divisor of 50,000 would
  // turn 100,000 rows into 2.
  const int64_t rows = std::max<int64_t>(10, st.range(0) / g_div);
  Desk desk;
  const std::string id = desk.call("new_template", {{"kind", "invoice"}})["id"];
  const std::string tbl = desk.with([&](db::DbInner& db) {
    const db::Dataset& d = db.datasets[db.idx(id)];
    db.conn->exec("DELETE FROM " + d.tbl);
    // Replaces the template's rows with generated ones. __rid 5 comes from range 4: 'Item 4',
    // quantity 4 % 7 + 1 = 5, price '$4.14'. The cents run from 10 to 98, so they always have two
    // digits.
    db.conn->exec("INSERT INTO " + d.tbl +
                  " SELECT range + 1, range + 1, 'Item ' || range, CAST(range % 7 + 1 AS VARCHAR), "
                  "'$' || CAST(range % 500 AS VARCHAR) || '.' || CAST(range % 89 + 10 AS VARCHAR), '' FROM range(" +
                  num(rows) + ")");
    db.refresh_rows(db.idx(id));
    // Writes the bulk load into the database file now, so that its cost does not fall into the
    // timed edits.
    db.conn->exec("CHECKPOINT");
    return d.tbl;
  });
  const std::string label = "invoice cell edit, " + num(rows) + " rows";
  int k = 0;
  for (auto _ : st) {
    // A different price each time, 11.25, 12.25 and so on, so every edit changes the cell.
    const std::string v = num(10 + (++k % 50)) + ".25";
    auto t0 = Clock::now();
    // Columns count from 0 without __rid and __ord, so 2 is the price, the cell the bare UPDATE
    // below also sets.
    desk.call("set_cells", {{"req", {{"id", id}, {"edits", {{{"rid", 5}, {"col", 2}, {"value", v}}}}}}});
    best(label, since(t0));
    desk.with([&](db::DbInner& db) {
      const auto& d = db.datasets[db.idx(id)];
      // The statements are built before t1, so only running them is timed. The bare side appends a
      // 0 to the price, which makes the text differ from the one just sent.
      const db::TemplateSql sql = db::template_sql(*db::template_spec("invoice"), d.info, tbl);
      auto t1 = Clock::now();
      db.conn->query("UPDATE " + tbl + " SET \"Price each\" = ? WHERE __rid = ?", {v + "0", int64_t(5)});
      db.conn->exec(sql.update);
      (void)db.conn->query(sql.totals);
      best("bare, " + label, since(t1));
      return 0;
    });
  }
  print_ratios();
}

// The quote (or invoice) and its lines read, then one INSERT per row and its audit row, in one transaction.
double bare_copy(db::DbInner& db, const std::string& docs, const std::string& lines, const std::string& from,
    const std::string& to, int copies) {
  // Numbers the audit rows from 1,000,000,000 upwards across all copies of this call.
  int64_t seq = 0;
  auto t0 = Clock::now();
  db.conn->exec("BEGIN TRANSACTION");
  for (int c = 0; c < copies; ++c) {
    const std::string key = to + "-" + num(c);
    auto doc = db.conn->query("SELECT * FROM " + docs + " WHERE CAST(\"No\" AS VARCHAR) = ? LIMIT 1", {from});
    (void)db.conn->query("SELECT * FROM " + docs + " WHERE CAST(\"No\" AS VARCHAR) = ? LIMIT 1", {key});
    auto ls = db.conn->query(
        "SELECT \"Item\", \"Qty\" FROM " + lines + " WHERE CAST(\"Doc\" AS VARCHAR) = ? ORDER BY __ord", {from});
    // Runs once per inserted row: a 1,000-line quote takes 1,001 inserts plus 1,001 audit rows.
    auto audit = [&] {
      db.conn->query(
          "INSERT INTO __audit (seq, ts, actor, dsid, tname, action, detail) VALUES (?, '0', '', '', '', 'Added rows', '1 row')",
          {int64_t(1'000'000'000 + seq++)});
    };
    db.conn->query("INSERT INTO " + docs + " (__rid, __ord, \"No\", \"Who\") VALUES (?, ?, ?, ?)",
        {int64_t(1'000'000 + c), double(1'000'000 + c), key, doc.text(0, 3)});
    audit();
    for (size_t i = 0; i < ls.rows(); ++i) {
      db.conn->query(
          "INSERT INTO " + lines + " (__rid, __ord, \"Line\", \"Doc\", \"Item\", \"Qty\") VALUES (?, ?, ?, ?, ?, ?)",
          {int64_t(10'000'000 + c * 10'000 + int64_t(i)), double(i), key + "-" + num(int64_t(i)), key, ls.text(i, 0),
              ls.text(i, 1)});
      audit();
    }
  }
  // Undoes everything, so the next iteration can use the same keys, row ids and audit numbers
  // again. The time returned includes this rollback, not a commit.
  db.conn->exec("ROLLBACK");
  return since(t0);
}

// Shared by document_copy and recurring_raise. The names must match the tables and columns that
// copies creates.
Json copy_spec() {
  return {{"source", "Docs"}, {"source_key", "No"}, {"target", "Docs"}, {"target_key", "No"}, {"lines", "Lines"},
      {"line_parent", "Doc"}, {"line_key", "Line"}, {"target_lines", ""}, {"target_line_parent", ""},
      {"clear", Json::array()}, {"set", Json::array()}};
}

// document_copy of a 1,000-line quote, and recurring_raise of 24 dates of a 20-line invoice.
void copies(benchmark::State& st) {
  Desk desk;
  desk.table("Docs", {"No", "Date", "Due", "Who", "Status"},
      "CASE WHEN range = 0 THEN 'Q-1' WHEN range = 1 THEN 'INV-1' ELSE 'D-' || range END, '', '', 'Customer', ''",
      1000);
  // 1,000 lines belong to Q-1, 20 to INV-1, and the other 3,980 are filler under D-1020 to D-4999,
  // which match no row of Docs, that the lookups have to pass over.
  desk.table("Lines", {"Line", "Doc", "Item", "Qty"},
      "'L-' || range, CASE WHEN range < 1000 THEN 'Q-1' WHEN range < 1020 THEN 'INV-1' ELSE 'D-' || range END, 'Item ' || range, '2'",
      5000);
  desk.table("Plan", {"Key", "Template", "Every", "Next", "Raised", "Last"},
      "'R-1', 'INV-1', 'monthly', '2022-01-31', '', ''", 1);
  const Json rspec = {{"table", "Plan"}, {"key", "Key"}, {"template", "Template"}, {"source_table", ""},
      {"source_key", ""}, {"every", "Every"}, {"next_on", "Next"}, {"until", ""}, {"active", ""}, {"raised", "Raised"},
      {"last_raised", "Last"}, {"doc_date", "Date"}, {"doc_due", "Due"}, {"due_days", 30}};
  int round = 0;
  for (auto _ : st) {
    // Numbers the new keys (Q-copy-1, Q-copy-2), since nothing here removes the copies of earlier
    // iterations.
    ++round;
    auto t0 = Clock::now();
    desk.call("document_copy",
        {{"spec", copy_spec()}, {"fromKey", "Q-1"}, {"newKey", "Q-copy-" + num(round)}, {"backColumn", ""}});
    best("document_copy, 1,000 lines", since(t0));
    Json keys = Json::array(), dates = Json::array();
    for (int i = 0; i < 24; ++i) {
      keys.push_back("INV-r" + num(round) + "-" + num(i));
      dates.push_back(num(2024 + round) + "-" + (i < 9 ? "0" : "") + num(i % 12 + 1) + "-15");
    }
    t0 = Clock::now();
    desk.call("recurring_raise", {{"spec", rspec}, {"copy", copy_spec()}, {"key", "R-1"}, {"template", "INV-1"},
                                     {"newKeys", keys}, {"dates", dates}});
    best("recurring_raise, 24 dates x 20 lines", since(t0));
    desk.with([&](db::DbInner& db) {
      const std::string docs = db.physical("Docs"), lines = db.physical("Lines");
      // bare_copy does its own timing, so looking up the physical table names stays out of the
      // floor.
      best("bare, document_copy, 1,000 lines", bare_copy(db, docs, lines, "Q-1", "Q-bare", 1));
      best("bare, recurring_raise, 24 dates x 20 lines", bare_copy(db, docs, lines, "INV-1", "INV-bare", 24));
      return 0;
    });
  }
  print_ratios();
}

// Iteration counts are fixed, so the library does not choose its own. Its reported time covers our
// side and the bare side together; the ratios come from g_ms instead.
BENCHMARK(template_edit)->Arg(100'000)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(copies)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // atoll gives 0 for text that is not a number, so the lower limit of 1 also prevents a division
  // by zero.
  if (const char* e = getenv("KELVRA_BENCH_DIV")) g_div = std::max<int64_t>(1, atoll(e));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Each benchmark has already printed the figures so far; this repeats the full table after the
  // library's report.
  print_ratios();
  benchmark::Shutdown();
}
