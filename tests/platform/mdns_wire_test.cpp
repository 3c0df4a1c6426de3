// The mDNS wire format: a service's records read back as written, and the parser's bounds against damaged packets.
#include <gtest/gtest.h>

#include <random>

#include "platform/mdns/mdns.hpp"

using namespace mdns;

namespace {

// Builds mDNS packets from a sample service, parses them again and compares the records. The
// sample is shared by the tests, which change a copy or damage the bytes made from it. The parser
// gives an empty result for a packet it rejects, while Daemon::check throws for a description that
// cannot be sent.
Service office() {
  Service s;
  s.type = "_kelvra._tcp.local.";
  s.instance = "Office-0a1b2c3d-9f8e7d";
  s.host = "office.local.";
  s.port = 8788;
  s.txt = {{"name", "Office"}, {"fp", "0a1b2c3d44556677"}, {"auto", "1"}};
  return s;
}

}  // namespace

TEST(MdnsWire, AnnouncementReadsBack) {
  auto m = wire::parse(wire::announce(office(), "10.1.2.3", false));
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->response);
  ASSERT_EQ(m->records.size(), 4u);
  const auto& ptr = m->records[0];
  EXPECT_EQ(ptr.type, wire::kPtr);
  EXPECT_EQ(ptr.ttl, 4500u);
  EXPECT_EQ(ptr.target, "Office-0a1b2c3d-9f8e7d._kelvra._tcp.local.");
  EXPECT_EQ(m->records[1].type, wire::kSrv);
  EXPECT_EQ(m->records[1].ttl, 120u);
  EXPECT_EQ(m->records[1].port, 8788);
  EXPECT_EQ(m->records[1].target, "office.local.");
  EXPECT_EQ(m->records[2].texts, (std::vector<std::string>{"name=Office", "fp=0a1b2c3d44556677", "auto=1"}));
  EXPECT_EQ(m->records[3].target, "10.1.2.3");
  // A goodbye has TTL 0, which tells listeners to forget the service. Without an address there is
  // no address record, so three records remain of four.
  auto bye = wire::parse(wire::announce(office(), "", true));
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->records.size(), 3u);
  EXPECT_EQ(bye->records[0].ttl, 0u);
  auto q = wire::parse(wire::query("_kelvra._tcp.local."));
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->response);
  ASSERT_EQ(q->questions.size(), 1u);
  EXPECT_TRUE(wire::same_name(q->questions[0].name, "_KELVRA._tcp.local"));
}

TEST(MdnsWire, DescriptionsTheFormatCannotCarryAreRefused) {
  // A TXT string has a one-byte length, so 255 is the most it can hold. The last case needs 4 + 1
  // + 251 = 256. A key holding = would be split in the wrong place.
  struct Case {
    std::string key, value;
    bool ok;
  } cases[] = {{"name", "x", true}, {"", "x", false}, {"a=b", "x", false}, {"k\n", "x", false},
      {"long", std::string(251, 'v'), false}};
  for (const auto& c : cases) {
    Service s = office();
    s.txt = {{c.key, c.value}};
    if (c.ok) {
      EXPECT_NO_THROW(Daemon::check(s)) << c.key;
    } else {
      EXPECT_THROW(Daemon::check(s), Error) << c.key;
    }
  }
}

TEST(MdnsWire, DamagedPacketsAreRejectedNotFollowed) {
  std::string good = wire::announce(office(), "10.1.2.3", false);
  // A name that points at itself, and one that points forward.
  std::string loop = good.substr(0, 12) + std::string("\xC0\x0C", 2);
  // The header is 12 bytes, so the pointer C0 0C names its own offset. The ten zeros fill type,
  // class, TTL and length, which leaves the name as the only fault.
  std::string head = good.substr(0, 12);
  head[7] = 1;  // one answer
  EXPECT_FALSE(wire::parse(head + std::string("\xC0\x0C", 2) + std::string(10, '\0')));
  EXPECT_FALSE(wire::parse(loop));
  EXPECT_FALSE(wire::parse(""));
  for (size_t cut = 0; cut < good.size(); ++cut) EXPECT_FALSE(wire::parse(good.substr(0, cut))) << cut;
  // The fixed seed repeats the same damage on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string p = good;
    for (int k = 0; k < 4; ++k) p[rng() % p.size()] = static_cast<char>(rng());
    (void)wire::parse(p);  // must not crash or loop
  }
}
