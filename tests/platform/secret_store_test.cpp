// The libsecret store against a real key ring, without a session bus, and what its failures say.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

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

// What the failure says: the key ring by name, never the bus's object paths.
TEST(KeyRingReason, NamesTheKeyRingNotItsBus) {
  struct Case {
    std::string library, said;
  };
  const std::vector<Case> cases = {
      {"Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d",
          "the key ring has no default collection to keep it in (start your desktop's key ring, such as GNOME Keyring, "
          "and unlock it once)"},
      {"The name org.freedesktop.secrets was not provided by any .service files",
          "no key ring (GNOME Keyring or another Secret Service) is running for this session"},
      {"Cannot autolaunch D-Bus without X11 $DISPLAY",
          "no key ring (GNOME Keyring or another Secret Service) is running for this session"},
      {"Cannot create an item in a locked collection", "the key ring is locked: unlock it and try again"},
      {"the key ring is not available", "the key ring is not available"},
  };
  for (const auto& c : cases) {
    std::string said = key_ring_reason(c.library);
    EXPECT_EQ(said, c.said) << c.library;
    EXPECT_EQ(said.find("/org/"), std::string::npos);
  }
}
