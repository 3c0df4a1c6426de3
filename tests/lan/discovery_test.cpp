// Discovery: names, what the browse thread keeps of each event, the 180-second window, the commands, and real mDNS on loopback.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "lan/fixture.hpp"
#include "platform/mdns/mdns.hpp"
#include "support/test_app.hpp"

using lan_test::LanFixture;
using lan_test::eventually;
using kelvra::Json;

namespace {

// Stands in for what mDNS reports of a device, so the tests can choose its name, account
// fingerprint and addresses without a network.
mdns::Event resolved(const std::string& full, const std::string& fp, const std::string& name,
    std::vector<std::string> addresses = {"10.0.0.2"}) {
  mdns::Event e;
  e.kind = mdns::Event::Kind::Resolved;
  e.type = lan::kServiceType;
  e.full_name = full;
  e.host = "box.local.";
  e.addresses = std::move(addresses);
  e.port = 8788;
  // The id is the same for each device made here, so tests with several devices rely on the full
  // name to keep them apart.
  e.txt = {{"fp", fp}, {"id", std::string(32, '7')}, {"ver", "1.12.0"}, {"auto", "0"}};
  // An empty name leaves the key out altogether, as opposed to announcing an empty value.
  if (!name.empty()) e.txt["name"] = name;
  return e;
}

}  // namespace

TEST(LanNames, SafeFormAndInstanceName) {
  // A character that isn't allowed becomes a dash, and dashes at either end are trimmed: the
  // closing bracket of "(2)" vanishes. If nothing is left, the name is "kelvra". The cut to 40
  // comes after the trimming, so 39 letters and a space keep their final dash.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Shop's PC (2)", "Shop-s-PC--2"},
      {"Über Box", "ber-Box"},
      {"****", "kelvra"},
      {std::string(39, 'a') + " " + std::string(10, 'b'), std::string(39, 'a') + "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(lan::safe(c.in), c.out) << c.in;
  EXPECT_EQ(
      lan::instance_name("Office", "0a1b2c3d44556677", "9f8e7d" + std::string(26, '0')), "Office-0a1b2c3d-9f8e7d");
  // The name is cut to 40, then come a dash, 8 characters of the fingerprint, a dash and an empty
  // id part: 40 + 1 + 8 + 1 = 50.
  EXPECT_EQ(lan::instance_name(std::string(50, 'x'), "0a1b2c3d44556677", "").size(), 50u);
}

TEST(LanNames, DefaultNameFromTheEnvironment) {
  ::unsetenv("COMPUTERNAME");
  ::setenv("HOSTNAME", "till-box ", 1);
  EXPECT_EQ(lan::default_name(), "till-box");
  ::setenv("COMPUTERNAME", "  ", 1);
  // A COMPUTERNAME of only spaces counts as unset, so HOSTNAME is used.
  EXPECT_EQ(lan::default_name(), "till-box");
  ::unsetenv("HOSTNAME");
  ::unsetenv("COMPUTERNAME");
  EXPECT_EQ(lan::default_name(), "This computer");
}

// Hands events straight to on_event, as the browse thread would, with own as this computer's
// instance name.
struct LanSeen : LanFixture {
  std::string own = "Desk-" + fp.substr(0, 8) + "-abcdef";
  void hear(const mdns::Event& e) { lan::on_event(e, fp, own); }
  void SetUp() override {
    LanFixture::SetUp();
    lan::stop();  // empties what an earlier test heard
  }
};

// The first three events must be dropped: this computer's own announcement, another account's
// fingerprint, and no fingerprint at all. Only the fourth, which merely lacks a name, is kept.
TEST_F(LanSeen, OnlyOtherDevicesOfThisAccountAreKept) {
  hear(resolved(own + "._kelvra._tcp.local.", fp, "Me"));
  hear(resolved("Other-1._kelvra._tcp.local.", std::string(16, '0'), "Stranger"));
  auto none = resolved("Other-2._kelvra._tcp.local.", fp, "No fp");
  none.txt.erase("fp");
  hear(none);
  hear(resolved("Till._kelvra._tcp.local.", fp, ""));
  auto list = lan::devices();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "box.local.");  // no name: the host name
  EXPECT_EQ(list[0].id, std::string(32, '7'));
  EXPECT_TRUE(list[0].mine);
  // A removal carries no more than the full name, and that is enough to find the entry.
  mdns::Event gone;
  gone.kind = mdns::Event::Kind::Removed;
  gone.full_name = "Till._kelvra._tcp.local.";
  hear(gone);
  EXPECT_TRUE(lan::devices().empty());
}

TEST_F(LanSeen, HeardWithin180SecondsInNameOrder) {
  int64_t t0 = clock->load();
  hear(resolved("b._kelvra._tcp.local.", fp, "bench"));
  hear(resolved("a._kelvra._tcp.local.", fp, "Attic"));
  clock->store(t0 + 10);
  hear(resolved("c._kelvra._tcp.local.", fp, "cellar"));
  auto list = lan::devices();
  ASSERT_EQ(list.size(), 3u);
  // The device heard most recently leads: cellar has been quiet for 0 seconds, the others for 10.
  // Names only settle the order of Attic and bench, which were heard in the same second.
  EXPECT_EQ(list[0].name, "cellar");
  EXPECT_EQ(list[1].name, "Attic");  // capitals sort first
  EXPECT_EQ(list[2].name, "bench");
  EXPECT_EQ(list[2].quiet_for, 10);
  clock->store(t0 + 180);
  // Exactly 180 seconds of quiet still counts. One second later Attic and bench drop out, while
  // cellar, quiet for 171, stays.
  EXPECT_EQ(lan::devices().size(), 3u);
  EXPECT_EQ(lan::devices().back().quiet_for, 180);
  clock->store(t0 + 181);
  ASSERT_EQ(lan::devices().size(), 1u);
}

TEST_F(LanSeen, AddressChoice) {
  // A link-local address, fe80, is used only when there is no other, because it needs to be told
  // which interface to go through. With no address at all the host name is used.
  struct Case {
    std::vector<std::string> addresses;
    std::string host;
  } cases[] = {
      {{"fe80::1", "192.168.1.5"}, "192.168.1.5"},
      {{"fe80::1", "fe80::2"}, "fe80::1"},
      {{"fe80::1", "2001:db8::5"}, "2001:db8::5"},
      {{}, "box.local."},
  };
  for (const auto& c : cases) {
    // Clears the previous case, so the one device found below was heard with this case's
    // addresses.
    lan::stop();
    hear(resolved("x._kelvra._tcp.local.", fp, "X", c.addresses));
    ASSERT_EQ(lan::devices().size(), 1u);
    EXPECT_EQ(lan::devices()[0].host, c.host);
  }
}

// Runs the commands of a whole app against the real listener and real mDNS, where LanSeen feeds in
// events by hand.
struct LanShare : ::testing::Test {
  testing_support::TestApp app;
  void SetUp() override {
    // Skipping here keeps the test body from running, but TearDown still runs.
    if (!lan_test::netns_trouble().empty()) GTEST_SKIP() << lan_test::netns_trouble();
    kelvra::set_secrets_for_testing(app.secrets);
  }
  // Both settings are shared by the whole process, so the next test would otherwise inherit the
  // sharing or the bind address.
  void TearDown() override {
    lan::stop();
    lan_pair::set_bind_host_for_testing("");
  }
  void sign_in() { app.state->store.lock()->auth.email = lan_test::kEmail; }
};

TEST_F(LanShare, SignedOutStartsNothing) {
  EXPECT_EQ(
      app.err("lan_share", {{"name", "Desk"}}), "Sign in first — devices find each other by the account they share.");
  EXPECT_EQ(app.ok("lan_devices")["sharing"], false);
}

TEST_F(LanShare, FindableThenQuiet) {
  sign_in();
  ::setenv("HOSTNAME", "till-box", 1);
  // A name of only spaces is treated as none, and the default from HOSTNAME takes its place.
  app.ok("lan_share", {{"name", "   "}});
  Json v = app.ok("lan_devices");
  EXPECT_EQ(v["sharing"], true);
  EXPECT_EQ(v["name"], "till-box");
  EXPECT_EQ(v["pair_trouble"], "");
  // The keys are collected in the order they come, so the comparison fixes their order as well as
  // their names.
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"sharing", "name", "devices", "paired", "incoming", "pair_trouble", "auto",
                      "auto_ready", "auto_busy", "jobs", "offers"}));
  ASSERT_EQ(app.ok("lan_auto", {{"on", true}}), nullptr);
  EXPECT_EQ(app.ok("lan_devices")["auto"], true);
  app.ok("lan_quiet");
  v = app.ok("lan_devices");
  EXPECT_EQ(v["sharing"], false);
  EXPECT_EQ(v["incoming"], Json::array());
  EXPECT_EQ(v["auto_ready"], false);
  // Forgetting a device that was never paired succeeds quietly.
  EXPECT_EQ(app.ok("lan_forget", {{"id", std::string(32, 'a')}}), nullptr);
}

TEST_F(LanShare, ListenerTroubleIsShownWhileFindable) {
  sign_in();
  // An address reserved for documentation, which this computer doesn't hold, so binding to it
  // fails. Sharing still starts, and the trouble is shown beside it until sharing stops.
  lan_pair::set_bind_host_for_testing("203.0.113.7");
  app.ok("lan_share", {{"name", "Desk"}});
  EXPECT_TRUE(app.ok("lan_devices")["pair_trouble"].get<std::string>().starts_with("Pairing can't listen"));
  app.ok("lan_quiet");
  EXPECT_EQ(app.ok("lan_devices")["pair_trouble"], "");
}

TEST_F(LanShare, AnnouncesAndFindsOverMulticast) {
  sign_in();
  ::setenv("HOSTNAME", "desk", 1);
  app.ok("lan_share", {{"name", "Desk"}});
  std::string fp = lan::fingerprint(lan_test::kEmail);
  std::string my_id = lan_pair::self_id(app.account());

  // Another device of the account on the same network.
  auto peer = mdns::Daemon::create();
  mdns::Service s;
  s.type = lan::kServiceType;
  // The same account fingerprint but a different name and id, so this computer takes it for
  // another device of the account.
  s.instance = "Laptop-" + fp.substr(0, 8) + "-123456";
  s.host = "laptop.local.";
  s.port = 8790;
  s.txt = {{"name", "Laptop"}, {"fp", fp}, {"ver", "1.12.0"}, {"id", std::string(32, '5')}, {"auto", "0"}};
  peer->register_service(s);
  auto browse = peer->browse(lan::kServiceType);

  ASSERT_TRUE(eventually([&] {
    auto d = lan::devices();
    return d.size() == 1 && d[0].name == "Laptop" && d[0].port == 8790 && d[0].host == "127.0.0.1";
  })) << lan::devices().size();

  // And it hears this computer's announcement with the five keys.
  std::optional<mdns::Event> mine;
  // The reader fills mine before it sets got, and the test reads mine only after join, so mine
  // needs no lock of its own.
  std::atomic<bool> got{false};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // next() waits for an event, so it runs on its own thread while this one watches the deadline.
  std::thread reader([&] {
    while (auto e = browse->next())
      if (e->kind == mdns::Event::Kind::Resolved && e->full_name.starts_with("Desk-")) {
        mine = e;
        got = true;
        return;
      }
  });
  while (!got && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Has to come before join: after a timeout the reader is still waiting in next(), and the
  // shutdown is what lets it finish. It also sends the goodbye that the last check waits for.
  peer->shutdown();
  reader.join();
  ASSERT_TRUE(mine);
  // The cleaned name, 8 characters of the fingerprint and 6 of the device id, followed by the
  // service type and domain.
  EXPECT_EQ(mine->full_name, "Desk-" + fp.substr(0, 8) + "-" + my_id.substr(0, 6) + "._kelvra._tcp.local.");
  EXPECT_EQ(mine->port, 8788);
  EXPECT_EQ(mine->host, "desk.local.");
  EXPECT_EQ(mine->txt["fp"], fp);
  EXPECT_EQ(mine->txt["id"], my_id);
  EXPECT_EQ(mine->txt["auto"], "0");
  EXPECT_EQ(mine->txt["name"], "Desk");

  // Its goodbye takes it off the list.
  EXPECT_TRUE(eventually([&] { return lan::devices().empty(); }));
}
