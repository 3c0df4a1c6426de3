// Automatic pairing from the starting side: who starts, once a minute, the busy list, and a whole pairing with a scripted peer.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "lan/fixture.hpp"
#include "lan/pairing/auto.hpp"

using namespace lan_pair;
using lan_test::LanFixture;
using lan_test::eventually;
using kelvra::Json;

namespace {

// An asked device with automatic pairing on; its hellos can be held back.
struct AutoPeer {
  std::string device;
  Bytes32 secret;
  KeyPair kp = make_key_pair();
  Bytes16 nonce = random_array<16>();
  Bytes32 asker_pk{};
  std::atomic<int> hellos{0};
  // Guards hold, which the test thread changes while a hello handler may be waiting on it.
  std::mutex m;
  std::condition_variable cv;
  bool hold = false;
  bool paired = false;
  httplib::Server svr;
  std::thread t;
  int port = 0;

  AutoPeer(std::string id, Bytes32 s) : device(std::move(id)), secret(s) {
    svr.Post("/pair/hello", [this](const httplib::Request& q, httplib::Response& r) {
      // Counted before the wait, so a test can see that an attempt has arrived while its answer is
      // still held back.
      ++hellos;
      {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return !hold; });
      }
      asker_pk = *unhex(Json::parse(q.body)["pk"].get<std::string>());
      r.set_content(kelvra::dump(Json{{"ok", true}, {"id", std::string(32, '2')}, {"device", device},
                        {"name", "Laptop"}, {"pk", hex(kp.pub)}, {"commit", hex(commitment(kp.pub, asker_pk, nonce))}}),
          "application/json");
    });
    svr.Post("/pair/nonce", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content(kelvra::dump(Json{{"ok", true}, {"nonce", hex(nonce)}}), "application/json");
    });
    svr.Post("/pair/auto", [this](const httplib::Request& q, httplib::Response& r) {
      auto got = *unhex(Json::parse(q.body)["mac"].get<std::string>());
      // The asker's MAC is checked under its own label and answered under the asked side's, so
      // each side proves the secret separately over the same two public keys.
      if (!auto_mac_ok(secret, labels::kAsker, asker_pk, kp.pub, got))
        return r.set_content(R"({"ok":false,"error":"bad mac"})", "application/json");
      {
        std::lock_guard<std::mutex> g(m);
        paired = true;
      }
      cv.notify_all();
      r.set_content(kelvra::dump(Json{{"ok", true}, {"mac", hex(auto_mac(secret, labels::kAsked, asker_pk, kp.pub))}}),
          "application/json");
    });
    port = svr.bind_to_any_port("127.0.0.1");
    t = std::thread([this] { svr.listen_after_bind(); });
    while (!svr.is_running()) std::this_thread::yield();
  }
  ~AutoPeer() {
    // Needed first: a hello handler still waiting on hold would keep the server from finishing,
    // and the join would hang.
    release();
    svr.stop();
    t.join();
  }
  void release() {
    {
      std::lock_guard<std::mutex> g(m);
      hold = false;
    }
    cv.notify_all();
  }
};

}  // namespace

struct LanAuto : LanFixture {
  Bytes32 secret() { return *unhex(lan_test::kSecret); }
  std::string larger = std::string(32, 'f');
  void SetUp() override {
    LanFixture::SetUp();
    if (!lan_test::netns_trouble().empty()) GTEST_SKIP() << lan_test::netns_trouble();
    ASSERT_FALSE(set_auto(dir.path, true));
    keep_secret();
    listen();
    larger = hex(random_array<16>());
    // The device with the smaller id starts, so the peer's id is pushed to the top of the range.
    // This device's id can still sort after it when it begins with "ff" too; the test is skipped
    // then.
    larger[0] = 'f';
    larger[1] = 'f';
    if (!(id < larger)) GTEST_SKIP() << "this device's id happens to sort last";
  }
  bool idle() { return auto_busy().empty(); }
};

TEST_F(LanAuto, SmallerIdStartsAndPairsAsAuto) {
  AutoPeer peer(larger, secret());
  consider(larger, true, "127.0.0.1", static_cast<uint16_t>(peer.port));
  // consider only starts the attempt, which finishes in the background. Waiting for idle as well
  // as for the record makes sure the attempt is over before the results are read.
  ASSERT_TRUE(eventually([&] { return !paired_in(dir.path).empty() && idle(); }));
  auto rec = paired_in(dir.path).at(0);
  EXPECT_EQ(rec.id, larger);
  EXPECT_EQ(rec.how, "auto");
  // Derived from the peer's side with its own secret and the asker's public key; the keys are
  // passed asker first, as in the manual pairing.
  auto shared = *shared_key(peer.kp.secret, peer.asker_pk, peer.asker_pk, peer.kp.pub);
  EXPECT_EQ(*ring->get(kKeyService, larger), hex(shared));
  // Already paired: never again.
  clock->store(clock->load() + 600);
  consider(larger, true, "127.0.0.1", static_cast<uint16_t>(peer.port));
  EXPECT_EQ(peer.hellos.load(), 1);
}

TEST_F(LanAuto, WhoIsConsidered) {
  AutoPeer peer(larger, secret());
  uint16_t port = static_cast<uint16_t>(peer.port);
  std::string smaller(32, '0');
  consider(smaller, true, "127.0.0.1", port);           // the other device starts
  consider(larger, false, "127.0.0.1", port);           // it does not pair automatically
  consider(larger.substr(1), true, "127.0.0.1", port);  // not an id
  forget(larger);
  consider(larger, true, "127.0.0.1", port);
  // Lifts the forgotten mark again, so that in the next call the missing account secret is the
  // only thing in the way.
  set_forgotten(dir.path, larger, false);
  drop_account_secret(lan_test::kEmail);
  consider(larger, true, "127.0.0.1", port);
  EXPECT_FALSE(auto_ready());
  EXPECT_EQ(peer.hellos.load(), 0);
  EXPECT_TRUE(idle());
}

TEST_F(LanAuto, OneAttemptAMinuteAndTheBusyList) {
  AutoPeer peer(std::string(larger), secret());
  // A failed attempt leaves the device unpaired, so the limits on retrying can be tested without
  // the already-paired check stepping in.
  peer.secret[0] ^= 1;  // it will refuse this device's MAC: every attempt fails
  uint16_t port = static_cast<uint16_t>(peer.port);
  {
    std::lock_guard<std::mutex> g(peer.m);
    // Set before the first attempt so that its hello is sure to be held, which keeps the device on
    // the busy list while the checks below run.
    peer.hold = true;
  }
  consider(larger, true, "127.0.0.1", port);
  ASSERT_TRUE(eventually([&] { return peer.hellos == 1; }));
  EXPECT_EQ(auto_busy(), std::vector<std::string>{larger});
  // A second call while the first attempt is under way must not start another; the final hello
  // count confirms it.
  consider(larger, true, "127.0.0.1", port);
  peer.release();
  ASSERT_TRUE(eventually([&] { return idle(); }));
  // The limit is tested on both sides: at 59 seconds nothing starts, and one second later, at
  // exactly 60, a new attempt is allowed.
  clock->store(clock->load() + 59);
  consider(larger, true, "127.0.0.1", port);
  EXPECT_TRUE(idle());
  clock->store(clock->load() + 1);
  consider(larger, true, "127.0.0.1", port);
  // Exactly two hellos means that neither the call made while busy nor the one at 59 seconds
  // reached the peer.
  ASSERT_TRUE(eventually([&] { return peer.hellos == 2 && idle(); }));
  EXPECT_TRUE(paired_in(dir.path).empty());
}
