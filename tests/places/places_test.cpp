// Place addresses, the plain-http rule, readiness and choosing or folding back the primary and mirror places.
#include <gtest/gtest.h>

#include "places/places.hpp"
#include "util/error.hpp"

namespace {

using db::PlaceConfig;

// Checks the rules for places without a network or an app: turning typed text into an address,
// telling local peers from public ones, judging whether a place is ready, and folding a mirror
// back into its primary. The address tests go through this helper, which joins url, owner and
// repository with bars and turns a refusal into its sentence after "! ", so good and bad entries
// fit in one table.
std::string address_or_error(const std::string& kind, const std::string& url, const std::string& repo = "") {
  try {
    auto a = db::place_address(kind, url, repo);
    return a.url + "|" + a.owner + "|" + a.repo;
  } catch (const kelvra::UserError& e) {
    return std::string("! ") + e.what();
  }
}

// A typed scheme is kept. Without one, http is chosen for localhost, private addresses, names with
// a local ending, and undotted names with a port other than 443; the rest get https. So backupbox
// and backupbox:443 become https, but backupbox:8080 becomes http. Ports must lie between 1 and
// 65535, and an @ is refused.
TEST(PlaceAddress, RelayEntries) {
  const std::string bad = "! That isn't a server address — type it like https://sync.example.com.";
  struct Case {
    const char* entry;
    std::string want;
  } cases[] = {
      {"  backupbox///  ", "https://backupbox||"},
      {"localhost:8080", "http://localhost:8080||"},
      {"192.168.1.20", "http://192.168.1.20||"},
      {"nas.local", "http://nas.local||"},
      {"backup.lan", "http://backup.lan||"},
      {"box.home", "http://box.home||"},
      {"db.internal", "http://db.internal||"},
      {"backupbox:8080", "http://backupbox:8080||"},
      {"backupbox", "https://backupbox||"},
      {"backupbox:443", "https://backupbox:443||"},
      {"http://sync.example.com", "http://sync.example.com||"},
      {"https://nas.local/", "https://nas.local||"},
      {"[::1]:8443", "http://[::1]:8443||"},
      {"LocalHost", "http://LocalHost||"},
      {"my.LOCAL", "http://my.LOCAL||"},
      {"10.1.2.3:9000", "http://10.1.2.3:9000||"},
      {"100.64.0.9", "http://100.64.0.9||"},
      {"fd00::5", "http://fd00::5||"},
      // A key never crosses the internet in clear: public literals and
      // dotted names on other ports stay on https.
      {"203.0.113.5", "https://203.0.113.5||"},
      {"203.0.113.5:8080", "https://203.0.113.5:8080||"},
      {"sync.example.com:8443", "https://sync.example.com:8443||"},
      {"2001:db8::1", "https://2001:db8::1||"},
      // What libcurl would read as a user name in front of another host.
      {"localhost:x@evil.example", bad},
      {"http://localhost:x@127.0.0.2/", bad},
      {"user@sync.example.com", bad},
      {"backupbox:0", bad},
      {"backupbox:65536", bad},
      {"backupbox:", bad},
      {"  / / ", "! Enter your server's address, e.g. https://sync.example.com"},
  };
  for (const auto& c : cases) EXPECT_EQ(address_or_error("relay", c.entry), c.want) << c.entry;
}

TEST(PlaceAddress, GithubRepositoryTexts) {
  struct Case {
    const char* repo;
    std::string want;
  } cases[] = {
      {"  acme/books.git/ ", "|acme|books"},
      {"https://github.com/acme/books", "|acme|books"},
      {"books", "||books"},
      {"books.git", "||books.git"},
      {"acme/books/raw", "|acme|books/raw"},
      {"acme/b.git.git", "|acme|b"},
      {"", "! Name the repository to keep it in."},
      {" // ", "! Name the repository to keep it in."},
      {"https://github.com/", "! Name the repository to keep it in."},
  };
  for (const auto& c : cases) EXPECT_EQ(address_or_error("github", "ignored", c.repo), c.want) << c.repo;
}

TEST(PlaceAddress, OnlyLocalPeersTakePlainHttp) {
  for (const char* ip : {"127.0.0.1", "127.0.0.2", "10.0.0.1", "172.16.5.5", "192.168.0.1", "169.254.1.1", "::1",
           "fe80::1", "fd12::1", "::ffff:192.168.1.1"})
    EXPECT_TRUE(db::local_peer(ip)) << ip;
  for (const char* ip : {"203.0.113.5", "8.8.8.8", "172.32.0.1", "2001:db8::1", "::ffff:8.8.8.8", ""})
    EXPECT_FALSE(db::local_peer(ip)) << ip;
}

TEST(Readiness, SentencesMirrorChoiceAndFoldingBack) {
  PlaceConfig none;
  // The sentences follow the order of set-up: first the repository or the server address, then the
  // key. Only the first thing lacking is named, and no value means the place is ready.
  EXPECT_EQ(db::not_connected(none), "Connect first (repo + a token).");
  PlaceConfig gh;
  gh.repo = "books";
  EXPECT_EQ(db::not_connected(gh), "Pick or add a GitHub token first.");
  PlaceConfig relay;
  relay.kind = "relay";
  EXPECT_EQ(db::not_connected(relay), "Enter your server's address first.");
  relay.url = "https://nas";
  EXPECT_EQ(db::not_connected(relay), "Paste the access key your server gave you.");
  relay.token = "rly_x";
  EXPECT_FALSE(db::not_connected(relay));
  PlaceConfig odd;
  odd.kind = "Relay";  // not exactly "relay": a GitHub place
  odd.url = "https://nas";
  EXPECT_EQ(db::not_connected(odd), "Connect first (repo + a token).");

  gh.mirror = std::make_unique<PlaceConfig>(relay);
  EXPECT_TRUE(db::reads_mirror(gh, std::string("relay")));
  // The mirror is read only when its own kind is named. No kind, the primary's kind and the word
  // "mirror" all lead to the primary.
  for (auto k :
      {std::optional<std::string>("github"), std::optional<std::string>(), std::optional<std::string>("mirror")})
    EXPECT_FALSE(db::reads_mirror(gh, k));
  EXPECT_FALSE(db::reads_mirror(none, std::string("relay")));

  // The stored mirror has an empty branch, which is filled with main when it is expanded to stand
  // on its own.
  PlaceConfig connected = *db::mirror_config(gh);
  EXPECT_EQ(connected.branch, "main");
  EXPECT_TRUE(connected.token.empty()) << "the expanded mirror carries no token";
  connected.owner = "nas";
  connected.repo = "sp1";
  connected.url = "https://elsewhere";
  PlaceConfig saved = db::with_place_saved(gh, connected, true);
  EXPECT_EQ(saved.mirror->repo, "sp1");
  EXPECT_EQ(saved.mirror->url, "https://nas") << "only owner and repository come back";
  // With no mirror in the configuration there is nothing to fold into, and none is created.
  EXPECT_EQ(db::with_place_saved(none, connected, true).mirror, nullptr);
  // With false the connected place becomes the primary, address included, while the mirror remains
  // with its own address.
  PlaceConfig primary = db::with_place_saved(gh, connected, false);
  EXPECT_EQ(primary.url, "https://elsewhere");
  ASSERT_TRUE(primary.mirror);
  EXPECT_EQ(primary.mirror->url, "https://nas");
}

}  // namespace
