// A 100 MB update fetched from a loopback HTTPS feed, verified and installed, as a ratio to a bare libcurl GET
// of the same bytes from the same server. The two take turns for a few rounds (KELVRA_BENCH_ROUNDS, default 5),
// so load from elsewhere falls on both; the medians make the ratio.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"
#include "updater/updater.hpp"

namespace {

namespace fs = std::filesystem;
// Milliseconds per round under "get" and "install". Each benchmark pushes one entry per iteration,
// and main takes the medians once both have run.
std::map<std::string, std::vector<double>> g_ms;

// Takes its own copy, so sorting leaves the caller's rounds in order. An even count gives the
// upper of the two middle values: for 1, 2, 3, 4 the index is 4 / 2 = 2, so the result is 3. No
// values give 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The route handler captures this, so a Setup must stay where it was built; setup() holds the one
// instance as a static.
struct Setup {
  testing_support::TempDir dir{"kelvra-bench-update"};
  testing_support::TlsServer server;
  std::string package;
  updater::Settings settings;
  updater::Offer offer;
  Setup() {
    package.resize(100u << 20);
    // Each byte is bits 13 to 20 of the product, so the content varies with the index: i = 0 gives
    // 0, i = 1 gives 187.
    for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>((i * 2654435761u) >> 13);
    fs::path pkg = dir / "pkg", pub = dir / "k.pub", sec = dir / "k.sec";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before minisign signs it.
    std::ofstream(pkg, std::ios::binary) << package;
    // Input comes from /dev/null, so a prompt meets end of file instead of waiting for a key
    // press.
    auto run = [](const std::string& c) { return std::system((c + " </dev/null >/dev/null 2>&1").c_str()); };
    if (run("minisign -G -W -p " + pub.string() + " -s " + sec.string()) != 0 ||
        run("minisign -S -s " + sec.string() + " -m " + pkg.string() + " -t 'kelvra 1.13.0' -x " + pkg.string() +
            ".minisig") != 0)
      throw std::runtime_error("minisign is needed for this benchmark");
    server.routes().Get("/pkg", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content_provider(
          package.size(), "application/octet-stream", [this](size_t off, size_t n, httplib::DataSink& sink) {
            sink.write(package.data() + off, std::min<size_t>(n, package.size() - off));
            return true;
          });
    });
    // The route is in place before the server starts, and the offer's URL is built from base()
    // only afterwards.
    server.start();
    fs::create_directories(dir / "app");
    settings.pubkey = slurp(pub);
    settings.extra_ca_pem = server.cert_pem();
    settings.current_version = "1.12.0";
    settings.program = dir / "app" / "kelvra";
    // The size and signature belong to the very bytes the route serves, and 1.13.0 matches the
    // comment signed with -t.
    offer = {"1.13.0", "1.12.0", "", server.base() + "/pkg", package.size(), slurp(pkg.string() + ".minisig")};
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// Returning the full byte count tells libcurl the data was taken; a smaller number would abort the
// transfer.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

void BareGet(benchmark::State& st) {
  auto& s = setup();
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    // A fresh handle each time puts the connection and the TLS handshake inside the measured time.
    CURL* c = curl_easy_init();
    curl_blob ca{const_cast<char*>(s.server.cert_pem().data()), s.server.cert_pem().size(), CURL_BLOB_COPY};
    curl_easy_setopt(c, CURLOPT_URL, s.offer.url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
    if (curl_easy_perform(c) != CURLE_OK) st.SkipWithError("GET failed");
    curl_easy_cleanup(c);
    g_ms["get"].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
}

void FetchVerifyInstall(benchmark::State& st) {
  auto& s = setup();
  for (auto _ : st) {
    // Puts the old program back before the clock starts, so each round replaces the same small
    // file.
    std::ofstream(s.settings.program) << "old";
    auto t0 = std::chrono::steady_clock::now();
    updater::install(s.settings, s.offer, {});
    g_ms["install"].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* r = std::getenv("KELVRA_BENCH_ROUNDS");
  // atoi turns text that is not a number into 0, which max lifts to 1, as it does a negative
  // count.
  int rounds = r ? std::max(1, std::atoi(r)) : 5;
  for (int i = 0; i < rounds; ++i) {
    benchmark::RegisterBenchmark("bare libcurl GET, 100 MB", BareGet)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fetch + verify + install, 100 MB", FetchVerifyInstall)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  double install = median(g_ms["install"]), get = median(g_ms["get"]);
  std::cout << "update of 100 MB, median of " << g_ms["install"].size() << " rounds: " << install << " ms vs bare GET "
            << get << " ms = ratio " << install / get << " (target <= 1.3)\n";
  return 0;
}
