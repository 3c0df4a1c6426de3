// A workspace's files form pushed to the GitHub stand-in against a bare POST of the same CSV bytes, the body-building
// share, peak memory, and reading the snapshot back against a bare GET. KELVRA_BENCH_ROWS sets the rows (100,000 by default).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <iostream>
#include <map>

#include "db/db_inner.hpp"
#include "fakes/github/github_stand_in.hpp"
#include "github/gh.hpp"
#include "platform/http/client.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "versions/files_form.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::unique_ptr<fake_github::StandIn> g_server;
std::unique_ptr<kelvra::AppState> g_state;
std::vector<db::sync::RepoFile> g_files;
// Mean milliseconds per iteration, stored under a label when a benchmark ends. The ratios in main
// look the labels up by the same strings.
std::map<std::string, double> g_ms;
size_t g_bytes = 0;
int g_repo = 0;
// Carries the name of the last pushed repository from BM_Push to BM_ReadSnapshot.
std::string g_last_repo;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Builds a new client for each call. The owner has to be the one BM_Push gives to add_repo, or the
// repository would not be found.
db::Gh client(const std::string& repo) {
  db::PlaceConfig c;
  c.owner = "ann";
  c.repo = repo;
  c.branch = "main";
  c.token = "ghp_bench";
  return db::Gh(std::move(c));
}

void setup() {
  long rows = 100000;
  // Text that atol can't read as a number gives 0 rows, not the default.
  if (const char* r = getenv("KELVRA_BENCH_ROWS")) rows = atol(r);
  std::string t = "/tmp/kelvra-bench-github-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs the writable buffer of a non-const string.
  fs::path dir = mkdtemp(t.data());
  // The in-memory secret store goes in before the AppState is built.
  kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
  g_state = std::make_unique<kelvra::AppState>(dir / "data");
  auto db = g_state->main_db()->lock();
  std::string cols;
  db::Dataset ds;
  for (int c = 0; c < 10; ++c) {
    cols += ", 'r' || CAST(range AS VARCHAR) || '_c" + std::to_string(c) + "' AS c" + std::to_string(c);
    ds.info.columns.push_back({"c" + std::to_string(c), "text", std::nullopt});
  }
  db->conn->exec("CREATE TABLE t1 AS SELECT CAST(range + 1 AS BIGINT) AS __rid, CAST(range + 1 AS DOUBLE) AS __ord" +
                 cols + " FROM range(" + std::to_string(rows) + ")");
  ds.info.id = "ds1";
  ds.info.name = "Big";
  ds.info.rows = rows;
  ds.tbl = "t1";
  db->datasets.push_back(std::move(ds));
  db->seq = 1;
  db->persist_meta();
  // Made once here and shared by the benchmarks, so producing the CSV is not part of any timing.
  g_files = db::workspace_to_files_only(*db);
  for (const auto& f : g_files) g_bytes += f.content.size();
  g_server = std::make_unique<fake_github::StandIn>();
  std::string all;
  for (const auto& f : g_files) all += f.content;
  // The bare GET returns the same bytes as the files joined together, so it moves as much content
  // as the snapshot holds.
  g_server->set_bare(std::move(all));
  // Points the GitHub client at the local server and hands over that server's certificate
  // authority; this has to happen before the first push.
  db::gh::set_endpoints_for_testing({g_server->base(), g_server->base(), "", g_server->ca_pem()});
  std::cout << "files form: " << g_files.size() << " files, " << static_cast<double>(g_bytes) / 1e6 << " MB"
            << std::endl;
}

void BM_Push(benchmark::State& s) {
  double total = 0;
  for (auto _ : s) {
    // Each round pushes to a new, empty repository, so no round gains from blobs an earlier one
    // left there. Creating it is kept out of both the library's timer and the separate clock
    // started below.
    s.PauseTiming();
    std::string repo = "bench" + std::to_string(++g_repo);
    g_server->add_repo("ann", repo);
    s.ResumeTiming();
    auto t0 = Clock::now();
    try {
      client(repo).push(g_files, "bench");
    } catch (const std::exception& e) {
      s.SkipWithError(e.what());
    }
    total += ms_since(t0);
    g_last_repo = repo;
  }
  g_ms["push"] = total / static_cast<double>(s.iterations());
}

void BM_BuildBodies(benchmark::State& s) {
  double total = 0;
  for (auto _ : s) {
    auto t0 = Clock::now();
    size_t n = 0;
    // Builds one request body at a time and drops it, sending nothing. Summing the sizes and
    // passing the sum to DoNotOptimize keeps the work from being optimised away.
    for (const auto& f : g_files) n += db::gh::blob_body(f.content).size();
    benchmark::DoNotOptimize(n);
    total += ms_since(t0);
  }
  g_ms["blob bodies"] = total / static_cast<double>(s.iterations());
}

void BM_BarePost(benchmark::State& s) {
  // The files are joined before the loop, so the rounds time only the request. It sends the
  // content as one plain body, without the encoding and extra calls of a push.
  std::string all;
  for (const auto& f : g_files) all += f.content;
  http::Options o;
  o.extra_ca_pem = g_server->ca_pem();
  o.timeout_ms = 0;
  double total = 0;
  for (auto _ : s) {
    auto t0 = Clock::now();
    http::Client(o).send(http::Request::raw("POST", g_server->base() + "/bare", "text/csv", all));
    total += ms_since(t0);
  }
  g_ms["bare POST"] = total / static_cast<double>(s.iterations());
}

void BM_ReadSnapshot(benchmark::State& s) {
  double total = 0;
  for (auto _ : s) {
    auto t0 = Clock::now();
    // Reads the repository named by g_last_repo, so BM_Push must have run before this.
    auto snap = client(g_last_repo).read_snapshot("main");
    if (!snap) s.SkipWithError("no snapshot");
    total += ms_since(t0);
  }
  g_ms["read snapshot"] = total / static_cast<double>(s.iterations());
}

void BM_BareGet(benchmark::State& s) {
  http::Options o;
  o.extra_ca_pem = g_server->ca_pem();
  o.timeout_ms = 0;
  // Raises the limit to 2,147,483,648 bytes so a large table still fits in the response. The shift
  // is done in size_t because 1 << 31 would overflow an int.
  o.max_body = size_t(1) << 31;
  double total = 0;
  for (auto _ : s) {
    auto t0 = Clock::now();
    http::Client(o).send(http::Request::get(g_server->base() + "/bare"));
    total += ms_since(t0);
  }
  g_ms["bare GET"] = total / static_cast<double>(s.iterations());
}

// Benchmarks run in the order they are registered, which puts the push ahead of the snapshot read
// that depends on it.
BENCHMARK(BM_Push)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildBodies)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BarePost)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadSnapshot)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareGet)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  setup();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  auto ratio = [](const char* a, const char* b) {
    // A command-line filter can leave benchmarks out, so a ratio is printed only when both times
    // exist and the divisor is above zero. A push of 900 ms against a POST of 300 ms prints 3.
    if (g_ms.count(a) && g_ms.count(b) && g_ms[b] > 0)
      std::cout << a << " / " << b << ": " << g_ms[a] / g_ms[b] << std::endl;
  };
  ratio("push", "bare POST");
  ratio("blob bodies", "push");
  ratio("read snapshot", "bare GET");
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // The stand-in runs in this process and keeps its own copies, so this is an upper bound.
  std::cout << "peak RSS / content (stand-in included): " << static_cast<double>(ru.ru_maxrss) * 1024.0 / g_bytes
            << std::endl;
  g_server.reset();
  g_state.reset();
  return 0;
}
