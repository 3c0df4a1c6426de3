// A computer that can send and bring workspaces, for the transfer tests: an application on a temporary folder,
// this device recorded as findable, one paired device, and a settable clock.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "lan/clock.hpp"
#include "lan/discovery.hpp"
#include "lan/pairing/identity.hpp"
#include "lan/pairing/me.hpp"
#include "lan/transfer/arrived_seeds.hpp"
#include "lan/transfer/bring.hpp"
#include "lan/transfer/hooks.hpp"
#include "lan/transfer/offers.hpp"
#include "lan/transfer/serve.hpp"
#include "lan/transfer/wire.hpp"
#include "platform/mdns/mdns.hpp"
#include "support/test_app.hpp"
#include "util/base64.hpp"

namespace lan_test {

// A file that can't be opened gives empty text and no error, so a test that expects content fails
// on the comparison. Binary mode keeps the bytes as they are.
inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Makes the parent folders and replaces what the file held. The stream is a temporary that closes
// at the end of its statement, so the text can be read back as soon as this returns.
inline void write_all(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The sentence a call failed with; empty when it succeeded.
inline std::string failure(const std::function<void()>& f) {
  // Only errors meant for the user are turned into text; any other exception goes on to the test
  // and fails it.
  try {
    f();
  } catch (const kelvra::UserError& e) {
    return e.what();
  }
  return "";
}

struct TransferFixture : ::testing::Test {
  testing_support::TestApp app;
  // Shared, so that the clock function installed in SetUp holds the value too. A test moves time
  // by storing another number here.
  std::shared_ptr<std::atomic<int64_t>> clock = std::make_shared<std::atomic<int64_t>>(1'700'000'000);
  std::string fp = lan::fingerprint("ana@example.com");
  std::string me;
  std::string peer = std::string(32, 'e');
  // Stands for both ends of the pairing: SetUp stores it for the peer, and the helpers seal and
  // open with it as that peer.
  lan_pair::Bytes32 key = lan_pair::random_array<32>();

  void SetUp() override {
    // Captures the pointer and not the fixture, so the installed clock stays valid whatever
    // happens to the fixture.
    auto c = clock;
    lan::set_clock_for_testing([c] { return c->load(); });
    lan::stop();
    me = lan_pair::self_id(app.account());
    *lan_pair::ME().lock() = lan_pair::Me{me, "Desk", fp, app.account()};
    pair(peer, key, "Office");
    lan_send::set_app_for_testing(app.state.get());
  }
  // What is undone here lives outside the fixture and would leak into the next test. It runs
  // before the members are destroyed, so the pointer to the application is cleared while the
  // application still exists.
  void TearDown() override {
    lan::stop();
    lan_send::set_app_for_testing(nullptr);
    lan_send::forget_for_testing();
    lan_send::forget_offers_for_testing();
    lan_send::forget_jobs_for_testing();
    lan_send::forget_arrived_for_testing();
    lan::set_clock_for_testing({});
  }
  void pair(const std::string& id, const lan_pair::Bytes32& k, const std::string& name) {
    // A true result means failure here. A failed ASSERT leaves only this helper, and the caller
    // carries on.
    ASSERT_FALSE(lan_pair::change_paired(app.account(), [&](std::vector<lan_pair::Paired>& list) {
      list.push_back({id, name, clock->load(), "you"});
    }));
    ASSERT_FALSE(lan_pair::store_key(id, k));
  }
  // The device as mDNS would have told of it.
  void hear(const std::string& id, const std::string& name, uint16_t port, const std::string& host = "127.0.0.1") {
    mdns::Event e;
    e.kind = mdns::Event::Kind::Resolved;
    e.type = lan::kServiceType;
    e.full_name = name + "-x-" + id.substr(0, 6) + "._kelvra._tcp.local.";
    e.host = "box.local.";
    e.addresses = {host};
    e.port = port;
    e.txt = {{"fp", fp}, {"id", id}, {"ver", "1.12.0"}, {"auto", "0"}, {"name", name}};
    lan::on_event(e, fp, "Desk-own");
  }

  // A request as the paired device seals it.
  std::string envelope(
      const kelvra::Json& req, const lan_send::Nonce& n, const std::string& from = "", const std::string& to = "") {
    // Sender and receiver are sealed in as associated data. Giving another from or to makes a
    // request with the right key but other addresses, for testing refusals.
    std::string sealed =
        lan_send::seal(key, n, lan_send::request_aad(from.empty() ? peer : from, to.empty() ? me : to), req.dump());
    return kelvra::Json{
        {"from", from.empty() ? peer : from}, {"n", kelvra::base64(lan_pair::view(n))}, {"c", kelvra::base64(sealed)}}
        .dump();
  }
  struct Sent {
    uint16_t status;
    std::string plain;  // opened answer, or the unsealed body of a refusal
    std::string error() const {
      // An opened answer has a leading 'J' before its JSON, a refusal's body doesn't. Text that
      // doesn't parse, or has no error field, gives an empty string.
      auto j = kelvra::Json::parse(plain[0] == 'J' ? plain.substr(1) : plain, nullptr, false);
      return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : "";
    }
    // Drops the first byte unchecked and throws on bad JSON, so it is for opened answers only.
    kelvra::Json json() const { return kelvra::Json::parse(plain.substr(1)); }
  };
  // One request through the answering side, its answer opened.
  Sent ask(kelvra::Json req, const lan_send::Nonce* nonce = nullptr) {
    if (!req.contains("t")) req["t"] = clock->load();
    // Passing a nonce lets a test send the same one twice; otherwise each request gets a fresh
    // one.
    lan_send::Nonce n = nonce ? *nonce : lan_pair::random_array<12>();
    auto [status, body] = lan_send::serve(envelope(req, n));
    // A refusal comes back unsealed, so there is nothing to open.
    if (status != 200) return {status, body};
    lan_send::Nonce an;
    // The answer begins with its own 12-byte nonce and the sealed text follows.
    std::copy(body.begin(), body.begin() + 12, an.begin());
    // The request's nonce is the associated data, so an answer made for another request doesn't
    // open.
    auto plain = lan_send::open(key, an, std::string_view(body).substr(12), lan_send::answer_aad(n));
    EXPECT_TRUE(plain) << "the answer did not open";
    return {status, plain.value_or("")};
  }
};

}  // namespace lan_test
