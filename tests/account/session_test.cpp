// The service POST and address rules, and where the session token is found, moved and cleared.
#include "account/session.hpp"

#include "account/service.hpp"
#include "account/sign_in.hpp"
#include "fixture.hpp"
#include "support/tls_server.hpp"

namespace authtest {
namespace {

using kelvra::Json;

// Pins down auth::post, the rules for the service address, and where the session token is looked
// up. A post result is true as soon as the service answers, even with 500, and false when no
// answer comes or no address is set. current_token draws on the host's cached token, the key ring
// and the account's store, and clear_session empties them and stops the LAN link. The token tests
// fill one place at a time to show which of them answered.
TEST_F(AuthTest, PostAnswersAnyStatusAndFailsOnlyWithoutAnAnswer) {
  // Canned answers for one path are handed out in the order they were added, one for each request.
  svc.canned("/resend-verify", {500, "Internal trouble"});
  svc.canned("/resend-verify", {200, ""});
  svc.canned("/resend-verify", {403, R"({"error":"no"})"});
  auto a = auth::post("/resend-verify", Json{{"email", "a@b.c"}}, 5);
  ASSERT_TRUE(a);
  EXPECT_EQ(a.status, 500);
  // A body that is not JSON becomes an empty object, and so does an empty body, so callers can
  // look up fields without a separate check.
  EXPECT_EQ(a.answer, Json::object());
  auto b = auth::post("/resend-verify", Json{{"email", "a@b.c"}}, 5);
  EXPECT_EQ(b.status, 200);
  EXPECT_EQ(b.answer, Json::object());
  auto c = auth::post("/resend-verify", Json{{"email", "a@b.c"}}, 5);
  EXPECT_EQ(c.status, 403);
  EXPECT_EQ(c.answer["error"], "no");

  // A service that keeps quiet past the time-out.
  testing_support::TlsServer slow;
  slow.routes().Post("/login", [](const httplib::Request&, httplib::Response& r) {
    // The handler sleeps 2500 ms against a time-out of 1 s. The limit of 2200 ms below lies
    // between the two, so staying under it proves that the time-out ended the call.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    r.set_content("{}", "application/json");
  });
  slow.start();
  auto t0 = std::chrono::steady_clock::now();
  // This form takes the service as an argument and leaves the one set by the fixture in place.
  auto d = auth::post({slow.base(), "", slow.cert_pem(), 20}, "/login", Json{{"email", "x"}, {"password", "y"}}, 1);
  EXPECT_FALSE(d);
  EXPECT_FALSE(d.error.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2200));

  auth::Service none;
  EXPECT_FALSE(auth::post(none, "/login", Json::object(), 1));
}

TEST(AuthService, AddressMustBeHttpsWithoutTrailingSlash) {
  struct Case {
    const char* base;
    bool ok;
  } cases[] = {
      {"https://accounts.example.org", true},
      {"https://127.0.0.1:8443/api", true},
      {"http://accounts.example.org", false},
      {"https://accounts.example.org/", false},
      {"https://", false},
      {"https://user@evil.example", false},
      {"file:///etc/passwd", false},
      {"https://a.example?x=1", false},
  };
  // address_problem describes what is wrong and returns an empty text for an acceptable address.
  for (const auto& c : cases) EXPECT_EQ(auth::address_problem(c.base).empty(), c.ok) << c.base;
}

TEST(AuthService, PagesFollowTheConfiguredAddressOnly) {
  // Without a configured address the result is JSON null, not a set of broken links.
  EXPECT_EQ(auth::account_pages({}), nullptr);
  auth::Service svc{"https://accounts.example.org/app", "", "", 2000};
  // Comparing the dumped text also fixes the order of the keys. The path /app stays in front of
  // each page name.
  EXPECT_EQ(kelvra::dump(auth::account_pages(svc)),
      R"({"terms":"https://accounts.example.org/app/terms","privacy":"https://accounts.example.org/app/privacy",)"
      R"("forgot":"https://accounts.example.org/app/forgot","signup":"https://accounts.example.org/app/signup"})");
}

TEST_F(AuthTest, NoTokenAnywhereIsSignedOut) {
  EXPECT_EQ(auth::current_token(*host), std::nullopt);
  EXPECT_EQ(svc.seen().size(), 0u);
}

TEST_F(AuthTest, TokenLeftInAnOlderFileMovesIntoTheKeyRing) {
  keyring->set(kelvra::kSecretService, "session-token", "");  // an empty entry counts as none
  // The token sits in the account's store, as an older version wrote it.
  {
    // The block ends the lock before current_token needs the store itself.
    auto st = host->store().lock();
    st->auth.token = "old-token";
    st->auth.email = "a@b.c";
    st->save(host->store_path());
  }
  EXPECT_EQ(auth::current_token(*host), "old-token");
  // The move must be complete: the token is in the key ring and gone from both the store in memory
  // and the file.
  EXPECT_EQ(kept_token(), "old-token");
  EXPECT_EQ(host->store().lock()->auth.token, "");
  EXPECT_EQ(slurp(host->store_path()).find("old-token"), std::string::npos);
  // The second answer comes from the cache, with no key ring at all.
  keyring->set_unreachable(true);
  EXPECT_EQ(auth::current_token(*host), "old-token");
}

TEST_F(AuthTest, TokenCarriedFromLoadServesTheRunWhenTheKeyRingIsAway) {
  keyring->set_unreachable(true);
  host->store().lock()->carried_session_token = "carried";
  EXPECT_EQ(auth::current_token(*host), "carried");
  // Asking twice shows that the first use does not consume the carried token, although the key
  // ring could not take it.
  EXPECT_EQ(auth::current_token(*host), "carried");
  EXPECT_EQ(slurp(host->store_path()).find("carried"), std::string::npos);
}

TEST_F(AuthTest, PoisonedStoreStillAnswersFromCacheAndKeyRing) {
  try {
    auto st = host->store().lock();
    // Throwing while the lock is held is what marks the store as poisoned.
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(host->store().poisoned());
  // A poisoned store counts as holding no token, so the answer is "none" and not an exception.
  EXPECT_EQ(auth::current_token(*host), std::nullopt);
  keyring->set(kelvra::kSecretService, "session-token", "kr");
  EXPECT_EQ(auth::current_token(*host), "kr");
  auth::clear_session(*host);  // never fails
  EXPECT_EQ(kept_token(), std::nullopt);
}

TEST_F(AuthTest, ClearSessionForgetsEverythingOfTheSignIn) {
  *host->session_token().lock() = "t";
  keyring->set(kelvra::kSecretService, "session-token", "t");
  {
    auto st = host->store().lock();
    st->auth = {"", "Me@Example.org", 1234};
  }
  auth::clear_session(*host);
  EXPECT_EQ(lan.stops, 1);
  // The LAN secret is dropped under the e-mail exactly as stored, capitals included, so it has to
  // be read before the store is reset.
  EXPECT_EQ(lan.dropped, std::vector<std::string>{"Me@Example.org"});
  EXPECT_EQ(*host->session_token().lock(), std::nullopt);
  EXPECT_EQ(kept_token(), std::nullopt);
  // Read from the file to show that the reset was saved.
  auto st = kelvra::AppStore::from_text(slurp(host->store_path()));
  EXPECT_EQ(st.auth.email, "");
  EXPECT_EQ(st.auth.last_ok, 0);

  // A blank stored e-mail drops no LAN secret but does the rest.
  host->store().lock()->auth.email = "  ";
  auth::clear_session(*host);
  EXPECT_EQ(lan.stops, 2);
  EXPECT_EQ(lan.dropped.size(), 1u);
}

}  // namespace
}  // namespace authtest
