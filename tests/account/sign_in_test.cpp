// Sign-up, sign-in by e-mail and browser, the session check and sign-out, with and without a key ring.
#include "account/sign_in.hpp"

#include <regex>

#include "fixture.hpp"

namespace authtest {
namespace {

using kelvra::Json;

// Drives sign-up, sign-in by e-mail and browser, status and logout through the fixture's service,
// and checks what each leaves in the host, the key ring, the files and the LAN link. A login
// stores the session, switches the account folder and starts a background check-in, so tests call
// settle() before they count requests or change the account. status() turns the service's answer
// into ok, locked, ok_offline or signedout. A restart shows what outlives the process.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const kelvra::UserError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST_F(AuthTest, SignUpAndResend) {
  auth::signup("new@example.org", "long enough");
  EXPECT_TRUE(svc.exists("new@example.org"));
  EXPECT_EQ(
      error_of([] { auth::signup("new@example.org", "long enough"); }), "An account with this e-mail already exists.");
  // An empty answer carries no text of its own, so the fixed message appears.
  svc.canned("/signup", {500, ""});
  EXPECT_EQ(error_of([] { auth::signup("x@example.org", "long enough"); }), "Sign-up failed.");
  auth::resend_verify("new@example.org");
  // One mail comes from the sign-up and one from the resend.
  EXPECT_EQ(svc.verify_mails("new@example.org"), 2);
  svc.stop();
  EXPECT_EQ(error_of([] { auth::signup("x@example.org", "long enough"); }),
      "Couldn't reach the sign-up server. Check your connection.");
  auth::resend_verify("new@example.org");  // never fails
}

TEST_F(AuthTest, SignInKeepsTheSessionOnlyWhereAsked) {
  svc.add_account("me@example.org", "pw-1234567");
  ::testing::internal::CaptureStderr();
  auto s = auth::login(*host, "me@example.org", "pw-1234567", true);
  EXPECT_EQ(s.state, "ok");
  EXPECT_EQ(s.email, "me@example.org");
  // One login makes exactly one switch. The folder and store_path() follow it, so the file read
  // below is the new account's.
  EXPECT_EQ(host->switches, std::vector<std::string>{"me@example.org"});
  EXPECT_EQ(host->folder(), host->folder_for("me@example.org"));
  auto token = kept_token();
  // Stops the test here if nothing was kept, because the token is dereferenced further down.
  ASSERT_TRUE(token);
  auto st = kelvra::AppStore::from_text(slurp(host->store_path()));
  EXPECT_EQ(st.auth.email, "me@example.org");
  // The file records who signed in and when, but the token itself stays in the key ring.
  EXPECT_EQ(st.auth.token, "");
  EXPECT_GT(st.auth.last_ok, 0);
  settle();
  // The sign-in reported the build in the background.
  auto seen = svc.seen();
  ASSERT_EQ(seen.back().path, "/validate");
  EXPECT_EQ(seen.back().body["version"], KELVRA_VERSION);
  // The check-in carries the same token that was kept, so it belongs to this session.
  EXPECT_EQ(seen.back().body["token"], *token);
  // Called while stderr is still captured, so its output is searched for the password and the
  // token too.
  EXPECT_EQ(auth::status(*host).state, "ok");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("pw-1234567"), std::string::npos);
  EXPECT_EQ(err.find(*token), std::string::npos);

  restart();
  EXPECT_EQ(auth::status(*host).state, "ok");  // remembered through the key ring

  // Without remember: memory only, gone after the next start.
  EXPECT_EQ(auth::login(*host, "me@example.org", "pw-1234567", false).state, "ok");
  // The entry from the first login has to be removed, not just left unused, or the restart would
  // sign in again.
  EXPECT_EQ(kept_token(), std::nullopt);
  EXPECT_EQ(auth::status(*host).state, "ok");
  restart();
  auto after = auth::status(*host);
  EXPECT_EQ(after.state, "signedout");
  // Having no session is an ordinary state and gives no reason, unlike a session the service has
  // refused.
  EXPECT_EQ(after.reason, "");
}

TEST_F(AuthTest, SignInFailures) {
  svc.add_account("me@example.org", "pw-1234567");
  EXPECT_EQ(error_of([&] { auth::login(*host, "me@example.org", "wrong", true); }), "Wrong e-mail or password.");
  // The service's own text is shown when it is a string. The next two answers, an empty body and
  // the number 42, fall back to the fixed message.
  svc.canned("/login", {403, R"({"error":"Verify your e-mail address first."})"});
  EXPECT_EQ(
      error_of([&] { auth::login(*host, "me@example.org", "pw-1234567", true); }), "Verify your e-mail address first.");
  svc.canned("/login", {403, ""});
  EXPECT_EQ(error_of([&] { auth::login(*host, "me@example.org", "pw-1234567", true); }), "Sign-in failed.");
  svc.canned("/login", {403, R"({"error":42})"});
  EXPECT_EQ(error_of([&] { auth::login(*host, "me@example.org", "pw-1234567", true); }), "Sign-in failed.");
  // The password is right here and the service accepts it, so the failure comes from the account
  // switch and must reach the caller unchanged.
  host->fail_switch = true;
  EXPECT_EQ(error_of([&] { auth::login(*host, "me@example.org", "pw-1234567", true); }),
      "poisoned lock: another task failed inside");
  host->fail_switch = false;
  // The one entry is the failed attempt above. The rejected logins never got as far as a switch.
  EXPECT_TRUE(host->switches.size() == 1);
  svc.stop();
  EXPECT_EQ(error_of([&] { auth::login(*host, "me@example.org", "pw-1234567", true); }),
      "Couldn't reach the server. Check your connection.");
}

TEST_F(AuthTest, SignInWithoutAnEmailInTheAnswerUsesTheTypedOne) {
  // The answer holds a token and no e-mail, so the typed address is used with its capitals
  // unchanged.
  svc.canned("/login", {200, R"({"token":"t-1"})"});
  auto s = auth::login(*host, "Typed@Example.org", "pw", true);
  EXPECT_EQ(s.email, "Typed@Example.org");
  EXPECT_EQ(host->switches.back(), "Typed@Example.org");
}

TEST_F(AuthTest, SessionCheckOutcomes) {
  std::string secret(64, 'a');
  // The last argument is the LAN secret the service reports. It is passed as Json so that a value
  // of the wrong type can be sent as well.
  svc.add_account("me@example.org", "pw-1234567", true, Json(secret));
  auth::login(*host, "me@example.org", "pw-1234567", true);
  settle();

  // The service now spells the address differently. status() must carry that spelling into its
  // answer, the store, the database account and the LAN link.
  svc.set_reported_email("me@example.org", Json("Me@Example.org"));
  auto ok = auth::status(*host);
  EXPECT_EQ(ok.state, "ok");
  EXPECT_EQ(ok.email, "Me@Example.org");
  EXPECT_EQ(host->store().lock()->auth.email, "Me@Example.org");
  EXPECT_EQ(host->db_accounts.back(), "Me@Example.org");
  EXPECT_EQ(lan.kept.back(), (std::pair<std::string, std::string>{"Me@Example.org", secret}));

  // Each row changes the service just before one status() call. Only a real true counts as active,
  // so the text "true" locks the account, while a failed or absent answer leaves the user working
  // offline.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* state;
    const char* reason;
  } cases[] = {
      {"disabled", [&] { svc.set_active("me@example.org", false); }, "locked", "This account has been disabled."},
      {"active as text", [&] { svc.set_active("me@example.org", "true"); }, "locked",
          "This account has been disabled."},
      {"server error",
          [&] {
            svc.canned("/validate", {500, ""});
          },
          "ok_offline", ""},
      {"no answer", [&] { svc.stop(); }, "ok_offline", ""},
  };
  for (auto& c : cases) {
    c.arrange();
    auto r = auth::status(*host);
    EXPECT_EQ(r.state, c.state) << c.what;
    EXPECT_EQ(r.email, "Me@Example.org") << c.what;  // the stored one
    EXPECT_EQ(r.reason, c.reason) << c.what;
    // Neither a locked account nor an unreachable service costs the user the session, so the next
    // check can succeed without a new login.
    EXPECT_TRUE(kept_token()) << c.what << ": nothing cleared";
    // Undoes the row before the next one. The last row stops the service, so it has to be started
    // again for the checks after the loop.
    svc.set_active("me@example.org", true);
    svc.start();
  }

  // A LAN secret that is not text goes nowhere; no e-mail in the answer keeps the stored one.
  size_t kept_before = lan.kept.size();
  svc.add_account("me@example.org", "pw-1234567", true, Json(12));
  svc.set_reported_email("me@example.org", std::nullopt);
  EXPECT_EQ(auth::status(*host).email, "Me@Example.org");
  EXPECT_EQ(lan.kept.size(), kept_before);
}

TEST_F(AuthTest, RefusedSessionSignsOut) {
  svc.add_account("me@example.org", "pw-1234567");
  auth::login(*host, "me@example.org", "pw-1234567", true);
  // The background check-in must be finished before the sessions are revoked, or it could be the
  // one that meets the refusal.
  settle();
  svc.revoke_sessions("me@example.org");
  auto r = auth::status(*host);
  EXPECT_EQ(r.state, "signedout");
  EXPECT_EQ(r.email, "");
  EXPECT_EQ(r.reason, "Please sign in again.");
  EXPECT_EQ(kept_token(), std::nullopt);
  EXPECT_EQ(host->folder(), host->folder_for(""));  // the account's data is no longer in use
  // The second check finds no token and sends no request. The reason is therefore given once, with
  // the answer that ended the session.
  size_t before = svc.seen().size();
  auto again = auth::status(*host);
  EXPECT_EQ(again.state, "signedout");
  EXPECT_EQ(again.reason, "");
  EXPECT_EQ(svc.seen().size(), before);
}

TEST_F(AuthTest, SignOutLeavesTheAccount) {
  svc.add_account("me@example.org", "pw-1234567");
  auth::login(*host, "me@example.org", "pw-1234567", true);
  settle();
  auto r = auth::logout(*host);
  EXPECT_EQ(r.state, "signedout");
  // The count is 1 after login and logout together, so the login itself did not stop the LAN link.
  EXPECT_EQ(lan.stops, 1);
  EXPECT_EQ(lan.dropped, std::vector<std::string>{"me@example.org"});
  EXPECT_EQ(kept_token(), std::nullopt);
  EXPECT_EQ(host->switches.back(), "");
  EXPECT_EQ(host->folder(), host->folder_for(""));
  // The empty e-mail makes the next start load the signed-out folder instead of the account just
  // left.
  EXPECT_EQ(slurp(root / "current.json"), R"({"email":""})");
  // The account's own file was reset before the switch.
  auto st = kelvra::AppStore::from_text(slurp(host->folder_for("me@example.org") / "app.json"));
  EXPECT_EQ(st.auth.email, "");
  EXPECT_EQ(auth::status(*host).state, "signedout");
  // Signed out already: still stops the LAN presence and answers signed out.
  EXPECT_EQ(auth::logout(*host).state, "signedout");
  EXPECT_EQ(lan.stops, 2);
}

TEST_F(AuthTest, BrowserSignInPollsUntilClaimed) {
  svc.add_account("me@example.org", "pw-1234567");
  // Plays the part of the browser: it takes the state value out of the address and later completes
  // the sign-in under it.
  on_open = [&](const std::string& url) {
    std::smatch m;
    std::string u = url;
    EXPECT_TRUE(std::regex_match(u, m, std::regex(".*/oauth/microsoft/start\\?s=([0-9a-f]{48})"))) << url;
    svc.complete_oauth_with_empty_token(m[1]);  // the first claim counts as a failed try
    // The matches in m point into the local string u, so the thread gets a copy of the state
    // value. It waits 100 ms, long enough for several claims at the fixture's short interval to
    // come back without a session.
    std::thread([this, s = std::string(m[1])] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      svc.complete_oauth(s, "me@example.org");
    }).detach();
    return true;
  };
  auto r = auth::oauth_login(*host, "microsoft", false);
  EXPECT_EQ(r.state, "ok");
  EXPECT_EQ(r.email, "me@example.org");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].rfind(svc.base() + "/oauth/microsoft/start?s=", 0), 0u);
  // At least two claims are needed: one that receives the empty token and one that receives the
  // real session.
  EXPECT_GE(svc.count("/oauth/claim"), 2u);
  EXPECT_EQ(kept_token(), std::nullopt);  // not remembered
  EXPECT_EQ(host->switches.back(), "me@example.org");
}

TEST_F(AuthTest, BrowserSignInLimits) {
  // Provider names are compared with their case, so "Google" is refused while "google" is accepted
  // below. Both refusals come before the browser is opened.
  EXPECT_EQ(error_of([&] { auth::oauth_login(*host, "Google", true); }), "Unknown sign-in provider.");
  EXPECT_EQ(error_of([&] { auth::oauth_login(*host, "github", true); }), "Unknown sign-in provider.");
  EXPECT_TRUE(opened.empty());

  on_open = [](const std::string&) { return false; };
  EXPECT_EQ(error_of([&] { auth::oauth_login(*host, "google", true); }), "Couldn't open your browser to sign in.");
  // With no handler the fixture's opener reports success, but nobody completes the sign-in, so the
  // polling runs to its end.
  on_open = nullptr;

  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of([&] { auth::oauth_login(*host, "google", true); }), "Sign-in wasn't completed. Please try again.");
  // All 90 claims belong to this last attempt, since a browser that does not open ends the sign-in
  // before polling. With 20 ms between tries the wait is at least 1800 ms.
  EXPECT_EQ(svc.count("/oauth/claim"), 90u);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90 * 20));
  // Every attempt has a state value of its own.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NE(opened[0], opened[1]);
}

TEST(AuthBrowserAddress, OnlyHttpsOnTheServiceHost) {
  const std::string base = "https://accounts.example.org";
  // A plain prefix test would not do: the third and fifth addresses both begin with the base, yet
  // lead to another host. What follows the host name has to be checked as well.
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {
      {base + "/oauth/google/start?s=ab", true},
      {"http://accounts.example.org/oauth/google/start", false},
      {"https://accounts.example.org.evil.test/oauth", false},
      {"https://evil.test/?https://accounts.example.org", false},
      {"https://accounts.example.org@evil.test/", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(auth::may_open(c.url, base), c.ok) << c.url;
  // Without a configured service address nothing may be opened, not even an https page.
  EXPECT_FALSE(auth::may_open("https://accounts.example.org/x", ""));
  auto s = auth::new_state_value();
  EXPECT_TRUE(std::regex_match(s, std::regex("[0-9a-f]{48}")));
}

TEST_F(AuthTest, WithoutAKeyRingTheSessionLivesInMemoryOnly) {
  auth::current_token(*host);  // the key ring answered once
  keyring->set_unreachable(true);
  svc.add_account("me@example.org", "pw-1234567");
  ::testing::internal::CaptureStderr();
  // Remember is asked for, but the key ring cannot take the token. The sign-in must still succeed
  // and serve the rest of the run.
  auto s = auth::login(*host, "me@example.org", "pw-1234567", true);
  EXPECT_EQ(s.state, "ok");
  EXPECT_EQ(auth::status(*host).state, "ok");
  // Lets the check-in finish first, so that a second warning from it would be captured and
  // counted.
  settle();
  std::string err = ::testing::internal::GetCapturedStderr();
  // One line says why the sign-in will not outlive the run.
  size_t first = err.find("[kelvra] the key ring is not reachable");
  EXPECT_NE(first, std::string::npos) << err;
  // Searching on from just after the first match finds a repeat of the line, so login, status and
  // check-in together may print it once.
  EXPECT_EQ(err.find("[kelvra] the key ring is not reachable", first + 1), std::string::npos);
  // Nothing secret lands on disk.
  for (const auto& seen : svc.seen())
    if (seen.path == "/validate") {
      std::string token = seen.body["token"];
      // Walks the whole root, so the folders of all accounts and current.json are searched for the
      // token.
      for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) {
          EXPECT_EQ(slurp(e.path()).find(token), std::string::npos) << e.path();
        }
      EXPECT_EQ(err.find(token), std::string::npos);
    }
  EXPECT_EQ(err.find("pw-1234567"), std::string::npos);
  // The new host has no token in memory and the key ring is still away, so nothing is left to sign
  // in with.
  restart();
  EXPECT_EQ(auth::status(*host).state, "signedout");
}

}  // namespace
}  // namespace authtest
