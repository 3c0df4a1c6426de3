// The business profile with a 600,000-character logo against the JSON library's parse and write of that text plus
// the bare __kv read and upsert, and an Hourloom GET of a 1 MiB answer against a bare libcurl GET of the same.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "fakes/hourloom/hourloom_stand_in.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "util/json.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kelvra::Json;

namespace {

std::unique_ptr<fake_hourloom::StandIn> g_server;
std::unique_ptr<kelvra::AppState> g_state;
std::unique_ptr<dispatch::Dispatcher> g_d;
std::string g_profile_text;  // the argument business_set receives
// The profile wrapped as {"business": ...}, the whole argument text of a business_set call.
// g_profile_text is the inner object alone, which the bare write parses.
std::string g_set_args;
// Median milliseconds under a label. main looks the same labels up again, so one spelled
// differently there drops its ratio without a word.
std::map<std::string, double> g_ms;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Medians rather than means: one stall of a busy machine doesn't move them.
struct Samples {
  std::vector<double> v;
  void add(double ms) { v.push_back(ms); }
  // Sorts the samples in place and takes the upper middle of an even count: of 40 samples, v[20],
  // the 21st smallest. Without samples it gives 0.
  double median() {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
};

void setup() {
  std::string t = "/tmp/kelvra-bench-settings-XXXXXX";
  fs::path dir = mkdtemp(t.data());
  // Put in place before the state and the dispatcher are built, and before hourloom_connect is
  // handed a key.
  kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
  g_state = std::make_unique<kelvra::AppState>(dir / "data");
  g_d = std::make_unique<dispatch::Dispatcher>(*g_state, nullptr);

  Json b = {{"name", "Acme Books"}, {"address", "1 Main St\nSpringfield"}, {"email", "hi@acme.test"}};
  std::string logo = "data:image/png;base64,";
  while (logo.size() < 600000) logo += "iVBORw0KGgoAAAANSUhEUgAAAZAAAAGQCAYAAACAvzbMAAAABHNCSVQICAgIfAhkiAAA+/";
  // The loop overshoots, so this cuts the logo to exactly 600,000 characters, the 22 of the data
  // prefix included.
  logo.resize(600000);
  b["logo"] = logo;
  b["terms"] = "Net 30";
  g_profile_text = kelvra::dump(b);
  g_set_args = kelvra::dump(Json{{"business", b}});
  // Stores the profile once before anything is timed, so the read cases find one even when a
  // filter runs them alone.
  if (!g_d->call("business_set", g_set_args).ok) std::abort();

  g_server = std::make_unique<fake_hourloom::StandIn>();
  std::string key = g_server->add_key("org1", "Acme Books");
  Json shifts = Json::array();
  for (size_t i = 0, size = 0; size < (1u << 20); ++i) {
    shifts.push_back({{"id", "s" + std::to_string(i)}, {"person", "p" + std::to_string(i % 40)},
        {"start", "2026-01-05T09:00:00Z"}, {"end", "2026-01-05T17:30:00Z"}, {"note", "Site visit"}});
    // The extra 1 stands for the comma between entries. The loop ends once the sum reaches
    // 1,048,576, the least length both GET cases accept.
    size += kelvra::dump(shifts.back()).size() + 1;
  }
  g_server->answer("GET", "/v1/shifts", {200, {}, kelvra::dump(shifts)});
  if (!g_d->call("hourloom_connect", Json{{"key", key}, {"base", g_server->base()}}).ok) std::abort();
}

void BM_BusinessGet(benchmark::State& s) {
  Samples total;
  for (auto _ : s) {
    auto t0 = Clock::now();
    auto o = g_d->call("business_get", std::string("{}"));
    total.add(ms_since(t0));
    // Checked after the sample is taken, so the check costs no measured time. An answer shorter
    // than the logo ends the run instead of counting as a fast read.
    if (!o.ok || o.text.size() < 600000) std::abort();
  }
  g_ms["business_get"] = total.median();
}

void BM_BusinessSet(benchmark::State& s) {
  Samples total;
  for (auto _ : s) {
    auto t0 = Clock::now();
    auto o = g_d->call("business_set", g_set_args);
    total.add(ms_since(t0));
    if (!o.ok) std::abort();
  }
  g_ms["business_set"] = total.median();
}

// What a profile can't do without: the library parses and writes the text once, and the stored value is read
// and upserted.
void BM_BareJsonAndKv(benchmark::State& s) {
  // One loop feeds two medians, so the time the framework prints for this case is the read and the
  // write together.
  Samples read, write;
  for (auto _ : s) {
    auto t0 = Clock::now();
    std::string stored;
    {
      // The handle lives only in this block, so it is released before the parse and before the
      // second lock() below.
      auto db = g_state->main_db()->lock();
      stored = *db->get_kv("business");
    }
    std::string out = kelvra::dump(kelvra::parse_strict(stored));
    read.add(ms_since(t0));
    auto t1 = Clock::now();
    std::string text = kelvra::dump(kelvra::parse_strict(g_profile_text));
    {
      auto db = g_state->main_db()->lock();
      // Replaces the row the next iteration reads.
      db->set_kv("business", text);
    }
    write.add(ms_since(t1));
    benchmark::DoNotOptimize(out);
  }
  g_ms["bare read"] = read.median();
  g_ms["bare write"] = write.median();
}

void BM_HourloomGet(benchmark::State& s) {
  const std::string args = kelvra::dump(Json{{"base", g_server->base()}, {"path", "/v1/shifts"}});
  Samples total;
  for (auto _ : s) {
    auto t0 = Clock::now();
    auto o = g_d->call("hourloom_get", args);
    total.add(ms_since(t0));
    if (!o.ok || o.text.size() < (1u << 20)) std::abort();
  }
  g_ms["hourloom_get"] = total.median();
}

// libcurl hands the body over in pieces, and a return other than the byte count it passed makes
// the transfer fail.
size_t keep(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

void BM_BareCurlGet(benchmark::State& s) {
  const std::string url = g_server->base() + "/v1/shifts";
  const std::string auth = "Authorization: Bearer " + g_server->add_key("org1", "Acme Books");
  Samples total;
  for (auto _ : s) {
    auto t0 = Clock::now();
    // A new handle each time, so no connection is reused and every sample includes connecting and
    // cleanup.
    CURL* c = curl_easy_init();
    std::string body;
    curl_slist* h = curl_slist_append(nullptr, auth.c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &keep);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(c) != CURLE_OK || body.size() < (1u << 20)) std::abort();
    // libcurl does not copy the header list, so it must outlive the transfer.
    curl_slist_free_all(h);
    curl_easy_cleanup(c);
    total.add(ms_since(t0));
  }
  g_ms["bare curl GET"] = total.median();
}

// With a fixed count the framework doesn't search for one by calling the function repeatedly, and
// each such call would overwrite the median in g_ms.
BENCHMARK(BM_BusinessGet)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_BusinessSet)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_BareJsonAndKv)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_HourloomGet)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_BareCurlGet)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
  // Comes before setup() because libcurl's global state should be ready before any other use of
  // it.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  setup();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  auto ratio = [](const char* a, const char* b) {
    // count() comes first because operator[] would insert a missing label as 0. A case left out by
    // a filter therefore prints no ratio.
    if (g_ms.count(a) && g_ms.count(b) && g_ms[b] > 0)
      std::cout << a << " / " << b << ": " << g_ms[a] / g_ms[b] << std::endl;
  };
  ratio("business_get", "bare read");
  ratio("business_set", "bare write");
  ratio("hourloom_get", "bare curl GET");
  // The dispatcher was built on a reference to *g_state, so it goes first and the state last.
  g_d.reset();
  g_server.reset();
  g_state.reset();
  return 0;
}
