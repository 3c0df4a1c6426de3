// Team work on GitHub: inviting, one's own invitations, joining, the overview's members, looking people up, look-only members.
#include <atomic>

#include "fakes/github/github_stand_in.hpp"
#include "github/gh.hpp"
#include "team/fixture.hpp"
#include "util/iso_utc.hpp"

namespace team_test {
namespace {

struct OnGitHub : ::testing::Test {
  // Declared before the members, so it is destroyed after them and still answers while they shut
  // down.
  fake_github::StandIn gh;
  Member anna, ben;
  std::atomic<int> waits{0};

  OnGitHub() {
    db::gh::set_endpoints_for_testing({gh.base(), gh.base(), "", gh.ca_pem()});
    db::gh::set_sleeper_for_testing([this](std::chrono::milliseconds d) {
      // Nothing really sleeps here. Only pauses of exactly 700 ms are counted, so a wait of
      // another length leaves the count alone.
      if (d == std::chrono::milliseconds(700)) ++waits;
    });
    gh.add_user("anna", "ghp_anna", "Anna Alder");
    gh.add_user("ben", "ghp_ben", "Ben Birch");
    gh.add_org("acme");
  }
  ~OnGitHub() override {
    db::gh::set_endpoints_for_testing({"https://127.0.0.1:9", "https://127.0.0.1:9", "", ""});
    // The sleeper holds this fixture's pointer, so it has to be dropped here, while waits still
    // exists.
    db::gh::set_sleeper_for_testing({});
  }

  // Returns the id of the last token listed, which relies on token_list putting the newest one at
  // the end.
  static std::string token_of(Member& m, const std::string& secret) {
    m.app.ok("token_add", {{"name", "GitHub"}, {"secret", secret}, {"kind", "github"}});
    return m.app.ok("token_list").back()["id"].get<std::string>();
  }
  // anna's workspace on owner/repo, started as a team with Orders in it.
  void start(const std::string& owner, const std::string& repo) {
    const std::string id = token_of(anna, "ghp_anna");
    db::PlaceConfig c;
    c.kind = "github";
    c.owner = owner;
    c.repo = repo;
    // Branch and base are both main until the team starts; joining later gives ben a branch of his
    // own.
    c.branch = "main";
    c.base = "main";
    c.token_id = id;
    anna.with([&](db::DbInner& d) { db::gh_save_config(d, c); });
    anna.app.add_table("Orders", {"id", "item", "qty"}, {{"1", "pen", "1"}, {"2", "ink", "5"}});
    // The back-up runs while the branch is still main, so the repository has Orders before
    // team_start looks at it.
    anna.app.ok("sync_back_up");
    Json st = anna.app.ok("team_start");
    EXPECT_EQ(st["me"], "anna");
  }
};

TEST_F(OnGitHub, InviteListJoinAndOverview) {
  gh.add_repo("anna", "books", /*init=*/true);
  start("anna", "books");
  // The spaces and the @ must be gone from the request path, which ends in plain ben.
  EXPECT_EQ(anna.app.ok("team_invite", {{"login", " @ben "}}), true);
  auto put = gh.requests_to("/repos/anna/books/collaborators/", "PUT");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].target, "/repos/anna/books/collaborators/ben");
  EXPECT_EQ(put[0].body, "{}") << "a repository of a person names no permission";

  token_of(ben, "ghp_ben");
  Json mine = ben.app.ok("team_my_invites");
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["owner"], "anna");
  EXPECT_EQ(mine[0]["repo"], "books");
  EXPECT_EQ(mine[0]["from"], "anna");
  EXPECT_EQ(mine[0]["look_only"], false);
  const uint64_t id = mine[0]["id"].get<uint64_t>();

  // An invitation to another repository is refused before anything is accepted.
  gh.add_repo("anna", "other", /*init=*/true);
  gh.clear_log();
  // The invitation goes to whichever repository the saved place names, so pointing it at other for
  // one call yields an invitation that doesn't fit books. It is put back afterwards because the
  // later steps work on books.
  anna.with([&](db::DbInner& d) {
    auto c = db::gh_load_config(d);
    c.repo = "other";
    db::gh_save_config(d, c);
  });
  EXPECT_EQ(anna.app.ok("team_invite", {{"login", "ben"}}), true);
  anna.with([&](db::DbInner& d) {
    auto c = db::gh_load_config(d);
    c.repo = "books";
    db::gh_save_config(d, c);
  });
  uint64_t other = 0;
  for (const auto& i : gh.invites())
    if (i.repo == "other") other = i.id;
  EXPECT_EQ(ben.app.err("team_join", {{"owner", "anna"}, {"repo", "books"}, {"invite", other}}),
      "That invitation is for another workspace.");
  // Accepting an invitation is a PATCH on this path, so an empty list shows the mismatch was found
  // first.
  EXPECT_TRUE(gh.requests_to("/user/repository_invitations/", "PATCH").empty());
  // An owner of one space counts as missing.
  EXPECT_EQ(
      ben.app.err("team_join", {{"owner", " "}, {"repo", "books"}}), "Which workspace? Its repository is missing.");

  // The shared head shows only on the third look.
  gh.unseen("main", 2);
  Json tables = ben.app.ok("team_join", {{"owner", "anna"}, {"repo", "books"}, {"invite", id}});
  // Two looks miss the head and each is followed by one pause; the third finds it and adds none.
  EXPECT_EQ(waits.load(), 2);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0]["name"], "Orders");
  EXPECT_EQ(ben.csv("Orders"), "id,item,qty\n1,pen,1\n2,ink,5\n");
  Json st = ben.app.ok("team_status");
  EXPECT_EQ(st["on"], true);
  EXPECT_EQ(st["me"], "ben");
  ben.with([&](db::DbInner& d) {
    auto c = db::gh_load_config(d);
    // ben set neither of these: joining names his working branch after his login and turns review
    // mode to team.
    EXPECT_EQ(c.branch, "ben");
    EXPECT_EQ(c.review_mode, "team");
  });
  gh.clear_log();
  const std::string again = ben.app.err("team_join", {{"owner", "ANNA"}, {"repo", "Books"}});
  // The message begins with the workspace's name, so only its fixed end is compared. ANNA and
  // Books match anna and books, and the empty log shows GitHub wasn't asked.
  EXPECT_NE(again.find("” on this computer is already that workspace."), std::string::npos) << again;
  EXPECT_TRUE(gh.requests().empty());

  // A change of ben's reaches anna.
  ben.set("Orders", 2, 2, "7");
  // The edit is to row 2 and column 2, counted from 0, so ink's qty goes from 5 to 7. It goes
  // straight to the shared version, where anna's next sync finds it.
  EXPECT_EQ(ben.sync("send")["sent"], "everyone");
  anna.sync();
  EXPECT_EQ(anna.csv("Orders"), "id,item,qty\n1,pen,1\n2,ink,7\n");

  Json o = anna.app.ok("team_overview");
  EXPECT_EQ(o["kind"], "github");
  EXPECT_EQ(o["me"], "anna");
  EXPECT_EQ(o["can_invite"], true);
  ASSERT_EQ(o["people"].size(), 2u) << "ben's invitation to the other repository is not this one's" << o["people"];
  EXPECT_EQ(o["people"][0]["login"], "anna");
  EXPECT_EQ(o["people"][0]["role"], "owner");
  EXPECT_EQ(o["people"][0]["you"], true);
  EXPECT_EQ(o["people"][1]["login"], "ben");
  EXPECT_EQ(o["people"][1]["role"], "works");
  EXPECT_EQ(o["people"][1]["name"], "Ben Birch");
  // What a person is doing comes from the feed, whose first entry is the change ben just sent.
  EXPECT_EQ(o["people"][1]["doing"], o["feed"][0]["message"]);
  EXPECT_EQ(o["alone"], false);
  EXPECT_EQ(o["names"]["ben"], "Ben Birch");
  // Without the collaborator list, the feed's authors stand in.
  gh.fail("GET", "/repos/anna/books/collaborators", {403, "{}"}, 2);
  Json fb = anna.app.ok("team_overview");
  ASSERT_GE(fb["people"].size(), 2u);
  EXPECT_EQ(fb["people"][0]["login"], "anna");
  EXPECT_EQ(fb["people"][0]["role"], "owner");
  EXPECT_EQ(fb["people"][1]["login"], "ben") << fb["people"];
  EXPECT_EQ(fb["people"][1]["role"], "works");
  EXPECT_EQ(fb["alone"], false) << "a refused list means not alone";
  // Names are looked up once.
  gh.clear_log();
  anna.app.ok("team_overview");
  EXPECT_TRUE(gh.requests_to("/users/ben").empty());

  // Lookups: malformed logins ask nothing; organisations and strangers are null.
  gh.clear_log();
  // A space inside, nothing but @ signs, and an underscore.
  for (const char* bad : {"a b", "@@", "a_b"})
    EXPECT_TRUE(anna.app.ok("team_lookup", {{"login", bad}}).is_null()) << bad;
  EXPECT_TRUE(gh.requests_to("/users/").empty());
  EXPECT_TRUE(anna.app.ok("team_lookup", {{"login", "acme"}}).is_null());
  EXPECT_TRUE(anna.app.ok("team_lookup", {{"login", "nobody"}}).is_null());
  // Comparing the whole text means an extra field in the reply fails too.
  EXPECT_EQ(anna.app.ok("team_lookup", {{"login", "@ben"}}).dump(),
      R"({"login":"ben","name":"Ben Birch","since":"2020-01-01T00:00:00Z"})");

  // Taking ben off; a second time is still done.
  EXPECT_TRUE(anna.app.ok("team_remove", {{"login", "ben"}}).is_null());
  EXPECT_TRUE(anna.app.ok("team_remove", {{"login", "ben"}}).is_null());
  // ben's invitation to the other repository is still open, and it doesn't count as company here.
  EXPECT_EQ(anna.app.ok("team_overview")["alone"], true);
  EXPECT_EQ(anna.app.err("team_invite_code", {{"name", "ben"}}),
      "This workspace is kept on GitHub — invite people by their GitHub username.");
}

TEST_F(OnGitHub, ALookOnlyMemberOfAnOrganisation) {
  gh.add_repo("acme", "books", /*init=*/true);
  // The owner type decides the request body: a person's repository gets an empty object, an
  // organisation's can name a permission. anna needs the admin right because acme, not she, owns
  // it.
  gh.repo("acme", "books")->owner_type = "Organization";
  gh.add_collaborator("acme", "books", "anna", "admin");
  start("acme", "books");
  EXPECT_EQ(anna.app.ok("team_invite", {{"login", "ben"}, {"lookOnly", true}}), true);
  EXPECT_EQ(gh.requests_to("/repos/acme/books/collaborators/ben", "PUT")[0].body, R"({"permission":"pull"})");
  ASSERT_EQ(gh.invites().size(), 1u);
  // A resend asks for what the cancelled one asked for.
  anna.app.ok("team_cancel_invite", {{"id", gh.invites()[0].id}, {"login", "ben"}, {"again", true}});
  // Still one, so the resend replaced the cancelled invitation instead of adding to it.
  ASSERT_EQ(gh.invites().size(), 1u);
  // GitHub calls the same right pull in the request and read on the invitation.
  EXPECT_EQ(gh.invites()[0].permission, "read");
  EXPECT_EQ(gh.requests_to("/repos/acme/books/collaborators/ben", "PUT").back().body, R"({"permission":"pull"})");
  // Cancelling one already gone is done.
  EXPECT_TRUE(anna.app.ok("team_cancel_invite", {{"id", 999}}).is_null());

  token_of(ben, "ghp_ben");
  Json mine = ben.app.ok("team_my_invites");
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["look_only"], true);
  // The id comes from ben's own list, read after the resend, since the first invitation no longer
  // exists. The name is trimmed before it becomes the workspace's.
  ben.app.ok("team_join", {{"owner", "acme"}, {"repo", "books"}, {"invite", mine[0]["id"]}, {"name", "  Acme books "}});
  EXPECT_EQ(ben.app.ok("workspace_list").back()["name"], "Acme books");
  ben.set("Orders", 1, 2, "3");
  // The edit is made in ben's copy, but the send reports that it wasn't shared.
  EXPECT_EQ(ben.sync("send")["sent"], "look-only");

  Json o = anna.app.ok("team_overview");
  EXPECT_EQ(o["org"], true);
  ASSERT_EQ(o["people"].size(), 2u);
  EXPECT_EQ(o["people"][1]["login"], "ben");
  EXPECT_EQ(o["people"][1]["role"], "looks");
}

TEST_F(OnGitHub, RefusalsBeforeAnyChange) {
  EXPECT_EQ(ben.app.err("team_my_invites"), "Sign in to GitHub first.");
  EXPECT_EQ(ben.app.err("team_join", {{"owner", "anna"}, {"repo", "books"}}), "Sign in to GitHub first.");
  fake_relay::StandIn relay;
  const std::string key = relay.add_space("Books", "anna");
  anna.link(relay, key, "anna", false);
  // These three work with GitHub logins, so a workspace linked to a relay refuses each with the
  // same text.
  for (const char* c : {"team_invite", "team_lookup", "team_remove"})
    EXPECT_EQ(anna.app.err(c, {{"login", "ben"}}),
        "This workspace is kept on your own server — invite people there with a code.")
        << c;
  EXPECT_EQ(anna.app.ok("team_status")["on"], false) << "team_invite failed before starting a team";
  EXPECT_EQ(
      anna.app.err("team_invite_code", {{"name", "  "}}), "Who's it for? Their name goes on everything they change.");
  // Making a code also starts the team: the status was off after the refusals above and is on
  // after this. The name is trimmed as well.
  Json code = anna.app.ok("team_invite_code", {{"name", " ben "}});
  EXPECT_EQ(code["name"], "ben");
  EXPECT_EQ(anna.app.ok("team_status")["on"], true);
  // The overview of a relay space: its people once each whatever the letter
  // case, then the codes not yet used.
  relay.add_member(relay.space_of(key), "Bo");
  relay.add_member(relay.space_of(key), "BO");
  Json o = anna.app.ok("team_overview");
  EXPECT_EQ(o["kind"], "relay");
  EXPECT_EQ(o["can_invite"], true);
  // Three entries: anna, one for Bo and BO together, and ben, whose code is unused.
  ASSERT_EQ(o["people"].size(), 3u) << o["people"];
  EXPECT_EQ(o["people"][0]["login"], "anna");
  EXPECT_EQ(o["people"][0]["role"], "owner");
  EXPECT_EQ(o["people"][1]["role"], "works");
  // Either spelling may be the one kept.
  EXPECT_TRUE(o["people"][1]["login"] == "Bo" || o["people"][1]["login"] == "BO");
  EXPECT_EQ(o["people"][2]["login"], "ben");
  EXPECT_EQ(o["people"][2]["role"], "invited");
  EXPECT_EQ(o["people"][2]["last"], db::iso_utc(code["expires"].get<int64_t>())) << "one form of time, ISO";
  EXPECT_TRUE(o["people"][2]["invite"].is_null());

  // Times a relay gives in seconds are written as ISO and sorted as times:
  // as text, 999999999 (2001) would come before 1800000000 (2027).
  relay.fail("/v1/access", 200,
      R"({"people":[{"name":"anna","role":"owner"},{"name":"Di","last_seen":999999999},)"
      R"({"name":"Ed"},{"name":"Cy","last_seen":1800000000}],"pending":[]})",
      1);
  o = anna.app.ok("team_overview");
  std::vector<std::string> order;
  for (const auto& m : o["people"]) order.push_back(m["login"].get<std::string>() + " " + m["last"].get<std::string>());
  // The owner comes first, then the latest seen, and Ed, who has no time, comes last with an empty
  // text. anna's time is copied from the reply itself, so only her place in the order is checked.
  EXPECT_EQ(order, (std::vector<std::string>{"anna " + o["people"][0]["last"].get<std::string>(),
                       "Cy 2027-01-15T08:00:00Z", "Di 2001-09-09T01:46:39Z", "Ed "}));
}

}  // namespace
}  // namespace team_test
