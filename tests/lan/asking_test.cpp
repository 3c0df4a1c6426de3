// The asking side against a scripted asked device on loopback: a good exchange, each broken answer, polling and declining.
#include <httplib.h>

#include <atomic>
#include <thread>

#include "lan/fixture.hpp"
#include "lan/pairing/asking.hpp"

using namespace lan_pair;
using lan_test::LanFixture;
using kelvra::Json;

namespace {

// An asked device that follows the protocol, or breaks it the way `fault` says.
struct ScriptedPeer {
  // BadCommit, ZeroKey, Html and NoOk act on the hello answer; WrongProof acts only on the status
  // answer once the phase is "paired". A test sets the fault before calling begin.
  enum class Fault { None, BadCommit, ZeroKey, Html, NoOk, WrongProof };
  Fault fault = Fault::None;
  std::string device = std::string(32, '9');
  KeyPair kp = make_key_pair();
  Bytes16 nonce = random_array<16>();
  // Filled in as the exchange proceeds: the hello stores the asker's public key, and the nonce
  // step derives the shared key from it. The later handlers therefore depend on the earlier ones
  // having run.
  Bytes32 asker_pk{}, key{};
  std::string code;
  // The handlers read this on server threads without a lock, so tests change it only between
  // calls, when no request is under way.
  std::string phase = "waiting";
  std::atomic<int> declines{0}, statuses{0};
  httplib::Server svr;
  std::thread t;
  int port = 0;

  explicit ScriptedPeer(const char* host = "127.0.0.1") {
    svr.Post("/pair/hello", [this](const httplib::Request& q, httplib::Response& r) {
      if (fault == Fault::Html) return r.set_content("<html>hi</html>", "text/html");
      if (fault == Fault::NoOk) return r.set_content("{}", "application/json");
      auto b = Json::parse(q.body);
      asker_pk = *unhex(b["pk"].get<std::string>());
      Bytes16 promised = nonce;
      // The commitment is made over a nonce with one bit flipped, while /pair/nonce later reveals
      // the real one. The hello looks fine, and the mismatch shows only at the second step.
      if (fault == Fault::BadCommit) promised[0] ^= 1;
      Json out{{"ok", true}, {"id", std::string(32, '1')}, {"device", device}, {"name", "Front desk"},
          {"pk", fault == Fault::ZeroKey ? hex(Bytes32{}) : hex(kp.pub)},
          {"commit", hex(commitment(kp.pub, asker_pk, promised))}};
      r.set_content(kelvra::dump(out), "application/json");
    });
    svr.Post("/pair/nonce", [this](const httplib::Request& q, httplib::Response& r) {
      auto theirs = *unhex16(Json::parse(q.body)["nonce"].get<std::string>());
      key = *shared_key(kp.secret, asker_pk, asker_pk, kp.pub);
      // The code covers both public keys and both nonces, the asker's first in each pair. The two
      // sides must use the same order or the digits shown to their users differ.
      code = digits(asker_pk, kp.pub, theirs, nonce);
      r.set_content(kelvra::dump(Json{{"ok", true}, {"nonce", hex(nonce)}}), "application/json");
    });
    svr.Post("/pair/status", [this](const httplib::Request& q, httplib::Response& r) {
      ++statuses;
      auto b = Json::parse(q.body);
      if (b["yes"] == false) ++declines;
      Json out{{"ok", true}, {"phase", phase}};
      if (phase == "paired") {
        auto p = proof(key, labels::kAsked);
        // The proof is made from the shared key under the asked side's label, so it shows that
        // this peer holds the same key. WrongProof flips one bit of it.
        if (fault == Fault::WrongProof) p[5] ^= 1;
        out["proof"] = hex(p);
      }
      r.set_content(kelvra::dump(out), "application/json");
    });
    // Binding happens before the thread starts, so the port is known when the constructor returns.
    // The wait below makes sure the server is running before a test connects or the destructor
    // stops it.
    port = svr.bind_to_any_port(host);
    t = std::thread([this] { svr.listen_after_bind(); });
    while (!svr.is_running()) std::this_thread::yield();
  }
  ~ScriptedPeer() {
    // Must come before the join: the thread sits in listen_after_bind until the server is stopped.
    svr.stop();
    t.join();
  }
};

// Returns the message of a UserError, or "" when nothing was thrown. Other exceptions pass through
// and fail the test.
std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const kelvra::UserError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

struct LanAsking : LanFixture {
  void SetUp() override {
    LanFixture::SetUp();
    // GTEST_SKIP returns from SetUp, so no listener is opened where the network cannot be used.
    if (!lan_test::netns_trouble().empty()) GTEST_SKIP() << lan_test::netns_trouble();
    listen();
  }
};

TEST_F(LanAsking, BothYesPairsWithTheSameCodeAndKey) {
  ScriptedPeer peer;
  forget(peer.device);  // pairing by hand brings a forgotten device back
  PairView v = begin("127.0.0.1", static_cast<uint16_t>(peer.port));
  EXPECT_EQ(v.role, "asking");
  EXPECT_EQ(v.phase, "waiting");
  EXPECT_EQ(v.code, peer.code);
  EXPECT_EQ(v.peer_name, "Front desk");
  EXPECT_EQ(poll(v.id).phase, "waiting");
  EXPECT_EQ(peer.statuses.load(), 0);  // nothing is sent before this user answers
  decide(v.id, true);
  // This user's yes alone is not enough; the phase stays "waiting" until the peer reports "paired"
  // with a valid proof.
  EXPECT_EQ(poll(v.id).phase, "waiting");
  peer.phase = "paired";
  EXPECT_EQ(poll(v.id).phase, "paired");
  // The key is kept as hex under the peer's device id, and must equal the one the peer derived on
  // its own.
  EXPECT_EQ(*ring->get(kKeyService, peer.device), hex(peer.key));
  EXPECT_EQ(paired_in(dir.path).at(0).how, "you");
  EXPECT_TRUE(forgotten(dir.path).empty());
  EXPECT_TRUE(key_for(peer.device));
}

TEST_F(LanAsking, AnIpv6HostIsBracketed) {
  ScriptedPeer peer("::1");
  ASSERT_GT(peer.port, 0);
  // The host is passed bare, but in a URL it needs brackets to keep its colons apart from the
  // port's. Equal codes show that both the hello and the nonce request arrived.
  EXPECT_EQ(begin("::1", static_cast<uint16_t>(peer.port)).code, peer.code);
}

TEST_F(LanAsking, ANoIsSentOnceThenAnsweredReadsFalse) {
  ScriptedPeer peer;
  PairView v = begin("127.0.0.1", static_cast<uint16_t>(peer.port));
  EXPECT_TRUE(decide(v.id, false).answered);
  // Only the view returned by decide says answered; later polls read false while the phase stays
  // "declined". The peer's count of 1 shows that polling does not send the no again.
  EXPECT_FALSE(poll(v.id).answered);
  EXPECT_EQ(poll(v.id).phase, "declined");
  EXPECT_EQ(peer.declines.load(), 1);
}

TEST_F(LanAsking, BrokenAnswersAreSaidAndLeaveNothing) {
  struct Case {
    ScriptedPeer::Fault fault;
    std::string text;
  } cases[] = {
      {ScriptedPeer::Fault::BadCommit, "That device's answer didn't match what it promised. Nothing was paired."},
      {ScriptedPeer::Fault::ZeroKey, "That device sent no key."},
      {ScriptedPeer::Fault::Html, "That device answered with something that isn't Kelvra."},
      {ScriptedPeer::Fault::NoOk, "That device refused."},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer;
    peer.fault = c.fault;
    EXPECT_EQ(failure_of([&] { begin("127.0.0.1", static_cast<uint16_t>(peer.port)); }), c.text);
  }
  // A begin that fails must leave no half-made pairing waiting. The unreachable port below is
  // matched by prefix only, since the reason varies.
  EXPECT_TRUE(PENDING().lock()->empty());
  EXPECT_TRUE(failure_of([] { begin("127.0.0.1", 9); }).starts_with("Couldn't reach that device: "));
}

TEST_F(LanAsking, AProofThatFailsDeclinesAndStoresNothing) {
  ScriptedPeer peer;
  peer.fault = ScriptedPeer::Fault::WrongProof;
  PairView v = begin("127.0.0.1", static_cast<uint16_t>(peer.port));
  decide(v.id, true);
  peer.phase = "paired";
  EXPECT_EQ(failure_of([&] { poll(v.id); }), "The other device's answer didn't prove itself. Nothing was paired.");
  // The failed proof is thrown once; after that the pairing can still be polled and reads as
  // declined.
  EXPECT_EQ(poll(v.id).phase, "declined");
  EXPECT_TRUE(paired_in(dir.path).empty());
}

TEST_F(LanAsking, PollAfterRemovalSaysItEnded) {
  ScriptedPeer peer;
  PairView v = begin("127.0.0.1", static_cast<uint16_t>(peer.port));
  // After 121 seconds the pairing has expired but is still there to be polled. Another 360 seconds
  // on, its entry is gone and polling becomes an error.
  clock->store(clock->load() + 121);
  EXPECT_EQ(poll(v.id).phase, "expired");
  clock->store(clock->load() + 360);
  EXPECT_EQ(failure_of([&] { poll(v.id); }), "That pairing has ended.");
}

TEST_F(LanAsking, TwoRealDevicesAgreeThroughTheListener) {
  // This process is the asked side; the scripted asking side is lan_pair::exchange itself with another id.
  uint16_t port = listen();
  auto me = *me_copy();
  // Gives either a Pending or a text saying what went wrong. The std::get<std::string> in the
  // assertion below is evaluated only when the check fails; on a Pending it would throw.
  auto p = exchange("127.0.0.1", port, false);
  ASSERT_TRUE(std::holds_alternative<Pending>(p)) << std::get<std::string>(p);
  auto in = incoming();
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].code, std::get<Pending>(p).code);
  // Both ends run in this process, so the peer the asking side sees is this device's own id.
  EXPECT_EQ(std::get<Pending>(p).peer, me.id);
  EXPECT_EQ(std::get<Pending>(p).host, "http://127.0.0.1:" + std::to_string(port));
}
