// The place and server commands end to end against the stand-in: linking, spaces, codes, access, activity, back-ups.
#include <gtest/gtest.h>

#include "fakes/relay/relay_stand_in.hpp"
#include "fakes/sync/fake_backend.hpp"
#include "places/places_here.hpp"
#include "places/push_places.hpp"
#include "relay/relay_client.hpp"
#include "store/identity.hpp"
#include "support/deadline.hpp"
#include "support/test_app.hpp"
#include "versions/hooks.hpp"

namespace {

using kelvra::Json;
using testing_support::TestApp;

struct Commands : ::testing::Test {
  fake_relay::StandIn server;
  std::string owner = server.add_space("Books");
  std::string space = server.space_of(owner);
  TestApp app;
  testing_support::Deadline deadline{"relay commands", std::chrono::seconds(180)};

  Json link(const std::string& code, const std::string& window = "main") {
    return app.ok("sync_server_link", {{"url", server.host_port()}, {"code", code}}, window);
  }
};

TEST_F(Commands, LinkingWithACode) {
  // Seven characters remain once the hyphen is left out, one short of a code. The empty request
  // log afterwards shows that the length is checked before the server is contacted.
  EXPECT_EQ(app.err("sync_server_link", {{"url", server.host_port()}, {"code", "7kq4-m2x"}}),
      "A link code is eight letters and numbers, like 7KQ4-M2XP.");
  EXPECT_TRUE(server.requests().empty());

  // The server holds the code in capitals without a gap, while the user types small letters and a
  // space. As the request carries the typed text, matching the two spellings is the server's part.
  server.add_code("7KQ4M2XP", space);
  auto out = link("7kq4 m2xp");
  EXPECT_EQ(out["name"], "Books");
  EXPECT_EQ(out["role"], "member");
  auto redeemed = server.requests_to("/v1/link");
  ASSERT_EQ(redeemed.size(), 1u);
  EXPECT_FALSE(redeemed[0].authorization) << "a code is redeemed without a key";
  EXPECT_EQ(Json::parse(redeemed[0].body)["code"], "7kq4 m2xp") << "sent as typed";

  auto tokens = app.ok("token_list");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0]["name"], server.host_port() + " (Books)");
  EXPECT_EQ(tokens[0]["kind"], "relay");
  auto main = out["places"]["main"];
  EXPECT_EQ(main["kind"], "relay");
  EXPECT_EQ(main["url"], server.base()) << "a loopback address is reached over http";
  EXPECT_EQ(main["repo"], space) << "the test saved what the place learned";
  EXPECT_EQ(main["token_id"], tokens[0]["id"]);
  EXPECT_TRUE(out["places"]["mirror"].is_null());

  // The code is used up; the server's own sentence comes back.
  EXPECT_EQ(app.err("sync_server_link", {{"url", server.host_port()}, {"code", "7KQ4-M2XP"}}), "That code ran out.");

  // A second workspace may not take the first one's space.
  app.ok("workspace_create", {{"name", "Second"}});
  server.add_code("AAAA1111", space);
  // The address is spelled with its scheme and a closing slash this time, and the clash with the
  // first workspace is still found. It comes to light after the code has been redeemed, so the
  // refusal leaves a second key behind but writes no place: main keeps an empty url.
  EXPECT_EQ(app.err("sync_server_link", {{"url", server.base() + "/"}, {"code", "aaaa-1111"}}),
      "That code is for the space “Default” on this computer already backs up to. Each workspace needs a space "
      "of its own, or they'd overwrite each other — ask for a code made from this workspace instead.");
  EXPECT_EQ(app.ok("token_list").size(), 2u) << "the key the server issued is kept";
  EXPECT_EQ(app.ok("sync_places")["main"]["url"], "");

  // The same while the first workspace is open in a side window: read
  // through its open database, not a second engine on its file.
  app.state->set_window_ws("w-side", "ws1");
  server.add_code("BBBB2222", space);
  EXPECT_NE(app.err("sync_server_link", {{"url", server.host_port()}, {"code", "bbbb2222"}}).find("“Default”"),
      std::string::npos);
  auto known = app.ok("sync_known_servers");
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0]["workspace"], "Default");
  EXPECT_EQ(known[0]["url"], server.base());
  EXPECT_EQ(app.ok("sync_known_servers", {}, "w-side"), Json::array()) << "a window never lists its own server";
}

TEST_F(Commands, AddingASpaceNeedsTheOwnerKey) {
  std::string member = server.add_member(space, "Front desk");
  app.ok("token_add", {{"name", "member"}, {"secret", member}});  // tok2
  EXPECT_EQ(app.err("sync_server_add_workspace", {{"url", server.host_port()}, {"tokenId", "tok9"}}),
      "The key for that server isn't on this computer any more.")
      << "the only relay key is not taken for a key that was not named";
  EXPECT_EQ(app.err("sync_server_add_workspace", {{"url", server.host_port()}, {"tokenId", "tok2"}}),
      "Only the computer that set this server up can add a workspace to it. Ask it for a link code instead, "
      "made from this workspace.");
  EXPECT_EQ(app.ok("token_list").size(), 1u);

  app.ok("token_add", {{"name", "owner"}, {"secret", server.owner_key()}});  // tok3
  app.ok("workspace_create", {{"name", "Till"}});
  // The new space takes the name of the workspace just created. The server issues a separate key
  // for it, saved as the third one after member and owner, and the place must point to that key
  // rather than to tok3, which served to ask for the space.
  auto out = app.ok("sync_server_add_workspace", {{"url", server.host_port()}, {"tokenId", "tok3"}});
  EXPECT_EQ(out["name"], "Till");
  EXPECT_EQ(out["role"], "owner");
  auto tokens = app.ok("token_list");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[2]["name"], server.host_port() + " (Till)");
  EXPECT_EQ(out["places"]["main"]["token_id"], tokens[2]["id"]);
}

TEST_F(Commands, CodesAccessActivityAndTheMirror) {
  EXPECT_EQ(app.err("sync_server_access"), "This workspace isn't kept on your own server.");
  EXPECT_EQ(app.err("sync_server_cancel_code", {{"name", "Till"}}), "This workspace isn't kept on your own server.");
  // Set up on GitHub first: the server becomes the mirror.
  app.ok("gh_set_config", {{"repo", "acme/books"}, {"branch", "main"}});
  server.add_code("CCCC3333", space);
  auto out = link("CCCC-3333");
  EXPECT_EQ(out["places"]["main"]["kind"], "github");
  EXPECT_EQ(out["places"]["mirror"]["kind"], "relay");
  EXPECT_EQ(out["places"]["mirror"]["repo"], space);

  server.clear_log();
  EXPECT_EQ(app.err("sync_server_code", {{"name", "  "}}), "Say which computer it's for.");
  EXPECT_TRUE(server.requests().empty());
  // The blanks around the name are cut before sending, as the logged body shows. The refusal
  // itself is the server's, so a request is expected here.
  EXPECT_EQ(app.err("sync_server_code", {{"name", " Front desk "}}),
      "Only the computer that set this space up can link others.")
      << "a linked member may not link others here";
  EXPECT_EQ(Json::parse(server.requests_to("/v1/links")[0].body)["name"], "Front desk");
  auto access = app.ok("sync_server_access");
  ASSERT_EQ(access["people"].size(), 2u) << access.dump();
  Json you;
  for (const auto& p : access["people"])
    if (p["you"] == true) you = p;
  EXPECT_EQ(you["name"], db::computer_name()) << "the server marks the asking computer";
  EXPECT_EQ(you["role"], "member");
  EXPECT_TRUE(access["pending"].empty()) << "the code was used";
  app.ok("sync_server_activity");
  // An explicit zero has to reach the server as zero; the 200 is filled in when the limit is left
  // out.
  app.ok("sync_server_activity", {{"limit", 0}});
  auto asked = server.requests_to("/v1/activity");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].path, "/v1/activity?limit=200");
  EXPECT_EQ(asked[1].path, "/v1/activity?limit=0");
  EXPECT_EQ(app.ok("sync_place_whoami", {{"kind", "relay"}}), db::computer_name());
  EXPECT_TRUE(app.ok("sync_place_whoami", {{"kind", "github"}}).is_null()) << "no GitHub token: no request, null";
}

TEST_F(Commands, RemovingAComputerAndPlacesWithoutTheirKey) {
  app.ok("token_add", {{"name", "owner"}, {"secret", owner}});  // tok2, the space's own owner key
  app.ok("sync_place_connect", {{"kind", "relay"}, {"url", server.host_port()}});
  server.clear_log();
  // One server key is saved, but the place names none: nothing is sent.
  EXPECT_EQ(app.err("sync_server_access"), "Paste the access key your server gave you.");
  EXPECT_EQ(app.err("sync_place_test", {{"kind", "relay"}}), "Paste the access key your server gave you.");
  EXPECT_TRUE(server.requests().empty());

  app.ok("sync_place_connect", {{"kind", "relay"}, {"url", server.host_port()}, {"tokenId", "tok2"}});
  EXPECT_EQ(app.ok("sync_place_test", {{"kind", "relay"}}), "Connected to " + space + " as Owner desk.");
  server.add_member(space, "Front desk");
  // Looked up before the removal as well, or the later absence would prove nothing. key_names has
  // to be called again afterwards because names holds the earlier answer.
  auto names = server.key_names(space);
  EXPECT_NE(std::find(names.begin(), names.end(), "Front desk"), names.end());
  EXPECT_TRUE(app.ok("sync_server_remove", {{"name", "Front desk"}}).is_null());
  names = server.key_names(space);
  EXPECT_EQ(std::find(names.begin(), names.end(), "Front desk"), names.end());
  auto code = app.ok("sync_server_code", {{"name", "Till"}});
  // Eight letters and numbers plus the hyphen in the middle, as in 7KQ4-M2XP, make nine.
  EXPECT_EQ(code["code"].get<std::string>().size(), 9u);

  // A code not used yet can be taken back: only that computer's leaves the
  // waiting list, and it no longer links.
  app.ok("sync_server_code", {{"name", "Kitchen"}});
  EXPECT_TRUE(app.ok("sync_server_cancel_code", {{"name", "Till"}}).is_null());
  EXPECT_EQ(Json::parse(server.requests_to("/v1/links/cancel").at(0).body)["name"], "Till");
  auto pending = app.ok("sync_server_access")["pending"];
  ASSERT_EQ(pending.size(), 1u) << pending.dump();
  EXPECT_EQ(pending[0]["name"], "Kitchen");
  TestApp other;
  EXPECT_EQ(other.err("sync_server_link", {{"url", server.host_port()}, {"code", code["code"]}}), "That code ran out.");

  // A new address forgets the key saved for the old one.
  auto view = app.ok("sync_set_backend", {{"kind", "Relay"}, {"url", "other.example.com:8443/"}});
  EXPECT_EQ(view["url"], "https://other.example.com:8443");
  EXPECT_TRUE(view["token_id"].is_null());
  // In a URL the text before the @ is user information, so localhost here isn't the host at all.
  // Such an address is refused instead of being taken for a loopback one.
  EXPECT_EQ(app.err("sync_set_backend", {{"kind", "relay"}, {"url", "localhost:x@evil.example"}}),
      "That isn't a server address — type it like https://sync.example.com.");
}

TEST_F(Commands, BackingUpToARelayMirrorAndAGithubPrimaryAtOnce) {
  app.ok("token_add", {{"name", "gh"}, {"secret", "ghp_abc"}});  // tok2
  app.ok("token_add", {{"name", "nas"}, {"secret", owner}});     // tok3
  // GitHub is configured before the relay is connected, so it takes the main place and the relay
  // the mirror, the order the indexes below rely on.
  app.ok("gh_set_config", {{"repo", "acme/books"}, {"branch", "main"}});
  app.ok("gh_set_token", {{"tokenId", "tok2"}});
  app.ok("sync_place_connect", {{"kind", "relay"}, {"url", server.host_port()}, {"tokenId", "tok3"}});

  // GitHub is served by the in-memory place; the relay kind by the real client.
  auto store = std::make_shared<fake_sync::Store>();
  // The factory is a process-wide setting, so it has to be taken out again after the push or later
  // tests would get the fake too. Its copy of the shared pointer keeps the store alive for the
  // backends it makes.
  db::sync::set_backend_factory_for_testing(
      [store](const db::PlaceConfig& c) -> std::shared_ptr<db::sync::SyncBackend> {
        if (c.is_relay()) return std::make_shared<db::Relay>(c);
        return std::make_shared<fake_sync::FakeBackend>(store, c);
      });
  // The database lock is a temporary that ends with this statement, so prepare_places, which gets
  // the whole state, runs without it being held. The places it returns carry the secrets
  // themselves, found through the key ids saved above.
  db::PlaceConfig stored = db::gh_load_config(*app.state->main_db()->lock());
  auto places = db::prepare_places(*app.state, stored);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].config.token, "ghp_abc");
  EXPECT_FALSE(places[0].mirror);
  EXPECT_EQ(places[1].config.token, owner);
  EXPECT_TRUE(places[1].mirror);
  std::vector<db::sync::RepoFile> files{{"kelvra/kelvra.json", R"({"tables":[]})"}};
  // places is moved from here and mustn't be read afterwards. The outcomes come back in the same
  // order, GitHub at 0 and the relay at 1. For a relay push that worked, detail is the new
  // commit's id, which is why it can be compared with the branch head.
  auto outcomes = db::push_everywhere(std::move(places), files, "Kelvra update");
  db::sync::set_backend_factory_for_testing({});
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].result.place, "github");
  EXPECT_TRUE(outcomes[0].result.ok) << outcomes[0].result.detail;
  EXPECT_EQ(outcomes[1].result.place, "relay");
  EXPECT_TRUE(outcomes[1].result.ok) << outcomes[1].result.detail;
  EXPECT_EQ(server.branch_head(space, "main"), outcomes[1].result.detail);
  ASSERT_TRUE(outcomes[1].learned);
  EXPECT_EQ(outcomes[1].learned->owner, "127.0.0.1") << "connect filled in the host";

  // The batch goes into the log that sync_places shows.
  {
    // The block gives the lock back before the sync_places command runs.
    auto db = app.state->main_db()->lock();
    db::sync_log_record(*db, {outcomes[0].result, outcomes[1].result});
  }
  auto log = app.ok("sync_places")["log"];
  EXPECT_EQ(log["last"]["relay"]["ok"], true);
  // One call to sync_log_record makes one history entry, though it covers two places; inside it
  // the relay is at index 1, as in the outcomes.
  EXPECT_EQ(log["history"].size(), 1u);
  EXPECT_EQ(log["history"][0][1]["detail"], outcomes[1].result.detail);

  // Without a key the place fails with the readiness sentence, and sends nothing.
  db::PlaceConfig bare;
  bare.kind = "relay";
  bare.url = server.base();
  auto [r, learned] = db::push_prepared(bare, files, "m");
  // A prefix comparison, because the text goes on with the time of the attempt, which differs from
  // run to run.
  EXPECT_EQ(kelvra::Json(r).dump().rfind(
                R"({"place":"relay","ok":false,"detail":"Paste the access key your server gave you.","at":)", 0),
      0u);
  EXPECT_FALSE(learned);
}

}  // namespace
