// A findable device for the LAN tests: a temporary account folder, a key ring in memory, a settable clock and the listener.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <string>

#include "lan/clock.hpp"
#include "lan/pairing/auto.hpp"
#include "lan/discovery.hpp"
#include "lan/netns.hpp"
#include "lan/pairing/identity.hpp"
#include "lan/pairing/labels.hpp"
#include "lan/pairing/listener.hpp"
#include "lan/pairing/me.hpp"
#include "lan/pairing/protocol.hpp"
#include "platform/secrets/secret_store.hpp"
#include "support/temp_dir.hpp"

namespace lan_test {

inline constexpr const char* kEmail = "ana@example.com";
inline constexpr const char* kSecret = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Polls until the condition holds or a minute has gone by; the last answer.
template <class F>
bool eventually(F f) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return f();
}

struct LanFixture : ::testing::Test {
  testing_support::TempDir dir{"kelvra-lan"};
  std::shared_ptr<kelvra::MemorySecretStore> ring = std::make_shared<kelvra::MemorySecretStore>();
  std::shared_ptr<std::atomic<int64_t>> clock = std::make_shared<std::atomic<int64_t>>(1'700'000'000);
  std::string fp = lan::fingerprint(kEmail);
  std::string id;

  void SetUp() override {
    kelvra::set_secrets_for_testing(ring);
    auto c = clock;
    lan::set_clock_for_testing([c] { return c->load(); });
    id = lan_pair::self_id(dir.path);
  }
  void TearDown() override {
    lan::stop();
    lan_pair::set_bind_host_for_testing("");
    lan::set_clock_for_testing({});
    kelvra::set_secrets_for_testing(nullptr);
  }
  // Records `Me` and listens; the bound port.
  uint16_t listen(uint16_t port = 8788) {
    auto r = lan_pair::serve(port, id, "Desk", fp, dir.path);
    if (auto* why = std::get_if<std::string>(&r)) {
      ADD_FAILURE() << *why;
      return 0;
    }
    return std::get<uint16_t>(r);
  }
  void keep_secret() { lan_pair::keep_account_secret(kEmail, kSecret); }
};

}  // namespace lan_test
