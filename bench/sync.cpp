// Push, back-up, pull and back-up-all through the dispatcher against the work they stand on (the files form, the
// clients' own pushes and reads, the local version and the import), both stand-ins in this process; then reading a
// review (1% of rows changed, 0.5% added, 0.5% removed) against the table diff of the same texts. Rows from
// KELVRA_BENCH_ROWS (100,000 by default) × 10 text columns.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include "compare/histdiff.hpp"
#include "db/db_inner.hpp"
#include "dispatch/dispatcher.hpp"
#include "fakes/github/github_stand_in.hpp"
#include "fakes/relay/relay_stand_in.hpp"
#include "github/gh.hpp"
#include "places/place_config.hpp"
#include "places/tokens.hpp"
#include "platform/secrets/secret_store.hpp"
#include "relay/relay_client.hpp"
#include "store/app_state.hpp"
#include "versions/files_form.hpp"
#include "versions/local_versions.hpp"
#include "versions/snapshot_diffs.hpp"
#include "versions/snapshot_import.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::unique_ptr<fake_github::StandIn> g_gh;
std::unique_ptr<fake_relay::StandIn> g_relay;
std::unique_ptr<kelvra::AppState> g_state;
std::unique_ptr<dispatch::Dispatcher> g_disp;
// Times in milliseconds, under the names main() looks up for its ratios; a name spelled
// differently in the two places would leave its line unprinted. Most benchmarks store a mean over
// their rounds, while BM_Review stores the fastest run.
std::map<std::string, double> g_ms;
std::string g_relay_key, g_space;
// Counts up across all the benchmarks and is never reset, so a repository name such as "bench4" is
// used once per process.
int g_repo = 0;
long g_rows = 100000;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Carries the token itself, because the floors hand this place straight to a client. next_place()
// clears it before saving the place for the commands.
db::PlaceConfig github_place(const std::string& repo) {
  db::PlaceConfig c;
  c.kind = "github";
  c.owner = "ann";
  c.repo = repo;
  c.branch = "main";
  c.token = "ghp_bench";
  return c;
}

db::PlaceConfig relay_place(const std::string& branch) {
  db::PlaceConfig c;
  c.kind = "relay";
  c.url = g_relay->base();
  c.repo = g_space;
  c.branch = branch;
  c.token = g_relay_key;
  return c;
}

// A fresh repository (and relay branch) per round, so no round finds its blobs already there.
std::string next_place(bool mirror) {
  std::string repo = "bench" + std::to_string(++g_repo);
  g_gh->add_repo("ann", repo);
  g_relay->forget_contents();
  db::PlaceConfig c = github_place(repo);
  c.token.clear();
  if (mirror) {
    c.mirror = std::make_unique<db::PlaceConfig>(relay_place(repo));
    c.mirror->token.clear();
    // setup() drops the ids that add_token returns, so this counts on the relay token being the
    // second one added there.
    c.mirror->token_id = "tok2";
  }
  auto db = g_state->main_db()->lock();
  db::gh_save_config(*db, c);
  return repo;
}

// An error marks the run as skipped but does not leave the caller: the rest of the loop body still
// runs, and only the further iterations are dropped.
void call(benchmark::State& s, const std::string& name, const kelvra::Json& args = kelvra::Json::object()) {
  auto out = g_disp->call(name, args);
  if (!out.ok) s.SkipWithError(out.text.c_str());
}

void setup() {
  if (const char* r = getenv("KELVRA_BENCH_ROWS")) g_rows = atol(r);
  const long rows = g_rows;
  std::string t = "/tmp/kelvra-bench-sync-XXXXXX";
  // mkdtemp writes the finished name over the Xs in place, so it needs a writable string and not a
  // literal. The path then keeps its own copy.
  fs::path dir = mkdtemp(t.data());
  // Comes before the state and the two add_token calls, so that the bench's tokens go to a store
  // in memory.
  kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
  g_state = std::make_unique<kelvra::AppState>(dir / "data");
  g_disp = std::make_unique<dispatch::Dispatcher>(*g_state, nullptr, 1);
  g_gh = std::make_unique<fake_github::StandIn>();
  g_relay = std::make_unique<fake_relay::StandIn>();
  g_relay_key = g_relay->add_space("Bench");
  g_space = g_relay->space_of(g_relay_key);
  db::gh::set_endpoints_for_testing({g_gh->base(), g_gh->base(), "", g_gh->ca_pem()});
  {
    // The block lets go of the store's lock before the database lock is taken below.
    auto s = g_state->store.lock();
    db::add_token(*s, g_state->data_dir(), "GitHub", "ghp_bench", "github");
    db::add_token(*s, g_state->data_dir(), "Server", g_relay_key, "relay");
  }
  auto db = g_state->main_db()->lock();
  std::string cols;
  db::Dataset ds;
  for (int c = 0; c < 10; ++c) {
    // Adds one generated column per turn, with the row's range value and the column number in each
    // cell: range 7 in column 2 gives "r7_c2". No two cells of the table are alike.
    cols += ", 'r' || CAST(range AS VARCHAR) || '_c" + std::to_string(c) + "' AS c" + std::to_string(c);
    ds.info.columns.push_back({"c" + std::to_string(c), "text", std::nullopt});
  }
  // range() starts at 0, so __rid and __ord run from 1 to the row count while the cells' own
  // numbers start at r0.
  db->conn->exec("CREATE TABLE t1 AS SELECT CAST(range + 1 AS BIGINT) AS __rid, CAST(range + 1 AS DOUBLE) AS __ord" +
                 cols + " FROM range(" + std::to_string(rows) + ")");
  ds.info.id = "ds1";
  ds.info.name = "Big";
  ds.info.rows = rows;
  ds.tbl = "t1";
  // The table was made with plain SQL, so its entry in the dataset list is added by hand. The
  // sequence number is set to match "ds1" and "t1", and persist_meta comes last so that it sees
  // both.
  db->datasets.push_back(std::move(ds));
  db->seq = 1;
  db->persist_meta();
  std::cout << rows << " rows x 10" << std::endl;
}

// Holds the database lock only while the files are built, so the floors push without it.
std::vector<db::sync::RepoFile> files_form() {
  auto db = g_state->main_db()->lock();
  return db::workspace_to_files_only(*db);
}

// The repository is made and the place saved before the clock starts, so the time kept for the
// ratio covers the command alone.
void BM_GhPush(benchmark::State& s) {
  double total = 0;
  for (auto _ : s) {
    next_place(false);
    auto t0 = Clock::now();
    call(s, "gh_push");
    total += ms_since(t0);
  }
  g_ms["gh_push"] = total / static_cast<double>(s.iterations());
}

// Makes its repository itself and saves no place, because the client is given the place directly.
// The files form is built inside the timed part, as a push needs it each time.
void BM_PushFloor(benchmark::State& s) {
  double total = 0;
  for (auto _ : s) {
    std::string repo = "bench" + std::to_string(++g_repo);
    g_gh->add_repo("ann", repo);
    auto t0 = Clock::now();
    auto files = files_form();
    db::Gh(github_place(repo)).push(files, "bench");
    total += ms_since(t0);
  }
  g_ms["files form + Gh::push"] = total / static_cast<double>(s.iterations());
}

void BM_BackUp(benchmark::State& s) {
  double total = 0;
  for (auto _ : s) {
    next_place(true);
    auto t0 = Clock::now();
    call(s, "sync_back_up");
    total += ms_since(t0);
  }
  g_ms["sync_back_up"] = total / static_cast<double>(s.iterations());
}

void BM_BackUpFloor(benchmark::State& s) {
  double total = 0;
  for (auto _ : s) {
    std::string repo = "bench" + std::to_string(++g_repo);
    g_gh->add_repo("ann", repo);
    g_relay->forget_contents();
    auto t0 = Clock::now();
    auto files = files_form();
    // Both threads read the same files by reference and neither changes them. As they run side by
    // side, the floor is about the slower push and not the sum: 200 ms and 300 ms count as roughly
    // 300 ms.
    std::jthread a([&] { db::Gh(github_place(repo)).push(files, "bench"); });
    std::jthread b([&] {
      auto r = db::sync::backend(relay_place(repo));
      r->connect();
      r->push(files, "bench");
    });
    // A jthread would join by itself at the end of the scope, but only after the clock had been
    // read. Joining here keeps both pushes inside the measured time.
    a.join();
    b.join();
    total += ms_since(t0);
  }
  g_ms["files form + both pushes"] = total / static_cast<double>(s.iterations());
}

// Starts each round from the same kind of place as BM_BackUp, a new repository with a relay
// mirror, so that the two commands can be set against each other in main().
void BM_PushAll(benchmark::State& s) {
  double total = 0;
  for (auto _ : s) {
    next_place(true);
    auto t0 = Clock::now();
    call(s, "gh_push_all");
    total += ms_since(t0);
  }
  g_ms["gh_push_all"] = total / static_cast<double>(s.iterations());
}

// Pushes once before the loop, so every pull reads the same unchanged repository. The floor is
// then timed in a plain loop of as many rounds, which keeps it out of the time the benchmark
// library reports.
void BM_Pull(benchmark::State& s) {
  std::string repo = next_place(false);
  call(s, "gh_push");
  double total = 0;
  for (auto _ : s) {
    auto t0 = Clock::now();
    call(s, "gh_pull");
    total += ms_since(t0);
  }
  g_ms["gh_pull"] = total / static_cast<double>(s.iterations());
  double floor = 0;
  for (int i = 0; i < static_cast<int>(s.iterations()); ++i) {
    auto t0 = Clock::now();
    auto snap = db::Gh(github_place(repo)).read_snapshot("main");
    // The lock is taken only after the snapshot has been read, so it covers the commit and the
    // import but not the download.
    auto db = g_state->main_db()->lock();
    db::commit(*db, "bench");
    db::import_repo_snapshot_merging(*db, snap->manifest, snap->files, false);
    floor += ms_since(t0);
  }
  g_ms["read_snapshot + commit + import"] = floor / static_cast<double>(s.iterations());
}

// The reviewed copy of a table text: every 100th row changed in its last cell, every 200th removed, and as
// many new rows added.
std::string reviewed(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 100);
  size_t at = text.find('\n');
  // Text without a line break comes back unchanged. BM_Review then finds both sides equal and
  // skips.
  if (at == std::string::npos) return text;
  const std::string header = text.substr(0, at + 1);
  out += header;
  // Counts the commas in the header, which gives the number of columns as long as no column name
  // holds a comma.
  const long cols = static_cast<long>(std::count(header.begin(), header.end(), ',')) + 1;
  long i = 0;
  // The counter numbers the rows of the original text, removed ones included, because the loop's
  // own step also runs after a continue. The next start is set before that continue, so a removed
  // row is still passed over.
  for (size_t start = at + 1; start < text.size(); ++i) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Removes rows 13, 213, 413 and so on, while the changed ones are 7, 107, 207. The remainders
    // differ, so no row is both. Of 100,000 rows, 500 go and 1,000 change.
    if (i % 200 == 13) continue;
    // The "x" goes in front of a trailing carriage return, so the line ending stays whole and only
    // the last cell differs.
    if (i % 100 == 7) line.insert(!line.empty() && line.back() == '\r' ? line.size() - 1 : line.size(), "x");
    out += line + "\n";
  }
  // By now the counter holds the number of original rows, so 100,000 of them give 500 new ones.
  // Their cells read "n0_c0", "n0_c1" and so on, a prefix the generated cells never have.
  for (long k = 0; k < i / 200; ++k) {
    for (long c = 0; c < cols; ++c) out += (c ? ",n" : "n") + std::to_string(k) + "_c" + std::to_string(c);
    out += "\n";
  }
  return out;
}

// The table's text in a snapshot: its one table file.
std::string table_text(const std::optional<db::sync::Snapshot>& snap) {
  // A missing snapshot and one without a table file both give an empty text, which BM_Review
  // checks for before it times anything.
  if (!snap) return "";
  for (const auto& [path, content] : snap->files)
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".csv") == 0) return content;
  return "";
}

// Reading a review, with the two snapshot reads it starts with timed apart, against histdiff of the same texts.
void BM_Review(benchmark::State& s) {
  const std::string repo = next_place(false);
  call(s, "gh_push");
  auto files = files_form();
  for (auto& f : files)
    if (f.path.size() > 4 && f.path.compare(f.path.size() - 4, 4, ".csv") == 0) f.content = reviewed(f.content);
  db::PlaceConfig head = github_place(repo);
  head.branch = "review";
  db::Gh(head).push(files, "review");
  // The 1 is the number that both review commands ask for below.
  g_gh->add_pull("ann", repo, fake_github::Pull(1, "Bench", "review", "main", "", "bo"));
  const std::string base_text = table_text(db::Gh(github_place(repo)).read_snapshot("main"));
  const std::string head_text = table_text(db::Gh(github_place(repo)).read_snapshot("review"));
  // Without this check, two empty or equal texts would still be compared, and the times would say
  // nothing about a review.
  if (base_text.empty() || head_text.empty() || base_text == head_text) s.SkipWithError("no table text to review");
  // Keeps the smallest time seen under a name, so runs of 40, 35 and 38 ms leave 35.
  auto keep = [](const std::string& name, double ms) {
    if (!g_ms.count(name) || ms < g_ms[name]) g_ms[name] = ms;
  };
  for (auto _ : s) {
    auto t0 = Clock::now();
    call(s, "gh_review_pr", {{"number", 1}});
    keep("gh_review_pr", ms_since(t0));
    t0 = Clock::now();
    call(s, "gh_review_table", {{"number", 1}, {"table", "Big"}});
    keep("gh_review_table", ms_since(t0));
    t0 = Clock::now();
    benchmark::DoNotOptimize(db::Gh(github_place(repo)).read_snapshot("main"));
    benchmark::DoNotOptimize(db::Gh(github_place(repo)).read_snapshot("review"));
    keep("both snapshot reads", ms_since(t0));
    t0 = Clock::now();
    benchmark::DoNotOptimize(histdiff::diff_tables(base_text, head_text, 1000));
    keep("histdiff::diff_tables", ms_since(t0));
    // The comparisons alone, so what the commands add around them shows apart.
    t0 = Clock::now();
    benchmark::DoNotOptimize(db::table_review_rows(base_text, head_text, {}, 1000));
    keep("table_review_rows alone", ms_since(t0));
  }
}

BENCHMARK(BM_GhPush)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PushFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BackUp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BackUpFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PushAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Pull)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Review)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  setup();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Prints only when both sides have a time, so a filtered run leaves out the pairs it did not
  // measure. The counts are checked first because indexing the map would add a zero entry, and the
  // last test keeps a zero from being divided by.
  auto ratio = [](const char* a, const char* b) {
    if (g_ms.count(a) && g_ms.count(b) && g_ms[b] > 0)
      std::cout << a << " / " << b << ": " << g_ms[a] / g_ms[b] << std::endl;
  };
  ratio("gh_push", "files form + Gh::push");
  ratio("sync_back_up", "files form + both pushes");
  ratio("gh_push_all", "sync_back_up");
  ratio("gh_pull", "read_snapshot + commit + import");
  // Fastest runs of each, the fastest pair of reads taken off.
  for (const char* cmd : {"gh_review_pr", "gh_review_table"})
    if (g_ms.count(cmd) && g_ms.count("both snapshot reads") && g_ms["histdiff::diff_tables"] > 0)
      std::cout << cmd << " less both snapshot reads / histdiff::diff_tables: "
                << (g_ms[cmd] - g_ms["both snapshot reads"]) / g_ms["histdiff::diff_tables"] << " (" << g_ms[cmd]
                << " - " << g_ms["both snapshot reads"] << " ms against " << g_ms["histdiff::diff_tables"] << " ms)"
                << std::endl;
  if (g_ms.count("table_review_rows alone") && g_ms["histdiff::diff_tables"] > 0)
    std::cout << "table_review_rows alone / histdiff::diff_tables: "
              << g_ms["table_review_rows alone"] / g_ms["histdiff::diff_tables"] << std::endl;
  g_disp.reset();
  g_state.reset();
  g_gh.reset();
  g_relay.reset();
  return 0;
}
