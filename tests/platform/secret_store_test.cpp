// The libsecret store against a real key ring, and without a session bus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/secrets/secret_store.hpp"

using namespace kelvra;

// Runs against a real gnome-keyring only when the wrapper script started one.
TEST(LibsecretStore, RoundTripAgainstRealKeyRing) {
  if (!std::getenv("KELVRA_TEST_KEYRING")) GTEST_SKIP() << "no key ring daemon in this run";
  LibsecretStore s;
  s.set(kSecretService, "test-user", "s3cret");
  EXPECT_EQ(s.get(kSecretService, "test-user"), "s3cret");
  s.set(kSecretService, "test-user", "other");
  EXPECT_EQ(s.get(kSecretService, "test-user"), "other");
  s.remove(kSecretService, "test-user");
  EXPECT_EQ(s.get(kSecretService, "test-user"), std::nullopt);
  s.remove(kSecretService, "test-user");  // nothing there: no error
}

TEST(LibsecretStore, NoSessionBusIsAnErrorNotACrash) {
  if (std::getenv("KELVRA_TEST_KEYRING")) GTEST_SKIP();
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (saved) GTEST_SKIP() << "a session bus is present";
  LibsecretStore s;
  EXPECT_THROW(s.set(kSecretService, "u", "x"), SecretError);
}
