// LAN pairing's costs against bare work: lan_pair_begin against two POSTs to a handler doing the same crypto, and
// lan_devices with 50 devices heard and 50 paired against reading the two files and writing the state.
//   bench_lan_pairing serve-bare PORT               (the bare handler; runs until killed)
//   bench_lan_pairing ask HOST PORT BARE_PORT EMAIL ROUNDS
//   bench_lan_pairing devices ROUNDS
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "lan/discovery.hpp"
#include "lan/pairing/asking.hpp"
#include "lan/pairing/crypto.hpp"
#include "lan/pairing/identity.hpp"
#include "lan/pairing/me.hpp"
#include "lan/pairing/protocol.hpp"
#include "platform/mdns/mdns.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"

namespace {

using kelvra::Json;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// mkdtemp writes the final name into the local array; returning std::string copies it before the
// array goes away.
std::string temp_dir() {
  char tmpl[] = "/tmp/kelvra-bench-lan-XXXXXX";
  return ::mkdtemp(tmpl);
}

// What the asked side computes for a hello and a nonce, without its bookkeeping.
int serve_bare(int port) {
  httplib::Server s;
  s.Post(R"(/pair/(hello|nonce))", [](const httplib::Request& req, httplib::Response& res) {
    Json body = Json::parse(req.body, nullptr, false);
    // Only the hello carries "pk". For a nonce the default of 64 hex digits stands in, which is
    // the length of a 32-byte key.
    auto peer = lan_pair::unhex(body.value("pk", std::string(64, '9')));
    lan_pair::KeyPair kp = lan_pair::make_key_pair();
    // If the peer's key can't be decoded, or no shared secret comes out, the handler's own public
    // key is used instead, so the remaining steps still run.
    auto shared = lan_pair::x25519(kp.secret, peer.value_or(kp.pub));
    auto key = lan_pair::hkdf_sha256("salt", lan_pair::view(shared.value_or(kp.pub)), "info");
    auto commit = lan_pair::sha256(lan_pair::view(key));
    res.set_content(kelvra::dump(Json{{"ok", true}, {"id", lan_pair::hex(lan_pair::random_array<16>())},
                        {"device", std::string(32, 'a')}, {"name", "Bare"}, {"pk", lan_pair::hex(kp.pub)},
                        {"commit", lan_pair::hex(commit)}, {"nonce", lan_pair::hex(lan_pair::random_array<16>())}}),
        "application/json");
  });
  // Blocks while the server runs; a port that can't be bound returns 1 at once.
  if (!s.listen("0.0.0.0", port)) return 1;
  return 0;
}

int ask(const std::string& host, int port, int bare_port, const std::string& email, int rounds) {
  auto ring = std::make_shared<kelvra::MemorySecretStore>();
  kelvra::set_secrets_for_testing(ring);
  std::string folder = temp_dir();
  // The same id goes into ME and into the bare hello, so both kinds of request come from one
  // device identity.
  std::string id = lan_pair::self_id(folder);
  *lan_pair::ME().lock() = lan_pair::Me{id, "Bench", lan::fingerprint(email), folder};
  lan_pair::KeyPair kp = lan_pair::make_key_pair();
  // Built once and reused, so the bare time holds no key generation on the asking side, only
  // sending the two requests and waiting for the answers.
  Json hello{{"device", id}, {"name", "Bench"}, {"fp", lan::fingerprint(email)}, {"pk", lan_pair::hex(kp.pub)},
      {"auto", false}};
  Json nonce{{"id", std::string(32, '1')}, {"nonce", lan_pair::hex(lan_pair::random_array<16>())}};
  std::string bare = "http://" + host + ":" + std::to_string(bare_port);
  std::vector<double> begin_ms, bare_ms;
  // Each round times one begin, clears the pairing it left, then times the two bare requests.
  // Alternating them exposes both to the same changes in network and load.
  for (int i = 0; i < rounds; ++i) {
    auto t = Clock::now();
    lan_pair::PairView v;
    try {
      v = lan_pair::begin(host, static_cast<uint16_t>(port));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "begin failed: %s\n", e.what());
      return 1;
    }
    begin_ms.push_back(ms_since(t));
    // Said no and told, so the other side takes the next hello.
    lan_pair::decide(v.id, false);
    // The begin time is already stored, so this poll is not measured, and an exception from it
    // does not end the run.
    try {
      lan_pair::poll(v.id);
    } catch (const std::exception&) {
    }
    t = Clock::now();
    lan_pair::post(bare, "/pair/hello", hello);
    lan_pair::post(bare, "/pair/nonce", nonce);
    bare_ms.push_back(ms_since(t));
  }
  // A median of 30 ms for begin against 25 ms for the bare requests gives a ratio of 1.20, within
  // the target.
  double b = median(begin_ms), r = median(bare_ms);
  std::printf(
      "lan_pair_begin: %.2f ms, two bare POSTs: %.2f ms, ratio %.2f (target <= 1.5; %d rounds)\n", b, r, b / r, rounds);
  return 0;
}

int devices(int rounds) {
  auto ring = std::make_shared<kelvra::MemorySecretStore>();
  kelvra::set_secrets_for_testing(ring);
  std::string root = temp_dir();
  kelvra::AppState state(root);
  dispatch::Dispatcher d(state, nullptr);
  auto folder = state.data_dir();
  std::string fp = lan::fingerprint("ana@example.com");
  std::string id = lan_pair::self_id(folder);
  *lan_pair::ME().lock() = lan_pair::Me{id, "Bench", fp, folder};
  std::vector<lan_pair::Paired> paired;
  // Each device is both heard and paired under the same id, so the command has two lists of 50 to
  // bring together.
  for (int i = 0; i < 50; ++i) {
    char pid[33];
    // Pads the number to 32 hex digits, so the tenth id is thirty zeros followed by 0a. The
    // buffer's 33rd byte holds the terminator.
    std::snprintf(pid, sizeof pid, "%032x", i + 1);
    paired.push_back({pid, "Paired " + std::to_string(i), 1'700'000'000, "you"});
    mdns::Event e;
    e.kind = mdns::Event::Kind::Resolved;
    e.type = lan::kServiceType;
    e.full_name = "Seen-" + std::to_string(i) + "._kelvra._tcp.local.";
    e.host = "box.local.";
    e.addresses = {"10.0.0." + std::to_string(i + 2)};
    e.port = 8788;
    // The fingerprint announced here is the same one passed to on_event as this side's own, so all
    // 50 devices belong to the same account.
    e.txt = {{"fp", fp}, {"id", pid}, {"ver", "1.12.0"}, {"auto", "0"}, {"name", "Seen " + std::to_string(i)}};
    lan::on_event(e, fp, "Bench-own");
  }
  // Has to come before the loop, so that the command and the bare read both find 50 paired devices
  // on disk.
  lan_pair::write_paired(folder, paired);
  // A file that can't be opened gives an empty string. Json::parse is called below with exceptions
  // off, so that becomes a discarded value instead of an error.
  auto read = [](const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  std::vector<double> cmd_ms, bare_ms;
  for (int i = 0; i < rounds; ++i) {
    auto t = Clock::now();
    auto o = d.call("lan_devices", Json::object());
    cmd_ms.push_back(ms_since(t));
    // Checked after the time is taken, so a failing command ends the run instead of adding its
    // time to a median.
    if (!o.ok) {
      std::fprintf(stderr, "lan_devices failed: %s\n", o.text.c_str());
      return 1;
    }
    t = Clock::now();
    Json p = Json::parse(read(folder / "lan-paired.json"), nullptr, false);
    Json f = Json::parse(read(folder / "lan-forgotten.json"), nullptr, false);
    Json devs = Json::array();
    // Reads the devices already in memory, so the bare side pays for the same list but not for the
    // dispatcher.
    for (const auto& dv : lan::devices()) devs.push_back(Json(dv));
    std::string text = kelvra::dump(Json{{"sharing", false}, {"devices", devs}, {"paired", p}, {"forgotten", f}});
    bare_ms.push_back(ms_since(t));
    // Looking at the text also keeps the serialising step from being dropped as unused.
    if (text.empty()) return 1;
  }
  double c = median(cmd_ms), b = median(bare_ms);
  std::printf(
      "lan_devices (50 seen, 50 paired): %.3f ms, bare read and write: %.3f ms, ratio %.2f (target <= 2; %d rounds)\n",
      c, b, c / b, rounds);
  return 0;
}

}  // namespace

// The counts include the program name and the mode, so "ask" with its five values needs 7. An
// unknown mode or a wrong count falls through to the usage line and exit code 2.
int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve-bare" && argc == 3) return serve_bare(std::atoi(argv[2]));
  if (mode == "ask" && argc == 7)
    return ask(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5], std::atoi(argv[6]));
  if (mode == "devices" && argc == 3) return devices(std::atoi(argv[2]));
  std::fprintf(
      stderr, "usage: bench_lan_pairing serve-bare PORT | ask HOST PORT BARE_PORT EMAIL ROUNDS | devices ROUNDS\n");
  return 2;
}
