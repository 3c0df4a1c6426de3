// The client's own commands against the real service: sign-up, sign-in, the
// session check, feedback with a reply from the command line, revoking,
// restarts, and what the state folder holds afterwards.
#include <regex>

#include "account/service.hpp"
#include "live_service.hpp"
#include "platform/opener/opener.hpp"
#include "support/test_app.hpp"

namespace svctest {
namespace {

using kelvra::Json;

class ClientAgainstService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(svc.start()) << svc.log();
    // The client reads the certificate file as KELVRA_ACCOUNT_SERVICE_CA would name it.
    auth::set_service({svc.base(), svc.cert_file().string(), "", 20});
  }
  void TearDown() override {
    platform::set_opener_for_testing({});
    auth::set_service({});
  }
  std::optional<std::string> kept_token() { return app.secrets->get(kelvra::kSecretService, "session-token"); }

  testing_support::TempDir data{"kelvra-svc-data"};
  LiveService svc{data.path / "service"};
  testing_support::TestApp app;
};

// Every file under the folder, for both secrets.
void expect_nowhere(const fs::path& dir, const std::vector<std::string>& secrets) {
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    ++files;
    std::string text = slurp(e.path());
    for (const auto& s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << e.path() << " holds a secret in clear";
  }
  EXPECT_GE(files, 3);  // the state, the key and the certificate at least
}

TEST_F(ClientAgainstService, FirstRunToFeedbackRevokeAndRestart) {
  const std::string email = "Ana@Example.com", pw = "correct horse 7";
  EXPECT_EQ(app.ok("auth_signup", {{"email", email}, {"password", pw}}), nullptr);
  // The same address again, in another case and with spaces, answers the service's sentence.
  EXPECT_EQ(app.err("auth_signup", {{"email", "  ana@example.COM "}, {"password", pw}}),
      "An account with this e-mail already exists.");
  EXPECT_EQ(app.err("auth_signup", {{"email", "bo@example.com"}, {"password", "short"}}),
      "Use at least 8 characters for your password.");
  EXPECT_EQ(app.err("auth_login", {{"email", email}, {"password", "not the one"}, {"remember", true}}),
      "Wrong e-mail or password.");

  Json in = app.ok("auth_login", {{"email", "ana@example.com"}, {"password", pw}, {"remember", true}});
  EXPECT_EQ(in, (Json{{"state", "ok"}, {"email", email}, {"reason", ""}}));
  auto token = kept_token();
  ASSERT_TRUE(token);
  EXPECT_TRUE(std::regex_match(*token, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(app.ok("auth_status")["state"], "ok");

  EXPECT_EQ(app.ok("feedback_send", {{"text", "  The grid is lovely.  "}, {"build", "b7"}}), nullptr);
  Json thread = app.ok("feedback_thread");
  ASSERT_EQ(thread.size(), 1u);
  EXPECT_EQ(thread[0]["sender"], "user");
  EXPECT_EQ(thread[0]["body"], "The grid is lovely.");
  EXPECT_EQ(thread[0]["meta"], "b7 · linux");
  EXPECT_GT(thread[0]["ts"].get<int64_t>(), 1700000000);
  EXPECT_EQ(app.ok("feedback_unread"), 0);

  Ran r = svc.admin({"reply", "ANA@example.com", "Thank", "you!"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(app.ok("feedback_unread"), 1);
  thread = app.ok("feedback_thread");
  ASSERT_EQ(thread.size(), 2u);
  EXPECT_EQ(thread[1]["sender"], "dev");
  EXPECT_EQ(thread[1]["body"], "Thank you!");
  EXPECT_EQ(app.ok("feedback_unread"), 0);  // listing the conversation read it

  // A restart of the service keeps the account, the session and the conversation.
  svc.restart();
  EXPECT_EQ(app.ok("auth_status"), (Json{{"state", "ok"}, {"email", email}, {"reason", ""}}));
  EXPECT_EQ(app.ok("feedback_thread").size(), 2u);
  // And so does a restart of both.
  app.restart();
  EXPECT_EQ(app.ok("auth_status")["state"], "ok");

  r = svc.admin({"revoke", email});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Ended 1 session(s)"), std::string::npos) << r.out;
  EXPECT_EQ(app.ok("auth_status"), (Json{{"state", "signedout"}, {"email", ""}, {"reason", "Please sign in again."}}));
  EXPECT_FALSE(kept_token());
  EXPECT_EQ(app.err("feedback_thread"), "Sign in to view your messages.");

  // A second sign-in is a new session; the old token stays refused.
  app.ok("auth_login", {{"email", email}, {"password", pw}, {"remember", false}});
  auto c = svc.client();
  auto old = c->Post("/validate",
      kelvra::dump({{"token", *token}, {"version", "1"}, {"tour", ""}, {"plugin_tours", Json::object()}}),
      "application/json");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 401);

  svc.stop();
  expect_nowhere(svc.data(), {pw, *token});
  std::string log = svc.log();
  EXPECT_NE(log.find("POST /login 200"), std::string::npos) << log;
  EXPECT_EQ(log.find(pw), std::string::npos);
  EXPECT_EQ(log.find(*token), std::string::npos);
  EXPECT_EQ(log.find("$argon2id$"), std::string::npos);
}

TEST_F(ClientAgainstService, SignOutEndsTheSessionAtTheServiceWithoutWaitingForIt) {
  ASSERT_EQ(svc.admin({"add", "me@example.com"}, "right password\n").code, 0);
  auto valid = [&](const std::string& token) {
    auto r = svc.client()->Post("/validate", kelvra::dump({{"token", token}}), "application/json");
    return r ? r->status : 0;
  };
  auto sign_in = [&] {
    app.ok("auth_login", {{"email", "me@example.com"}, {"password", "right password"}, {"remember", true}});
    return kept_token().value_or("");
  };
  std::string token = sign_in();
  ASSERT_EQ(valid(token), 200);
  EXPECT_EQ(app.ok("auth_logout")["state"], "signedout");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (valid(token) != 401 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(valid(token), 401);

  // A service that never answers does not hold up signing out.
  token = sign_in();
  svc.freeze();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(app.ok("auth_logout")["state"], "signedout");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  svc.thaw();
}

TEST_F(ClientAgainstService, SessionCheckCarriesOneKeptLanSecret) {
  ASSERT_EQ(svc.admin({"add", "lan@example.com"}, "lan password 1\n").code, 0);
  auto c = svc.client();
  auto validate = [&](const std::string& token) {
    auto r = c->Post("/validate",
        kelvra::dump({{"token", token}, {"version", "1.12.0"}, {"tour", ""}, {"plugin_tours", Json::object()}}),
        "application/json");
    EXPECT_TRUE(r);
    return r ? Json::parse(r->body) : Json();
  };
  std::vector<std::string> secrets;
  for (int i = 0; i < 2; ++i) {
    auto r = c->Post(
        "/login", kelvra::dump({{"email", "lan@example.com"}, {"password", "lan password 1"}}), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    Json v = validate(Json::parse(r->body)["token"]);
    EXPECT_EQ(v["active"], true);
    EXPECT_EQ(v["email"], "lan@example.com");
    ASSERT_TRUE(v["lan_secret"].is_string());
    EXPECT_TRUE(std::regex_match(v["lan_secret"].get<std::string>(), std::regex("[0-9a-f]{64}")));
    secrets.push_back(v["lan_secret"]);
    if (i == 0) svc.restart();
  }
  EXPECT_EQ(secrets[0], secrets[1]);  // one per account, kept across sessions and restarts
  EXPECT_EQ(validate("").value("error", ""), "Please sign in again.");
  EXPECT_EQ(validate(std::string(64, 'a')).value("error", ""), "Please sign in again.");
}

// The service offers no browser sign-in: its first claim answer says so and the
// client ends there, instead of holding the window for all of its tries.
TEST_F(ClientAgainstService, BrowserSignInEndsAtTheServicesFirstAnswer) {
  std::vector<std::string> opened;
  platform::set_opener_for_testing([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  EXPECT_EQ(app.err("oauth_login", {{"provider", "google"}, {"remember", true}}),
      "This account service has no browser sign-in. Sign in with your e-mail address and password.");
  ASSERT_EQ(opened.size(), 1u);
  // The page it opened exists and says what to do instead.
  std::string path = opened[0].substr(svc.base().size());
  auto c = svc.client();
  auto page = c->Get(path.c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("sign in with your e-mail address and password"), std::string::npos);
  EXPECT_EQ(app.ok("auth_status")["state"], "signedout");
}

}  // namespace
}  // namespace svctest
