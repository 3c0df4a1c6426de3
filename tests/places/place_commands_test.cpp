// Connecting, removing and switching places without the network: which place becomes primary or mirror, and what stays.
#include <gtest/gtest.h>

#include "support/test_app.hpp"

namespace {

using kelvra::Json;
using testing_support::TestApp;

TEST(PlaceCommands, ConnectRemoveAndSwitchMoveThePlacesAsExpected) {
  TestApp app;
  auto none = app.ok("sync_places");
  EXPECT_EQ(none["main"]["kind"], "github");
  EXPECT_EQ(none["main"]["review_mode"], "solo");
  EXPECT_TRUE(none["mirror"].is_null());
  EXPECT_EQ(none["log"].dump(), R"({"last":{},"last_ok":{},"history":[]})");

  EXPECT_EQ(
      app.err("sync_place_connect", {{"kind", "GitHub"}, {"repo", "acme/books"}}), "Pick GitHub or your own server.");
  // No primary set up yet: the relay place becomes the primary and keeps the other settings.
  app.ok("gh_set_config", {{"repo", ""}, {"branch", " dev "}, {"base", ""}});
  auto p = app.ok("sync_place_connect", {{"kind", "relay"}, {"url", "nas.local:8787"}});
  EXPECT_EQ(p["main"]["kind"], "relay");
  EXPECT_EQ(p["main"]["url"], "http://nas.local:8787");
  EXPECT_EQ(p["main"]["branch"], "dev");
  EXPECT_EQ(p["main"]["base"], "main");
  // The primary set up: the other kind becomes the mirror, the primary untouched.
  p = app.ok("sync_place_connect", {{"kind", " github "}, {"repo", "acme/books.git"}, {"tokenId", "tok9"}});
  EXPECT_EQ(p["main"]["url"], "http://nas.local:8787");
  EXPECT_EQ(p["mirror"]["kind"], "github");
  EXPECT_EQ(p["mirror"]["owner"], "acme");
  EXPECT_EQ(p["mirror"]["repo"], "books");
  EXPECT_EQ(p["mirror"]["token_id"], "tok9");
  // The primary's own kind replaces its address and leaves the mirror.
  p = app.ok("sync_place_connect", {{"kind", "relay"}, {"url", "https://sync.example.com/"}});
  EXPECT_EQ(p["main"]["url"], "https://sync.example.com");
  EXPECT_FALSE(p["mirror"].is_null());
  EXPECT_EQ(app.err("sync_place_test", {{"kind", "elsewhere"}}), "This workspace isn't kept there.");

  // Removing the primary promotes the mirror; its branch stays the primary's.
  p = app.ok("sync_place_remove", {{"kind", "relay"}});
  EXPECT_EQ(p["main"]["kind"], "github");
  EXPECT_EQ(p["main"]["repo"], "books");
  EXPECT_EQ(p["main"]["branch"], "dev");
  EXPECT_TRUE(p["mirror"].is_null());
  p = app.ok("sync_place_remove", {{"kind", "nothing"}});
  EXPECT_EQ(p["main"]["repo"], "books");
  p = app.ok("sync_place_remove", {{"kind", "github"}});
  EXPECT_EQ(p["main"]["kind"], "github");
  EXPECT_EQ(p["main"]["repo"], "");
  EXPECT_TRUE(p["main"]["token_id"].is_null());

  EXPECT_EQ(app.err("sync_set_backend", {{"kind", "ftp"}}), "Pick either GitHub or your own server.");
  EXPECT_EQ(app.err("sync_set_backend", {{"kind", "relay"}, {"url", " // "}}),
      "Enter your server's address, e.g. https://sync.example.com");
  auto v = app.ok("sync_set_backend", {{"kind", "RELAY"}, {"url", "192.168.1.20//"}});
  EXPECT_EQ(v["kind"], "relay");
  EXPECT_EQ(v["url"], "http://192.168.1.20");
  EXPECT_TRUE(app.ok("gh_whoami").is_null()) << "no key: no request, null";
  EXPECT_EQ(app.err("gh_test"), "Paste the access key your server gave you.");
  v = app.ok("sync_set_backend", {{"kind", "GitHub"}});
  EXPECT_EQ(v["kind"], "github");
  EXPECT_EQ(v["url"], "http://192.168.1.20") << "switching to GitHub keeps the address";
  EXPECT_EQ(app.err("gh_test"), "Connect first (repo + a token).");
}

}  // namespace
