// The asked side of pairing by code and automatically: every answer of "/pair/…", deciding, expiry and finishing.
#include "lan/fixture.hpp"
#include "lan/peer.hpp"

using namespace lan_pair;
using lan_test::Asker;
using lan_test::LanFixture;

// Gives each test an asked side that knows who it is but has no open port.
struct LanAsked : LanFixture {
  void SetUp() override {
    LanFixture::SetUp();
    auto r = serve_me();
    (void)r;
  }
  // `Me` without a socket: the asked side is driven through lan_pair::answer.
  int serve_me() {
    // serve can't bind this address, yet it sets `Me` all the same, and that is all
    // lan_pair::answer needs here.
    lan_pair::set_bind_host_for_testing("203.0.113.7");
    lan_pair::serve(8788, id, "Desk", fp, dir.path);
    lan_pair::set_bind_host_for_testing("");
    return 0;
  }
  // Carries this side's own fingerprint, so it passes the account check. Each Asker makes a new
  // key pair and nonce but has the same default device id, so tests that need another device
  // change it.
  Asker asker() {
    Asker a;
    a.fp = fp;
    return a;
  }
  // Gives an empty string when the answer has no error, so a success can be compared as well.
  std::string error_of(const std::pair<uint16_t, Json>& r) { return r.second.value("error", ""); }
};

// Each case takes a valid hello and changes one field, so nothing else can cause the refusal. The
// zero key and the key 1 have the right length and are still refused.
TEST_F(LanAsked, HelloRefusals) {
  Asker a = asker();
  Bytes32 one{};
  one[0] = 1;
  struct Case {
    const char* what;
    Json body;
    uint16_t status;
    const char* error;
  } cases[] = {
      {"other account",
          [&] {
            auto b = a.hello_body();
            b["fp"] = std::string(16, '0');
            return b;
          }(),
          403, "That device is signed in to a different account."},
      {"no key",
          [&] {
            auto b = a.hello_body();
            b.erase("pk");
            return b;
          }(),
          400, "No key."},
      {"63 digits",
          [&] {
            auto b = a.hello_body();
            // Drops the first of 64 digits, which leaves an odd count that can't be 32 bytes.
            b["pk"] = hex(a.kp.pub).substr(1);
            return b;
          }(),
          400, "No key."},
      {"zero key",
          [&] {
            auto b = a.hello_body();
            b["pk"] = hex(Bytes32{});
            return b;
          }(),
          400, "No key."},
      {"the key 1",
          [&] {
            auto b = a.hello_body();
            b["pk"] = hex(one);
            return b;
          }(),
          400, "No key."},
      {"short id",
          [&] {
            auto b = a.hello_body();
            b["device"] = "abc";
            return b;
          }(),
          400, "No device id."},
  };
  for (const auto& c : cases) {
    auto r = answer("POST", "/pair/hello", kelvra::dump(c.body));
    EXPECT_EQ(r.first, c.status) << c.what;
    EXPECT_EQ(error_of(r), c.error) << c.what;
  }
  EXPECT_EQ(answer("GET", "/pair/hello", "").first, 405);
  EXPECT_EQ(error_of(answer("POST", "/pair/hello?x", "{}")), "Only pairing is spoken here.");
  // Upper-case hex with spaces around it is a key.
  auto b = a.hello_body();
  std::string upper = hex(a.kp.pub);
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
  b["pk"] = " " + upper + " ";
  // Being accepted also shows that the refused hellos above left nothing waiting, as one pending
  // pairing by code would make this a 409.
  EXPECT_EQ(answer("POST", "/pair/hello", kelvra::dump(b)).first, 200);
}

// The full exchange by code. Both sides have to say yes, and the asking side's yes counts just
// with a proof made from the shared key. The key and the paired record are stored once both have
// agreed.
TEST_F(LanAsked, ByCodeBothYesPairsAndStoresTheSameKey) {
  Asker a = asker();
  ASSERT_EQ(a.hello(), 200);
  EXPECT_TRUE(incoming().empty());  // no code before the nonce
  Asker b = asker();
  b.device = std::string(32, 'e');
  // One pairing by code is open at a time, so another device is told to wait with 409.
  EXPECT_EQ(b.hello(), 409);
  EXPECT_EQ(b.hello(true), 403);  // automatic pairing is off here: not blocked, refused for its own reason
  ASSERT_EQ(a.send_nonce(), 200);
  // The nonce is taken once. A second one could change the digits after they have been shown.
  EXPECT_EQ(a.ask("/pair/nonce", Json{{"id", a.id}, {"nonce", hex(a.nonce)}}).second["error"], "Already answered.");
  auto in = incoming();
  ASSERT_EQ(in.size(), 1u);
  // Each side computes the digits for itself; they agree because both used the same keys and
  // nonces.
  EXPECT_EQ(in[0].code, a.code);
  EXPECT_EQ(in[0].peer_name, "Laptop");
  EXPECT_EQ(in[0].role, "asked");
  // A wrong proof changes nothing.
  EXPECT_EQ(a.status(true, false).first, 403);
  // The right proof after a wrong one is accepted, so the pairing survived the failure. This side
  // hasn't decided yet, so the answer is waiting and holds no proof of its own.
  auto waiting = a.status(true);
  EXPECT_EQ(waiting.second["phase"], "waiting");
  EXPECT_FALSE(waiting.second.contains("proof"));
  EXPECT_TRUE(decide(a.id, true).answered);
  // The asking side learns the result by sending status again, not from decide.
  auto done = a.status(true);
  ASSERT_EQ(done.second["phase"], "paired");
  // The asked side's proof is made under its own label, so sending the asker's proof back wouldn't
  // pass.
  EXPECT_TRUE(proof_ok(a.key, labels::kAsked, *unhex(done.second["proof"].get<std::string>())));
  EXPECT_EQ(*ring->get(kKeyService, a.device), hex(a.key));
  auto list = paired_in(dir.path);
  ASSERT_EQ(list.size(), 1u);
  // "you" marks a pairing confirmed by a person; the automatic one is stored as "auto".
  EXPECT_EQ(list[0].how, "you");
  EXPECT_EQ(list[0].paired_at, clock->load());
  EXPECT_EQ(a.status(false).second["phase"], "paired");  // asking again gets the same answer
}

// A no from either side ends the pairing for both, and it can't be turned into a yes afterwards.
TEST_F(LanAsked, DeclinesFromEitherSide) {
  Asker a = asker();
  ASSERT_EQ(a.hello(), 200);
  ASSERT_EQ(a.send_nonce(), 200);
  auto v = decide(a.id, false);
  EXPECT_EQ(v.phase, "declined");
  EXPECT_EQ(a.status(true).second["phase"], "declined");
  EXPECT_EQ(decide(a.id, true).phase, "declined");  // a later answer changes nothing
  Asker b = asker();
  // A declined pairing no longer counts as open, so a new hello is accepted straight away.
  ASSERT_EQ(b.hello(), 200);
  ASSERT_EQ(b.send_nonce(), 200);
  EXPECT_EQ(b.status(false).second["phase"], "declined");
  // Asking without a yes or no still reports how the pairing ended.
  EXPECT_EQ(b.ask("/pair/status", Json{{"id", b.id}}).second["phase"], "declined");
  Asker c = asker();
  ASSERT_EQ(c.hello(), 200);
  // Before the nonces are exchanged there are no digits to agree on, so a yes is refused.
  EXPECT_EQ(c.status(true).second["error"], "That pairing hasn't got as far as its digits.");
}

// Two limits count from the start: up to 120 seconds the pairing is open, from 121 it is kept but
// shown as expired, and at 360 it is removed. The clock is the fixture's, so nothing really waits.
TEST_F(LanAsked, WaitingExpiresAfter120AndGoesAt360) {
  Asker a = asker();
  ASSERT_EQ(a.hello(), 200);
  ASSERT_EQ(a.send_nonce(), 200);
  int64_t t0 = clock->load();
  clock->store(t0 + 120);
  // This side has agreed, but the phase stays waiting because the other side hasn't answered.
  EXPECT_EQ(decide(a.id, true).phase, "waiting");
  clock->store(t0 + 121);
  EXPECT_EQ(incoming().at(0).phase, "expired");
  // While the expired pairing is still held, the other device hears that it is over, not that it
  // is unknown.
  EXPECT_EQ(a.ask("/pair/nonce", Json{{"id", a.id}, {"nonce", hex(a.nonce)}}).second["error"], "That pairing is over.");
  clock->store(t0 + 360);
  EXPECT_TRUE(incoming().empty());
  try {
    decide(a.id, true);
    // Reached when decide doesn't throw, which would otherwise let the test pass unnoticed.
    ADD_FAILURE() << "decided a removed pairing";
  } catch (const kelvra::UserError& e) {
    EXPECT_STREQ(e.what(), "That pairing has ended.");
  }
  EXPECT_EQ(a.status(true).second["error"], "No such pairing.");
}

TEST_F(LanAsked, AHelloNeverFollowedUpBlocksOthersUntilItExpires) {
  Asker a = asker();
  ASSERT_EQ(a.hello(), 200);
  Asker b = asker();
  EXPECT_EQ(b.hello(), 409);
  // One second past the 120 that a pairing may wait, so the unanswered hello no longer holds the
  // place.
  clock->store(clock->load() + 121);
  EXPECT_EQ(b.hello(), 200);
}

// The key is stored before a pairing counts as made. If that fails, no paired record is written
// and the pairing stays open, so sending status again can complete it.
TEST_F(LanAsked, KeyRingDownLeavesThePairingWaiting) {
  Asker a = asker();
  ASSERT_EQ(a.hello(), 200);
  ASSERT_EQ(a.send_nonce(), 200);
  // This side agrees first, so the asker's yes is the step that has to store the key.
  decide(a.id, true);
  ring->set_unreachable(true);
  auto r = a.status(true);
  ring->set_unreachable(false);
  EXPECT_EQ(r.first, 500);
  EXPECT_TRUE(
      r.second["error"].get<std::string>().starts_with("Couldn't keep the pairing key in this computer's keychain: "));
  EXPECT_TRUE(paired_in(dir.path).empty());
  EXPECT_EQ(a.status(true).second["phase"], "paired");  // the next try stores it
}

// Turns automatic pairing on and keeps the account secret. Both are needed for an automatic hello
// to be accepted.
struct LanAskedAuto : LanAsked {
  void SetUp() override {
    LanAsked::SetUp();
    ASSERT_FALSE(set_auto(dir.path, true));
    keep_secret();
  }
  Bytes32 secret() { return *unhex(lan_test::kSecret); }
};

// No digits are compared here: each device proves it knows the account secret with a mac over both
// public keys.
TEST_F(LanAskedAuto, GoodMacPairsAsAuto) {
  Asker a = asker();
  ASSERT_EQ(a.hello(true), 200);
  Asker hand = asker();
  hand.device = std::string(32, 'e');
  EXPECT_EQ(hand.hello(), 200);  // a waiting automatic pairing blocks no one
  ASSERT_EQ(a.send_nonce(), 200);
  auto in = incoming();
  // An automatic pairing isn't listed among the incoming ones, because there is nothing for a
  // person to decide.
  EXPECT_TRUE(std::none_of(in.begin(), in.end(), [&](const PairView& v) { return v.id == a.id; }));
  auto mac = auto_mac(secret(), labels::kAsker, a.kp.pub, a.asked_pk);
  auto r = a.ask("/pair/auto", Json{{"id", a.id}, {"mac", hex(mac)}});
  ASSERT_EQ(r.first, 200) << kelvra::dump(r.second);
  // The answer carries a mac under the asked side's label, so the asking device can check this one
  // in return.
  EXPECT_TRUE(auto_mac_ok(secret(), labels::kAsked, a.kp.pub, a.asked_pk, *unhex(r.second["mac"].get<std::string>())));
  ASSERT_EQ(paired_in(dir.path).size(), 1u);
  EXPECT_EQ(paired_in(dir.path)[0].how, "auto");
}

TEST_F(LanAskedAuto, WrongMacDeclinesAndOtherMisusesAre409) {
  Asker a = asker();
  ASSERT_EQ(a.hello(true), 200);
  // Sent before the nonce, so it is refused for its timing and the mac isn't judged; the pairing
  // goes on.
  auto early = a.ask("/pair/auto", Json{{"id", a.id}, {"mac", std::string(64, '0')}});
  EXPECT_EQ(early.second["error"], "That pairing isn't waiting for this.");
  ASSERT_EQ(a.send_nonce(), 200);
  auto bad = a.ask("/pair/auto", Json{{"id", a.id}, {"mac", std::string(64, '0')}});
  EXPECT_EQ(bad.first, 403);
  EXPECT_EQ(bad.second["error"], "That device couldn't prove it's on this account.");
  // A wrong mac ends the pairing, so there is a single try per hello.
  auto again = a.ask("/pair/auto", Json{{"id", a.id}, {"mac", std::string(64, '0')}});
  EXPECT_EQ(again.first, 409);
  Asker hand = asker();
  ASSERT_EQ(hand.hello(), 200);
  ASSERT_EQ(hand.send_nonce(), 200);
  // A pairing by code can't be finished on the automatic route, even when automatic pairing is on.
  EXPECT_EQ(hand.ask("/pair/auto", Json{{"id", hand.id}, {"mac", std::string(64, '0')}}).second["error"],
      "That pairing isn't waiting for this.");
  EXPECT_TRUE(paired_in(dir.path).empty());
}

// Each step lifts the cause of the refusal before it and sets up the next, so every message is
// tied to one cause: a forgotten device, then no account secret, then automatic pairing turned
// off.
TEST_F(LanAskedAuto, RefusalsOfAnAutomaticHello) {
  Asker a = asker();
  forget(a.device);
  EXPECT_EQ(
      a.ask("/pair/hello", a.hello_body(true)).second["error"], "That device was forgotten here. Pair it by hand.");
  set_forgotten(dir.path, a.device, false);
  drop_account_secret(lan_test::kEmail);
  EXPECT_EQ(a.ask("/pair/hello", a.hello_body(true)).second["error"],
      "That device hasn't checked in online since signing in.");
  keep_secret();
  set_auto(dir.path, false);
  EXPECT_EQ(a.ask("/pair/hello", a.hello_body(true)).second["error"], "That device doesn't pair automatically.");
}

TEST_F(LanAskedAuto, WaitingAutomaticPairingsAreBounded) {
  std::vector<Asker> many;
  for (size_t i = 0; i < kMaxAutoWaiting; ++i) {
    Asker a = asker();
    // Every device needs its own id here, since a second hello from the same device would replace
    // the first and the limit would never be reached.
    a.device = hex(random_array<16>());
    ASSERT_EQ(a.hello(true), 200);
    many.push_back(a);
  }
  // A newer hello of a device already waiting takes its place.
  EXPECT_EQ(many[0].hello(true), 200);
  Asker extra = asker();
  extra.device = hex(random_array<16>());
  auto r = extra.ask("/pair/hello", extra.hello_body(true));
  // The limit is already filled by other devices, so one more is turned away and none of the
  // waiting ones is dropped for it.
  EXPECT_EQ(r.first, 409);
  EXPECT_EQ(r.second["error"], "Already pairing with another device — try again in a moment.");
  size_t held = 0;
  auto map = PENDING().lock();
  // Adds 1 for each automatic pairing. The count still equals the limit: the repeated hello
  // replaced one, and the extra one was refused.
  for (const auto& [id, p] : *map) held += p.is_auto;
  EXPECT_EQ(held, kMaxAutoWaiting);
}
