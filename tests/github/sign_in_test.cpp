// Device sign-in through the two commands against the stand-in: the start, each poll outcome, and where the granted token goes.
#include <fstream>
#include <sstream>

#include "gh_fixture.hpp"
#include "store/token_secrets.hpp"
#include "support/test_app.hpp"

namespace gh_test {
namespace {

// The account's app.json is read back as raw text, so a test can search all of it for a secret
// whatever key it might sit under.
struct SignIn : GhFixture {
  testing_support::TestApp app;
  std::string app_json() {
    std::ifstream in(app.account() / "app.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(SignIn, StartAsksForTheRepoScopeAndFillsDefaults) {
  // The reply has an unusable interval and lacks both the address and the lifetime. The command
  // fills in 5 seconds, the server's own /login/device page and 900 seconds.
  server.set_device_start(J{{"user_code", "WDJB-MJHT"}, {"device_code", "dc1"}, {"interval", -1}});
  auto s = app.ok("gh_device_start");
  EXPECT_EQ(s, (Json{{"user_code", "WDJB-MJHT"}, {"verification_uri", server.base() + "/login/device"},
                   {"device_code", "dc1"}, {"interval", 5}, {"expires_in", 900}}));
  auto sent = server.requests_to("/login/device/code", "POST");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "client_id=Iv1.kelvra0test0id00&scope=repo");
  EXPECT_EQ(sent[0].headers["accept"], "application/json");
  // There is no token yet at this point, so the request must not carry an authorization header.
  EXPECT_EQ(sent[0].headers.count("authorization"), 0u);

  struct Case {
    J uri;
    bool kept;
  };
  // The address is one the user is sent to, so it is kept only when it lies on the sign-in
  // server's own base. Another host, another scheme or port, a script address and a number all
  // fall back to the default page.
  for (const auto& c :
      std::vector<Case>{{server.base() + "/login/device?x=1", true}, {"https://evil.example/login/device", false},
          {"http://127.0.0.1:" + std::to_string(0) + "/login/device", false}, {"javascript:alert(1)", false},
          {42, false}}) {
    server.set_device_start(J{{"verification_uri", c.uri}, {"interval", 10}, {"expires_in", 1.5}});
    auto r = app.ok("gh_device_start");
    EXPECT_EQ(r["verification_uri"], c.kept ? c.uri : J(server.base() + "/login/device")) << c.uri;
    EXPECT_EQ(r["interval"], 10);
    EXPECT_EQ(r["expires_in"], 900) << "a fraction is no count";
  }
  server.set_device_start(J{{"error", "unauthorized_client"}});
  EXPECT_EQ(app.err("gh_device_start"), "GitHub sign-in couldn't start (unauthorized_client). Check your connection.");

  // Without a client id nothing is sent.
  server.clear_log();
  // Only the client id is blank here and the server stays reachable, so the empty log shows that
  // the refusal comes before any request.
  db::gh::set_endpoints_for_testing({server.base(), server.base(), "", server.ca_pem()});
  EXPECT_EQ(app.err("gh_device_start"), "GitHub sign-in isn't set up in this build. Use a token instead.");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SignIn, PollOutcomes) {
  struct Case {
    J reply;
    std::string status;  // or the error text
    bool error;
  };
  // Only a text in "error" can end the wait: an empty reply or a numeric error still reads as
  // pending. Denied and expired are ordinary results with a status, while an error the client
  // doesn't know fails the command with GitHub's own word as its text.
  std::vector<Case> cases = {
      {J{{"error", "authorization_pending"}}, "pending", false},
      {J{{"error", "slow_down"}, {"interval", 10}}, "pending", false},
      {J::object(), "pending", false},
      {J{{"error", 7}}, "pending", false},
      {J{{"error", "access_denied"}}, "denied", false},
      {J{{"error", "expired_token"}}, "expired", false},
      {J{{"error", "unsupported_grant_type"}}, "unsupported_grant_type", true},
  };
  for (const auto& c : cases) {
    server.script_poll("dc", {c.reply});
    if (c.error) EXPECT_EQ(app.err("gh_device_poll", {{"deviceCode", "dc"}}), c.status);
    else EXPECT_EQ(app.ok("gh_device_poll", {{"deviceCode", "dc"}}), (Json{{"status", c.status}})) << c.reply;
  }
  EXPECT_EQ(app.err("gh_device_poll", {{"deviceCode", "unknown"}}), "bad_verification_code");
  auto sent = server.requests_to("/login/oauth/access_token");
  ASSERT_FALSE(sent.empty());
  // The body is form-encoded, so each colon of the grant type goes out as %3A.
  EXPECT_EQ(sent[0].body,
      "client_id=Iv1.kelvra0test0id00&device_code=dc&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-"
      "type%3Adevice_code");
  EXPECT_EQ(app.ok("token_list"), Json::array()) << "nothing stored while waiting";
}

TEST_F(SignIn, GrantedTokenIsKeptAndNamesThePlace) {
  const std::string secret = "gho_granted_secret_value";
  // A reply that holds both a token and an error counts as granted: the token wins.
  server.script_poll("dc", {J{{"access_token", secret}, {"error", "ignored"}}});
  // The place is set before the poll, so that the granted token has a configuration to be written
  // into; gh_get_config shows its id below.
  app.ok("gh_set_config", {{"repo", "ann/books"}, {"branch", "main"}});
  auto out = app.ok("gh_device_poll", {{"deviceCode", "dc"}});
  ASSERT_EQ(out["status"], "authorized");
  EXPECT_EQ(out["login"], "ann");
  std::string id = out["token_id"];
  // Comparing the whole object also proves that no further key, such as the token itself, is in
  // the reply.
  EXPECT_EQ(out, (Json{{"status", "authorized"}, {"login", "ann"}, {"token_id", id}}));
  auto tokens = app.ok("token_list");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0]["name"], "GitHub (@ann)");
  EXPECT_TRUE(tokens[0]["is_default"]);
  EXPECT_EQ(app.ok("gh_get_config")["token_id"], id);
  // The login in the reply and in the token's name comes from a single lookup made with the new
  // token.
  auto user = server.requests_to("/user", "GET");
  ASSERT_EQ(user.size(), 1u);
  EXPECT_EQ(user[0].headers["authorization"], "Bearer " + secret);

  // The secret is in the key ring only: not in a reply, not in app.json.
  EXPECT_EQ(app.secrets->get(kelvra::kSecretService, kelvra::token_user(app.account(), id)), secret);
  EXPECT_EQ(app_json().find(secret), std::string::npos);
  EXPECT_EQ(tokens.dump().find(secret), std::string::npos);

  // A second sign-in in a relay workspace: saved, not the default, the place untouched.
  app.ok("sync_set_backend", {{"kind", "relay"}, {"url", "https://sync.example.com"}});
  auto before = app.ok("gh_get_config");
  server.script_poll("dc2", {J{{"access_token", "gho_second"}}});
  // The account lookup fails this time. The token must be saved all the same, with a blank login
  // and the name "GitHub" without the part in brackets.
  server.fail("GET", "/user", {500, "{}"}, 1);
  auto second = app.ok("gh_device_poll", {{"deviceCode", "dc2"}});
  EXPECT_EQ(second["login"], "");
  tokens = app.ok("token_list");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[1]["name"], "GitHub");
  EXPECT_FALSE(tokens[1]["is_default"]);
  EXPECT_EQ(app.ok("gh_get_config"), before);
}

}  // namespace
}  // namespace gh_test
