// A workspace's files form pushed to the relay stand-in over https at api 3, against a bare upload of the same CSV
// bytes; reading the snapshot back against a bare download. KELVRA_BENCH_ROWS sets the rows (100,000 by default).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <iostream>
#include <map>

#include "db/db_inner.hpp"
#include "fakes/relay/relay_stand_in.hpp"
#include "platform/http/client.hpp"
#include "platform/secrets/secret_store.hpp"
#include "relay/relay_client.hpp"
#include "store/app_state.hpp"
#include "versions/files_form.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::unique_ptr<fake_relay::StandIn> g_server;
std::unique_ptr<kelvra::AppState> g_state;
std::vector<db::sync::RepoFile> g_files;
// Key of the space pushed to last. BM_ReadSnapshot reads from that space, so a push has to run
// before it.
std::string g_key;
// Average milliseconds per pass by benchmark name, filled at the end of each benchmark and read by
// main for the ratios.
std::map<std::string, double> g_ms;
size_t g_bytes = 0;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Makes a new client for one space, which the key selects. The callers do this inside their timed
// span, so its construction counts.
db::Relay client(const std::string& key) {
  db::PlaceConfig c;
  c.kind = "relay";
  c.url = g_server->base();
  c.token = key;
  c.branch = "main";
  return db::Relay(std::move(c));
}

// Builds the one workspace, file list and server that all benchmarks share. It has to finish
// before any of them runs.
void setup() {
  long rows = 100000;
  if (const char* r = getenv("KELVRA_BENCH_ROWS")) rows = atol(r);
  std::string t = "/tmp/kelvra-bench-relay-XXXXXX";
  fs::path dir = mkdtemp(t.data());
  kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
  g_state = std::make_unique<kelvra::AppState>(dir / "data");
  auto db = g_state->main_db()->lock();
  std::string cols;
  db::Dataset ds;
  // Ten text columns of distinct values: row 5 of c3 holds r5_c3. Each piece of SQL starts with a
  // comma because it follows __rid and __ord.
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
  // The hand-made table has to be in the dataset list before the files form is taken from the
  // database below. seq = 1 matches the ds1 and t1 used here.
  db->datasets.push_back(std::move(ds));
  db->seq = 1;
  db->persist_meta();
  g_files = db::workspace_to_files_only(*db);
  for (const auto& f : g_files) g_bytes += f.content.size();
  g_server = std::make_unique<fake_relay::StandIn>(true);
  std::string all;
  for (const auto& f : g_files) all += f.content;
  // Hands the server the joined bytes of the same files for its bare download, so both ways of
  // reading move the same content.
  g_server->set_bare(std::move(all));
  g_server->set_api(3);
  // client() sets no certificate in its config, so the relay side is given the server's CA through
  // the environment, before the first client exists. The bare transfers pass the same file in
  // their options.
  setenv("KELVRA_RELAY_CA", g_server->ca_file().c_str(), 1);
  std::cout << "files form: " << g_files.size() << " files, " << static_cast<double>(g_bytes) / 1e6 << " MB"
            << std::endl;
}

// Pushes the whole file list into a new space on each pass. Making the space and clearing the
// server's contents happen while the library's timer is paused, and also outside t0, from which
// the reported average is taken.
void BM_Push(benchmark::State& s) {
  double total = 0;
  for (auto _ : s) {
    s.PauseTiming();
    std::string key = g_server->add_space("bench");
    g_server->forget_contents();  // every piece goes up again
    s.ResumeTiming();
    auto t0 = Clock::now();
    try {
      client(key).push(g_files, "bench");
    } catch (const std::exception& e) {
      s.SkipWithError(e.what());
    }
    total += ms_since(t0);
    g_key = key;
  }
  g_ms["push"] = total / static_cast<double>(s.iterations());
}

void BM_PushOneLane(benchmark::State& s) {
  // A process-wide setting, put back to 4 after the loop so later benchmarks don't run on one
  // lane. A push that throws a std::exception is caught inside the loop, so the reset is still
  // reached.
  db::relay::g_max_lanes = 1;
  double total = 0;
  for (auto _ : s) {
    s.PauseTiming();
    std::string key = g_server->add_space("bench");
    // Without this the server would still hold the pieces from earlier pushes, and the pass would
    // not send everything.
    g_server->forget_contents();
    s.ResumeTiming();
    auto t0 = Clock::now();
    try {
      client(key).push(g_files, "bench");
    } catch (const std::exception& e) {
      s.SkipWithError(e.what());
    }
    total += ms_since(t0);
    g_key = key;
  }
  db::relay::g_max_lanes = 4;
  g_ms["push, one lane"] = total / static_cast<double>(s.iterations());
}

void BM_BareUpload(benchmark::State& s) {
  std::string all;
  // One body with the same bytes the push sends as separate files, so the ratio shows what the
  // relay's protocol adds.
  for (const auto& f : g_files) all += f.content;
  http::Options o;
  o.extra_ca_file = g_server->ca_file();
  o.timeout_ms = 0;
  o.max_body = 1 << 20;
  double total = 0;
  for (auto _ : s) {
    auto t0 = Clock::now();
    auto r = http::Request::raw("POST", g_server->base() + "/bare", "text/csv", all);
    http::Client(o).send(r);
    total += ms_since(t0);
  }
  g_ms["bare upload"] = total / static_cast<double>(s.iterations());
}

// Reads back the space named by g_key, on the same branch that client() pushes to. An empty result
// marks the benchmark as failed.
void BM_ReadSnapshot(benchmark::State& s) {
  double total = 0;
  for (auto _ : s) {
    auto t0 = Clock::now();
    auto snap = client(g_key).read_snapshot("main");
    if (!snap) s.SkipWithError("no snapshot");
    total += ms_since(t0);
  }
  g_ms["read snapshot"] = total / static_cast<double>(s.iterations());
}

void BM_BareDownload(benchmark::State& s) {
  http::Options o;
  o.extra_ca_file = g_server->ca_file();
  o.timeout_ms = 0;
  // The reply carries the whole data set here, so the limit is far above the 1 MiB of the upload.
  // The cast comes first because 1 << 31 doesn't fit in an int.
  o.max_body = size_t(1) << 31;
  o.accept_encoding = false;
  double total = 0;
  for (auto _ : s) {
    auto t0 = Clock::now();
    http::Client(o).send(http::Request::get(g_server->base() + "/bare"));
    total += ms_since(t0);
  }
  g_ms["bare download"] = total / static_cast<double>(s.iterations());
}

// Benchmarks run in the order they are registered, so the pushes must stay ahead of
// BM_ReadSnapshot.
BENCHMARK(BM_Push)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PushOneLane)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareUpload)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadSnapshot)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareDownload)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  setup();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Prints a ratio only when both sides ran, as a command-line filter can leave one out, and when
  // the divisor is above zero. Counting first also keeps operator[] from adding empty entries.
  auto ratio = [](const char* a, const char* b) {
    if (g_ms.count(a) && g_ms.count(b) && g_ms[b] > 0)
      std::cout << a << " / " << b << ": " << g_ms[a] / g_ms[b] << std::endl;
  };
  ratio("push", "bare upload");
  ratio("push, one lane", "bare upload");
  ratio("read snapshot", "bare download");
  // Shuts down the server and then the state while main is still running, rather than during the
  // destruction of globals.
  g_server.reset();
  g_state.reset();
  return 0;
}
