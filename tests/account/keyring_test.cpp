// The session against the real Secret Service, or against none at all. The
// wrappers in tests/CMakeLists.txt start a private D-Bus session with
// gnome-keyring (KELVRA_TEST_KEYRING) or a bare bus (KELVRA_TEST_BUS_ONLY).
#include <cstdlib>

#include "account/sign_in.hpp"
#include "fixture.hpp"

namespace authtest {
namespace {

// Repeats the remember and forget paths of the sign-in with LibsecretStore in place of the memory
// key ring. The environment decides which test runs: the first needs KELVRA_TEST_KEYRING, the
// second is skipped when it is set. SetUp has already installed the memory store, so
// use_system_key_ring() has to come before the first login.
class AuthRealKeyRing : public AuthTest {
 protected:
  void use_system_key_ring() {
    real = std::make_shared<kelvra::LibsecretStore>();
    kelvra::set_secrets_for_testing(real);
  }
  std::shared_ptr<kelvra::LibsecretStore> real;
};

TEST_F(AuthRealKeyRing, RememberedSessionOutlivesARestart) {
  if (!std::getenv("KELVRA_TEST_KEYRING")) GTEST_SKIP() << "no key ring daemon in this run";
  use_system_key_ring();
  svc.add_account("me@example.org", "pw-1234567");
  EXPECT_EQ(auth::login(*host, "me@example.org", "pw-1234567", true).state, "ok");
  auto token = real->get(kelvra::kSecretService, "session-token");
  ASSERT_TRUE(token && !token->empty());
  restart();
  EXPECT_EQ(auth::status(*host).state, "ok");

  // Signing in without remember must also erase the entry of the earlier login, or the restart
  // below would find the old token.
  EXPECT_EQ(auth::login(*host, "me@example.org", "pw-1234567", false).state, "ok");
  EXPECT_EQ(real->get(kelvra::kSecretService, "session-token"), std::nullopt);
  restart();
  EXPECT_EQ(auth::status(*host).state, "signedout");

  auth::login(*host, "me@example.org", "pw-1234567", true);
  auth::logout(*host);
  EXPECT_EQ(real->get(kelvra::kSecretService, "session-token"), std::nullopt);
}

TEST_F(AuthRealKeyRing, NoSecretServiceKeepsTheSessionInMemory) {
  if (std::getenv("KELVRA_TEST_KEYRING")) GTEST_SKIP() << "a key ring daemon runs";
  // A run with a bare bus keeps its address. Otherwise both variables are removed for the rest of
  // the process, before the store is created.
  if (!std::getenv("KELVRA_TEST_BUS_ONLY")) {
    // No session bus at all; no display to autolaunch one from.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
  }
  use_system_key_ring();
  svc.add_account("me@example.org", "pw-1234567");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(auth::login(*host, "me@example.org", "pw-1234567", true).state, "ok");
  EXPECT_EQ(auth::status(*host).state, "ok");
  // Waits before the capture ends, so that output of the background check-in is part of the text
  // examined.
  settle();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[kelvra] the key ring is not reachable"), std::string::npos) << err;
  // Both the check-in and status() send the token, so the last request seen supplies the value to
  // look for on disk.
  std::string token = svc.seen().back().body["token"];
  std::string app = slurp(host->store_path());
  EXPECT_EQ(app.find(token), std::string::npos);
  EXPECT_EQ(kelvra::AppStore::from_text(app).auth.token, "");
  restart();
  EXPECT_EQ(auth::status(*host).state, "signedout");
}

}  // namespace
}  // namespace authtest
