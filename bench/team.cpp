// A member's team send after a teammate's, against the bare work it stands on, and an "auto" cycle with nothing new
// against one files form. Two members on a relay stand-in at api 3, one table of KELVRA_BENCH_ROWS (100,000 by
// default) × 10 text columns, 1% of rows changed by each member per round. Prints ratios with the machine's load,
// the send's phases beside the bare work's, the longest workspace-lock hold of each cycle, and the longest a window
// waited during the send for a page read and a small write.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <atomic>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "compare/merge3.hpp"
#include "db/db_inner.hpp"
#include "dispatch/dispatcher.hpp"
#include "fakes/relay/relay_stand_in.hpp"
#include "places/place_config.hpp"
#include "places/tokens.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "team/base_marks.hpp"
#include "team/team_state.hpp"
#include "team/team_versions.hpp"
#include "versions/files_form.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Side {
  std::unique_ptr<kelvra::AppState> state;
  std::unique_ptr<dispatch::Dispatcher> disp;
  std::string key;
};

std::unique_ptr<fake_relay::StandIn> g_relay;
Side g_anna, g_ben;
std::string g_space;
std::map<std::string, double> g_ms;
constexpr int kRuns = 3;
long g_rows = 100000;
int g_round = 0;
std::string g_trace;
// Phase name → summed ms over the measured iterations, in the order first met.
using Phases = std::vector<std::pair<std::string, double>>;
Phases g_send_phases, g_bare_phases;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }
double g_send_hold = 0, g_auto_hold = 0, g_window_read = 0, g_window_write = 0;

// Acts as the window while a cycle runs: every 50 ms a page of rows and a one-key write, each answer timed from
// the moment it was asked (the wait for the workspace lock and for the engine included).
class Window {
 public:
  explicit Window(Side& s) : side_(s), t_([this] { run(); }) {}
  ~Window() {
    stop_ = true;
    t_.join();
    g_window_read = std::max(g_window_read, read_);
    g_window_write = std::max(g_window_write, write_);
  }

 private:
  void run() {
    for (int n = 0; !stop_; ++n) {
      auto t0 = Clock::now();
      {
        auto db = side_.state->main_db()->lock();
        const std::string tbl = db->datasets.at(0).tbl;
        benchmark::DoNotOptimize(db->conn->query("SELECT * FROM " + tbl + " WHERE __rid BETWEEN 5000 AND 5100"));
      }
      read_ = std::max(read_, ms_since(t0));
      t0 = Clock::now();
      {
        auto db = side_.state->main_db()->lock();
        db->try_set_kv("bench_window", std::to_string(n));
      }
      write_ = std::max(write_, ms_since(t0));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  Side& side_;
  std::atomic<bool> stop_{false};
  double read_ = 0, write_ = 0;
  std::thread t_;
};

void add_phase(Phases& p, const std::string& name, double ms) {
  for (auto& [n, t] : p)
    if (n == name) {
      t += ms;
      return;
    }
  p.emplace_back(name, ms);
}

// The cycle's trace lines since the last call; returns the longest lock hold.
double take_trace(Phases* into) {
  std::ifstream f(g_trace);
  std::string line;
  double hold = 0;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "lock_hold_ms") {
      double ms = 0;
      in >> ms;
      hold = std::max(hold, ms);
    } else if (kind == "phase") {
      std::string rest;
      std::getline(in, rest);
      const auto sp = rest.rfind(' ');
      if (into && sp != std::string::npos) add_phase(*into, rest.substr(1, sp - 1), std::stod(rest.substr(sp + 1)));
    }
  }
  f.close();
  std::ofstream(g_trace, std::ios::trunc);
  return hold;
}

std::string load() {
  std::ifstream f("/proc/loadavg");
  std::string a;
  f >> a;
  return a;
}

db::PlaceConfig place(const Side& s, const std::string& me) {
  db::PlaceConfig c;
  c.kind = "relay";
  c.url = g_relay->base();
  c.repo = g_space;
  c.branch = me;
  c.base = "main";
  c.token = s.key;
  return c;
}

void call(Side& s, const std::string& name, const kelvra::Json& args) {
  auto out = s.disp->call(name, args);
  if (!out.ok) {
    std::cerr << name << ": " << out.text << std::endl;
    std::exit(1);
  }
}

void make_side(Side& s, const std::string& me, const fs::path& dir) {
  s.state = std::make_unique<kelvra::AppState>(dir / me);
  s.disp = std::make_unique<dispatch::Dispatcher>(*s.state, nullptr, 1);
  std::string id;
  {
    auto st = s.state->store.lock();
    id = db::add_token(*st, s.state->data_dir(), "Server", s.key, "relay");
  }
  db::PlaceConfig c = place(s, me);
  c.token.clear();
  c.token_id = id;
  auto db = s.state->main_db()->lock();
  db::gh_save_config(*db, c);
  db::TeamState t;
  t.on = true;
  t.me = me;
  t.auto_send = true;
  db::save_team_state(*db, t);
}

// 1% of the rows, a different column and remainder per member and round.
void change(Side& s, int col, int rem) {
  auto db = s.state->main_db()->lock();
  const std::string tbl = db->datasets.at(0).tbl;
  db->conn->exec("UPDATE " + tbl + " SET c" + std::to_string(col) + " = c" + std::to_string(col) + " || '_r" +
                 std::to_string(g_round) + "' WHERE __rid % 100 = " + std::to_string(rem));
}

fs::path g_dir;

void setup() {
  if (const char* r = getenv("KELVRA_BENCH_ROWS")) g_rows = atol(r);
  std::string t = "/tmp/kelvra-bench-team-XXXXXX";
  fs::path dir = mkdtemp(t.data());
  g_dir = dir;
  kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
  g_relay = std::make_unique<fake_relay::StandIn>();
  g_anna.key = g_relay->add_space("Bench", "anna");
  g_space = g_relay->space_of(g_anna.key);
  g_ben.key = g_relay->add_member(g_space, "ben");
  make_side(g_anna, "anna", dir);
  make_side(g_ben, "ben", dir);
  {
    auto db = g_anna.state->main_db()->lock();
    std::string cols;
    db::Dataset ds;
    for (int c = 0; c < 10; ++c) {
      cols += ", 'r' || CAST(range AS VARCHAR) || '_c" + std::to_string(c) + "' AS c" + std::to_string(c);
      ds.info.columns.push_back({"c" + std::to_string(c), "text", std::nullopt});
    }
    db->conn->exec("CREATE TABLE t1 AS SELECT CAST(range + 1 AS BIGINT) AS __rid, CAST(range + 1 AS DOUBLE) AS __ord" +
                   cols + " FROM range(" + std::to_string(g_rows) + ")");
    ds.info.id = "ds1";
    ds.info.name = "Big";
    ds.info.rows = static_cast<uint64_t>(g_rows);
    ds.tbl = "t1";
    db->datasets.push_back(std::move(ds));
    db->seq = 1;
    db->persist_meta();
  }
  call(g_anna, "team_sync", {{"mode", "send"}});
  call(g_ben, "team_sync", {{"mode", "check"}});
  std::cout << g_rows << " rows x 10, relay api 3" << std::endl;
}

// ben's send after anna's, then the same work done bare on the same state
// (onto a scratch branch, so the shared branch is left as the send found it).
void BM_SendAfterTeammate(benchmark::State& s) {
  double cmd = 0, floor = 0;
  for (auto _ : s) {
    ++g_round;
    change(g_anna, 3, 7);
    // 1% of rows counts as a risky change: both send as confirmed.
    call(g_anna, "team_sync", {{"mode", "confirmed"}});
    change(g_ben, 5, 42);

    take_trace(nullptr);
    auto t0 = Clock::now();
    auto tp = Clock::now();
    auto step = [&](const char* name) {
      add_phase(g_bare_phases, name, ms_since(tp));
      tp = Clock::now();
    };
    auto client = db::sync::backend(place(g_ben, "ben"));
    client->connect();
    const std::string head = *client->head("main");
    step("head");
    std::string local, base_text;
    {
      auto db = g_ben.state->main_db()->lock();
      local = db->table_to_csv(db->datasets.at(0));
      step("local csv");
      base_text = db::team_base(*db)->snap.files.begin()->second;
      step("base read");
    }
    std::string theirs_text = client->read_table(head, "big.csv").value_or("");
    step("download");
    auto mine = merge3::Table::parse(std::move(local));
    auto theirs = merge3::Table::parse(std::move(theirs_text));
    std::optional<merge3::Table> base = merge3::Table::parse(std::move(base_text));
    step("parse x3");
    auto plan = merge3::plan(base, mine, theirs);
    step("plan");
    auto merged = merge3::apply(mine, plan);
    step("apply");
    std::vector<db::sync::RepoFile> files;
    {
      auto db = g_ben.state->main_db()->lock();
      files = db::workspace_to_files_only(*db);
    }
    step("files form");
    client->push_onto(files, "floor", "floor" + std::to_string(g_round), head, std::nullopt, true);
    step("push");
    floor += ms_since(t0);

    auto t1 = Clock::now();
    std::optional<Window> window(std::in_place, g_ben);
    auto out = g_ben.disp->call("team_sync", kelvra::Json{{"mode", "confirmed"}});
    cmd += ms_since(t1);
    window.reset();
    Phases one;
    g_send_hold = std::max(g_send_hold, take_trace(&one));
    std::cout << "send " << g_round << ", phases over 300 ms:";
    for (const auto& [name, ms] : one) {
      add_phase(g_send_phases, name, ms);
      if (ms > 300) std::cout << " " << name << " " << static_cast<long>(ms) << ";";
    }
    std::cout << std::endl;
    if (!out.ok || kelvra::Json::parse(out.text)["sent"] != "everyone")
      s.SkipWithError(out.text.substr(0, 200).c_str());
    call(g_anna, "team_sync", {{"mode", "check"}});
  }
  g_ms["team_sync confirmed"] = cmd / static_cast<double>(s.iterations());
  g_ms["bare take-in and send"] = floor / static_cast<double>(s.iterations());
}

void BM_AutoNothingNew(benchmark::State& s) {
  double cmd = 0, floor = 0;
  for (auto _ : s) {
    auto t0 = Clock::now();
    {
      auto db = g_ben.state->main_db()->lock();
      auto files = db::workspace_to_files_only(*db);
      benchmark::DoNotOptimize(files);
    }
    floor += ms_since(t0);
    take_trace(nullptr);
    auto t1 = Clock::now();
    call(g_ben, "team_sync", {{"mode", "auto"}});
    cmd += ms_since(t1);
    g_auto_hold = std::max(g_auto_hold, take_trace(nullptr));
  }
  g_ms["team_sync auto"] = cmd / static_cast<double>(s.iterations());
  g_ms["workspace_to_files_only"] = floor / static_cast<double>(s.iterations());
}

BENCHMARK(BM_SendAfterTeammate)->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK(BM_AutoNothingNew)->Unit(benchmark::kMillisecond)->Iterations(kRuns);

}  // namespace

int main(int argc, char** argv) {
  // Read by the cycle once, so set before the first one.
  g_trace = (fs::temp_directory_path() / ("kelvra-bench-team-trace-" + std::to_string(getpid()))).native();
  setenv("KELVRA_TEAM_TRACE", g_trace.c_str(), 1);
  setup();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  auto ratio = [](const char* a, const char* b) {
    if (g_ms.count(a) && g_ms.count(b) && g_ms[b] > 0)
      std::cout << a << " / " << b << ": " << g_ms[a] / g_ms[b] << " (" << g_ms[a] << " ms against " << g_ms[b]
                << " ms, load " << load() << ")" << std::endl;
  };
  ratio("team_sync confirmed", "bare take-in and send");
  ratio("team_sync auto", "workspace_to_files_only");
  const double n = kRuns;
  auto print = [&](const char* title, const Phases& p) {
    std::cout << title << " (ms per run):";
    for (const auto& [name, ms] : p) std::cout << " " << name << " " << static_cast<long>(ms / n) << ";";
    std::cout << std::endl;
  };
  print("send phases", g_send_phases);
  print("bare phases", g_bare_phases);
  std::cout << "longest lock hold: send " << g_send_hold << " ms, auto " << g_auto_hold << " ms" << std::endl;
  std::cout << "longest window wait during the send: page read " << g_window_read << " ms, one-key write "
            << g_window_write << " ms" << std::endl;
  fs::remove(g_trace);
  g_anna.disp.reset();
  g_ben.disp.reset();
  g_anna.state.reset();
  g_ben.state.reset();
  g_relay.reset();
  // Two workspaces of the bench's size: gigabytes at 1M rows.
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
